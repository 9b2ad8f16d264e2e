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
  // The highlight over the button that has the keyboard and gamepad focus (a Rect item over the
  // button's rectangle, which the renderer also outlines).
  bool focused = false;
};

enum class NavDirection { Up, Down, Left, Right };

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

  // --- keyboard and gamepad focus ------------------------------------------------------------
  // While on (the game turns it on while no driving display is shown), the arrow keys and
  // W/A/S/D move the focus and Return or Space click the focused button; so do the gamepad's
  // D-pad and left stick (input buttons "Pad_DPadUp"..., axes "Pad_LeftX"/"Pad_LeftY"), held ones
  // repeating, and "Pad_A". Tab and Shift+Tab cycle the focus whether it is on or not. Turning it
  // off drops the focus. The input is read at the start of every frame.
  void SetKeyboardNavigation(bool on);
  bool KeyboardNavigation() const { return keyboardNavigation_; }
  // The focused button while focus can land on it, else null. Focus lands on shown, interactable,
  // navigable buttons that a press at their centre would reach (none covered by another panel).
  Button* Focused() const;
  void SetFocus(Button* button);  // null clears
  // The nearest such button in that direction, by rectangle centres, a small angle counting for
  // more than distance; the focus stays when there is none. Without a focus, the first button
  // (top-left-most) takes it. False when the focus did not change.
  bool MoveFocus(NavDirection direction);
  // The mouse moved: while navigation is on, a button that focus can land on takes the focus
  // when the pointer is over it, so that the keys carry on from where the mouse was.
  void PointerHover(float x, float y);
  // The next (previous) button in reading order, wrapping around.
  bool FocusNext(bool backwards = false);
  // Clicks the focused button. Without one, the first button takes the focus and nothing is
  // clicked (a press must not click what was never highlighted).
  bool Submit();
  // Every button focus can land on now, in reading order (top to bottom, then left to right).
  std::vector<Button*> NavigableButtons() const;
  // Seconds a direction is held before the focus moves again, and between the repeats.
  static constexpr float kNavRepeatDelay = 0.4f;
  static constexpr float kNavRepeatInterval = 0.15f;
  void BeginFrame() override;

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
  void Collect(const GameObject* obj, const ScreenRect& parent, const Button* focus, std::vector<UIDrawItem>& out) const;
  bool CanFocus(const Button* b) const;
  void ReadNavigationInput();
  std::vector<Canvas*> SortedCanvases() const;
  Engine& engine_;
  std::vector<Canvas*> canvases_;
  std::vector<Press> presses_;
  int width_ = 1280, height_ = 720;
  float refW_ = 1280, refH_ = 720;
  bool keyboardNavigation_ = false;
  ObjectRef focus_;
  // The direction held (keys, D-pad or stick), for the repeat; -1: none.
  int heldDirection_ = -1;
  float heldFor_ = 0, nextRepeat_ = 0;
  int stickDirection_ = -1;  // where the left stick pointed last frame
};

}  // namespace tc
