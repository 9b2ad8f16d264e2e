#pragma once
// Loose props (cones, bins, barrels, benches) that sleep frozen in place until the player's truck
// touches them, with their collider and physics off while no camera sees them, and go back to
// where they stood when their object is enabled again. UnfreezeManager keeps the props below it.
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "platform/render/mesh_renderer.h"

namespace tc {

class UnfreezeOnCollision : public ComponentT<UnfreezeOnCollision> {
 public:
  Rigidbody* SelfBody = nullptr;
  MeshRenderer* SelfRenderer = nullptr;  // may be absent
  Collider* SelfCollider = nullptr;
  Vector3 SpawnPosition;
  Quaternion SpawnRotation = Quaternion::Identity();
  bool HasTriggered = false;

  // Freezes the prop again; a later call (not the first) only for a prop set free, which goes
  // back to its spawn pose.
  void ResetObj(bool firstCall);
  void Hide();
  void Show();
  // Sets the prop free as a touch by something tagged "Player" does (also what the player's
  // wheels report when they roll onto it).
  void SetFree();

  void Awake() override;
  void OnEnable() override;
  void OnCollisionEnter(const Collision& c) override;
  void OnBecameVisible() override;
  void OnBecameInvisible() override;
  void RemapReferences(const CloneMap& map) override;
  void HashState(StateHasher& h) const override;

 private:
  bool setUp_ = false;
};

class UnfreezeManager : public ComponentT<UnfreezeManager> {
 public:
  static UnfreezeManager* Instance;
  // The props below the manager's object; held by reference that knows when a prop is gone.
  std::vector<ObjectRef> UnfreezeBodies;

  void PopulateList();
  void HideAllPhysicalObjects();
  void ShowAllPhysicalObjects();
  // The props of the list that still exist.
  std::vector<UnfreezeOnCollision*> LiveProps() const;

  void Awake() override;
  void OnDestroy() override;
};

// The player's truck's wheels touch the ground by rays, not by a shape: a wheel that rolls onto
// a prop sets it free as the body would by striking it.
class PropWheelContacts : public ComponentT<PropWheelContacts> {
 public:
  void FixedUpdate() override;
};

// What a prop kind looks like and weighs (content/props.json).
struct PropKind {
  std::string kind;
  std::string shape = "box";  // "box" or "cylinder" (upright)
  Vector3 size{0.5f, 0.5f, 0.5f};
  float mass = 10;
  Color color{0.8f, 0.8f, 0.8f};
  Color stripe{1, 1, 1, 0};  // a band round the middle; alpha 0 for none
};
// Reads the kinds; false with `error` set when the file is unreadable or malformed.
bool LoadPropKinds(const std::string& path, std::vector<PropKind>& out, std::string& error);
// A prop template of a kind: a frozen body with its collider and mesh, on the "Props" layer.
GameObject* MakePropTemplate(Engine& engine, const PropKind& kind);

}  // namespace tc
