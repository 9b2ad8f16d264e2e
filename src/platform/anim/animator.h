#pragma once
// The animation component of a jointed figure: a hierarchy of transforms (see figure.h). Every
// frame, after the scripts' Update, it puts the figure in its pose (the rest pose, with a walk
// cycle swinging the limbs while walkSpeed > 0), tells every component on its object that the
// IK goals may be set (OnAnimatorIK), and then bends the four limbs towards their goals with a
// two-bone analytic solver; the renderer draws the result in the same frame.
#include <array>
#include <utility>
#include <vector>

#include "platform/core/game_object.h"

namespace tc {

enum class AvatarIKGoal { LeftFoot = 0, RightFoot = 1, LeftHand = 2, RightHand = 3 };

// A limb's three joints: shoulder (or hip), elbow (or knee), hand (or foot).
struct Limb {
  Transform* upper = nullptr;
  Transform* lower = nullptr;
  Transform* end = nullptr;
  bool Valid() const { return upper && lower && end; }
};

// Where a two-bone limb's middle and end joints go for a goal, from the posed joint positions.
// `goal` is blended from the posed end by `weight`; a goal out of reach straightens the limb
// towards it; the middle joint bends towards `hint` (or, when the hint is on the line, the way it
// bends in the pose).
struct TwoBoneResult {
  Vector3 middle;
  Vector3 end;
};
TwoBoneResult SolveTwoBone(const Vector3& root, const Vector3& middle, const Vector3& end, const Vector3& goal,
                           const Vector3& hint, float weight);

class Animator : public ComponentT<Animator> {
 public:
  Animator() = default;

  // --- the figure --------------------------------------------------------------------------
  void SetLimb(AvatarIKGoal goal, const Limb& limb) { limbs_[Index(goal)] = limb; }
  const Limb& GetLimb(AvatarIKGoal goal) const { return limbs_[Index(goal)]; }
  // Records the local rotation of every transform below this object as the rest pose.
  void CaptureRestPose();
  // Walk cycle: strides per second times the stride; 0 stands still in the rest pose.
  float walkSpeed = 0;
  float walkSwingDegrees = 32;

  // --- IK goals (set them in OnAnimatorIK; they hold until changed) --------------------------
  void SetIKPosition(AvatarIKGoal goal, const Vector3& p) { goals_[Index(goal)].position = p; }
  void SetIKRotation(AvatarIKGoal goal, const Quaternion& q) { goals_[Index(goal)].rotation = q; }
  void SetIKPositionWeight(AvatarIKGoal goal, float w) { goals_[Index(goal)].positionWeight = Mathf::Clamp01(w); }
  void SetIKRotationWeight(AvatarIKGoal goal, float w) { goals_[Index(goal)].rotationWeight = Mathf::Clamp01(w); }
  // The side the middle joint bends to; without one it bends as in the pose.
  void SetIKHintPosition(AvatarIKGoal goal, const Vector3& p) {
    goals_[Index(goal)].hint = p;
    goals_[Index(goal)].hasHint = true;
  }
  Vector3 GetIKPosition(AvatarIKGoal goal) const { return goals_[Index(goal)].position; }
  float GetIKPositionWeight(AvatarIKGoal goal) const { return goals_[Index(goal)].positionWeight; }
  float GetIKRotationWeight(AvatarIKGoal goal) const { return goals_[Index(goal)].rotationWeight; }

  // One animation update: the pose, the IK notification, the IK pass. LateUpdate runs it.
  void Evaluate(float dt);
  void LateUpdate() override;
  void Start() override;
  void RemapReferences(const CloneMap& map) override;
  void HashState(StateHasher& h) const override;

 private:
  struct Goal {
    Vector3 position, hint;
    Quaternion rotation = Quaternion::Identity();
    float positionWeight = 0, rotationWeight = 0;
    bool hasHint = false;
  };
  static size_t Index(AvatarIKGoal g) { return static_cast<size_t>(g); }
  void Solve(const Limb& limb, const Goal& goal);

  std::array<Limb, 4> limbs_{};
  std::array<Goal, 4> goals_{};
  std::vector<std::pair<Transform*, Quaternion>> rest_;
  std::vector<Component*> listeners_;  // kept between frames: no allocation per frame
  bool restCaptured_ = false;
  float phase_ = 0;
};

}  // namespace tc
