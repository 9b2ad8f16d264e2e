// The player rams a traffic car in free drive with the rejoin hit mode, end to end, as the
// scenario file describes it: hit sound and spark, 0.8 of health lost, smoke, off the rails,
// the planner two seconds later, waypoints on the navigation mesh, the car driving back, and
// back on its rails once the player has driven away.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "ai_world.h"

namespace tc::testing {
namespace {

nlohmann::json LoadScenario() {
  std::ifstream in(std::string(TC_SOURCE_DIR) + "/tests/ai/data/ram_rejoin_scenario.json");
  return nlohmann::json::parse(in, nullptr, false);
}

Vector3 Vec(const nlohmann::json& j) { return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()}; }

TEST(RamEvent, PlayerRamsATrafficCarWhichDrivesBackAndRejoinsItsLane) {
  const nlohmann::json s = LoadScenario();
  ASSERT_FALSE(s.is_discarded());
  ASSERT_EQ(s["mode"], "SmartAIDynamicallyRejoin");
  const nlohmann::json& expect = s["expect"];

  AIWorld w;
  w.Start();
  const int car = w.Spawn(s["car"]["progress"].get<float>(), s["car"]["road"].get<int>());
  w.AddPlayer({0, 0.9f, 200});
  w.Frames(1);
  VehicleTrafficData& v = w.Vehicle(car);
  AICarHandler& h = w.Handler(car);
  w.ParkPlayer(w.LanePoint(car) + Vec(s["player"]["waitBeside"]));
  ASSERT_TRUE(w.RunUntil([&] { return v.VehicleBody->DetectCollisions(); }, 1.0f))
      << "the car must come close enough to be hit";

  // 1. The hit: sound and spark by the impact speed, damage because the player hit it, smoke.
  ASSERT_TRUE(w.RamFromTheSide(car, s["player"]["ramSpeed"].get<float>(), s["player"]["ramGap"].get<float>()));
  const double hitTime = w.engine.time().time();
  const std::vector<PlayRecord> sounds = w.HitSounds();
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(sounds[0].clip, "hit_soft");  // 20 m/s is below a hard crash
  EXPECT_FLOAT_EQ(sounds[0].volume, 1.0f);  // 20 / 15, clamped
  EXPECT_GE(sounds[0].pitch, 0.9f);
  EXPECT_LE(sounds[0].pitch, 1.1f);
  EXPECT_LT(Vector3::Distance(sounds[0].position, v.VehicleObj->transform()->Position()), 3.5f)
      << "the sound is played at the contact";
  EXPECT_EQ(w.SparksPlaying(), 1);
  EXPECT_NEAR(h.VehicleHealth, 1.0f - expect["healthLost"].get<float>(), 1e-5f);
  ASSERT_NE(h.SmokeParticles, nullptr);
  EXPECT_TRUE(h.SmokeParticles->transform()->IsChildOf(v.VehicleObj->transform()));
  EXPECT_NEAR(h.SmokeEmission->EmissionRate(), expect["smokeRate"].get<float>(), 1e-4f);
  EXPECT_EQ(h.FireParticles, nullptr);
  EXPECT_TRUE(Console::Contains("Developer notice! Call RestorePlayerVelocity in your vehicle script here!"));

  // 2. Off its rails: wheel physics on, a dynamic body with gravity.
  EXPECT_FALSE(v.IsOnRoad);
  EXPECT_FALSE(v.VehicleBody->IsKinematic());
  EXPECT_TRUE(v.VehicleBody->UseGravity());
  for (WheelCollider* wheel : h.Config.RearWheels) EXPECT_TRUE(wheel->Enabled());
  // The player stops and waits beside the road, out of the lane.
  w.ParkPlayer(w.player->transform()->Position() + Vector3{0, 6, 10});

  // The planner starts two seconds later, not before.
  EXPECT_EQ(h.PlannerRunsStarted(), 0);
  ASSERT_TRUE(w.RunUntil([&] { return h.PlannerRunsStarted() > 0; }, 3.0f));
  const double delay = w.engine.time().time() - hitTime;
  EXPECT_GE(delay, expect["rejoinDelay"].get<double>() - 1e-6);
  EXPECT_LT(delay, expect["rejoinDelay"].get<double>() + 0.05);

  // 3-4. Waypoints on the mesh and on the road.
  ASSERT_TRUE(w.RunUntil([&] { return h.PathData.HasPathGenerated; }, expect["planWithin"].get<float>()));
  ASSERT_FALSE(h.PathData.GeneratedPath.empty());
  for (const Vector3& p : h.PathData.GeneratedPath) {
    Vector3 onMesh;
    ASSERT_TRUE(w.Nav()->SamplePosition(p, 0.5f, onMesh)) << p.x << "," << p.y << "," << p.z;
    EXPECT_LE(std::fabs(p.z), w.options.roadHalfWidth);
  }
  // The lane record drove on meanwhile; the car chases it on its wheels.
  const float startGap = w.HorizontalDistanceToTarget(car);
  float closest = startGap, torque = 0.0f;
  const Vector3 from = v.VehicleObj->transform()->Position();
  for (int i = 0; i < static_cast<int>(expect["drivesBackFor"].get<float>() / kStep); ++i) {
    w.Frames(1);
    closest = std::min(closest, w.HorizontalDistanceToTarget(car));
    for (WheelCollider* wheel : h.Config.RearWheels) torque = std::max(torque, std::fabs(wheel->MotorTorque()));
  }
  EXPECT_FALSE(v.IsOnRoad) << "no navigation query should fail on an open road";
  EXPECT_GT(torque, 0.0f);
  EXPECT_GT(Vector3::Distance(from, v.VehicleObj->transform()->Position()), 20.0f);
  EXPECT_LT(closest, startGap * 0.5f) << "the car closes in on its place in the lane";
  EXPECT_GT(h.PlansPublished(), 1) << "plans follow each other while the car is off its rails";

  // 5. The player drives away: the car becomes far and is put back on its rails, intact.
  w.ParkPlayer(Vec(s["playerDrivesAwayTo"]));
  ASSERT_TRUE(w.RunUntil([&] { return v.IsOnRoad; }, s["backOnRailsWithin"].get<float>()));
  EXPECT_EQ(h.VehicleHealth, 1.0f);
  EXPECT_EQ(h.SmokeParticles, nullptr);
  EXPECT_TRUE(v.VehicleBody->IsKinematic());
  EXPECT_FALSE(v.VehicleBody->UseGravity());
  EXPECT_FALSE(h.IsRejoinPlannerRunning());
  EXPECT_FALSE(h.PathData.HasPathGenerated);
  EXPECT_TRUE(h.PathData.GeneratedPath.empty());
  EXPECT_EQ(h.NavigationFailureReturns(), 0);
}

}  // namespace
}  // namespace tc::testing
