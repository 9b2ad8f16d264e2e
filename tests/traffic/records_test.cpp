// The traffic records: construction state, pooled presence records, lanes that carry their curve,
// and the template reference holder.
#include <gtest/gtest.h>

#include "ai/ai_car_handler.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "platform/render/particle_system.h"
#include "traffic/traffic_data.h"

using namespace tc;

TEST(TrafficRecords, NewRecordsStartClean) {
  TrafficRoadData road;
  EXPECT_EQ(road.IntersectionID, -1);
  EXPECT_FALSE(road.RoadClosed);
  // A new presence record runs its detail-level evaluation and blockage query on its first step.
  AIVehicleLaneData r(7, 0.25f, 1.0f, kCalcModeUnclassified);
  EXPECT_EQ(r.VehicleID, 7);
  EXPECT_EQ(r.VehicleProgress, 0.25f);
  EXPECT_EQ(r.VehicleSpeed, 1.0f);
  EXPECT_EQ(r.CalculationMode, 4);
  EXPECT_EQ(r.TimeUntilNextProgressCheck, 0.0f);
  EXPECT_EQ(r.TimeUntilNextDistanceCheck, 0.0f);
  EXPECT_EQ(r.TimeUntilHornCanBeUsedAgain, 0.0f);
  EXPECT_EQ(r.LastBlockageReason, BlockageType::None);
  VehicleTrafficData v(nullptr, {}, nullptr, nullptr, nullptr);
  EXPECT_TRUE(v.IsOnRoad);
  EXPECT_FALSE(v.IsChangingLane);
  EXPECT_FALSE(v.IsAllowedOffRoadMovement);
  EXPECT_EQ(v.LaneChangePositionOffset, Vector3::Zero());
}

TEST(TrafficRecords, PresenceRecordsArePooled) {
  TrafficLaneData lane;
  lane.ActiveAIVehicles.reserve(8);
  const AIVehicleLaneData* storage = lane.ActiveAIVehicles.data();
  // Vehicles arrive at the back and leave by index, for many hand-overs.
  for (int step = 0; step < 1000; ++step) {
    lane.ActiveAIVehicles.emplace_back(step, 0.0f, 1.0f, 0);
    if (lane.ActiveAIVehicles.size() == 8) lane.ActiveAIVehicles.erase(lane.ActiveAIVehicles.begin() + 3);
  }
  EXPECT_EQ(lane.ActiveAIVehicles.data(), storage);
  // Removal by index keeps the order of arrival.
  for (size_t i = 1; i < lane.ActiveAIVehicles.size(); ++i)
    EXPECT_LT(lane.ActiveAIVehicles[i - 1].VehicleID, lane.ActiveAIVehicles[i].VehicleID);
}

TEST(TrafficRecords, LanesCarryTheirCurveWhenCopied) {
  MapTrafficData map;
  TrafficRoadData road;
  TrafficLaneData lane;
  lane.Bezier.CachedPoints = {Vector3{0, 0, 0}, Vector3{0, 0, 10}, Vector3{}, Vector3{10, 0, 10}};
  lane.Bezier.BezierPointCount = 1;
  road.Lanes.push_back(lane);
  road.LaneCount = 1;
  map.RoadData.push_back(road);
  map.RoadCount = 1;
  MapTrafficData copy;
  copy = map;  // maps are plain values: assignable and copyable
  // Grow the road list so the lanes move in memory.
  for (int i = 0; i < 40; ++i) copy.RoadData.push_back(road);
  const LaneBezierHandler& curve = copy.RoadData[0].Lanes[0].Bezier;
  EXPECT_EQ(curve.GetPosition(0.5f), lane.Bezier.GetPosition(0.5f));
  EXPECT_EQ(curve.GetPosition(0.5f), (Vector3{2.5f, 0, 7.5f}));
  EXPECT_EQ(curve.gameObject(), nullptr);
}

TEST(TrafficRecords, TemplateCopyFillsItsReferences) {
  Engine engine;
  GameObject* tpl = engine.CreateTemplate("Sedan");
  GameObject* collider = engine.CreateObject("Collider", tpl->transform());
  GameObject* wheel = engine.CreateObject("Wheel FL", tpl->transform());
  GameObject* off = engine.CreateObject("HazardOff", tpl->transform());
  // The holder comes first, so its references are found on a copy whatever the order.
  auto* ref = tpl->AddComponent<VehicleRefData>();
  tpl->AddComponent<Rigidbody>();
  tpl->AddComponent<AudioSource>();
  tpl->AddComponent<AICarHandler>();
  ref->Wheels = {wheel->transform()};
  ref->HazardLightsOff = off->transform();

  GameObject* car = engine.Instantiate(tpl, Vector3{5, 0, 5}, Quaternion::Identity());
  auto* r = car->GetComponent<VehicleRefData>();
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->ColliderObj, nullptr);
  EXPECT_EQ(r->ColliderObj->Name(), "Collider");
  EXPECT_EQ(r->ColliderObj->transform()->Parent(), car->transform());
  ASSERT_EQ(r->Wheels.size(), 1u);
  EXPECT_TRUE(r->Wheels[0]->IsChildOf(car->transform()));
  EXPECT_TRUE(r->HazardLightsOff->IsChildOf(car->transform()));
  EXPECT_EQ(r->HazardLightsOn, nullptr);
  EXPECT_EQ(r->Body, car->GetComponent<Rigidbody>());
  EXPECT_EQ(r->HornAudio, car->GetComponent<AudioSource>());
  EXPECT_EQ(r->CarHandlerScript, car->GetComponent<AICarHandler>());
  EXPECT_NE(r->Body, nullptr);
  EXPECT_NE(r->HornAudio, nullptr);
  EXPECT_NE(r->CarHandlerScript, nullptr);
  (void)collider;
}

TEST(TrafficRecords, SparkStopsItsEffectAndItsChildren) {
  Engine engine;
  GameObject* spark = engine.CreateObject("Spark");
  auto* main = spark->AddComponent<ParticleSystem>(ParticleKind::Sparks);
  GameObject* child = engine.CreateObject("Glow", spark->transform());
  auto* glow = child->AddComponent<ParticleSystem>(ParticleKind::Sparks);
  main->Play(true);
  ASSERT_TRUE(main->IsPlaying());
  ASSERT_TRUE(glow->IsPlaying());
  SparkData data(spark);
  EXPECT_EQ(data.Obj, spark);
  EXPECT_EQ(data.Particle, main);
  EXPECT_FALSE(main->IsPlaying());
  EXPECT_FALSE(glow->IsPlaying());
  SparkData none(engine.CreateObject("No effect"));
  EXPECT_EQ(none.Particle, nullptr);
}
