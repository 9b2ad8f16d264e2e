#pragma once
// The physics service: a Bullet world stepped by the engine's fixed step. Components register
// themselves when enabled; queries and notifications go through here.
//
// Each physics step:
//   1. bodies whose Transform was moved by game code are teleported there; kinematic bodies
//      follow their Transform with the velocity of the move
//   2. wheels cast their suspension rays and push their bodies; drag is applied
//   3. Bullet takes one step of exactly dt
//   4. simulated bodies write their pose to their Transform
//   5. contact starts and trigger enters/exits are reported to the components
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/engine.h"
#include "platform/physics/physics_types.h"

namespace tc {

class Collider;
class Rigidbody;
class WheelCollider;

class PhysicsWorld : public EngineSystem {
 public:
  explicit PhysicsWorld(Engine& engine);
  ~PhysicsWorld() override;
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  // Adds the service to the engine (once; later calls return the same world).
  static PhysicsWorld& Install(Engine& engine);
  static PhysicsWorld* Of(Engine& engine);
  // The world of Engine::Current(), installed on first use.
  static PhysicsWorld& Get();

  // Settable at any time; every simulated body that uses gravity follows at once.
  void SetGravity(const Vector3& g);
  Vector3 Gravity() const;

  // Nearest hit along a ray; `direction` need not be normalised. Triggers only when asked.
  bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, RaycastHit& hit,
               LayerMask mask = kAllLayers, bool hitTriggers = false);
  bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, LayerMask mask = kAllLayers);
  // Every collider along the ray, nearest first, one hit per collider.
  int RaycastAll(const Vector3& origin, const Vector3& direction, float maxDistance, std::vector<RaycastHit>& out,
                 LayerMask mask = kAllLayers, bool hitTriggers = false);
  // Sweeps a sphere; hit.point is where it touches, hit.distance how far its centre travelled.
  // A sphere that starts inside a collider reports nothing for it.
  bool SphereCast(const Vector3& origin, float radius, const Vector3& direction, float maxDistance, RaycastHit& hit,
                  LayerMask mask = kAllLayers, bool hitTriggers = false);
  // Colliders touching the sphere, in registration order; returns how many were appended.
  int OverlapSphere(const Vector3& center, float radius, LayerMask mask, std::vector<Collider*>& out,
                    bool hitTriggers = false);

  // The collision matrix: whether layers a and b touch (both ways). All pairs touch at first.
  void SetLayerCollision(int a, int b, bool collide);
  bool GetLayerCollision(int a, int b) const;

  // Hash of every body's pose and velocity bits, in registration order (determinism checks).
  uint64_t PoseHash() const;
  int BodyCount() const;
  // Bodies in the simulation proper; the others are kinematic without collision detection and
  // wait outside it.
  int LiveBodyCount() const;
  int ColliderCount() const;
  int WheelCount() const;
  // Physics steps taken so far.
  long long StepCount() const;
  // Applies pending registrations and shape changes now (done before every step and query).
  void Sync();

  void FixedStep(float dt) override;
  void OnObjectDestroyed(GameObject* obj) override;

  // Bullet-side state, for the physics sources (physics_internal.h) only.
  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  friend class Rigidbody;
  friend class Collider;
  friend class WheelCollider;
  void Register(Rigidbody* rb);
  void Unregister(Rigidbody* rb);
  void Register(Collider* c);
  void Unregister(Collider* c);
  void Register(WheelCollider* w);
  void Unregister(WheelCollider* w);

  Engine& engine_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tc
