// Detail levels by distance: boundaries, per-level body states, delays, counts and parking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "traffic_world.h"

namespace tc::testing {
namespace {

// One vehicle on a long lane at z = 500 and a player at a chosen offset from it.
struct OneVehicle {
  TrafficWorld w;
  int road = 0, car = 0;
  GameObject* player = nullptr;
  explicit OneVehicle(TrafficLaneManager::GraphicsTier tier = TrafficLaneManager::GraphicsTier::Highest) {
    DeviceFacts::SetGraphicsTier(tier);
    road = w.AddRoad();
    w.AddLane(road, {0, 0, 0}, {0, 0, 1000});
    w.Start();
    car = w.Put(road, 0, 0.5f);
    player = w.AddPlayer({0, 0, 10000});
  }
  AIVehicleLaneData& Rec() { return *w.Record(car); }
  VehicleTrafficData& V() { return w.Vehicle(car); }
  // Classifies the record as measured from the lane point, with the player at `offset` from it.
  float ClassifyWithPlayerAt(const Vector3& offset) {
    const Vector3 at{0, 0, 500};
    w.MovePlayer(player, at + offset);
    return w.manager->UpdateAICalculationMode(Rec(), w.Lane(road, 0), at);
  }
};

TEST(DetailLevels, BoundariesOnTheSquaredThreeDimensionalDistance) {
  using Tier = TrafficLaneManager::GraphicsTier;
  struct Case {
    Tier tier;
    Vector3 offset;
    int level;
  } cases[] = {
      {Tier::Highest, {10, 0, 0}, 0},       {Tier::Highest, {31.5f, 0, 0}, 0},
      {Tier::Highest, {31.7f, 0, 0}, 1},    {Tier::Highest, {100, 0, 0}, 1},
      {Tier::Highest, {141.3f, 0, 0}, 1},   {Tier::Highest, {141.5f, 0, 0}, 2},
      {Tier::Highest, {199.9f, 0, 0}, 2},   {Tier::Highest, {200, 0, 0}, 3},
      {Tier::Highest, {0, 150, 0}, 2},      // height counts
      {Tier::Highest, {0, 120, 120}, 2},    // 169.7 in 3-D
      {Tier::Highest, {0, 150, 150}, 3},    // 212.1
      {Tier::Middle, {100, 0, 0}, 1},       {Tier::Lowest, {100, 0, 0}, 2},
      {Tier::Lowest, {18.0f, 0, 0}, 0},     {Tier::Lowest, {18.5f, 0, 0}, 1},
      {Tier::Lowest, {81.5f, 0, 0}, 1},     {Tier::Lowest, {81.8f, 0, 0}, 2},
      {Tier::Lowest, {115.3f, 0, 0}, 2},    {Tier::Lowest, {115.5f, 0, 0}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset.x) + "," + std::to_string(c.offset.y) + "," + std::to_string(c.offset.z) +
                 " tier " + std::to_string(static_cast<int>(c.tier)));
    OneVehicle f(c.tier);
    f.ClassifyWithPlayerAt(c.offset);
    EXPECT_EQ(f.Rec().CalculationMode, c.level);
  }
}

TEST(DetailLevels, WithoutMonitoredPointsEveryVehicleIsFar) {
  OneVehicle f;
  f.ClassifyWithPlayerAt({5, 0, 0});
  ASSERT_EQ(f.Rec().CalculationMode, kCalcModeClose);
  f.w.manager->ClearMonitoredTransforms();
  f.w.manager->UpdateAICalculationMode(f.Rec(), f.w.Lane(f.road, 0), {0, 0, 500});
  EXPECT_EQ(f.Rec().CalculationMode, kCalcModeFar);
}

// Many players (the sorted search) and few (the plain scan) give the nearest distance of all of
// them: players in columns of equal x, on top of each other, one with no number for x, and
// positions between, beside and beyond them.
TEST(DetailLevels, NearestPlayerAmongManyIsTheNearestOfAll) {
  TrafficWorld w;
  w.AddLane(w.AddRoad(), {0, 0, 0}, {0, 0, 100});
  w.Start();
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> coord(-300.0f, 300.0f);
  std::vector<GameObject*> players;
  for (int i = 0; i < 30; ++i) {
    const float x = i < 12 ? 40.0f * (i % 3) : coord(rng);  // three columns of four
    players.push_back(w.AddPlayer({x, coord(rng) * 0.1f, coord(rng)}));
  }
  players.push_back(w.AddPlayer(players[5]->transform()->Position()));
  players.push_back(w.AddPlayer({std::nanf(""), 0, 0}));
  auto bruteForce = [&](const Vector3& p) {
    float best = Mathf::MaxValue;
    for (const Vector3& q : w.manager->MonitoredPositions()) best = std::min(best, Vector3::SqrDistance(p, q));
    return best;
  };
  auto checkAll = [&](const char* when) {
    SCOPED_TRACE(when);
    for (int i = 0; i < 300; ++i) {
      const Vector3 p = i < 30 ? players[static_cast<size_t>(i)]->transform()->Position() + Vector3{0.5f, 0, 0}
                               : Vector3{coord(rng) * 2.0f, coord(rng) * 0.1f, coord(rng) * 2.0f};
      ASSERT_EQ(w.manager->NearestMonitoredSqrDistance(p), bruteForce(p)) << "at " << p.x << "," << p.y << "," << p.z;
    }
  };
  checkAll("many players");
  for (int i = 0; i < 30; ++i) w.MovePlayer(players[static_cast<size_t>(i)], {coord(rng), 0, coord(rng)});
  w.manager->RefreshMonitoredPoints();
  checkAll("after they moved");
  for (size_t i = 0; i + 3 < players.size(); ++i) w.manager->RemoveMonitoredTransform(players[i]->transform());
  ASSERT_EQ(w.manager->MonitoredPositions().size(), 3u);
  checkAll("three players");
}

TEST(DetailLevels, BodyStateAndDelayOfEachLevelOnAndOffTheRails) {
  struct Case {
    int level;
    bool onRails;
    bool interpolation, kinematic, gravity, collisions, wheels;
    float delay;
  } cases[] = {
      {0, true, true, true, false, true, false, 5.0f},   {0, false, true, false, true, true, true, 5.0f},
      {1, true, false, true, false, true, false, 0.05f}, {1, false, false, false, true, true, true, 3.0f},
      {2, true, false, true, false, false, false, 0.2f}, {2, false, false, false, true, true, true, 3.0f},
      {3, true, false, true, false, false, false, 0.5f}, {3, false, false, true, false, false, false, 0.5f},
  };
  const Vector3 offsets[] = {{10, 0, 0}, {60, 0, 0}, {170, 0, 0}, {400, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.level) + (c.onRails ? " on its rails" : " off its rails"));
    OneVehicle f;
    // Start from another level so that this one is entered.
    f.ClassifyWithPlayerAt(c.level == 3 ? offsets[0] : offsets[3]);
    f.V().IsOnRoad = c.onRails;
    const float delay = f.ClassifyWithPlayerAt(offsets[c.level]);
    ASSERT_EQ(f.Rec().CalculationMode, c.level);
    EXPECT_FLOAT_EQ(delay, c.delay);
    Rigidbody* body = f.V().VehicleBody;
    EXPECT_EQ(body->Interpolation(), c.interpolation);
    EXPECT_EQ(body->IsKinematic(), c.kinematic);
    EXPECT_EQ(body->UseGravity(), c.gravity);
    EXPECT_EQ(body->DetectCollisions(), c.collisions);
    EXPECT_EQ(f.V().CarHandler->CacheIsWheelColliderActive, c.wheels);
  }
}

TEST(DetailLevels, UnchangedLevelChangesNothingAndReturnsItsDelay) {
  OneVehicle f;
  f.ClassifyWithPlayerAt({60, 0, 0});
  ASSERT_EQ(f.Rec().CalculationMode, kCalcModeNear);
  const int counts = f.w.manager->CalcMode1Count;
  f.V().VehicleBody->SetDetectCollisions(false);  // changed behind the manager's back
  EXPECT_FLOAT_EQ(f.ClassifyWithPlayerAt({70, 0, 0}), 0.05f);
  EXPECT_FALSE(f.V().VehicleBody->DetectCollisions());
  EXPECT_EQ(f.w.manager->CalcMode1Count, counts);
}

TEST(DetailLevels, CountsFollowEveryChangeAndANewRecordOnlyAddsItsLevel) {
  TrafficWorld w;
  int road = w.AddRoad();
  w.AddLane(road, {0, 0, 0}, {0, 0, 1000});
  w.Start();
  w.AddPlayer({10, 0, 60});  // about 61 units from the lane start, beside the lane: the new vehicle is near
  ASSERT_TRUE(w.manager->SpawnRandomTrafficVehicle(road, 0));
  EXPECT_EQ(w.manager->CalcMode0Count, 0);
  EXPECT_EQ(w.manager->CalcMode1Count, 1);
  EXPECT_EQ(w.manager->CalcMode2Count, 0);
  EXPECT_EQ(w.manager->CalcMode3Count, 0);

  int car = 0;
  const Vector3 offsets[] = {{0, 0, 200}, {0, 0, 10}, {0, 0, 170}, {0, 0, 500}, {10, 0, 60}};
  for (const Vector3& o : offsets) {
    w.MovePlayer(w.engine.Find("Player"), o);
    w.manager->UpdateAICalculationMode(*w.Record(car), w.Lane(road, 0), {0, 0, 0});
    const int counts[4] = {w.manager->CalcMode0Count, w.manager->CalcMode1Count, w.manager->CalcMode2Count,
                           w.manager->CalcMode3Count};
    for (int l = 0; l < 4; ++l) EXPECT_EQ(counts[l], l == w.Record(car)->CalculationMode ? 1 : 0) << o.z;
  }
}

TEST(DetailLevels, FarVehicleIsParkedUndergroundOrFrozenWhereItWas) {
  for (ActionWhenFar action : {ActionWhenFar::MoveInactiveUnderground, ActionWhenFar::DisableObject}) {
    SCOPED_TRACE(static_cast<int>(action));
    OneVehicle f;
    f.w.manager->TrafficActionWhenFar = action;
    f.ClassifyWithPlayerAt({10, 0, 0});
    const Vector3 shown = f.V().VehicleObj->transform()->Position();
    EXPECT_NEAR(shown.z, 500.0f, 1e-3f);
    f.ClassifyWithPlayerAt({0, 0, 5000});
    const Vector3 after = f.V().VehicleObj->transform()->Position();
    if (action == ActionWhenFar::MoveInactiveUnderground)
      EXPECT_EQ(after, f.w.manager->DespawnCarPosition);
    else
      EXPECT_EQ(after, shown);
    // Far vehicles are neither placed nor aligned while the record drives on.
    f.w.Frames(50);
    EXPECT_EQ(f.V().VehicleObj->transform()->Position(), after);
    EXPECT_GT(f.Rec().VehicleProgress, 0.5f);
  }
}

// A far record's position is taken on the straight line between its lane's ends; when it comes
// into range it appears there, and the next step puts it on the curve.
TEST(DetailLevels, FarVehicleComingIntoRangeAppearsOnTheStraightLineThenOnTheCurve) {
  TrafficWorld w;
  int road = w.AddRoad();
  w.AddLane(road, {0, 0, 0}, {0, 0, 400}, {{150, 0, 200}});  // bulging east
  w.Start();
  int car = w.Put(road, 0, 0.5f);
  w.Record(car)->VehicleSpeed = 0.0f;  // stand still: only placement matters here
  w.Record(car)->TimeUntilNextProgressCheck = 1000.0f;
  GameObject* player = w.AddPlayer({0, 0, 5000});
  w.Frames(2);
  ASSERT_EQ(w.Record(car)->CalculationMode, kCalcModeFar);
  w.MovePlayer(player, {40, 0, 200});
  for (int i = 0; i < 30 && w.Record(car)->CalculationMode == kCalcModeFar; ++i) w.Frames(1);
  ASSERT_EQ(w.Record(car)->CalculationMode, kCalcModeNear);
  const Vector3 first = w.Vehicle(car).VehicleObj->transform()->Position();
  EXPECT_NEAR(first.x, 0.0f, 1e-3f);  // the straight line's midpoint
  EXPECT_NEAR(first.z, 200.0f, 1e-3f);
  // Lane following aligns only moving vehicles: let it creep.
  w.Record(car)->VehicleSpeed = 0.01f;
  w.Frames(2);
  const Vector3 onCurve = w.Vehicle(car).VehicleObj->transform()->Position();
  EXPECT_NEAR(onCurve.x, w.Lane(road, 0).Bezier.GetPosition(0.5f, true).x, 0.5f);
  EXPECT_GT(onCurve.x, 70.0f);
}

TEST(DetailLevels, CloseVehicleStaysCloseForFiveSecondsNearOneBecomesCloseAtOnce) {
  OneVehicle f;
  f.Rec().VehicleSpeed = 0.0f;
  f.Rec().TimeUntilNextProgressCheck = 1000.0f;
  f.w.MovePlayer(f.player, {6, 0, 560});  // 60 units: near
  f.w.Frames(2);
  ASSERT_EQ(f.Rec().CalculationMode, kCalcModeNear);
  f.w.MovePlayer(f.player, {6, 0, 510});
  f.w.Frames(3);  // re-evaluated within 0.05 s
  EXPECT_EQ(f.Rec().CalculationMode, kCalcModeClose);
  f.w.MovePlayer(f.player, {6, 0, 600});
  f.w.Frames(240);  // 4.8 s
  EXPECT_EQ(f.Rec().CalculationMode, kCalcModeClose);
  f.w.Frames(15);
  EXPECT_EQ(f.Rec().CalculationMode, kCalcModeNear);
}

}  // namespace
}  // namespace tc::testing
