// The free-driving controller: heading error, throttle and brake decisions, obstacle rays and the
// reverse manoeuvre; the drivetrain on the wheel colliders; backing away from a wall and a fast
// turn that stays upright.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ai_world.h"

namespace tc::testing {
namespace {

float Roll(const Transform* t) { return Vector3::Angle(t->Up(), Vector3::Up()); }

TEST(Controller, FixDegreesTurnsAnAngleByHalfACircle) {
  const std::pair<float, float> cases[] = {{0, -180}, {10, -170}, {-10, 170}, {180, 0}, {540, 0}, {-720, -180},
                                           {359, 179}, {1e9f, 100}};
  for (const auto& [in, out] : cases) EXPECT_NEAR(AICarHandler::FixDegrees(in), out, 1e-3f) << in;
  // A broken angle must not hang the game.
  EXPECT_TRUE(std::isfinite(AICarHandler::FixDegrees(std::nanf(""))));
  EXPECT_TRUE(std::isfinite(AICarHandler::FixDegrees(Mathf::Infinity)));
}

TEST(Controller, SteersByTheHeadingErrorAtAnyHeading) {
  const std::pair<float, float> cases[] = {{0, 0}, {5, 0.25f}, {-10, -0.5f}, {90, 1}, {-135, -1}, {170, 1}};
  for (float heading : {0.0f, 90.0f, 200.0f}) {
    Rig r(heading);
    for (const auto& [angle, steer] : cases) {
      SCOPED_TRACE(heading * 1000 + angle);
      const Vector3 target = r.TargetAt(angle, 40.0f);
      const float d = r.Decide(target);
      EXPECT_NEAR(r.h->Inputs.InputHorizontal, steer, 2e-3f);
      EXPECT_NEAR(d, Vector3::Distance(r.car->transform()->Position(), target), 1e-3f);
    }
  }
}

TEST(Controller, ThrottleFallsWithSteeringAtSpeedAndBrakesPastTheTopSpeed) {
  Rig r;
  auto throttle = [&](float speed, float angle) {
    r.h->Inputs.Speed = speed;
    r.h->Inputs.InputAcceleration = 0;
    r.Decide(r.TargetAt(angle));
    return r.h->Inputs.InputAcceleration;
  };
  // Steering grows up to full lock at 20 degrees off the heading.
  const float angles[] = {0, 2, 5, 10, 15, 20};
  for (float angle : {0.0f, 10.0f, 45.0f, 90.0f, -90.0f}) EXPECT_EQ(throttle(0, angle), 1.0f) << "standstill " << angle;
  for (float speed : {10.0f, 30.0f, 50.0f, 70.0f, 80.0f}) {
    SCOPED_TRACE(speed);
    EXPECT_EQ(throttle(speed, 0), 1.0f) << "straight ahead it keeps full throttle up to the top speed";
    for (size_t i = 1; i < std::size(angles); ++i) {
      const float wider = throttle(speed, angles[i]), narrower = throttle(speed, angles[i - 1]);
      EXPECT_LT(wider, narrower) << "more steering, less throttle at " << angles[i];
      EXPECT_NEAR(throttle(speed, -angles[i]), wider, 1e-4f) << "the same either way";
    }
    if (speed > 10) {
      EXPECT_LT(throttle(speed, 10), throttle(speed - 20, 10)) << "the faster, the less";
    }
  }
  // Full lock: still driving below half the top speed, coasting at half, braking beyond it, and
  // full braking at the top speed.
  EXPECT_GT(throttle(30, 90), 0.0f);
  EXPECT_NEAR(throttle(40, 90), 0.0f, 1e-5f);
  EXPECT_LT(throttle(60, 90), 0.0f);
  EXPECT_EQ(throttle(80, 90), -1.0f);
  // Past the top speed it never drives on, however straight the road.
  for (float angle : angles) EXPECT_LE(throttle(90, angle), 0.0f) << angle;
  EXPECT_EQ(throttle(90, 0), 0.0f);
}

TEST(Controller, FullLockAtTopSpeedEngagesTheHandbrake) {
  Rig r;
  r.body->SetVelocity(r.car->transform()->Forward() * (80.0f / 2.23694f));
  r.h->Inputs.Speed = 80.0f;
  r.Decide(r.TargetAt(90));
  ASSERT_EQ(r.h->Inputs.InputAcceleration, -1.0f);
  r.h->UpdateVehicle();
  EXPECT_TRUE(r.h->Inputs.IsHandbrakeActive);
  EXPECT_EQ(r.h->Inputs.InputBrake, 1.0f);
  r.h->UpdateFrontWheels();
  EXPECT_EQ(r.h->Config.FrontWheels[0]->BrakeTorque(), 0.0f) << "the handbrake holds only the rear";
  r.h->UpdateRearWheels();
  EXPECT_EQ(r.h->Config.RearWheels[0]->BrakeTorque(), r.h->Config.ForceAmount);
}

TEST(Controller, TheCentreRayScalesTheThrottleAndBlocksWhenNear) {
  Rig r;
  // Straight at a standstill, where only the centre ray limits the throttle; the obstacle is the
  // player's truck or anything else.
  auto decide = [&](float distance, float steering, bool truck = false) {
    r.h->RaycastHitDistance = {-1, -1, distance, -1};
    r.h->RaycastHitPlayer = {false, false, truck, false};
    r.h->Inputs = {};
    r.h->Inputs.InputHorizontal = steering;
    r.Decide(r.TargetAt(0));
    return r.h->Inputs;
  };
  EXPECT_EQ(decide(-1, 0).InputAcceleration, 1.0f) << "nothing ahead: full throttle";
  const float distances[] = {15, 14, 13, 12, 11, 10.5f, 10, 9, 7, 5, 3, 1};
  for (bool truck : {false, true}) {
    SCOPED_TRACE(truck ? "the truck ahead" : "a wall ahead");
    float previous = 1.0f;
    for (float d : distances) {
      SCOPED_TRACE(d);
      const AICarInputs in = decide(d, 0, truck);
      EXPECT_LE(in.InputAcceleration, previous) << "the nearer the obstacle, the gentler the throttle";
      if (d > 3.75f || !truck)
        EXPECT_NEAR(in.InputAcceleration, std::max(0.1f, std::min(d / 15 - 0.5f, 1.0f)), 1e-4f)
            << "it keeps creeping towards it, to steer round it";
      else
        EXPECT_EQ(in.InputAcceleration, 0.0f) << "within a stopping distance of the truck it stays put";
      EXPECT_EQ(in.WantToReverseTimer > 0, d <= 10) << "blocked at 10 or nearer";
      previous = in.InputAcceleration;
    }
  }
  // Rolling towards the truck it brakes within its stopping distance; towards a wall it only
  // eases off.
  for (bool truck : {false, true}) {
    r.h->RaycastHitDistance = {-1, -1, 12, -1};
    r.h->RaycastHitPlayer = {false, false, truck, false};
    r.h->Inputs = {};
    r.h->Inputs.Speed = 30.0f;  // 13.4 m/s: 18 m to stop at 5 m/s² plus the stand-off
    r.Decide(r.TargetAt(0));
    if (truck)
      EXPECT_LT(r.h->Inputs.InputAcceleration, 0.0f) << "brakes for the truck";
    else
      EXPECT_GT(r.h->Inputs.InputAcceleration, 0.1f) << "eases off for a wall";
  }
  // Backing away at 8 mph, it lets the throttle go when it backs away from the truck, not from
  // a wall.
  for (bool truck : {false, true}) {
    r.h->RaycastHitDistance = {-1, -1, 3, -1};
    r.h->RaycastHitPlayer = {false, false, truck, false};
    r.h->Inputs = {};
    r.h->Inputs.WantToReverse = true;
    r.h->Inputs.WantToReverseTimer = 5.0f;
    r.h->Inputs.Speed = -8.0f;
    r.Decide(r.TargetAt(0));
    ASSERT_TRUE(r.h->Inputs.WantToReverse);
    EXPECT_EQ(r.h->Inputs.InputAcceleration, truck ? 0.0f : -0.2f) << (truck ? "the truck" : "a wall");
  }
  EXPECT_LT(decide(14, 0).InputAcceleration, 1.0f);
  EXPECT_NEAR(decide(12, 0).InputAcceleration, 0.3f, 1e-4f);
  for (float d : {9.0f, 6.0f}) EXPECT_NEAR(decide(d, 0).InputAcceleration, 0.1f, 1e-4f) << d;

  // The obstacle ahead pushes the steering further the way it already turns, harder when near.
  for (float steering : {0.5f, -0.5f, 0.0f}) {
    SCOPED_TRACE(steering);
    const float way = steering > 0 ? 1.0f : -1.0f;  // straight counts as turning left
    const float far = decide(14, steering).InputHorizontal, near = decide(5, steering).InputHorizontal;
    EXPECT_GT(far * way, 0.0f);
    EXPECT_GT(near * way, far * way);
    EXPECT_NEAR(decide(-1, steering).InputHorizontal, 0.0f, 1e-4f) << "nothing ahead: no push";
  }
}

TEST(Controller, SideRaysSteerAwayWhateverTheirDistance) {
  struct Case {
    std::vector<float> rays;
    float steer;
  };
  const Case cases[] = {
      {{-1, 2, -1, -1}, 0.6f},   {{-1, 14, -1, -1}, 0.6f}, {{5, -1, -1, -1}, 0.1f},
      {{-1, -1, -1, 5}, -0.6f},  {{-1, 5, -1, 5}, 0.0f},   {{5, 5, -1, -1}, 0.7f},
  };
  Rig r;
  for (const Case& c : cases) {
    r.h->RaycastHitDistance = c.rays;
    r.h->Inputs = {};
    r.Decide(r.TargetAt(0));
    EXPECT_NEAR(r.h->Inputs.InputHorizontal, c.steer, 1e-4f);
    EXPECT_NEAR(r.h->Inputs.RaycastHorizontalAdjustment, c.steer, 1e-4f);
  }
}

TEST(Controller, HeldAgainstAWallItReversesAfterTwoSecondsForFiveMore) {
  Rig r;
  AICarInputs& in = r.h->Inputs;
  in.InputAcceleration = 1.0f;  // throttle, but under 5 mph
  in.Speed = 2.0f;
  const Vector3 target = r.TargetAt(10);
  float t = 0;
  while (!in.WantToReverse && t < 3.0f) {
    r.w.Frames(1);
    t += kStep;
    r.Decide(target);
  }
  ASSERT_TRUE(in.WantToReverse);
  EXPECT_NEAR(t, 2.0f, kStep * 1.5f);
  EXPECT_EQ(in.InputAcceleration, -0.2f);
  EXPECT_NEAR(in.InputHorizontal, -0.5f, 1e-3f) << "the steering is mirrored";
  // Backing up it is no longer blocked; it goes on for five seconds, then waits a while.
  float reversing = 0;
  while (in.WantToReverse && reversing < 7.0f) {
    r.w.Frames(1);
    reversing += kStep;
    r.Decide(target);
  }
  EXPECT_NEAR(reversing, 5.0f, kStep * 1.5f);
  EXPECT_EQ(in.WantToReverseTimer, -8.0f);
  EXPECT_GT(in.InputAcceleration, 0.0f);
}

TEST(Controller, ObstacleRaysSweepTheFanOneRayPerUpdate) {
  Rig r;
  // A pillar 20 degrees left of the car's nose, and nothing else in reach.
  const Vector3 pillarAt = r.TargetAt(-20, 8.0f);
  GameObject* pillar = r.w.engine.CreateObject("Pillar");
  pillar->SetLayer(r.w.obstacleLayer);
  pillar->transform()->SetPosition(pillarAt + Vector3{0, 1, 0});
  pillar->AddComponent<BoxCollider>()->SetSize({1, 4, 1});
  EXPECT_EQ(r.h->RaycastCount(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r.h->CurRaycastId, i);
    r.h->UpdateRaycasts();
  }
  EXPECT_EQ(r.h->CurRaycastId, 0);
  ASSERT_EQ(r.h->RaycastHitDistance.size(), 4u);
  EXPECT_EQ(r.h->RaycastHitDistance[0], -1.0f);
  EXPECT_NEAR(r.h->RaycastHitDistance[1], 8.0f - 1.5f, 0.6f);  // the sphere touches the pillar's face
  EXPECT_EQ(r.h->RaycastHitDistance[2], -1.0f);
  EXPECT_EQ(r.h->RaycastHitDistance[3], -1.0f);
  // The list is sized once.
  r.h->AngleInc = 10.0f;
  r.h->UpdateRaycasts();
  EXPECT_EQ(r.h->RaycastHitDistance.size(), 4u);
}

TEST(Controller, DriveTorqueBuildsUpAndBrakingAgainstTheMotionAddsGrip) {
  Rig r;
  AICarInputs& in = r.h->Inputs;
  const float force = r.h->Config.ForceAmount;
  // Held throttle: the demand climbs at every update towards the full drive torque, never past it.
  in.InputAcceleration = 1.0f;
  float previous = 0;
  for (int i = 0; i < 60; ++i) {
    r.h->UpdateVehicle();
    ASSERT_GT(in.WantedRPM, previous) << "update " << i;
    ASSERT_LE(in.WantedRPM, force);
    previous = in.WantedRPM;
  }
  EXPECT_GT(in.WantedRPM, 0.99f * force);
  EXPECT_LT(r.h->Inputs.WantedRPM, force);
  // Half throttle settles at half the torque.
  in.InputAcceleration = 0.5f;
  for (int i = 0; i < 200; ++i) r.h->UpdateVehicle();
  EXPECT_NEAR(in.WantedRPM, 0.5f * force, 0.01f * force);
  in.InputAcceleration = -0.5f;  // the other way: the demand drops to nothing first
  r.h->UpdateVehicle();
  EXPECT_EQ(in.WantedRPM, 0.0f);
  r.h->UpdateVehicle();
  EXPECT_LT(in.WantedRPM, 0.0f) << "then builds up backwards";
  in.InputAcceleration = 0;
  r.h->UpdateVehicle();
  EXPECT_EQ(in.WantedRPM, 0.0f) << "off the throttle, no drive at once";

  // Braking against the motion: full brakes and tyres that grip harder than they were built to.
  r.body->SetVelocity(r.car->transform()->Forward() * 10.0f);
  in.Speed = 22.0f;
  in.InputAcceleration = -0.5f;
  r.h->UpdateVehicle();
  EXPECT_EQ(in.InputBrake, 1.0f);
  r.h->UpdateFrontWheels();
  float grip = 0;
  for (WheelCollider* wheel : r.h->Config.FrontWheels) {
    EXPECT_GT(wheel->ForwardStiffness(), 2.5f * r.h->Config.ForwardStiffness);
    EXPECT_EQ(wheel->BrakeTorque(), force);
    grip = wheel->ForwardStiffness();
  }
  // The extra grip wears off, step by step, back to the tyres' own and no further; slowly while
  // moving, faster when nearly still.
  auto easeBack = [&](float speed, int steps) {
    in.Speed = speed;
    in.InputAcceleration = -0.5f;
    in.IsHandbrakeActive = false;
    r.h->Config.Slip = 0.35f;
    float last = 0.35f;
    for (int i = 0; i < steps; ++i) {
      r.h->UpdateRearWheels();
      if (i < 100) {
        EXPECT_GT(r.h->Config.Slip, last) << "step " << i;
      }
      EXPECT_GE(r.h->Config.Slip, last);
      EXPECT_LE(r.h->Config.Slip, 1.0f);
      last = r.h->Config.Slip;
    }
    return last;
  };
  const float moving = easeBack(22, 100), still = easeBack(0.5f, 100);
  EXPECT_LT(moving, still);
  EXPECT_GT(still, 0.9f);
  r.h->UpdateFrontWheels();
  EXPECT_LT(r.h->Config.FrontWheels[0]->ForwardStiffness(), grip);
  EXPECT_GT(easeBack(0.5f, 2000), 0.999f);
}

TEST(Controller, UnderFullBrakeOnlyTheFirstRearWheelIsDriven) {
  Rig r;
  r.h->Inputs.WantedRPM = 2000;
  r.h->Inputs.InputBrake = 1;
  r.h->UpdateRearWheels();
  EXPECT_EQ(r.h->Config.RearWheels[0]->MotorTorque(), 2000.0f);
  EXPECT_EQ(r.h->Config.RearWheels[1]->MotorTorque(), 0.0f);
  EXPECT_EQ(r.h->Inputs.WantedRPM, 0.0f);
  r.h->Inputs.WantedRPM = 2000;
  r.h->Inputs.InputBrake = 0;
  r.h->UpdateFrontWheels();
  EXPECT_EQ(r.h->Config.FrontWheels[1]->MotorTorque(), 1000.0f) << "the front wheels get half";
}

TEST(Controller, FrontWheelsTurnTowardsTheLockAtFiftyDegreesASecond) {
  Rig r;
  r.h->Inputs.InputHorizontal = 1.0f;
  r.h->Inputs.SpeedPercent = 0.3f;
  r.h->UpdateFrontWheels();
  WheelCollider* wheel = r.h->Config.FrontWheels[0];
  EXPECT_NEAR(wheel->SteerAngle(), 50.0f * kStep, 1e-4f);
  for (int i = 0; i < 100; ++i) r.h->UpdateFrontWheels();
  EXPECT_NEAR(wheel->SteerAngle(), 20.0f * 0.9f, 1e-4f) << "the limit factor is 0.9 with the defaults";
}

TEST(Controller, TwoWheelMeshesSteerOnlyTheFirst) {
  for (size_t meshes : {2u, 4u}) {
    Rig r;
    r.h->Config.WheelTransforms.resize(meshes);
    const float yaw1 = r.h->Config.WheelTransforms[1]->LocalEulerAngles().y;
    r.h->Inputs.InputHorizontal = 1.0f;
    for (int i = 0; i < 30; ++i) {
      r.w.Frames(1);
      r.h->UpdateVehicle();
    }
    auto yaw = [](const Transform* t) { return Mathf::DeltaAngle(0, t->LocalEulerAngles().y); };
    EXPECT_GT(yaw(r.h->Config.WheelTransforms[0]), 5.0f) << meshes;
    if (meshes == 2)
      EXPECT_NEAR(r.h->Config.WheelTransforms[1]->LocalEulerAngles().y, yaw1, 1e-3f);
    else
      EXPECT_GT(yaw(r.h->Config.WheelTransforms[1]), 5.0f);
  }
}

TEST(Controller, ARollFreeBodyIsKeptLevel) {
  Rig r;
  r.body->SetConstraints(RigidbodyConstraints::FreezeRotationZ);
  r.car->transform()->SetRotation(Quaternion::Euler(3, 90, 12));
  r.h->UpdateVehicle();
  EXPECT_NEAR(Mathf::DeltaAngle(0, r.car->transform()->LocalEulerAngles().z), 0.0f, 1e-3f);
  EXPECT_NEAR(r.car->transform()->LocalEulerAngles().x, 3.0f, 1e-3f);
  // Any other constraint set leaves the roll alone.
  r.body->SetConstraints(RigidbodyConstraints::FreezeRotationZ | RigidbodyConstraints::FreezeRotationX);
  r.car->transform()->SetRotation(Quaternion::Euler(0, 90, 12));
  r.h->UpdateVehicle();
  EXPECT_NEAR(r.car->transform()->LocalEulerAngles().z, 12.0f, 1e-3f);
}

// Off the throttle, the controller's updates and the wheels' steps, nothing else.
class Coast : public ComponentT<Coast> {
 public:
  AICarHandler* handler = nullptr;
  void Update() override { handler->UpdateVehicle(); }
  void FixedUpdate() override { handler->TrafficAIFixedUpdate(); }
};

TEST(Controller, DragSlowsACoastingCarTowardsRestAndARaisedDragEasesBack) {
  // Two cars let go at the same speed; one starts with its drag raised.
  auto coast = [](float drag, float seconds, std::vector<float>* speeds, std::vector<float>* drags) {
    Rig r;
    r.h->Config.Drag = drag;
    r.body->SetVelocity(r.car->transform()->Forward() * 12.0f);
    r.car->AddComponent<Coast>()->handler = r.h;
    for (int i = 0; i < static_cast<int>(seconds / kStep); ++i) {
      r.w.Frames(1);
      if (speeds) speeds->push_back(Vector3::Dot(r.body->Velocity(), r.car->transform()->Forward()));
      if (drags) drags->push_back(r.h->Config.Drag);
    }
    return Vector3::Dot(r.body->Velocity(), r.car->transform()->Forward());
  };
  std::vector<float> speeds, drags;
  const float plain = coast(1.0f, 3.0f, &speeds, nullptr);
  EXPECT_LT(plain, 12.0f * 0.9f);
  EXPECT_GT(plain, 0.0f) << "slowed, not sent backwards";
  for (size_t i = 1; i < speeds.size(); ++i) ASSERT_LE(speeds[i], speeds[i - 1] + 1e-3f) << "step " << i;
  const float raised = coast(20.0f, 3.0f, nullptr, &drags);
  EXPECT_LT(raised, plain) << "more drag, slower";
  EXPECT_GT(raised, 0.0f);
  for (size_t i = 1; i < drags.size(); ++i) ASSERT_LT(drags[i], drags[i - 1]) << "step " << i;
  EXPECT_GT(drags.back(), 1.0f);
  EXPECT_LT(drags.back(), 20.0f * 0.1f) << "most of the raise has worn off in three seconds";
  // Left long enough, it comes to rest.
  EXPECT_LT(std::fabs(coast(1.0f, 40.0f, nullptr, nullptr)), 0.5f);
}

// Two identical worlds, one of which gets the anti-roll push before each physics step.
TEST(AntiRoll, PushesTheCompressedSideUpOnlyWithTwoFullAxles) {
  for (bool fullAxles : {true, false}) {
    Rig a, b;
    for (Rig* r : {&a, &b}) {
      // Tilted 6 degrees: the right wheels take more of the load.
      r->car->transform()->SetRotation(Quaternion::Euler(0, 90, -6));
      if (!fullAxles) r->h->Config.FrontWheels.resize(1);
    }
    a.w.Frames(10);
    b.w.Frames(10);
    ASSERT_EQ(a.w.physics->PoseHash(), b.w.physics->PoseHash());
    for (int i = 0; i < 10; ++i) {
      a.h->CalculateAntiRoll();
      a.w.Frames(1);
      b.w.Frames(1);
    }
    if (!fullAxles) {
      EXPECT_EQ(a.w.physics->PoseHash(), b.w.physics->PoseHash()) << "no anti-roll with a single front wheel";
      continue;
    }
    EXPECT_NE(a.w.physics->PoseHash(), b.w.physics->PoseHash());
    EXPECT_LT(Roll(a.car->transform()), Roll(b.car->transform())) << "the push rights the car";
  }
}

TEST(Driving, BacksAwayFromAWallAndSteersRoundIt) {
  Rig r;
  GameObject* wall = r.w.engine.CreateObject("Wall");
  wall->SetLayer(r.w.obstacleLayer);
  wall->transform()->SetPosition({25, 1.5f, -3.5f});
  wall->AddComponent<BoxCollider>()->SetSize({1, 3, 30});
  auto* chase = r.car->AddComponent<Chase>();
  chase->handler = r.h;
  chase->target = {80, 0, -3.5f};  // straight through the wall
  float nearest = 1e9f;
  bool reversed = false;
  float backedOff = 0;
  for (int i = 0; i < static_cast<int>(12.0f / kStep); ++i) {
    r.w.Frames(1);
    const float gap = 25.0f - r.car->transform()->Position().x;
    nearest = std::min(nearest, gap);
    if (r.h->Inputs.WantToReverse) reversed = true;
    if (reversed) backedOff = std::max(backedOff, gap - nearest);
  }
  EXPECT_TRUE(reversed);
  EXPECT_GT(backedOff, 2.0f) << "it drove back from the wall";
  EXPECT_GT(nearest, 0.5f) << "it stopped short of the wall";
  EXPECT_LT(Roll(r.car->transform()), 10.0f);
}

TEST(Driving, AFastTurnStaysUpright) {
  Rig r;
  auto* chase = r.car->AddComponent<Chase>();
  chase->handler = r.h;
  chase->target = {350, 0, -3.5f};
  ASSERT_TRUE(r.w.RunUntil([&] { return r.h->Inputs.Speed > 45.0f; }, 10.0f));
  // A sharp right turn at speed: the target is now behind the right shoulder.
  chase->target = r.car->transform()->Position() + Vector3{-30, 0, -40};
  const float heading = r.car->transform()->Rotation().Heading();
  float worstRoll = 0, turned = 0;
  for (int i = 0; i < static_cast<int>(4.0f / kStep); ++i) {
    r.w.Frames(1);
    worstRoll = std::max(worstRoll, Roll(r.car->transform()));
    turned = std::max(turned, std::fabs(Mathf::DeltaAngle(heading, r.car->transform()->Rotation().Heading())));
  }
  EXPECT_GT(turned, 90.0f);
  EXPECT_LT(worstRoll, 25.0f);
  EXPECT_GT(r.car->transform()->Up().y, 0.9f);
}

}  // namespace
}  // namespace tc::testing
