#pragma once
// The driver in the cab: keeps the figure's hands on the steering wheel and its feet on the
// pedals through the Animator's IK goals, and turns the steering-wheel object (which carries the
// hand targets) a step per frame as the truck's steering input asks.
#include "platform/anim/animator.h"
#include "platform/core/game_object.h"

namespace tc {

class TruckController;

// The four IK targets; each may be absent. (Parts of the truck's own hierarchy, so plain
// pointers that a copy of the truck maps onto its own parts.)
struct IKPointsClass {
  Transform* RightHand = nullptr;
  Transform* LeftHand = nullptr;
  Transform* RightFoot = nullptr;
  Transform* LeftFoot = nullptr;
};

class CarDriverHandler : public ComponentT<CarDriverHandler> {
 public:
  float Sensitivity = 5;
  float HandleTurnLimit = 0.2f;  // on the Z component of the wheel's rotation quaternion
  IKPointsClass IKPoints;
  bool IkActive = true;
  Animator* animator = nullptr;  // found at set-up, on the same object
  Transform* hands = nullptr;    // the steering-wheel object
  Quaternion startHandsRot = Quaternion::Identity();
  float rotateAmount = 0;  // degrees, the wheel's last step

  void Start() override;
  void Update() override;
  void OnAnimatorIK(int layer) override;
  void RemapReferences(const CloneMap& map) override;
  void HashState(StateHasher& h) const override;

  // Puts the wheel back to its rest rotation (in the wheel's local terms).
  void FncResetHandsRot();
  // One frame of wheel turning for a steering input s (-1..1) over dt seconds.
  void TurnWheel(float s, float dt);
  TruckController* Controller() const { return controller_; }

 private:
  // One console line per missing part, the first time it is missed.
  void Missing(unsigned bit, const char* what);
  TruckController* controller_ = nullptr;
  unsigned reported_ = 0;
  bool setUp_ = false;
};

}  // namespace tc
