// Collision response: sound and spark thresholds, the impact filter, player damage and the three
// hit modes; a wreck made on its rails lies where it fell.
#include <gtest/gtest.h>

#include "ai_world.h"

namespace tc::testing {
namespace {

struct HitWorld {
  explicit HitWorld(ActionWhenHit mode) : w(Options(mode)) {
    w.Start();
    car = w.Spawn(0.3f);
    w.AddPlayer({0, 0.9f, 300});
    w.ParkPlayer(w.LanePoint(car) + Vector3{40, 0.9f, 12});
    EXPECT_TRUE(w.RunUntil([&] { return w.Record(car).CalculationMode == kCalcModeClose; }, 1.0f));
    w.Seconds(0.2f);  // past the impact filter
  }
  static AIWorldOptions Options(ActionWhenHit mode) {
    AIWorldOptions o;
    o.mode = mode;
    return o;
  }
  // A collision start as the engine reports it, `speed` m/s along x, at a point beside the car.
  Collision Hit(float speed, bool byPlayer) {
    Collision c;
    c.other = byPlayer ? w.player : w.managerObj;
    c.otherLayer = byPlayer ? w.playerLayer : 0;
    c.relativeVelocity = {speed, 0, 0};
    c.contacts.push_back({V().VehicleObj->transform()->Position() + Vector3{0, 0.8f, 0.9f}, {0, 0, -1}, 0});
    return c;
  }
  AICarHandler& H() { return w.Handler(car); }
  VehicleTrafficData& V() { return w.Vehicle(car); }
  AIWorld w;
  int car = -1;
};

TEST(CollisionResponse, SoundAndSparksFollowTheImpactSpeed) {
  struct Case {
    float speed;
    const char* clip;
    float volume;
    bool spark;
  };
  const Case cases[] = {
      {1.0f, "hit_soft", 0.3f, false},      // a light touch is still heard
      {9.9f, "hit_soft", 0.66f, false},
      {10.0f, "hit_soft", 10.0f / 15.0f, true},
      {29.0f, "hit_soft", 1.0f, true},     // the small sound's upper clamp
      {30.0f, "hit_hard", 0.75f, true},
      {100.0f, "hit_hard", 2.0f, true},    // the big sound's upper clamp
  };
  HitWorld f(ActionWhenHit::NothingIgnoreCollisions);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    f.H().TimeSinceLastImpact = 1.0f;
    const int sparkBefore = f.w.manager->SparkID;
    const Collision hit = f.Hit(c.speed, false);
    f.H().OnCollisionEnter(hit);
    const std::vector<PlayRecord> sounds = f.w.HitSounds();
    ASSERT_FALSE(sounds.empty());
    const PlayRecord& s = sounds.back();
    EXPECT_EQ(s.clip, c.clip);
    EXPECT_NEAR(s.volume, c.volume, 1e-5f);
    EXPECT_EQ(s.pitch, f.w.manager->HitSource->Pitch()) << "heard with the new pitch";
    EXPECT_GE(s.pitch, 0.9f);
    EXPECT_LE(s.pitch, 1.1f);
    EXPECT_EQ(s.position, hit.contacts[0].point) << "heard at the contact";
    EXPECT_EQ(f.w.manager->SparkID != sparkBefore, c.spark);
    if (c.spark) {
      const SparkData& spark = f.w.manager->SparkPool[static_cast<size_t>(sparkBefore)];
      EXPECT_EQ(spark.Obj->transform()->Position(), hit.contacts[0].point);
      EXPECT_TRUE(spark.Particle->IsPlaying());
    }
    EXPECT_EQ(f.H().VehicleHealth, 1.0f) << "only the player damages";
  }
  EXPECT_TRUE(f.V().IsOnRoad);
}

TEST(CollisionResponse, OneResponsePerTenthOfASecondOfUpdates) {
  HitWorld f(ActionWhenHit::NothingIgnoreCollisions);
  f.H().OnCollisionEnter(f.Hit(20, true));
  f.H().OnCollisionEnter(f.Hit(20, true));
  EXPECT_EQ(f.H().ImpactsAccepted(), 1);
  EXPECT_NEAR(f.H().VehicleHealth, 0.2f, 1e-5f);
  f.w.Frames(4);  // 0.08 s of updates
  f.H().OnCollisionEnter(f.Hit(20, false));
  EXPECT_EQ(f.H().ImpactsAccepted(), 1);
  f.w.Frames(2);
  f.H().OnCollisionEnter(f.Hit(20, false));
  EXPECT_EQ(f.H().ImpactsAccepted(), 2);

  // The timer runs only in the manager's updates: a far car accepts nothing new.
  f.w.ParkPlayer({0, 0.9f, 900});
  f.w.Seconds(5.5f);
  ASSERT_EQ(f.w.Record(f.car).CalculationMode, kCalcModeFar);
  const float timer = f.H().TimeSinceLastImpact;
  f.w.Seconds(1.0f);
  EXPECT_EQ(f.H().TimeSinceLastImpact, timer);
}

TEST(CollisionResponse, EachHitModeReactsItsOwnWay) {
  struct Case {
    ActionWhenHit mode;
    bool byPlayer;
    bool offRails, hazards, planner;
  };
  const Case cases[] = {
      {ActionWhenHit::NothingIgnoreCollisions, true, false, false, false},
      {ActionWhenHit::StopBecomePhysical, true, true, true, false},
      {ActionWhenHit::StopBecomePhysical, false, true, true, false},
      {ActionWhenHit::SmartAIDynamicallyRejoin, true, true, false, true},
      {ActionWhenHit::SmartAIDynamicallyRejoin, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode) * 10 + c.byPlayer);
    HitWorld f(c.mode);
    Rigidbody* body = f.V().VehicleBody;
    ASSERT_TRUE(body->Interpolation()) << "a close car is smoothed";
    f.H().OnCollisionEnter(f.Hit(20, c.byPlayer));
    EXPECT_NEAR(f.H().VehicleHealth, c.byPlayer ? 0.2f : 1.0f, 1e-5f);
    EXPECT_EQ(f.H().SmokeParticles != nullptr, c.byPlayer);
    EXPECT_EQ(Console::Contains("Developer notice! Call RestorePlayerVelocity"), c.byPlayer);
    EXPECT_EQ(f.V().IsOnRoad, !c.offRails);
    EXPECT_EQ(body->IsKinematic(), !c.offRails);
    EXPECT_EQ(body->UseGravity(), c.offRails);
    EXPECT_EQ(f.H().CacheIsWheelColliderActive, c.offRails);
    for (WheelCollider* wheel : f.H().Config.FrontWheels) EXPECT_EQ(wheel->Enabled(), c.offRails);
    EXPECT_EQ(f.H().IsHazardsActive, c.hazards);
    // Only the wreck mode turns the smoothing off.
    EXPECT_EQ(body->Interpolation(), c.mode != ActionWhenHit::StopBecomePhysical);
    EXPECT_EQ(f.H().IsRejoinPlannerRunning(), c.planner);
    // No wheel torque or steering for a wreck; the rejoin car waits for its plan.
    f.w.Seconds(1.0f);
    for (WheelCollider* wheel : f.H().Config.RearWheels) EXPECT_EQ(wheel->MotorTorque(), 0.0f);
  }
}

TEST(CollisionResponse, KnockingACarOffAgainOnlyResetsTheImpactTimer) {
  HitWorld f(ActionWhenHit::StopBecomePhysical);
  f.H().DebugBringOffRoad();
  ASSERT_FALSE(f.V().IsOnRoad);
  f.w.Seconds(0.5f);
  f.H().SetHazardsActive(false);
  f.H().DebugBringOffRoad();
  EXPECT_EQ(f.H().TimeSinceLastImpact, 0.0f);
  EXPECT_FALSE(f.H().IsHazardsActive) << "no second exit from the rails";
  EXPECT_EQ(f.w.HitSounds().size(), 0u) << "no collision, no sound";
}

TEST(CollisionResponse, AnUnknownHitModeIsReportedAndTheCarStaysOnItsRails) {
  HitWorld f(static_cast<ActionWhenHit>(7));
  f.H().OnCollisionEnter(f.Hit(20, true));
  EXPECT_TRUE(Console::Contains("This TrafficLaneManager action when hit does is not setup on how to handle a collision!"));
  EXPECT_TRUE(f.V().IsOnRoad);
  EXPECT_NEAR(f.H().VehicleHealth, 0.2f, 1e-5f);
  EXPECT_EQ(f.w.HitSounds().size(), 1u);
}

TEST(CollisionResponse, AWreckIgnoresImpactsAndRestoreAIVelocityReplaysTheLastStep) {
  HitWorld f(ActionWhenHit::SmartAIDynamicallyRejoin);
  f.H().DebugBringOffRoad();
  f.w.Seconds(0.5f);
  f.V().VehicleBody->SetVelocity({4, 0, 1});
  f.w.Frames(1);
  const Vector3 last = f.H().LastVelocity;
  EXPECT_GT(last.Magnitude(), 1.0f);
  f.V().VehicleBody->SetVelocity({});
  f.H().RestoreAIVelocity();
  EXPECT_EQ(f.V().VehicleBody->Velocity(), last);

  f.H().DamageVehicle(1.6f);
  ASSERT_TRUE(f.H().IsDestroyed);
  f.w.Seconds(0.5f);
  const int accepted = f.H().ImpactsAccepted();
  f.H().OnCollisionEnter(f.Hit(50, true));
  EXPECT_EQ(f.H().ImpactsAccepted(), accepted);
  EXPECT_EQ(f.w.HitSounds().size(), 0u);
}

// Two player hits destroy a car in the mode that ignores collisions. The wreck must not stay a
// weightless dynamic body that the manager teleports onto its lane every frame: it leaves its
// rails, falls and lies (or rolls on) where it landed until it is far from the player.
TEST(CollisionResponse, AWreckMadeOnItsRailsFallsAndLiesWhereItLanded) {
  HitWorld f(ActionWhenHit::NothingIgnoreCollisions);
  f.H().OnCollisionEnter(f.Hit(20, true));
  ASSERT_TRUE(f.V().IsOnRoad);
  f.w.Seconds(0.2f);
  f.H().OnCollisionEnter(f.Hit(20, true));
  ASSERT_TRUE(f.H().IsDestroyed);
  EXPECT_FALSE(f.V().IsOnRoad);
  EXPECT_FALSE(f.V().VehicleBody->IsKinematic());
  EXPECT_TRUE(f.V().VehicleBody->UseGravity());
  f.w.Seconds(4.0f);
  const Vector3 p = f.V().VehicleObj->transform()->Position();
  EXPECT_GT(Vector3::Distance(p, f.V().LastTargetPosition), 0.5f) << "not put back on the lane";
  EXPECT_LT(p.y, 2.0f) << "on the ground, not floating";
  EXPECT_GT(p.y, -1.0f);
  // The record waits for it (the lane behind is held up); far from the player it is reset.
  const float progress = f.w.Record(f.car).VehicleProgress;
  f.w.Seconds(1.0f);
  EXPECT_EQ(f.w.Record(f.car).VehicleProgress, progress);
  f.w.ParkPlayer({0, 0.9f, 900});
  ASSERT_TRUE(f.w.RunUntil([&] { return f.V().IsOnRoad; }, 6.0f));
  EXPECT_FALSE(f.H().IsDestroyed);
  EXPECT_TRUE(f.V().VehicleBody->IsKinematic());
}

}  // namespace
}  // namespace tc::testing
