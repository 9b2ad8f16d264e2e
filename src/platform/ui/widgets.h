#pragma once
// The widgets: panels, texts, images with a fill amount, raw images with a texture and tint, and
// buttons bound to an operation by name. Widgets are components; showing and hiding one is
// activating or deactivating its object, so a hidden panel hides (and disables) its children.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/render/texture.h"
#include "platform/ui/ui_rect.h"

namespace tc {

// The root of a tree of widgets that is drawn; canvases draw in rising sorting order.
class Canvas : public ComponentT<Canvas> {
 public:
  int sortingOrder = 0;
  void Awake() override;
  void OnDestroy() override;
};

// Common to drawn widgets: a colour, and whether the widget catches pointer presses.
class UIWidget : public Component {
 public:
  tc::Color GetColor() const { return color_; }
  void SetColor(tc::Color c) { color_ = c; }
  bool RaycastTarget() const { return raycastTarget_; }
  void SetRaycastTarget(bool r) { raycastTarget_ = r; }
  // Shown: the component is enabled and its object active in the hierarchy.
  bool IsShown() const { return IsActiveAndEnabled(); }

 protected:
  UIWidget() = default;
  UIWidget(const UIWidget& o) : Component(o), color_(o.color_), raycastTarget_(o.raycastTarget_) {}
  tc::Color color_{1, 1, 1, 1};
  bool raycastTarget_ = true;
};

// A group of widgets; with a colour of alpha > 0 it draws a background.
class Panel : public ComponentT<Panel, UIWidget> {
 public:
  Panel() { color_ = {0, 0, 0, 0}; }
  explicit Panel(tc::Color background) { color_ = background; }
  void Show() { SetShown(true); }
  void Hide() { SetShown(false); }
  void SetShown(bool shown);
  bool IsShown() const { return gameObject() && gameObject()->ActiveInHierarchy(); }
  int ChildCount() const;
  // Child object by index (null when out of range).
  GameObject* Child(int index) const;
};

enum class TextAlign { Left, Center, Right };

class Text : public ComponentT<Text, UIWidget> {
 public:
  Text() { raycastTarget_ = false; }
  explicit Text(std::string text, float fontSize = 28, TextAlign align = TextAlign::Center)
      : text_(std::move(text)), fontSize_(fontSize), align_(align) {
    raycastTarget_ = false;
  }
  const std::string& GetText() const { return text_; }
  void SetText(std::string t) { text_ = std::move(t); }
  float FontSize() const { return fontSize_; }  // reference pixels
  void SetFontSize(float s) { fontSize_ = s > 1 ? s : 1; }
  TextAlign Alignment() const { return align_; }
  void SetAlignment(TextAlign a) { align_ = a; }
  bool Bold() const { return bold_; }
  void SetBold(bool b) { bold_ = b; }

 private:
  std::string text_;
  float fontSize_ = 28;
  TextAlign align_ = TextAlign::Center;
  bool bold_ = false;
};

enum class FillMethod { Horizontal, Vertical, Radial };

// A coloured (optionally textured) rectangle of which only the fill amount is drawn: gauges, bars.
class Image : public ComponentT<Image, UIWidget> {
 public:
  Image() = default;
  explicit Image(tc::Color c, FillMethod method = FillMethod::Horizontal) : method_(method) { color_ = c; }
  float FillAmount() const { return fill_; }
  // Clamped to 0..1 (a NaN counts as 0).
  void SetFillAmount(float f);
  FillMethod GetFillMethod() const { return method_; }
  void SetFillMethod(FillMethod m) { method_ = m; }
  const std::shared_ptr<Texture>& Sprite() const { return sprite_; }
  void SetSprite(std::shared_ptr<Texture> t) { sprite_ = std::move(t); }

 private:
  float fill_ = 1;
  FillMethod method_ = FillMethod::Horizontal;
  std::shared_ptr<Texture> sprite_;
};

// A texture drawn as is, tinted (alpha 0 makes it invisible): banners and pictures from the web.
class RawImage : public ComponentT<RawImage, UIWidget> {
 public:
  RawImage() = default;
  const std::shared_ptr<Texture>& GetTexture() const { return texture_; }
  void SetTexture(std::shared_ptr<Texture> t) { texture_ = std::move(t); }

 private:
  std::shared_ptr<Texture> texture_;
};

// Calls an operation by name (Component::CallOperation) on a target component, with an optional
// int, bool or string argument, and any listeners added in code. A button can be clicked only
// while it is shown (enabled on an active object) and interactable.
class Button : public ComponentT<Button> {
 public:
  Button() = default;
  Button(const Button& o);

  // Binds to a component (its object is watched: a destroyed target makes the click a no-op with
  // a console line).
  void Bind(Component* target, std::string operation, OpArg arg = {});
  // Binds to the component of type `componentType` on the first active object called `objectName`,
  // looked up at each click (for scene scripts that bind before the target exists). A name with
  // '/' is a path: the first active object of its first part, then Transform::Find for the rest.
  // With no type, the first component of the object that answers the operation is called.
  void BindByName(std::string objectName, std::string componentType, std::string operation, OpArg arg = {});
  void AddListener(std::function<void()> fn) { listeners_.push_back(std::move(fn)); }
  void ClearBindings();

  const std::string& Operation() const { return operation_; }
  const OpArg& Argument() const { return arg_; }
  bool Interactable() const { return interactable_; }
  void SetInteractable(bool i) { interactable_ = i; }
  bool IsClickable() const { return interactable_ && IsActiveAndEnabled(); }
  // Keyboard and gamepad focus may land on it (on-screen pedals are not navigable).
  bool Navigable() const { return navigable_; }
  void SetNavigable(bool n) { navigable_ = n; }
  // Runs the bound operation and the listeners; false (nothing called) when the button cannot be
  // clicked now or its target is gone.
  bool Click();
  int ClickCount() const { return clicks_; }

  // Held down by a pointer (drawn darker).
  bool Pressed() const { return pressed_; }
  // While a pointer holds this button down, the engine's input button of this name is held
  // (on-screen pedals and steering); empty: none.
  void SetHoldInput(std::string inputButton) { holdInput_ = std::move(inputButton); }
  const std::string& HoldInput() const { return holdInput_; }

  // "Click": scripts press buttons by name through the operation call of their object.
  bool CallOperation(std::string_view name, const OpArg& arg) override;
  void RemapReferences(const CloneMap& map) override;
  // A hidden button lets go of what it held.
  void OnDisable() override { SetPressed(false); }

 private:
  friend class UISystem;
  Component* ResolveTarget() const;
  GameObject* ResolveTargetObject() const;
  void SetPressed(bool pressed);

  Component* target_ = nullptr;
  ObjectRef targetObject_;
  std::string targetObjectName_, targetType_;
  std::string operation_;
  OpArg arg_;
  std::vector<std::function<void()>> listeners_;
  std::string holdInput_;
  bool interactable_ = true;
  bool navigable_ = true;
  bool pressed_ = false;
  int clicks_ = 0;
};

}  // namespace tc
