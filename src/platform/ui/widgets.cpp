/*
 * Registers canvases with the UI system, switches panels by their object's active flag, and runs
 * what a button is bound to. A button holds one binding at a time: Bind stores a component pointer
 * with a reference to its object, BindByName stores text that is looked up again at each click. A
 * non-empty targetObjectName_ selects the second route wherever a target is resolved. Click goes
 * through that lookup to CallOperation on the target, then runs the listeners.
 */
#include "platform/ui/widgets.h"

#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/ui/ui_system.h"

namespace tc {

void Canvas::Awake() { UISystem::Install(engine()).Register(this); }
void Canvas::OnDestroy() {
  if (auto* ui = UISystem::Of(engine())) ui->Unregister(this);
}

void Panel::SetShown(bool shown) {
  if (gameObject()) gameObject()->SetActive(shown);
}

int Panel::ChildCount() const { return gameObject() ? gameObject()->transform()->ChildCount() : 0; }

GameObject* Panel::Child(int index) const {
  if (!gameObject()) return nullptr;
  Transform* t = gameObject()->transform()->GetChild(index);
  return t ? t->gameObject() : nullptr;
}

// NaN is tested first because comparisons with it are false, so a clamp alone might let it
// through; 1.5 becomes 1 and -0.2 becomes 0.
void Image::SetFillAmount(float f) { fill_ = std::isnan(f) ? 0.0f : Mathf::Clamp01(f); }

// pressed_ and clicks_ are left out on purpose of the list: a copy starts released and with no
// clicks, even if the source is held down. target_ still points at the source's target until
// RemapReferences runs.
Button::Button(const Button& o)
    : ComponentT<Button>(o), target_(o.target_), targetObject_(o.targetObject_), targetObjectName_(o.targetObjectName_),
      targetType_(o.targetType_), operation_(o.operation_), arg_(o.arg_), listeners_(o.listeners_),
      holdInput_(o.holdInput_), interactable_(o.interactable_), navigable_(o.navigable_) {}

// Input is touched only when the state changes, so the release from OnDisable does nothing for a
// button that was not held.
void Button::SetPressed(bool pressed) {
  if (pressed == pressed_) return;
  pressed_ = pressed;
  if (!holdInput_.empty() && gameObject()) engine().input().SetButton(holdInput_, pressed);
}

void Button::Bind(Component* target, std::string operation, OpArg arg) {
  target_ = target;
  targetObject_ = target ? ObjectRef(target->gameObject()) : ObjectRef();
  targetObjectName_.clear();
  targetType_ = target ? target->TypeName() : std::string();
  operation_ = std::move(operation);
  arg_ = std::move(arg);
}

void Button::BindByName(std::string objectName, std::string componentType, std::string operation, OpArg arg) {
  target_ = nullptr;
  targetObject_ = ObjectRef();
  targetObjectName_ = std::move(objectName);
  targetType_ = std::move(componentType);
  operation_ = std::move(operation);
  arg_ = std::move(arg);
}

// Drops both kinds of binding and the listeners; the held input name, the pressed state and the
// click count stay.
void Button::ClearBindings() {
  target_ = nullptr;
  targetObject_ = ObjectRef();
  targetObjectName_.clear();
  targetType_.clear();
  operation_.clear();
  arg_ = OpArg();
  listeners_.clear();
}

GameObject* Button::ResolveTargetObject() const {
  std::string_view path = targetObjectName_;
  size_t slash = path.find('/');
  GameObject* o = engine().Find(path.substr(0, slash));
  // Without a slash, substr(0, npos) was the whole name and the search ends here. "Hud/Pedals/Gas"
  // finds "Hud" first, then "Pedals/Gas" below it.
  if (!o || slash == std::string_view::npos) return o;
  Transform* t = o->transform()->Find(path.substr(slash + 1));
  return t && t->gameObject()->ActiveInHierarchy() ? t->gameObject() : nullptr;
}

Component* Button::ResolveTarget() const {
  if (!targetObjectName_.empty()) {
    GameObject* o = ResolveTargetObject();
    if (!o || targetType_.empty()) return nullptr;
    return o->GetComponentByTypeName(targetType_);
  }
  GameObject* o = targetObject_.Get();
  // Past this check target_ is only compared with the object's components, not dereferenced, so a
  // stale pointer does no harm.
  if (!o || !target_) return nullptr;
  // The pointer is only trusted while the component is still one of its object's.
  for (auto& c : o->Components())
    if (c.get() == target_ && !c->IsDestroyed()) return target_;
  return nullptr;
}

// True when anything ran: a listener alone is enough, even if the bound operation found no target.
bool Button::Click() {
  if (!IsClickable()) return false;
  bool called = false;
  if (!operation_.empty() && !targetObjectName_.empty() && targetType_.empty()) {
    // Any component of the named object that answers the operation.
    GameObject* o = ResolveTargetObject();
    // Gathered before any call, since an operation may change the object's component list during
    // the loop.
    std::vector<Component*> parts;
    if (o)
      for (auto& c : o->Components())
        if (!c->IsDestroyed()) parts.push_back(c.get());
    for (Component* c : parts)
      if (!called && c->CallOperation(operation_, arg_)) called = true;
    if (!o) Console::Warning("Button " + gameObject()->Name() + ": the target of " + operation_ + " is gone");
    else if (!called) Console::Warning("Button " + gameObject()->Name() + ": " + targetObjectName_ + " has no operation " + operation_);
  } else if (!operation_.empty()) {
    Component* t = ResolveTarget();
    if (!t) {
      Console::Warning("Button " + gameObject()->Name() + ": the target of " + operation_ + " is gone");
    } else if (!t->CallOperation(operation_, arg_)) {
      Console::Warning("Button " + gameObject()->Name() + ": " + t->TypeName() + " has no operation " + operation_);
    } else {
      called = true;
    }
  }
  // A listener may add listeners or clear them; call the ones there were at the click.
  auto listeners = listeners_;
  for (auto& fn : listeners) {
    fn();
    called = true;
  }
  // One click counts once, however many listeners ran.
  if (called) ++clicks_;
  return called;
}

// The result tells whether the name is known, so "Click" gives true even when the button could not
// be clicked.
bool Button::CallOperation(std::string_view name, const OpArg&) {
  if (name != "Click") return false;
  if (!Click()) Console::Warning("Button " + gameObject()->Name() + ": not clicked (hidden, disabled or unbound)");
  return true;
}

void Button::RemapReferences(const CloneMap& map) {
  if (!targetObjectName_.empty()) return;
  // Only a live target is followed into the copy (a pointer to a freed one must not be touched).
  if (Component* live = ResolveTarget()) {
    // Pointer and object reference must change together, as ResolveTarget looks for the one among
    // the components of the other.
    target_ = map.Map(live);
    targetObject_ = ObjectRef(target_->gameObject());
  } else {
    target_ = nullptr;
    targetObject_ = ObjectRef();
  }
}

}  // namespace tc
