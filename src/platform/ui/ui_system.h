#pragma once
// The user-interface service: lays widgets out on the screen, routes mouse and touch presses to
// buttons, lets scripts and tests click buttons by name and read the widgets, and gives the
// window backend a list of what to draw.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/engine.h"
#include "platform/ui/ui_rect.h"
#include "platform/ui/widgets.h"

namespace tc {

// One thing to draw, in drawing order.
struct UIDrawItem {
  enum class Kind { Rect, Texture, Text };
  Kind kind = Kind::Rect;
  ScreenRect rect;
  tc::Color color;
  const Texture* texture = nullptr;
  std::string text;
  float fontPixels = 0;
  TextAlign align = TextAlign::Center;
  bool bold = false;
  float fill = 1;
  FillMethod fillMethod = FillMethod::Horizontal;
};

class UISystem : public EngineSystem {
 public:
  explicit UISystem(Engine& engine);
  ~UISystem() override;

  static UISystem& Install(Engine& engine);
  static UISystem* Of(Engine& engine);
  static UISystem& Get();

  // --- layout --------------------------------------------------------------------------------
  // The screen in pixels; widgets are authored for the reference size (landscape 1280×720) and
  // scaled by ScaleFactor so that they fit both the width and the height of any screen.
  void SetScreenSize(int width, int height);
  int ScreenWidth() const { return width_; }
  int ScreenHeight() const { return height_; }
  void SetReferenceSize(float width, float height);
  float ScaleFactor() const;
  // The widget's rectangle on screen (objects without a UIRect fill their parent's).
  ScreenRect RectOf(const GameObject* obj) const;

  // --- scripts and tests ---------------------------------------------------------------------
  // Clicks the button on the first active object of that name. False, with a console line, when
  // there is none, or it is hidden, disabled or not interactable.
  bool Click(std::string_view buttonName);
  // The text of the Text widget on the named object (active or not); empty when there is none.
  std::string TextOf(std::string_view name) const;
  // The fill amount of the named Image; -1 when there is none.
  float FillOf(std::string_view name) const;
  // The named object exists and is active in the hierarchy.
  bool IsShown(std::string_view name) const;

  // --- pointer (mouse and touch; pixel coordinates, top-left origin) -------------------------
  // The top-most shown widget that catches presses at the point, walked up to its button; or null.
  Button* ButtonAt(float x, float y) const;
  // True when the press landed on a widget (so the game should not treat it as a world click).
  bool PointerDown(int pointerId, float x, float y);
  // A press released over the button it started on clicks it.
  void PointerUp(int pointerId, float x, float y);
  // Press and release at once.
  bool ClickAt(float x, float y);

  // --- drawing -------------------------------------------------------------------------------
  // Every shown widget under a Canvas, canvases by sorting order, parents before children.
  void BuildDrawList(std::vector<UIDrawItem>& out) const;

  void OnObjectDestroyed(GameObject* obj) override;
  void Register(Canvas* c);
  void Unregister(Canvas* c);

 private:
  struct Press {
    int pointer;
    ObjectRef button;
  };
  void Collect(const GameObject* obj, const ScreenRect& parent, std::vector<UIDrawItem>& out) const;
  std::vector<Canvas*> SortedCanvases() const;
  Engine& engine_;
  std::vector<Canvas*> canvases_;
  std::vector<Press> presses_;
  int width_ = 1280, height_ = 720;
  float refW_ = 1280, refH_ = 720;
};

}  // namespace tc
