// Road-surface alignment: heading, height and tilt from ground probes, and the probe budget.
#include <gtest/gtest.h>

#include <cmath>

#include "traffic_world.h"

namespace tc::testing {
namespace {

float UpAngle(const Transform* t, const Vector3& up) { return Vector3::Angle(t->Up(), up); }

TEST(Alignment, BudgetFollowsTheVehiclesAtLevelsZeroToTwoAndTheTier) {
  struct Case {
    TrafficLaneManager::GraphicsTier tier;
    int nearVehicles;
    int farVehicles;
    int budget;
  } cases[] = {
      {TrafficLaneManager::GraphicsTier::Highest, 20, 0, 8},
      {TrafficLaneManager::GraphicsTier::Lowest, 20, 0, 7},
      {TrafficLaneManager::GraphicsTier::Middle, 3, 5, 2},  // 3 / 5 x 2 = 1.2, rounded up
      {TrafficLaneManager::GraphicsTier::Highest, 0, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nearVehicles);
    DeviceFacts::SetGraphicsTier(c.tier);
    TrafficWorld w;
    int road = w.AddRoad();
    for (int i = 0; i < 20; ++i) w.AddLane(road, {4.0f * i, 0, 0}, {4.0f * i, 0, 3000});
    w.Start();
    for (int i = 0; i < c.nearVehicles; ++i) w.Put(road, i, 0.01f);
    for (int i = 0; i < c.farVehicles; ++i) w.Put(road, i, 0.9f);
    w.AddPlayer({40, 0, 30});
    w.Frames(2);
    EXPECT_EQ(w.manager->CalcMode0Count + w.manager->CalcMode1Count + w.manager->CalcMode2Count, c.nearVehicles);
    EXPECT_EQ(w.manager->MaxRaycastsPerFrame, c.budget);
  }
}

// One alignment call of a vehicle at a chosen level with a chosen probe history, against a
// chosen state of the frame's budget: does it probe?
TEST(Alignment, ProbeRulesUnderTheBudget) {
  constexpr float dt = 0.02f;
  struct Case {
    const char* name;
    int level;
    float sinceValid;  // seconds since the vehicle's last probe that hit
    int usedThisFrame, budget;
    bool forced, onlyWhenActivated;
    bool probes;
  } cases[] = {
      {"within the budget", 1, 0.05f, 0, 3, false, false, true},
      {"level 1 interval not yet over", 1, 0.03f, 0, 3, false, false, false},
      {"level 2 interval not yet over", 2, 0.05f, 0, 3, false, false, false},
      {"level 2 interval over", 2, 0.07f, 0, 3, false, false, true},
      {"budget used up", 1, 0.05f, 3, 3, false, false, false},
      {"budget used up, 6 steps overdue", 1, 0.13f, 3, 3, false, false, true},
      {"budget used up, not quite 6 steps", 1, 0.11f, 3, 3, false, false, false},
      {"no budget and none yet this frame, 5 steps overdue", 2, 0.11f, 0, 0, false, false, true},
      {"no budget and none yet this frame, not 5 steps", 2, 0.09f, 0, 0, false, false, false},
      {"level 0 may use twice the budget", 0, 0.03f, 5, 3, false, false, true},
      {"level 0 past twice the budget", 0, 0.03f, 6, 3, false, false, false},
      {"forced beyond the budget", 1, 0.0f, 9, 3, true, false, true},
      {"only when activated", 0, 1.0f, 0, 3, false, true, false},
      {"only when activated, forced", 0, 0.0f, 0, 3, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrafficWorld w;
    int road = w.AddRoad();
    w.AddLane(road, {0, 0, 0}, {0, 0, 500});
    w.AddRoadSlab({0, 0, 250}, {20, 1, 600}, 0.5f);
    w.manager->OnlyRaycastWhenActivated = c.onlyWhenActivated;
    w.Start();
    int car = w.Put(road, 0, 0.5f);
    AIVehicleLaneData& r = *w.Record(car);
    r.CalculationMode = c.level;
    VehicleTrafficData& v = w.Vehicle(car);
    v.TimeSinceLastValidRaycast = c.sinceValid;
    v.LastYPoint = v.RaycastYPoint = 0.0f;
    w.manager->RaycastsThisFrame = c.usedThisFrame;
    w.manager->MaxRaycastsPerFrame = c.budget;
    const uint64_t before = w.manager->GroundProbes();
    w.manager->AlignToRoad(v, w.Lane(road, 0), r, {0, 0, 250}, dt, c.forced);
    EXPECT_EQ(w.manager->GroundProbes() - before, c.probes ? 1u : 0u);
    EXPECT_EQ(w.manager->RaycastsThisFrame, c.usedThisFrame + (c.probes ? 1 : 0));
    // A hit restarts the interval; anything else lengthens it.
    EXPECT_FLOAT_EQ(v.TimeSinceLastValidRaycast, c.probes ? 0.0f : c.sinceValid + dt);
    EXPECT_FLOAT_EQ(v.RaycastYPoint, c.probes ? 0.5f : 0.0f);
  }
}

TEST(Alignment, ProbeHeightIsSmoothedUnlessForced) {
  TrafficWorld w;
  int road = w.AddRoad();
  w.AddLane(road, {0, 0, 0}, {0, 0, 500});
  w.AddRoadSlab({0, 0, 250}, {20, 1, 600}, 2.0f);
  w.Start();
  int car = w.Put(road, 0, 0.5f);
  AIVehicleLaneData& r = *w.Record(car);
  r.CalculationMode = kCalcModeClose;
  VehicleTrafficData& v = w.Vehicle(car);
  v.LastYPoint = 0.0f;
  v.TimeSinceLastValidRaycast = 1.0f;
  w.manager->MaxRaycastsPerFrame = 10;
  w.manager->AlignToRoad(v, w.Lane(road, 0), r, {0, 0, 250}, 0.02f, false);
  EXPECT_FLOAT_EQ(v.LastTargetPosition.y, 0.4f);  // a fifth of the way up at dt 0.02
  v.TimeSinceLastValidRaycast = 1.0f;
  w.manager->AlignToRoad(v, w.Lane(road, 0), r, {0, 0, 250}, 0.02f, true);
  EXPECT_FLOAT_EQ(v.LastTargetPosition.y, 2.0f);
  EXPECT_EQ(v.LastTargetPosition.x, 0.0f);
  EXPECT_EQ(v.LastTargetPosition.z, 250.0f);
}

TEST(Alignment, HeadingEasesTowardsTheLaneAndJumpsOnALevelChange) {
  TrafficWorld w;
  int road = w.AddRoad();
  w.AddLane(road, {0, 0, 0}, {500, 0, 0});  // heading east: 90 degrees
  w.AddRoadSlab({250, 0, 0}, {600, 1, 20});
  w.Start();
  int car = w.Put(road, 0, 0.2f);
  w.AddPlayer({100, 0, 10});
  w.Frames(1);
  Transform* t = w.Vehicle(car).VehicleObj->transform();
  EXPECT_NEAR(t->Rotation().Heading(), 90.0f, 1e-3f);

  // Turned away by 30 degrees: one step of 0.02 s takes back a fifth of it.
  t->SetRotation(Quaternion::Euler(0, 60, 0));
  w.manager->AlignToRoad(w.Vehicle(car), w.Lane(road, 0), *w.Record(car), {100, 0, 0}, 0.02f, false);
  EXPECT_NEAR(t->Rotation().Heading(), 66.0f, 1e-3f);
  // The shorter arc: from -170 to 170 goes through 180.
  w.Lane(road, 0).Bezier.CachedDir.fill(Quaternion::Euler(0, 170, 0));
  t->SetRotation(Quaternion::Euler(0, -170, 0));
  w.manager->AlignToRoad(w.Vehicle(car), w.Lane(road, 0), *w.Record(car), {100, 0, 0}, 0.02f, false);
  EXPECT_NEAR(Mathf::DeltaAngle(t->Rotation().Heading(), -174.0f), 0.0f, 1e-3f);
}

TEST(Alignment, TiltFollowsTheRoadAndKeepsTheLastNormalOverAGap) {
  TrafficWorld w;
  int road = w.AddRoad();
  w.AddLane(road, {0, 0, 0}, {0, 0, 400});
  // A banked slab for the first 100 units, nothing after it.
  const Quaternion bank = Quaternion::Euler(0, 0, 8);
  w.AddRoadSlab({0, 0, 50}, {30, 1, 100}, 1.0f, bank);
  w.Start();
  int car = w.Put(road, 0, 0.1f);
  w.AddPlayer({5, 0, 60});
  w.Frames(3);
  VehicleTrafficData& v = w.Vehicle(car);
  const Vector3 normal = bank * Vector3::Up();
  EXPECT_LT(UpAngle(v.VehicleObj->transform(), normal), 0.05f);
  const float lastHit = v.RaycastYPoint;

  // Past the slab every probe misses: the tilt stays, the height settles on the last hit's.
  w.MovePlayer(w.engine.Find("Player"), {5, 0, 200});
  while (w.Record(car)->VehicleProgress < 0.4f) w.Frames(1);
  EXPECT_GT(v.TimeSinceLastValidRaycast, 1.0f);
  EXPECT_LT(UpAngle(v.VehicleObj->transform(), normal), 0.05f);
  EXPECT_NEAR(v.RaycastYPoint, lastHit, 1e-3f);
  EXPECT_NEAR(v.LastTargetPosition.y, v.RaycastYPoint, 1e-4f);
  EXPECT_NEAR(v.VehicleObj->transform()->Rotation().Heading(), 0.0f, 0.01f);
}

// A new vehicle whose first probes find no road stands upright at its lane's height instead of
// at height 0 leaning towards a zero normal.
TEST(Alignment, FirstProbeThatMissesLeavesTheVehicleUprightAtTheLaneHeight) {
  TrafficWorld w;
  int road = w.AddRoad();
  w.AddLane(road, {0, 7, 0}, {0, 7, 300});
  w.Start();
  w.AddPlayer({20, 7, 120});
  ASSERT_TRUE(w.manager->SpawnRandomTrafficVehicle(road, 0));
  VehicleTrafficData& v = w.Vehicle(0);
  EXPECT_LT(w.Record(0)->CalculationMode, kCalcModeFar);
  w.Frames(20);
  const Transform* t = v.VehicleObj->transform();
  EXPECT_NEAR(t->Position().y, 7.0f, 1e-4f);
  EXPECT_LT(UpAngle(t, Vector3::Up()), 1e-3f);
  EXPECT_EQ(v.RaycastUpVector, Vector3::Up());
}

TEST(Alignment, NeverRaycastTakesTheCurveHeightAndUprightsOnlyOnALevelChange) {
  TrafficWorld w;
  int road = w.AddRoad();
  w.AddLane(road, {0, 0, 0}, {0, 30, 600});  // a steady climb
  w.AddRoadSlab({0, 0, 300}, {40, 1, 700}, -5.0f);  // probes would find this
  w.manager->NeverRaycast = true;
  w.Start();
  int car = w.Put(road, 0, 0.1f);
  GameObject* player = w.AddPlayer({5, 3, 60});
  w.Frames(2);
  Transform* t = w.Vehicle(car).VehicleObj->transform();
  const Vector3 leaning = Quaternion::Euler(0, 0, 20) * Vector3::Up();
  t->SetUp(leaning);
  w.Frames(20);
  EXPECT_EQ(w.manager->GroundProbes(), 0u);
  const AIVehicleLaneData& r = *w.Record(car);
  const Vector3 placed = t->Position();
  // The body stands where the previous step's alignment put it: on the curve.
  EXPECT_NEAR(placed.y, placed.z * 30.0f / 600.0f, 1e-3f);
  EXPECT_LT(UpAngle(t, leaning), 0.05f);  // no tilt is undone between level changes

  // The player drops back: close -> near uprights it.
  w.MovePlayer(player, {5, 3, r.VehicleProgress * 600.0f - 40.0f});
  for (int i = 0; i < 300 && w.Record(car)->CalculationMode == kCalcModeClose; ++i) w.Frames(1);
  ASSERT_EQ(w.Record(car)->CalculationMode, kCalcModeNear);
  EXPECT_LT(UpAngle(t, Vector3::Up()), 1e-3f);
}

TEST(Alignment, OnlyRaycastWhenActivatedKeepsTheHeightFoundAtTheLevelChange) {
  for (bool onlyWhenActivated : {true, false}) {
    SCOPED_TRACE(onlyWhenActivated);
    TrafficWorld w;
    int road = w.AddRoad();
    w.AddLane(road, {0, 0, 0}, {0, 0, 1000});
    // A ramp rising 1 unit every 20 along the lane.
    w.AddRoadSlab({0, 0, 500}, {40, 1, 1200}, 0.0f, Quaternion::Euler(-std::atan(0.05f) * kRad2Deg, 0, 0));
    w.manager->OnlyRaycastWhenActivated = onlyWhenActivated;
    w.Start();
    int car = w.Put(road, 0, 0.45f);
    GameObject* player = w.AddPlayer({6, 0, 450});
    w.Frames(2);
    const float startHeight = w.Vehicle(car).LastTargetPosition.y;
    for (int i = 0; i < 150; ++i) {
      w.MovePlayer(player, {6, 0, w.Record(car)->VehicleProgress * 1000.0f});
      w.Frames(1);
    }
    ASSERT_EQ(w.Record(car)->CalculationMode, kCalcModeClose);
    const float endHeight = w.Vehicle(car).LastTargetPosition.y;
    if (onlyWhenActivated)
      EXPECT_EQ(endHeight, startHeight);
    else
      EXPECT_GT(endHeight, startHeight + 1.5f);  // 45 units up the ramp
  }
}

TEST(Alignment, VehicleOffItsRailsIsNeitherTiltedNorTurned) {
  TrafficWorld w;
  int road = w.AddRoad();
  w.AddLane(road, {0, 0, 0}, {500, 0, 0});
  w.AddRoadSlab({250, 0, 0}, {600, 1, 20}, 0.0f, Quaternion::Euler(0, 0, 5));
  w.manager->TrafficActionWhenHit = ActionWhenHit::SmartAIDynamicallyRejoin;
  w.Start();
  int car = w.Put(road, 0, 0.2f);
  w.AddPlayer({100, 0, 10});
  w.Frames(2);
  VehicleTrafficData& v = w.Vehicle(car);
  v.IsOnRoad = false;  // its body is left kinematic, so it stays where it was knocked to
  Transform* t = v.VehicleObj->transform();
  t->SetRotation(Quaternion::Euler(10, 45, 0));
  const Quaternion rotation = t->Rotation();
  const Vector3 target = v.LastTargetPosition;
  w.Frames(10);
  EXPECT_EQ(t->Rotation(), rotation);
  EXPECT_GT(v.LastTargetPosition.x, target.x + 1.0f);  // the lane target moves on
}

TEST(Alignment, WheelsSpinOnlyAtLevelZero) {
  for (int level : {kCalcModeClose, kCalcModeNear}) {
    SCOPED_TRACE(level);
    TrafficWorld w;
    int road = w.AddRoad();
    w.AddLane(road, {0, 0, 0}, {0, 0, 500});
    w.Start();
    int car = w.Put(road, 0, 0.5f);
    AIVehicleLaneData& r = *w.Record(car);
    r.CalculationMode = level;
    r.VehicleSpeed = 0.5f;
    VehicleTrafficData& v = w.Vehicle(car);
    w.manager->AlignToRoad(v, w.Lane(road, 0), r, {0, 0, 250}, 0.02f, false);
    const float expected = level == kCalcModeClose ? 0.02f * 360.0f * 0.5f : 0.0f;
    for (Transform* wheel : v.Wheels)
      EXPECT_NEAR(Quaternion::Angle(wheel->LocalRotation(), Quaternion::Identity()), expected, 1e-3f);
  }
}

}  // namespace
}  // namespace tc::testing
