/*
 * Turns the steering-wheel object from the truck's steering input in Update, and in the IK pass
 * places the figure's hands and feet on their targets. The targets are read afresh in each pass,
 * so hands on the wheel follow it. Start looks up the animator and the controller and records the
 * wheel's rest rotation; Update runs it first if it has not run yet.
 */
#include "world/car_driver_handler.h"

#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/vehicle/truck_controller.h"

namespace tc {

namespace {
// Bits of reported_. kNoTarget is shifted by the limb's index 0 to 3, taking 4, 8, 16 and 32, so a
// further flag has to start at 64.
enum : unsigned { kNoWheel = 1, kNoAnimator = 2, kNoTarget = 4 };
}

void CarDriverHandler::Missing(unsigned bit, const char* what) {
  if (reported_ & bit) return;
  reported_ |= bit;
  Console::Warning(std::string("CarDriverHandler on ") + gameObject()->Name() + ": " + what);
}

void CarDriverHandler::Start() {
  animator = gameObject()->GetComponent<Animator>();
  // The wheel's present angle becomes its rest, so this must run before the first turn.
  if (hands) startHandsRot = hands->LocalRotation();
  controller_ = transform()->Root()->gameObject()->GetComponent<TruckController>();
  setUp_ = true;
}

void CarDriverHandler::Update() {
  if (!setUp_) Start();
  if (!controller_) return;  // a model in the showroom: nobody steers
  TurnWheel(controller_->SteerInput(), engine().time().deltaTime());
}

// Input within 0.2 of zero is a dead zone in which the wheel returns to rest. With s = 1,
// Sensitivity 5 and a frame of 1/60 s, the step is -10 * 0.167, about -1.7 degrees.
void CarDriverHandler::TurnWheel(float s, float dt) {
  Transform* t = hands;
  if (!t) {
    Missing(kNoWheel, "no steering wheel to turn");
    return;
  }
  if (s > 0.2f || s < -0.2f) {
    // With an identity rest rotation, a Z component of 0.2 is a turn of about 23 degrees, as Z is
    // the sine of half the angle.
    if (std::fabs(t->LocalRotation().z - startHandsRot.z) < HandleTurnLimit) {
      // A step towards the input's rate; the factor is clamped so that a long frame does not
      // throw the wheel past the target.
      rotateAmount = Mathf::Lerp(0, s * Sensitivity * -2, Mathf::Clamp01(10 * dt));
      t->SetLocalRotation(t->LocalRotation() * Quaternion::AngleAxis(rotateAmount, Vector3::Forward()));
    }
  } else {
    // Covers a share of the angle left, about 8% at 1/60 s, so the return slows near rest. A frame
    // of 0.2 s or longer lands on it exactly.
    t->SetLocalRotation(Quaternion::Slerp(t->LocalRotation(), startHandsRot, Mathf::Clamp01(5 * dt)));
  }
}

void CarDriverHandler::FncResetHandsRot() {
  if (!hands) {
    Missing(kNoWheel, "no steering wheel to reset");
    return;
  }
  // The rest rotation was recorded in the wheel's local terms, and goes back there.
  hands->SetLocalRotation(startHandsRot);
}

void CarDriverHandler::OnAnimatorIK(int) {
  if (!animator) {
    Missing(kNoAnimator, "no animation component on the figure");
    return;
  }
  if (!animator->IsActiveAndEnabled()) return;
  const AvatarIKGoal goals[4] = {AvatarIKGoal::RightHand, AvatarIKGoal::LeftHand, AvatarIKGoal::RightFoot,
                                 AvatarIKGoal::LeftFoot};
  // Zero weights give the limbs back to the animation.
  if (!IkActive) {
    for (AvatarIKGoal g : goals) {
      animator->SetIKPositionWeight(g, 0);
      animator->SetIKRotationWeight(g, 0);
    }
    return;
  }
  // Must stay in the order of goals, as one index serves both.
  Transform* const targets[4] = {IKPoints.RightHand, IKPoints.LeftHand, IKPoints.RightFoot, IKPoints.LeftFoot};
  for (AvatarIKGoal g : goals) {
    animator->SetIKPositionWeight(g, 1);
    animator->SetIKRotationWeight(g, 1);
  }
  for (int i = 0; i < 4; ++i) {
    Transform* target = targets[i];
    if (!target) {
      Missing(kNoTarget << i, "an IK target is missing; that limb keeps its last goal");
      continue;
    }
    animator->SetIKPosition(goals[i], target->Position());
    animator->SetIKRotation(goals[i], target->Rotation());
  }
}

// Without this, a copied truck's driver would turn and hold the wheel of the truck it was copied
// from.
void CarDriverHandler::RemapReferences(const CloneMap& map) {
  animator = map.MapAs(animator);
  controller_ = map.MapAs(controller_);
  hands = map.Map(hands);
  IKPoints.RightHand = map.Map(IKPoints.RightHand);
  IKPoints.LeftHand = map.Map(IKPoints.LeftHand);
  IKPoints.RightFoot = map.Map(IKPoints.RightFoot);
  IKPoints.LeftFoot = map.Map(IKPoints.LeftFoot);
}

void CarDriverHandler::HashState(StateHasher& h) const {
  h.Add(rotateAmount);
  h.Add(IkActive);
}

}  // namespace tc
