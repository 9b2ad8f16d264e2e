// The driver's steering wheel and IK goals: the turning steps and their limit, the way back to
// rest, the reset in local terms, and what a missing part does.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/anim/animator.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "world/car_driver_handler.h"

namespace tc {
namespace {

int LinesWith(const std::string& needle) {
  int n = 0;
  for (const std::string& t : Console::Texts()) n += t.find(needle) != std::string::npos;
  return n;
}

// A dashboard turned in the truck (so that local and world rotations differ), a wheel on it
// with its rest rotation, and a driver figure with an animator and the handler.
struct Cab {
  Engine engine;
  Transform* wheel;
  GameObject* driver;
  CarDriverHandler* handler;
  Animator* animator;
  Cab() {
    Console::SetEcho(false);
    Console::Clear();
    GameObject* dash = engine.CreateObject("Dashboard");
    dash->transform()->SetRotation(Quaternion::Euler(-30, 15, 0));
    wheel = engine.CreateObject("SteeringWheel", dash->transform())->transform();
    wheel->SetLocalRotation(Quaternion::Euler(10, 0, 0));
    driver = engine.CreateObject("Driver");
    animator = driver->AddComponent<Animator>();
    handler = driver->AddComponent<CarDriverHandler>();
    handler->hands = wheel;
    engine.Frame(1 / 60.0f);  // set-up
  }
  float Roll() const { return wheel->LocalRotation().z - handler->startHandsRot.z; }
};

TEST(CarDriverHandler, FullLockTurnsInStepsUpToTheLimitAndHoldsThere) {
  Cab cab;
  cab.handler->TurnWheel(1, 1 / 60.0f);
  EXPECT_NEAR(cab.handler->rotateAmount, -1.6667f, 1e-3f);
  int frames = 1;
  while (std::fabs(cab.Roll()) < cab.handler->HandleTurnLimit && frames < 1000) {
    cab.handler->TurnWheel(1, 1 / 60.0f);
    ++frames;
  }
  const float angle = Quaternion::Angle(cab.wheel->LocalRotation(), cab.handler->startHandsRot);
  EXPECT_GT(angle, 23.0f - 0.5f);
  EXPECT_LT(angle, 23.1f + 1.67f) << "at most one step past the limit";
  // Held at the limit, even with the input swung to the other side.
  const Quaternion held = cab.wheel->LocalRotation();
  for (float s : {1.0f, -1.0f, -0.5f}) {
    cab.handler->TurnWheel(s, 1 / 60.0f);
    EXPECT_NEAR(Quaternion::Angle(cab.wheel->LocalRotation(), held), 0, 1e-3f) << s;
  }
  // Back within +-0.2 (0.2 itself counts as centred): it eases back to rest.
  for (int i = 0; i < 240; ++i) cab.handler->TurnWheel(0.2f, 1 / 60.0f);
  EXPECT_NEAR(Quaternion::Angle(cab.wheel->LocalRotation(), cab.handler->startHandsRot), 0, 0.1f);
}

TEST(CarDriverHandler, ALongFrameTakesOneFullStepAndNoMore) {
  struct Case {
    float dt, steer, step;
  } cases[] = {{1 / 60.0f, 1, -1.6667f}, {1 / 60.0f, -0.5f, 0.8333f}, {0.1f, 1, -10}, {0.5f, 1, -10}, {2.0f, -1, 10}};
  for (const Case& c : cases) {
    Cab cab;
    cab.handler->TurnWheel(c.steer, c.dt);
    EXPECT_NEAR(cab.handler->rotateAmount, c.step, 1e-3f) << "dt " << c.dt << " steer " << c.steer;
    EXPECT_NEAR(Quaternion::Angle(cab.wheel->LocalRotation(), cab.handler->startHandsRot), std::fabs(c.step), 1e-2f);
  }
}

TEST(CarDriverHandler, ResetPutsTheWheelBackInItsOwnLocalTerms) {
  Cab cab;
  for (int i = 0; i < 5; ++i) cab.handler->TurnWheel(1, 1 / 60.0f);
  ASSERT_GT(Quaternion::Angle(cab.wheel->LocalRotation(), cab.handler->startHandsRot), 5);
  cab.handler->FncResetHandsRot();
  EXPECT_NEAR(Quaternion::Angle(cab.wheel->LocalRotation(), Quaternion::Euler(10, 0, 0)), 0, 0.01f);
}

TEST(CarDriverHandler, GoalsFollowTheTargetsOrLetTheLimbsBe) {
  Cab cab;
  EXPECT_EQ(LinesWith("IK target is missing"), 4) << "the first frame: all four targets missing";
  Transform* right = cab.engine.CreateObject("RightHandTarget", cab.wheel)->transform();
  right->SetLocalPosition({0.2f, 0, 0});
  cab.handler->IKPoints.RightHand = right;
  cab.animator->SetIKPosition(AvatarIKGoal::LeftHand, {7, 7, 7});
  cab.engine.Frame(1 / 60.0f);
  const AvatarIKGoal all[] = {AvatarIKGoal::RightHand, AvatarIKGoal::LeftHand, AvatarIKGoal::RightFoot, AvatarIKGoal::LeftFoot};
  for (AvatarIKGoal g : all) {
    EXPECT_EQ(cab.animator->GetIKPositionWeight(g), 1);
    EXPECT_EQ(cab.animator->GetIKRotationWeight(g), 1);
  }
  EXPECT_LT(Vector3::Distance(cab.animator->GetIKPosition(AvatarIKGoal::RightHand), right->Position()), 1e-5f);
  // A missing target: weight 1, the goal where it was, and no more console lines.
  EXPECT_LT(Vector3::Distance(cab.animator->GetIKPosition(AvatarIKGoal::LeftHand), {7, 7, 7}), 1e-5f);
  cab.engine.Frame(1 / 60.0f);
  cab.engine.Frame(1 / 60.0f);
  EXPECT_EQ(LinesWith("IK target is missing"), 4) << "one line for each target, once";

  cab.handler->IkActive = false;
  cab.engine.Frame(1 / 60.0f);
  for (AvatarIKGoal g : all) {
    EXPECT_EQ(cab.animator->GetIKPositionWeight(g), 0);
    EXPECT_EQ(cab.animator->GetIKRotationWeight(g), 0);
  }
}

TEST(CarDriverHandler, WithoutAWheelOrAnAnimatorItSaysSoOnceAndCarriesOn) {
  Engine engine;
  Console::SetEcho(false);
  Console::Clear();
  GameObject* driver = engine.CreateObject("Driver");
  auto* handler = driver->AddComponent<CarDriverHandler>();
  for (int i = 0; i < 3; ++i) {
    engine.Frame(1 / 60.0f);
    handler->TurnWheel(1, 1 / 60.0f);
    handler->FncResetHandsRot();
    handler->OnAnimatorIK(0);
  }
  EXPECT_EQ(LinesWith("no steering wheel"), 1);
  EXPECT_EQ(LinesWith("no animation component"), 1);
}

}  // namespace
}  // namespace tc
