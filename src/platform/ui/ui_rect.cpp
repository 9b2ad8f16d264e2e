/*
 * Writes anchors, pivot, offset and size into an object's UIRect, reusing the one it has, and
 * resolves them to pixels inside a parent rectangle.
 */
#include "platform/ui/ui_rect.h"

namespace tc {

UIRect* UIRect::Place(GameObject* obj, Vector2 anchor, Vector2 offset, Vector2 size) {
  UIRect* r = obj->GetComponent<UIRect>();
  if (!r) r = obj->AddComponent<UIRect>();
  r->anchorMin = r->anchorMax = r->pivot = anchor;
  r->anchoredPosition = offset;
  r->sizeDelta = size;
  return r;
}

UIRect* UIRect::Stretch(GameObject* obj, float inset) {
  UIRect* r = obj->GetComponent<UIRect>();
  if (!r) r = obj->AddComponent<UIRect>();
  r->anchorMin = {0, 0};
  r->anchorMax = {1, 1};
  r->pivot = {0.5f, 0.5f};
  r->anchoredPosition = {0, 0};
  r->sizeDelta = {-2 * inset, -2 * inset};
  return r;
}

// With scale 1 and a 1280×720 parent at the origin, anchors and pivot (1, 1), offset (-20, -10)
// and size (200, 50) give a pivot point of (1260, 710) and a top-left of (1060, 660).
ScreenRect UIRect::Resolve(const ScreenRect& parent, float scale) const {
  float ax0 = parent.x + anchorMin.x * parent.width, ay0 = parent.y + anchorMin.y * parent.height;
  float ax1 = parent.x + anchorMax.x * parent.width, ay1 = parent.y + anchorMax.y * parent.height;
  float w = (ax1 - ax0) + sizeDelta.x * scale;
  float h = (ay1 - ay0) + sizeDelta.y * scale;
  // Clamped before the pivot is applied, so an oversized inset collapses the widget onto its pivot
  // point.
  if (w < 0) w = 0;
  if (h < 0) h = 0;
  float px = ax0 + (ax1 - ax0) * pivot.x + anchoredPosition.x * scale;
  float py = ay0 + (ay1 - ay0) * pivot.y + anchoredPosition.y * scale;
  return {px - pivot.x * w, py - pivot.y * h, w, h};
}

}  // namespace tc
