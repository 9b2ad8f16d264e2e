#include "platform/anim/animator.h"

#include <cmath>

#include "platform/core/engine.h"

namespace tc {

namespace {

void Collect(Transform* t, std::vector<std::pair<Transform*, Quaternion>>& out) {
  for (int i = 0; i < t->ChildCount(); ++i) {
    Transform* c = t->GetChild(i);
    out.emplace_back(c, c->LocalRotation());
    Collect(c, out);
  }
}

}  // namespace

TwoBoneResult SolveTwoBone(const Vector3& root, const Vector3& middle, const Vector3& end, const Vector3& goalIn,
                           const Vector3& hint, float weight) {
  weight = Mathf::Clamp01(weight);
  const Vector3 goal = Vector3::LerpUnclamped(end, goalIn, weight);
  const float a = Vector3::Distance(root, middle), b = Vector3::Distance(middle, end);
  Vector3 toGoal = goal - root;
  float d = toGoal.Magnitude();
  if (a < 1e-6f || b < 1e-6f) return {middle, end};
  const Vector3 dir = d > 1e-6f ? toGoal * (1 / d) : (end - root).Normalized();
  // Out of reach: straight towards the goal; too near: folded as far as the bones allow.
  d = Mathf::Clamp(d, std::fabs(a - b) + 1e-5f, a + b);
  // The bend side: the hint off the root-goal line, or the pose's own bend.
  Vector3 side = Vector3::ProjectOnPlane(hint - root, dir);
  if (side.SqrMagnitude() < 1e-10f) side = Vector3::ProjectOnPlane(middle - root, dir);
  if (side.SqrMagnitude() < 1e-10f) side = Vector3::ProjectOnPlane(Vector3::Up(), dir);
  if (side.SqrMagnitude() < 1e-10f) side = Vector3::ProjectOnPlane(Vector3::Forward(), dir);
  side = side.Normalized();
  const float cosA = Mathf::Clamp((a * a + d * d - b * b) / (2 * a * d), -1, 1);
  const float sinA = std::sqrt(std::max(0.0f, 1 - cosA * cosA));
  const Vector3 mid = root + dir * (a * cosA) + side * (a * sinA);
  return {mid, root + dir * d};
}

void Animator::CaptureRestPose() {
  rest_.clear();
  Collect(transform(), rest_);
  restCaptured_ = true;
}

void Animator::Start() {
  if (!restCaptured_) CaptureRestPose();
}

void Animator::LateUpdate() { Evaluate(engine().time().deltaTime()); }

void Animator::Evaluate(float dt) {
  if (!restCaptured_) CaptureRestPose();
  // The pose.
  for (auto& [t, q] : rest_) t->SetLocalRotation(q);
  if (walkSpeed > 0) {
    phase_ += dt * walkSpeed * 2 * kPi;
    const float swing = std::sin(phase_) * walkSwingDegrees;
    // Legs and the opposite arms swing about the figure's sideways axis.
    const std::pair<AvatarIKGoal, float> swings[] = {{AvatarIKGoal::LeftFoot, swing},
                                                     {AvatarIKGoal::RightFoot, -swing},
                                                     {AvatarIKGoal::LeftHand, -swing * 0.7f},
                                                     {AvatarIKGoal::RightHand, swing * 0.7f}};
    for (const auto& [g, deg] : swings) {
      const Limb& l = limbs_[Index(g)];
      if (!l.upper) continue;
      l.upper->SetLocalRotation(Quaternion::AngleAxis(deg, Vector3::Right()) * l.upper->LocalRotation());
      // The knee bends on the forward swing of its leg.
      if ((g == AvatarIKGoal::LeftFoot || g == AvatarIKGoal::RightFoot) && l.lower && deg < 0)
        l.lower->SetLocalRotation(Quaternion::AngleAxis(-deg * 1.2f, Vector3::Right()) * l.lower->LocalRotation());
    }
  } else {
    phase_ = 0;
  }
  // The notification: scripts set the goals for this frame.
  listeners_.clear();
  for (const auto& c : gameObject()->Components()) listeners_.push_back(c.get());
  for (Component* c : listeners_)
    if (c->IsActiveAndEnabled()) c->OnAnimatorIK(0);
  // The IK pass.
  for (size_t i = 0; i < 4; ++i)
    if (limbs_[i].Valid()) Solve(limbs_[i], goals_[i]);
}

void Animator::Solve(const Limb& limb, const Goal& goal) {
  if (goal.positionWeight > 0) {
    const Vector3 root = limb.upper->Position(), mid = limb.lower->Position(), end = limb.end->Position();
    // Without a hint the middle joint keeps bending the way the pose bends it.
    const Vector3 hint = goal.hasHint ? goal.hint : mid + (mid - (root + end) * 0.5f);
    TwoBoneResult r = SolveTwoBone(root, mid, end, goal.position, hint, goal.positionWeight);
    // Turn the upper bone onto the new middle, then the lower bone onto the new end.
    limb.upper->SetRotation(Quaternion::FromToRotation(mid - root, r.middle - root) * limb.upper->Rotation());
    const Vector3 midNow = limb.lower->Position(), endNow = limb.end->Position();
    limb.lower->SetRotation(Quaternion::FromToRotation(endNow - midNow, r.end - midNow) * limb.lower->Rotation());
  }
  if (goal.rotationWeight > 0)
    limb.end->SetRotation(Quaternion::Slerp(limb.end->Rotation(), goal.rotation, goal.rotationWeight));
}

void Animator::RemapReferences(const CloneMap& map) {
  for (Limb& l : limbs_) {
    l.upper = map.Map(l.upper);
    l.lower = map.Map(l.lower);
    l.end = map.Map(l.end);
  }
  for (auto& [t, q] : rest_) t = map.Map(t);
}

void Animator::HashState(StateHasher& h) const {
  h.Add(walkSpeed);
  h.Add(phase_);
  for (const Goal& g : goals_) {
    h.Add(g.positionWeight);
    h.Add(g.rotationWeight);
  }
}

}  // namespace tc
