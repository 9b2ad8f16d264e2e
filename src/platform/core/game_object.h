#pragma once
// Scene objects: GameObject, its Transform, and the Component base class with its lifecycle
// and notification hooks.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/routine.h"

namespace tc {

class Engine;
class GameObject;
class Component;
class StateHasher;

// ---------------------------------------------------------------------------------------------
// Transform: local pose relative to the parent (or the world for a root object).
class Transform {
 public:
  GameObject* gameObject() const { return owner_; }

  Vector3 Position() const;
  Quaternion Rotation() const;
  void SetPosition(const Vector3& p);
  void SetRotation(const Quaternion& q);
  void SetPositionAndRotation(const Vector3& p, const Quaternion& q);

  const Vector3& LocalPosition() const { return localPosition_; }
  const Quaternion& LocalRotation() const { return localRotation_; }
  const Vector3& LocalScale() const { return localScale_; }
  void SetLocalPosition(const Vector3& p);
  void SetLocalRotation(const Quaternion& q);
  void SetLocalScale(const Vector3& s);
  // Product of the scales up the hierarchy (rotations ignored).
  Vector3 LossyScale() const;

  // Euler angles in degrees (see Quaternion::Euler).
  Vector3 EulerAngles() const { return Rotation().EulerAngles(); }
  void SetEulerAngles(const Vector3& e) { SetRotation(Quaternion::Euler(e)); }
  Vector3 LocalEulerAngles() const { return localRotation_.EulerAngles(); }
  void SetLocalEulerAngles(const Vector3& e) { SetLocalRotation(Quaternion::Euler(e)); }

  Vector3 Forward() const { return Rotation() * Vector3::Forward(); }
  Vector3 Right() const { return Rotation() * Vector3::Right(); }
  Vector3 Up() const { return Rotation() * Vector3::Up(); }
  // Turns the object so that its up axis points along `up` (the smallest rotation that does it).
  void SetUp(const Vector3& up);
  void SetForward(const Vector3& forward);

  enum class Space { Self, World };
  void Rotate(const Vector3& axis, float degrees, Space space = Space::Self);
  void Translate(const Vector3& d, Space space = Space::Self);

  Vector3 TransformPoint(const Vector3& local) const;
  Vector3 InverseTransformPoint(const Vector3& world) const;
  Vector3 TransformDirection(const Vector3& local) const { return Rotation() * local; }
  Vector3 InverseTransformDirection(const Vector3& world) const { return Rotation().Inverse() * world; }

  Transform* Parent() const { return parent_; }
  // worldPositionStays: keep the world pose (true) or keep the local pose under the new parent.
  void SetParent(Transform* parent, bool worldPositionStays = true);
  // Makes this a child of `parent` at local offset zero and no local rotation.
  void AttachTo(Transform* parent);
  // Detaches from the parent, keeping the world pose.
  void Detach() { SetParent(nullptr, true); }
  int ChildCount() const { return static_cast<int>(children_.size()); }
  Transform* GetChild(int index) const;
  // First direct child with that name, or null. A name with '/' walks down the path.
  Transform* Find(std::string_view name) const;
  Transform* Root();
  bool IsChildOf(const Transform* other) const;
  int SiblingIndex() const;

  // Grows on every change of this transform or of a parent; bodies use it to notice teleports.
  uint64_t Version() const {
    uint64_t v = version_;
    for (const Transform* p = parent_; p; p = p->parent_) v += p->version_;
    return v;
  }

 private:
  friend class GameObject;
  friend class Engine;
  void MarkChanged();

  GameObject* owner_ = nullptr;
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  Vector3 localPosition_;
  Quaternion localRotation_;
  Vector3 localScale_ = Vector3::One();
  uint64_t version_ = 1;
};

// ---------------------------------------------------------------------------------------------
// What the physics service reports to components.
struct ContactPoint {
  Vector3 point;
  Vector3 normal;  // pointing from the other body towards this one
  float separation = 0;
};

struct Collision {
  GameObject* other = nullptr;
  int otherLayer = 0;
  std::string otherTag;
  // Velocity of the other body relative to this one at the impact, measured before the solver.
  Vector3 relativeVelocity;
  std::vector<ContactPoint> contacts;  // at least one
  Vector3 impulse;
};

// An argument for an operation called by name (a button, a script, a delayed call).
struct OpArg {
  std::variant<std::monostate, int, bool, float, std::string> value;
  OpArg() = default;
  OpArg(int v) : value(v) {}
  OpArg(bool v) : value(v) {}
  OpArg(float v) : value(v) {}
  OpArg(double v) : value(static_cast<float>(v)) {}
  OpArg(const char* v) : value(std::string(v)) {}
  OpArg(std::string v) : value(std::move(v)) {}
  bool Empty() const { return std::holds_alternative<std::monostate>(value); }
  int Int() const;
  bool Bool() const;
  float Float() const;
  std::string String() const;
};

// Maps the original objects of a copied tree to their copies, so that a component's references
// into its own tree point into the copy.
class CloneMap {
 public:
  GameObject* Map(GameObject* original) const;
  Transform* Map(Transform* original) const;
  Component* Map(Component* original) const;
  template <class T>
  T* MapAs(T* original) const {
    return static_cast<T*>(Map(static_cast<Component*>(original)));
  }

 private:
  friend class Engine;
  std::unordered_map<const GameObject*, GameObject*> objects_;
  std::unordered_map<const Component*, Component*> components_;
};

// ---------------------------------------------------------------------------------------------
class Component {
 public:
  virtual ~Component() = default;

  GameObject* gameObject() const { return owner_; }
  Transform* transform() const;
  Engine& engine() const;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Enabled, on an object that is active in its hierarchy, and not destroyed.
  bool IsActiveAndEnabled() const;
  bool IsDestroyed() const { return destroyed_; }

  // The class name without namespace, as scripts and buttons name it.
  virtual std::string TypeName() const;

  // --- lifecycle -----------------------------------------------------------------------------
  virtual void Awake() {}        // construction: as soon as the object exists (and is active)
  virtual void Start() {}        // before the first per-frame or physics-step call
  virtual void Update() {}       // every rendered frame
  virtual void FixedUpdate() {}  // every physics step
  virtual void LateUpdate() {}   // every frame after all Update calls
  virtual void OnEnable() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

  // --- notifications fired by platform services -------------------------------------------
  virtual void OnCollisionEnter(const Collision&) {}
  virtual void OnTriggerEnter(GameObject* /*other*/) {}
  virtual void OnTriggerExit(GameObject* /*other*/) {}
  virtual void OnBecameVisible() {}
  virtual void OnBecameInvisible() {}
  virtual void OnAnimatorIK(int /*layer*/) {}
  virtual void OnApplicationPause(bool /*paused*/) {}

  // --- operations by name ------------------------------------------------------------------
  // Calls the public operation `name`; false when this component has none of that name.
  virtual bool CallOperation(std::string_view /*name*/, const OpArg& /*arg*/) { return false; }

  // --- delayed and repeating calls (game time) --------------------------------------------
  void Invoke(std::string name, float delay, std::function<void()> fn);
  // Calls the operation of that name (CallOperation) after `delay` game seconds.
  void Invoke(std::string name, float delay);
  void InvokeRepeating(std::string name, float delay, float interval, std::function<void()> fn);
  void InvokeRepeating(std::string name, float delay, float interval);
  void CancelInvoke(std::string_view name);
  void CancelInvoke();
  bool IsInvoking(std::string_view name) const;

  // --- timed routines -----------------------------------------------------------------------
  // Runs the routine until its first wait, then resumes it on the main thread.
  // Cancelled when this component's object is destroyed. Returns an id for StopCoroutine.
  uint64_t StartCoroutine(Routine routine);
  void StopCoroutine(uint64_t id);
  void StopAllCoroutines();
  bool IsCoroutineRunning(uint64_t id) const;

  // --- copying ------------------------------------------------------------------------------
  virtual std::unique_ptr<Component> Clone() const = 0;
  // Called on the copy after the whole tree is copied: redirect references into the tree.
  virtual void RemapReferences(const CloneMap&) {}

  // Adds this component's running state to a scene hash (determinism checks).
  virtual void HashState(StateHasher&) const {}

 protected:
  Component() = default;
  Component(const Component& o) : enabled_(o.enabled_) {}
  Component& operator=(const Component&) = delete;

 private:
  friend class GameObject;
  friend class Engine;
  void CallByName(const std::string& op);
  GameObject* owner_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool destroyed_ = false;
  bool onEnableCalled_ = false;
  bool startQueued_ = false;  // in the engine's list of components waiting for Start
};

// Derive components from ComponentT<Self> to get copying for free (through the copy constructor).
template <class Self, class Base = Component>
class ComponentT : public Base {
 public:
  std::unique_ptr<Component> Clone() const override {
    return std::make_unique<Self>(static_cast<const Self&>(*this));
  }
};

// ---------------------------------------------------------------------------------------------
class GameObject {
 public:
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;
  ~GameObject();

  uint64_t Id() const { return id_; }
  Engine& engine() const { return *engine_; }
  const std::string& Name() const { return name_; }
  void SetName(std::string n) { name_ = std::move(n); }
  const std::string& Tag() const { return tag_; }
  void SetTag(std::string t) { tag_ = std::move(t); }
  bool CompareTag(std::string_view t) const { return tag_ == t; }
  int Layer() const { return layer_; }
  // Counts every change of any object's layer, so that services which cache layers can tell at
  // once that none changed.
  static uint64_t LayerChanges();
  void SetLayer(int layer);
  // Sets the layer of this object and every descendant.
  void SetLayerRecursively(int layer);

  bool ActiveSelf() const { return active_; }
  bool ActiveInHierarchy() const;
  void SetActive(bool active);

  // A template object is kept out of the scene: it gets no calls and is only copied.
  bool IsTemplate() const { return template_; }
  bool IsDestroyed() const { return destroyed_; }

  Transform* transform() { return &transform_; }
  const Transform* transform() const { return &transform_; }

  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = c.get();
    AddComponentInstance(std::move(c));
    return raw;
  }
  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyed_) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyed_) out.push_back(t);
    return out;
  }
  // This object first, then its descendants depth first.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (includeInactive || ActiveInHierarchy())
      if (T* t = GetComponent<T>()) return t;
    for (Transform* ch : transform_.children_)
      if (T* t = ch->gameObject()->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    CollectInChildren<T>(out, includeInactive);
    return out;
  }
  template <class T>
  T* GetComponentInParent() const {
    for (const Transform* t = &transform_; t; t = t->Parent())
      if (T* c = t->gameObject()->GetComponent<T>()) return c;
    return nullptr;
  }
  Component* GetComponentByTypeName(std::string_view typeName) const;
  const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }
  void AddComponentInstance(std::unique_ptr<Component> c);

 private:
  friend class Engine;
  friend class Transform;
  GameObject(Engine* engine, uint64_t id, std::string name, bool isTemplate);
  void PropagateActiveChange(bool wasActive);

  template <class T>
  void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !ActiveInHierarchy()) return;
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyed_) out.push_back(t);
    for (Transform* ch : transform_.children_) ch->gameObject()->CollectInChildren<T>(out, includeInactive);
  }

  Engine* engine_;
  uint64_t id_;
  std::string name_;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool active_ = true;
  bool template_ = false;
  bool destroyed_ = false;
  bool survivesLoad_ = false;
  bool ofScene_ = false;  // a template made while a scene was loaded: freed when it unloads
  Transform transform_;
  std::vector<std::unique_ptr<Component>> components_;
};

// Read every step for thousands of cars: kept inline.
inline Transform* Component::transform() const { return owner_->transform(); }

// A reference to an object that may be destroyed; Get() is null once it is.
class ObjectRef {
 public:
  ObjectRef() = default;
  ObjectRef(GameObject* o);
  GameObject* Get() const;
  explicit operator bool() const { return Get() != nullptr; }
  GameObject* operator->() const { return Get(); }

 private:
  Engine* engine_ = nullptr;
  uint64_t id_ = 0;
};

}  // namespace tc
