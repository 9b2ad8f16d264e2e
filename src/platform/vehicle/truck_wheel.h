#pragma once
// One wheel of the player's truck, on a child object of the truck. It carries the wheel's
// place and role; the truck's controller simulates it and writes back what happened, and
// moves the wheel's object to where the wheel is drawn.
#include "platform/core/game_object.h"
#include "platform/physics/physics_types.h"

namespace tc {

class TruckController;

class TruckWheel : public ComponentT<TruckWheel> {
 public:
  TruckWheel() = default;
  TruckWheel(const TruckWheel&) = default;

  // Where the suspension strut is fixed, in the truck's frame; the wheel hangs below it.
  Vector3 mountPoint;
  float radius = 0.8f;
  float width = 0.6f;
  bool front = true;
  bool left = true;
  bool steers = true;
  bool powered = true;
  bool handbrake = false;  // held by the handbrake

  // Results of the last physics step.
  bool IsGrounded() const { return state_.grounded; }
  // False (and `hit` untouched) while the wheel is in the air. The object stood on is looked
  // up on the first call after each physics step.
  bool GetGroundHit(WheelHit& hit) const;
  float Rpm() const { return state_.rpm; }
  float SteerAngle() const { return state_.steerAngle; }  // degrees, positive to the right
  // 0 fully extended .. 1 fully compressed.
  float Compression() const { return state_.compression; }
  // 1 while the tyre grips, falling towards 0 as it slides.
  float Grip() const { return state_.skid; }
  void GetWorldPose(Vector3& position, Quaternion& rotation) const {
    position = state_.position;
    rotation = state_.rotation;
  }

  void HashState(StateHasher& h) const override;

 private:
  friend class TruckController;
  // Running state; a copied truck starts with none.
  struct State {
    State() = default;
    State(const State&) {}
    State& operator=(const State&) = default;
    bool grounded = false;
    mutable WheelHit hit;
    mutable bool colliderKnown = false;
    float rpm = 0;
    float steerAngle = 0;
    float compression = 0;
    float skid = 1;
    bool locked = false;  // held by the handbrake
    Vector3 position;
    Quaternion rotation;
  };
  State state_;
};

}  // namespace tc
