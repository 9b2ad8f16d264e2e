#pragma once
// Where a widget sits on screen, relative to its parent widget's rectangle (the screen at the
// top). Anchors are fractions of the parent, (0,0) its top-left and (1,1) its bottom-right; a
// widget anchored to a corner keeps its distance to that corner on any aspect ratio, and one
// whose anchors are spread stretches with the parent. Sizes and positions are in reference pixels
// (see UISystem::ScaleFactor).
#include "platform/core/game_object.h"

namespace tc {

struct ScreenRect {
  float x = 0, y = 0, width = 0, height = 0;  // pixels, top-left origin
  bool Contains(float px, float py) const { return px >= x && py >= y && px < x + width && py < y + height; }
  float CenterX() const { return x + width * 0.5f; }
  float CenterY() const { return y + height * 0.5f; }
};

class UIRect : public ComponentT<UIRect> {
 public:
  UIRect() = default;
  Vector2 anchorMin{0, 0};
  Vector2 anchorMax{1, 1};
  Vector2 pivot{0.5f, 0.5f};   // the point of the widget that anchoredPosition places
  Vector2 anchoredPosition{0, 0};  // from the anchors' reference point to the pivot
  Vector2 sizeDelta{0, 0};     // size beyond the anchors' span (the full size when anchors meet)

  // A fixed-size box whose pivot sits at `anchor` (the pivot is the anchor point too), moved by `offset`.
  static UIRect* Place(GameObject* obj, Vector2 anchor, Vector2 offset, Vector2 size);
  // Fills the parent, inset by `inset` on every side.
  static UIRect* Stretch(GameObject* obj, float inset = 0);

  // The rectangle inside a parent rectangle, at `scale` pixels per reference pixel.
  ScreenRect Resolve(const ScreenRect& parent, float scale) const;
};

}  // namespace tc
