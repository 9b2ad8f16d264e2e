/*
 * Computes world poses on demand from local values: reads walk up the parent links, and setters
 * that take world values convert them into the parent's space before storing. Changes of activity
 * or enabled state are passed on to the engine only when the state really flips and the object is
 * not a template. Components keep no timers or routines of their own; those calls are forwarded to
 * the engine with the component as owner. Copied trees have their references redirected through a
 * map, and object references hold an id that is looked up at each use.
 */
#include "platform/core/game_object.h"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace tc {

// ---------------------------------------------------------------------------------------------
// Transform

Vector3 Transform::Position() const {
  if (!parent_) return localPosition_;
  // The local position is in the parent's space, so the parent's scale, rotation and offset all
  // apply. A child at local (1, 0, 0) under an unrotated root at (10, 0, 0) with scale 2 is at
  // (12, 0, 0).
  return parent_->TransformPoint(localPosition_);
}

Quaternion Transform::Rotation() const {
  if (!parent_) return localRotation_;
  return parent_->Rotation() * localRotation_;
}

Vector3 Transform::LossyScale() const {
  Vector3 s = localScale_;
  for (Transform* p = parent_; p; p = p->parent_) s = Vector3::Scale(s, p->localScale_);
  return s;
}

void Transform::SetPosition(const Vector3& p) {
  localPosition_ = parent_ ? parent_->InverseTransformPoint(p) : p;
  MarkChanged();
}

void Transform::SetRotation(const Quaternion& q) {
  // Rotation() is parent * local, so the parent's inverse must stand on the left to cancel it.
  // Normalizing removes the rounding error of the product.
  localRotation_ = parent_ ? (parent_->Rotation().Inverse() * q).Normalized() : q;
  MarkChanged();
}

void Transform::SetPositionAndRotation(const Vector3& p, const Quaternion& q) {
  SetPosition(p);
  SetRotation(q);
}

void Transform::SetLocalPosition(const Vector3& p) {
  localPosition_ = p;
  MarkChanged();
}

void Transform::SetLocalRotation(const Quaternion& q) {
  localRotation_ = q;
  MarkChanged();
}

void Transform::SetLocalScale(const Vector3& s) {
  localScale_ = s;
  MarkChanged();
}

// The correcting turn is measured in world space, so it goes to the left of the current world
// rotation.
void Transform::SetUp(const Vector3& up) { SetRotation(Quaternion::FromToRotation(Up(), up) * Rotation()); }

void Transform::SetForward(const Vector3& forward) { SetRotation(Quaternion::LookRotation(forward, Vector3::Up())); }

void Transform::Rotate(const Vector3& axis, float degrees, Space space) {
  Quaternion r = Quaternion::AngleAxis(degrees, axis);
  // Multiplying on the right turns about the object's own axes, on the left about the world's.
  // Normalizing keeps rounding from building up over many small turns.
  if (space == Space::Self)
    SetLocalRotation((localRotation_ * r).Normalized());
  else
    SetRotation((r * Rotation()).Normalized());
}

void Transform::Translate(const Vector3& d, Space space) {
  // A Self offset is rotated but not scaled, so (1, 0, 0) moves an object of scale 2 by one world
  // unit.
  SetPosition(Position() + (space == Space::Self ? Rotation() * d : d));
}

Vector3 Transform::TransformPoint(const Vector3& local) const {
  Vector3 p = localRotation_ * Vector3::Scale(local, localScale_) + localPosition_;
  return parent_ ? parent_->TransformPoint(p) : p;
}

Vector3 Transform::InverseTransformPoint(const Vector3& world) const {
  // Undoes TransformPoint in reverse: the outermost parent first, then this offset, rotation and
  // scale.
  Vector3 p = parent_ ? parent_->InverseTransformPoint(world) : world;
  Vector3 l = localRotation_.Inverse() * (p - localPosition_);
  // An axis scaled to zero has lost its coordinate, so the result there is 0 instead of an
  // infinity.
  auto inv = [](float s) { return s != 0 ? 1.0f / s : 0.0f; };
  return {l.x * inv(localScale_.x), l.y * inv(localScale_.y), l.z * inv(localScale_.z)};
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  if (parent == parent_ || parent == this) return;
  if (parent && parent->IsChildOf(this)) return;  // would make a cycle
  if (parent && parent->owner_->template_ != owner_->template_) {
    // Templates and scene objects live apart: a template is only ever copied.
    Console::Error("SetParent: " + owner_->Name() + " and " + parent->owner_->Name() +
                   " cannot be linked: one is a template, the other a scene object");
    return;
  }
  // World pose, scale and activity depend on the old parent, so they must be read before the links
  // change.
  Vector3 wp = Position();
  Quaternion wr = Rotation();
  Vector3 ws = LossyScale();
  bool wasActive = owner_->ActiveInHierarchy();
  if (parent_) {
    auto& sib = parent_->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
  }
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
  if (worldPositionStays) {
    // Per axis, the local scale is the old world scale over the new parent's: 4 under a parent of
    // 2 becomes 2. Where the parent's scale is 0, the world value is stored undivided.
    Vector3 ps = parent_ ? parent_->LossyScale() : Vector3::One();
    auto div = [](float a, float b) { return b != 0 ? a / b : a; };
    localScale_ = {div(ws.x, ps.x), div(ws.y, ps.y), div(ws.z, ps.z)};
    localRotation_ = parent_ ? (parent_->Rotation().Inverse() * wr).Normalized() : wr;
    localPosition_ = parent_ ? parent_->InverseTransformPoint(wp) : wp;
  }
  MarkChanged();
  // Comes last, so that the engine is told of an activity change only once links and pose are
  // final.
  owner_->PropagateActiveChange(wasActive);
}

void Transform::AttachTo(Transform* parent) {
  SetParent(parent, false);
  localPosition_ = Vector3::Zero();
  localRotation_ = Quaternion::Identity();
  MarkChanged();
}

Transform* Transform::GetChild(int index) const {
  if (index < 0 || index >= static_cast<int>(children_.size())) return nullptr;
  return children_[index];
}

Transform* Transform::Find(std::string_view name) const {
  auto slash = name.find('/');
  std::string_view head = name.substr(0, slash);
  for (Transform* c : children_) {
    if (c->owner_->Name() == head) {
      if (slash == std::string_view::npos) return c;
      // A failed descent goes on to the next sibling of the same name: with two children "arm",
      // "arm/hand" is found even if only the second has a "hand".
      if (Transform* t = c->Find(name.substr(slash + 1))) return t;
    }
  }
  return nullptr;
}

Transform* Transform::Root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return t;
}

bool Transform::IsChildOf(const Transform* other) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == other) return true;
  return false;
}

int Transform::SiblingIndex() const {
  if (!parent_) return 0;
  auto it = std::find(parent_->children_.begin(), parent_->children_.end(), this);
  return static_cast<int>(it - parent_->children_.begin());
}

// Only this counter moves; Version() adds those of the parents, so descendants show the change
// without being visited.
void Transform::MarkChanged() { ++version_; }

// ---------------------------------------------------------------------------------------------
// OpArg

int OpArg::Int() const {
  if (auto* i = std::get_if<int>(&value)) return *i;
  if (auto* b = std::get_if<bool>(&value)) return *b ? 1 : 0;
  // Truncates towards zero: 2.9 gives 2 and -2.9 gives -2. Text below is read up to the first
  // character that does not fit, so "12px" gives 12 and "abc" gives 0.
  if (auto* f = std::get_if<float>(&value)) return static_cast<int>(*f);
  if (auto* s = std::get_if<std::string>(&value)) return std::atoi(s->c_str());
  return 0;
}
bool OpArg::Bool() const {
  if (auto* b = std::get_if<bool>(&value)) return *b;
  // Text must match exactly; "True" and "2" are false. Floats take the Int() path below, so 0.5
  // reads as false.
  if (auto* s = std::get_if<std::string>(&value)) return *s == "true" || *s == "1";
  return Int() != 0;
}
float OpArg::Float() const {
  if (auto* f = std::get_if<float>(&value)) return *f;
  if (auto* s = std::get_if<std::string>(&value)) return static_cast<float>(std::atof(s->c_str()));
  return static_cast<float>(Int());
}
std::string OpArg::String() const {
  if (auto* s = std::get_if<std::string>(&value)) return *s;
  if (auto* i = std::get_if<int>(&value)) return std::to_string(*i);
  if (auto* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
  // std::to_string writes six decimals, so 0.5 becomes "0.500000".
  if (auto* f = std::get_if<float>(&value)) return std::to_string(*f);
  return {};
}

// ---------------------------------------------------------------------------------------------
// CloneMap

GameObject* CloneMap::Map(GameObject* original) const {
  if (!original) return nullptr;
  auto it = objects_.find(original);
  // An object outside the copied tree maps to itself, so the copy goes on sharing it with the
  // original.
  return it == objects_.end() ? original : it->second;
}
Transform* CloneMap::Map(Transform* original) const {
  if (!original) return nullptr;
  // A transform is a member of its object, so mapping the owner is enough and no separate table is
  // needed.
  return Map(original->gameObject())->transform();
}
Component* CloneMap::Map(Component* original) const {
  if (!original) return nullptr;
  auto it = components_.find(original);
  return it == components_.end() ? original : it->second;
}

// ---------------------------------------------------------------------------------------------
// Component

Engine& Component::engine() const { return owner_->engine(); }

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // A component not yet added has no owner, and one on a template only stores the flag.
  if (owner_ && !owner_->IsTemplate()) owner_->engine().OnComponentEnabledChanged(this, enabled);
}

bool Component::IsActiveAndEnabled() const {
  return enabled_ && !destroyed_ && owner_ && !owner_->IsTemplate() && owner_->ActiveInHierarchy();
}

std::string Component::TypeName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && d) ? d : mangled;
  // The demangler allocates its result with malloc, so it needs free; a null from a failed call is
  // harmless here.
  std::free(d);
  auto colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

void Component::Invoke(std::string name, float delay, std::function<void()> fn) {
  // A negative interval marks a call that runs once.
  engine().ScheduleInvoke(this, std::move(name), delay, -1.0, std::move(fn));
}
// A delayed call of an operation this component does not have is a console line, not silence.
void Component::CallByName(const std::string& op) {
  if (!CallOperation(op, {})) Console::Warning(TypeName() + " on " + owner_->Name() + " has no operation " + op);
}

void Component::Invoke(std::string name, float delay) {
  // Copied before the move below empties `name`. The operation is looked up when the call comes
  // due, so an unknown name is reported then and not here.
  std::string op = name;
  Invoke(std::move(name), delay, [this, op] { CallByName(op); });
}
void Component::InvokeRepeating(std::string name, float delay, float interval, std::function<void()> fn) {
  // The floor keeps a zero or negative interval from being taken for a single call: 0 becomes
  // 0.0001 s.
  engine().ScheduleInvoke(this, std::move(name), delay, std::max(interval, 1e-4f), std::move(fn));
}
void Component::InvokeRepeating(std::string name, float delay, float interval) {
  std::string op = name;
  InvokeRepeating(std::move(name), delay, interval, [this, op] { CallByName(op); });
}
void Component::CancelInvoke(std::string_view name) { engine().CancelInvokes(this, name, false); }
void Component::CancelInvoke() { engine().CancelInvokes(this, {}, true); }
bool Component::IsInvoking(std::string_view name) const { return engine().HasInvoke(this, name); }

uint64_t Component::StartCoroutine(Routine routine) { return engine().StartRoutine(this, std::move(routine)); }
void Component::StopCoroutine(uint64_t id) { engine().StopRoutine(this, id); }
void Component::StopAllCoroutines() { engine().StopRoutines(this); }
bool Component::IsCoroutineRunning(uint64_t id) const { return engine().RoutineRunning(this, id); }

// ---------------------------------------------------------------------------------------------
// GameObject

GameObject::GameObject(Engine* engine, uint64_t id, std::string name, bool isTemplate)
    : engine_(engine), id_(id), name_(std::move(name)), template_(isTemplate) {
  transform_.owner_ = this;
}

GameObject::~GameObject() = default;

namespace {
// One counter for the whole process, shared by all engines. Relaxed order suffices for a bare
// count that publishes no other data.
std::atomic<uint64_t> g_layerChanges{0};
}

uint64_t GameObject::LayerChanges() { return g_layerChanges.load(std::memory_order_relaxed); }

void GameObject::SetLayer(int layer) {
  const int clamped = std::clamp(layer, 0, 31);
  // Compared after clamping, so setting 40 on an object already in layer 31 leaves the counter
  // alone and cached layers stay valid.
  if (clamped == layer_) return;
  layer_ = clamped;
  g_layerChanges.fetch_add(1, std::memory_order_relaxed);
}

void GameObject::SetLayerRecursively(int layer) {
  SetLayer(layer);
  for (Transform* c : transform_.children_) c->gameObject()->SetLayerRecursively(layer);
}

bool GameObject::ActiveInHierarchy() const {
  for (const Transform* t = &transform_; t; t = t->Parent())
    if (!t->gameObject()->active_) return false;
  return true;
}

void GameObject::SetActive(bool active) {
  if (active_ == active) return;
  // Must be read before the flag changes, as it is the state the result is compared with.
  bool was = ActiveInHierarchy();
  active_ = active;
  PropagateActiveChange(was);
}

void GameObject::PropagateActiveChange(bool wasActive) {
  bool now = ActiveInHierarchy();
  // Switching on a child of an inactive parent changes its own flag but not its effective state,
  // so nothing is reported.
  if (now != wasActive && !template_) engine_->OnActiveChanged(this, now);
}

Component* GameObject::GetComponentByTypeName(std::string_view typeName) const {
  for (auto& c : components_)
    if (!c->destroyed_ && c->TypeName() == typeName) return c.get();
  return nullptr;
}

void GameObject::AddComponentInstance(std::unique_ptr<Component> c) {
  // The owner must be set and the component stored before the engine hears of it, since engine()
  // and transform() go through the owner.
  c->owner_ = this;
  Component* raw = c.get();
  components_.push_back(std::move(c));
  if (!template_) engine_->OnComponentAdded(raw);
}

// ---------------------------------------------------------------------------------------------
// ObjectRef

ObjectRef::ObjectRef(GameObject* o) {
  if (o) {
    engine_ = &o->engine();
    id_ = o->Id();
  }
}

GameObject* ObjectRef::Get() const {
  if (!engine_) return nullptr;
  // Looking up the id avoids touching a freed object. One marked destroyed but still registered
  // also counts as gone. The engine itself must outlive the reference.
  GameObject* o = engine_->FindById(id_);
  return (o && !o->IsDestroyed()) ? o : nullptr;
}

}  // namespace tc
