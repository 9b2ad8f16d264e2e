#pragma once
// A simulated or kinematic body. Colliders on its object and on its children form its shape;
// wheel colliders on children are stepped with it.
#include <cstdint>

#include "platform/core/game_object.h"
#include "platform/physics/physics_types.h"

namespace tc {

class PhysicsWorld;

namespace physics_detail {
struct BodyRecord;
// Runtime link from a component to the world; never copied with the component.
struct BodyLink {
  PhysicsWorld* world = nullptr;
  BodyRecord* record = nullptr;
  BodyLink() = default;
  BodyLink(const BodyLink&) {}
  BodyLink& operator=(const BodyLink&) { return *this; }
  void Reset() {
    world = nullptr;
    record = nullptr;
  }
};
}  // namespace physics_detail

class Rigidbody : public ComponentT<Rigidbody> {
 public:
  Rigidbody() = default;
  Rigidbody(const Rigidbody&) = default;
  ~Rigidbody() override;

  float Mass() const { return mass_; }
  void SetMass(float kg);
  // In the body's local frame. Until set, it is the volume-weighted centre of the colliders.
  Vector3 CenterOfMass() const;
  void SetCenterOfMass(const Vector3& local);
  void ResetCenterOfMass();

  bool IsKinematic() const { return kinematic_; }
  // The pose is kept; the velocity afterwards is zero until set.
  void SetKinematic(bool kinematic);
  bool UseGravity() const { return useGravity_; }
  void SetUseGravity(bool use);
  bool DetectCollisions() const { return detectCollisions_; }
  void SetDetectCollisions(bool detect);

  // Metres per second, world frame.
  Vector3 Velocity() const;
  void SetVelocity(const Vector3& v);
  // Radians per second, world frame.
  Vector3 AngularVelocity() const;
  void SetAngularVelocity(const Vector3& w);
  // Velocity of a world point moving with the body.
  Vector3 GetPointVelocity(const Vector3& worldPoint) const;
  float MaxAngularVelocity() const { return maxAngularVelocity_; }
  void SetMaxAngularVelocity(float radiansPerSecond);

  void AddForce(const Vector3& force, ForceMode mode = ForceMode::Force);
  void AddRelativeForce(const Vector3& localForce, ForceMode mode = ForceMode::Force);
  void AddForceAtPosition(const Vector3& force, const Vector3& worldPosition, ForceMode mode = ForceMode::Force);
  void AddTorque(const Vector3& torque, ForceMode mode = ForceMode::Force);
  void AddRelativeTorque(const Vector3& localTorque, ForceMode mode = ForceMode::Force);

  // Linear drag: every step the velocity is divided by (1 + drag * dt).
  float Drag() const { return drag_; }
  void SetDrag(float drag);
  float AngularDrag() const { return angularDrag_; }
  void SetAngularDrag(float drag);

  RigidbodyConstraints Constraints() const { return constraints_; }
  void SetConstraints(RigidbodyConstraints flags);

  void Sleep();
  void WakeUp();
  bool IsSleeping() const;

  // Visual smoothing between physics steps; see VisualPosition.
  bool Interpolation() const { return interpolation_; }
  void SetInterpolation(bool on);
  // The pose to draw at `alpha` (0..1) of the way from the previous physics step to the last one;
  // the last pose when interpolation is off.
  Vector3 VisualPosition(float alpha) const;
  Quaternion VisualRotation(float alpha) const;

  // Contacts solved around this body; the world solves with the largest count any body asks.
  int SolverIterations() const { return solverIterations_; }
  void SetSolverIterations(int iterations);

  // Pose of the body's object. Setting it teleports (no velocity is derived, even when kinematic).
  Vector3 Position() const;
  Quaternion Rotation() const;
  void SetPosition(const Vector3& p);
  void SetRotation(const Quaternion& q);
  // Moves the body to the pose over the next step: a kinematic body gets the velocity of the
  // move (it pushes what it meets); a dynamic one is placed there keeping its velocity.
  void MovePosition(const Vector3& p);
  void MoveRotation(const Quaternion& q);

  void OnEnable() override;
  void OnDisable() override;
  void HashState(StateHasher& h) const override;

 private:
  friend class PhysicsWorld;
  friend struct physics_detail::BodyRecord;

  float mass_ = 1.0f;
  bool hasCenterOfMass_ = false;
  Vector3 centerOfMass_;
  bool kinematic_ = false;
  bool useGravity_ = true;
  bool detectCollisions_ = true;
  float drag_ = 0.0f;
  float angularDrag_ = 0.05f;
  float maxAngularVelocity_ = 50.0f;
  RigidbodyConstraints constraints_ = RigidbodyConstraints::None;
  bool interpolation_ = false;
  int solverIterations_ = 10;
  physics_detail::BodyLink link_;
};

}  // namespace tc
