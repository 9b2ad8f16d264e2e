// The Animator's IK pass on a three-joint arm: what a goal, its weights and the bend hint do to
// the joints, measured on the transforms after a frame.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/anim/animator.h"
#include "platform/anim/figure.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace tc {
namespace {

// Sets the goals from its fields in the IK notification, as a game script would.
class GoalSetter : public ComponentT<GoalSetter> {
 public:
  Vector3 target;
  Quaternion rotation = Quaternion::Identity();
  float positionWeight = 0, rotationWeight = 0;
  bool hint = false;
  Vector3 hintAt;
  int calls = 0;
  void OnAnimatorIK(int) override {
    ++calls;
    auto* a = gameObject()->GetComponent<Animator>();
    a->SetIKPosition(AvatarIKGoal::RightHand, target);
    a->SetIKRotation(AvatarIKGoal::RightHand, rotation);
    a->SetIKPositionWeight(AvatarIKGoal::RightHand, positionWeight);
    a->SetIKRotationWeight(AvatarIKGoal::RightHand, rotationWeight);
    if (hint) a->SetIKHintPosition(AvatarIKGoal::RightHand, hintAt);
  }
};

// An arm from the origin: shoulder at 0, elbow 0.3 m along +x, hand 0.25 m further, slightly
// bent towards +y in its rest pose.
struct Arm {
  Engine engine;
  GameObject* root;
  Transform *shoulder, *elbow, *hand;
  Animator* animator;
  GoalSetter* goals;
  Arm() {
    Console::SetEcho(false);
    root = engine.CreateObject("Figure");
    shoulder = engine.CreateObject("Shoulder", root->transform())->transform();
    elbow = engine.CreateObject("Elbow", shoulder)->transform();
    elbow->SetLocalPosition({0.3f, 0, 0});
    elbow->SetLocalRotation(Quaternion::AngleAxis(-20, Vector3::Forward()));
    hand = engine.CreateObject("Hand", elbow)->transform();
    hand->SetLocalPosition({0.25f, 0, 0});
    animator = root->AddComponent<Animator>();
    animator->SetLimb(AvatarIKGoal::RightHand, {shoulder, elbow, hand});
    animator->CaptureRestPose();
    goals = root->AddComponent<GoalSetter>();
  }
  void Frame() { engine.Frame(1 / 60.0f); }
};

float DistanceToLine(Vector3 p, Vector3 a, Vector3 b) {
  Vector3 d = (b - a).Normalized();
  Vector3 v = p - a;
  return (v - d * Vector3::Dot(v, d)).Magnitude();
}

TEST(AnimatorIK, GoalsAndWeightsMoveTheLimbAsTheyShould) {
  // The hand in the rest pose, for the blended cases.
  Arm rest;
  rest.Frame();
  const Vector3 posedHand = rest.hand->Position(), posedElbow = rest.elbow->Position();
  ASSERT_GT(DistanceToLine(posedElbow, Vector3::Zero(), posedHand), 0.01f) << "the rest pose must be bent";

  struct Case {
    const char* what;
    Vector3 target;
    float weight;
    Vector3 expectHand;  // where the hand must end up (within 1 mm)
    bool straight;       // the limb must be straight
  } cases[] = {
      {"reachable", {0.2f, 0.3f, 0.1f}, 1, {0.2f, 0.3f, 0.1f}, false},
      {"weight 0: the pose", {0.2f, 0.3f, 0.1f}, 0, posedHand, false},
      {"weight 0.5: the midpoint", {0.1f, 0.35f, 0.0f}, 0.5f, (posedHand + Vector3{0.1f, 0.35f, 0.0f}) * 0.5f, false},
      {"out of reach: straight towards it", {0, 0, 2}, 1, Vector3{0, 0, 0.55f}, true},
  };
  for (const Case& c : cases) {
    Arm arm;
    arm.goals->target = c.target;
    arm.goals->positionWeight = c.weight;
    arm.Frame();
    arm.Frame();  // goals from the pose each frame: a second frame gives the same answer
    EXPECT_LT(Vector3::Distance(arm.hand->Position(), c.expectHand), 0.001f) << c.what;
    EXPECT_NEAR(Vector3::Distance(arm.shoulder->Position(), arm.elbow->Position()), 0.3f, 1e-4f) << c.what;
    EXPECT_NEAR(Vector3::Distance(arm.elbow->Position(), arm.hand->Position()), 0.25f, 1e-4f) << c.what;
    if (c.straight) EXPECT_LT(DistanceToLine(arm.elbow->Position(), Vector3::Zero(), c.target), 1e-3f) << c.what;
    EXPECT_EQ(arm.goals->calls, 2) << "one IK notification per frame";
  }
}

TEST(AnimatorIK, TheElbowBendsToTheHintSide) {
  for (float side : {-1.0f, 1.0f}) {
    Arm arm;
    arm.goals->target = {0.4f, 0, 0};
    arm.goals->positionWeight = 1;
    arm.goals->hint = true;
    arm.goals->hintAt = {0.2f, 0, side};  // in front of the figure or behind it
    arm.Frame();
    EXPECT_LT(Vector3::Distance(arm.hand->Position(), {0.4f, 0, 0}), 0.001f);
    EXPECT_GT(arm.elbow->Position().z * side, 0.1f) << "side " << side;
    EXPECT_NEAR(arm.elbow->Position().y, 0, 1e-3f) << "bent in the plane of the hint";
  }
  // Without a hint it bends as the pose does (towards -y, where the rest pose bends it).
  Arm arm;
  arm.goals->target = {0.4f, 0, 0};
  arm.goals->positionWeight = 1;
  arm.Frame();
  EXPECT_GT(arm.elbow->Position().y, 0.1f);
}

TEST(AnimatorIK, RotationWeightTurnsTheHandTowardsTheGoalRotation) {
  const Quaternion goal = Quaternion::Euler(0, 90, 30);
  for (float w : {0.0f, 0.5f, 1.0f}) {
    Arm arm;
    arm.Frame();
    const Quaternion posed = arm.hand->Rotation();
    arm.goals->rotation = goal;
    arm.goals->rotationWeight = w;
    arm.Frame();
    EXPECT_NEAR(Quaternion::Angle(arm.hand->Rotation(), Quaternion::Slerp(posed, goal, w)), 0, 0.05f) << w;
  }
}

TEST(AnimatorIK, ThePoseComesBackEveryFrameBeforeTheGoals) {
  Arm arm;
  arm.goals->target = {0.2f, 0.3f, 0.1f};
  arm.goals->positionWeight = 1;
  arm.Frame();
  ASSERT_LT(Vector3::Distance(arm.hand->Position(), arm.goals->target), 0.001f);
  // The goal switched off: the next frame is the rest pose again, not last frame's bend.
  arm.goals->positionWeight = 0;
  arm.Frame();
  Arm rest;
  rest.Frame();
  EXPECT_LT(Vector3::Distance(arm.hand->Position(), rest.hand->Position()), 1e-4f);
}

TEST(Figure, BuildsFourWorkingLimbsAndASeatedPose) {
  Engine engine;
  Console::SetEcho(false);
  FigureLook look;
  GameObject* standing = BuildFigure(engine, "Walker", nullptr, look);
  look.seated = true;
  GameObject* sitting = BuildFigure(engine, "Driver", nullptr, look);
  for (GameObject* f : {standing, sitting}) {
    auto* a = f->GetComponent<Animator>();
    ASSERT_TRUE(a);
    for (AvatarIKGoal g : {AvatarIKGoal::LeftFoot, AvatarIKGoal::RightFoot, AvatarIKGoal::LeftHand, AvatarIKGoal::RightHand})
      EXPECT_TRUE(a->GetLimb(g).Valid());
  }
  engine.Frame(1 / 60.0f);
  // Standing, the feet are under the hips near the ground; sitting, they are in front of them.
  auto foot = [](GameObject* f) { return f->transform()->Find("Hips")->Find("LeftUpperLeg")->Find("LeftLowerLeg")->Find("LeftFoot")->Position(); };
  EXPECT_LT(foot(standing).y, 0.1f);
  EXPECT_LT(std::fabs(foot(standing).z), 0.05f);
  EXPECT_GT(foot(sitting).z, 0.3f);
}

}  // namespace
}  // namespace tc
