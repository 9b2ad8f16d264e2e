#pragma once
// A wheel on a child of a body: a ray-cast suspension with tyre friction, stepped with its body
// every physics step. The wheel hangs from its object's position (plus Center) along the body's
// down axis; it rolls along the object's forward axis turned by the steer angle.
#include "platform/core/game_object.h"
#include "platform/physics/physics_types.h"

namespace tc {

class PhysicsWorld;

namespace physics_detail {
struct WheelRecord;
struct WheelLink {
  PhysicsWorld* world = nullptr;
  WheelRecord* record = nullptr;
  WheelLink() = default;
  WheelLink(const WheelLink&) {}
  WheelLink& operator=(const WheelLink&) { return *this; }
  void Reset() {
    world = nullptr;
    record = nullptr;
  }
};
}  // namespace physics_detail

class WheelCollider : public ComponentT<WheelCollider> {
 public:
  WheelCollider() = default;
  WheelCollider(const WheelCollider&) = default;
  ~WheelCollider() override;

  float Radius() const { return radius_; }
  void SetRadius(float r);
  // Suspension travel from fully extended to fully compressed, metres.
  float SuspensionDistance() const { return suspensionDistance_; }
  void SetSuspensionDistance(float d);
  // Spring rate (N/m) and damping (N per m/s) of the suspension.
  float SuspensionSpring() const { return spring_; }
  void SetSuspensionSpring(float k);
  float SuspensionDamper() const { return damper_; }
  void SetSuspensionDamper(float c);
  // Mount offset in the object's frame.
  const Vector3& Center() const { return center_; }
  void SetCenter(const Vector3& c);
  float Mass() const { return mass_; }
  void SetMass(float kg);

  // Newton-metres; negative drives backwards.
  float MotorTorque() const { return motorTorque_; }
  void SetMotorTorque(float nm);
  // Newton-metres, never negative.
  float BrakeTorque() const { return brakeTorque_; }
  void SetBrakeTorque(float nm);
  // Degrees about the body's up axis; positive turns right (clockwise seen from above).
  float SteerAngle() const { return steerAngle_; }
  void SetSteerAngle(float degrees);
  // Multipliers of the tyre's grip along and across its rolling direction.
  float ForwardStiffness() const { return forwardStiffness_; }
  void SetForwardStiffness(float s);
  float SidewaysStiffness() const { return sidewaysStiffness_; }
  void SetSidewaysStiffness(float s);

  // Results of the last physics step.
  bool IsGrounded() const { return state_.grounded; }
  bool GetGroundHit(WheelHit& hit) const;
  // Where the wheel is drawn: its centre at the current compression, turned by steer and spin.
  void GetWorldPose(Vector3& position, Quaternion& rotation) const;
  // Wheel spin, revolutions per minute (positive rolling forwards).
  float Rpm() const;
  // Compression of the suspension, 0 fully extended .. SuspensionDistance fully compressed.
  float Compression() const { return state_.compression; }

  void OnEnable() override;
  void OnDisable() override;
  void HashState(StateHasher& h) const override;

 private:
  friend class PhysicsWorld;
  float radius_ = 0.5f;
  float suspensionDistance_ = 0.3f;
  float spring_ = 35000.0f;
  float damper_ = 4500.0f;
  Vector3 center_;
  float mass_ = 20.0f;
  float motorTorque_ = 0;
  float brakeTorque_ = 0;
  float steerAngle_ = 0;
  float forwardStiffness_ = 1;
  float sidewaysStiffness_ = 1;

  // Running state, written by the world each step (reset on copy so a copy starts fresh).
  struct State {
    State() = default;
    State(const State&) {}
    State& operator=(const State&) { return *this; }
    bool grounded = false;
    WheelHit hit;
    float compression = 0;
    float angularVelocity = 0;  // rad/s
    float spinAngle = 0;        // degrees
  };
  State state_;
  physics_detail::WheelLink link_;
};

}  // namespace tc
