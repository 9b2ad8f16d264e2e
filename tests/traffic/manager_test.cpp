// The traffic manager: set-up, monitored points, spawning and its refusals, despawning over
// frames, closures, the spark pool, the drivers and the placement pass.
#include <gtest/gtest.h>

#include <cmath>

#include "traffic_world.h"

namespace tc::testing {
namespace {

// Exercises the traffic manager through a small world built anew for each scenario: roads, lanes
// and templates are added first, Start runs the set-up, then a monitored player and vehicles go in
// and frames are stepped. Checks compare the manager's own bookkeeping (vehicle list, lane
// records, level counters) with the objects that exist in the engine, since the two must agree
// after a spawn, a refusal or a despawn. Roads, lanes and options that set-up reads must be in
// place before Start. This point lies far from the lanes used here, so a player there keeps the
// drivers running without blocking spawns.
constexpr Vector3 kFarAway{5000.0f, 0.0f, 5000.0f};

// Counts cars from the engine's object list rather than from the manager's records, so a car left
// behind without a record, or a record without a car, shows up as a difference. Templates are not
// in that list: tests that hold one still expect 0.
int LiveCars(Engine& e) {
  int n = 0;
  for (GameObject* o : e.Objects())
    if (o->GetComponent<AICarHandler>()) ++n;
  return n;
}

// Adds up the lane counters of one map and checks on the way that each counter equals the length
// of its lane's list, as the two are kept separately.
int RecordsOnMap(MapTrafficData& map) {
  int n = 0;
  for (TrafficRoadData& r : map.RoadData)
    for (TrafficLaneData& l : r.Lanes) {
      EXPECT_EQ(l.TotalActiveAIVehicles, static_cast<int>(l.ActiveAIVehicles.size()));
      n += l.TotalActiveAIVehicles;
    }
  return n;
}

// A grid of long parallel lanes with room for many vehicles.
void ParallelLanes(TrafficWorld& w, int lanes, float length = 2000.0f) {
  // Uses road index 0 when called on a fresh world, which the callers rely on. Lane i runs along z
  // at x = 6i, so the third lane is at x = 12.
  int road = w.AddRoad();
  for (int i = 0; i < lanes; ++i) w.AddLane(road, {6.0f * i, 0, 0}, {6.0f * i, 0, length});
}

TEST(Manager, SetUpTakesTheSingletonOnceAndFillsTheSparkPool) {
  TrafficWorld w;
  GameObject* spark = w.engine.CreateTemplate("Spark");
  // With play-on-awake set, a copy would start by itself, so the silent pool below shows that
  // set-up stops its sparks.
  spark->AddComponent<ParticleSystem>(ParticleKind::Sparks)->SetPlayOnAwake(true);
  w.manager->HitParticle = spark;
  w.Start();
  EXPECT_EQ(TrafficLaneManager::Instance, w.manager);
  ASSERT_EQ(w.manager->SparkPool.size(), 5u);
  for (SparkData& s : w.manager->SparkPool) {
    ASSERT_NE(s.Particle, nullptr);
    EXPECT_FALSE(s.Particle->IsPlaying());
    // The pool must hold copies; moving the template itself would change what later copies are
    // made from.
    EXPECT_NE(s.Obj, spark);
  }

  // A second manager leaves the singleton alone.
  GameObject* other = w.engine.CreateObject("Other");
  other->AddComponent<TrafficLaneManager>();
  EXPECT_EQ(TrafficLaneManager::Instance, w.manager);

  // Sparks are used in turn; the sixth request reuses the first.
  for (int i = 0; i < 6; ++i) w.manager->ActivateSparkAt({float(i), 1, 0});
  // Requests 0 to 4 take slots 0 to 4, request 5 wraps to slot 0, and the index then points at
  // slot 1 for the next one.
  EXPECT_EQ(w.manager->SparkID, 1);
  // Slot 0 was placed at x = 0 and then at x = 5, while slot 4 keeps its only placement.
  EXPECT_EQ(w.manager->SparkPool[0].Obj->transform()->Position(), Vector3(5, 1, 0));
  EXPECT_EQ(w.manager->SparkPool[4].Obj->transform()->Position(), Vector3(4, 1, 0));
  for (SparkData& s : w.manager->SparkPool) EXPECT_TRUE(s.Particle->IsPlaying());

  // The singleton must be released with its object, or the next world's manager could not take it.
  w.engine.Destroy(w.managerObj);
  EXPECT_EQ(TrafficLaneManager::Instance, nullptr);
}

TEST(Manager, ASparkStillPlayingWhenItsTurnComesAgainBurstsAnewAtTheNewPlace) {
  TrafficWorld w;
  GameObject* spark = w.engine.CreateTemplate("Spark");
  auto* effect = spark->AddComponent<ParticleSystem>(ParticleKind::Sparks);
  effect->SetStartLifetime(30.0f);  // long enough to be playing still
  // Without speed the particles stay where they were emitted, so their position tells which burst
  // they came from.
  effect->SetStartSpeed(0.0f);
  w.manager->HitParticle = spark;
  w.Start();
  // Uses each of the five slots once, so that the next request comes back to slot 0.
  for (int i = 0; i < 5; ++i) w.manager->ActivateSparkAt({float(i), 1, 0});
  ParticleSystem& first = *w.manager->SparkPool[0].Particle;
  ASSERT_TRUE(first.IsPlaying());
  const int before = first.ParticleCount();

  w.manager->ActivateSparkAt({50, 1, 0});
  // The growth equals the new burst only because the long lifetime lets none of the old particles
  // expire in between.
  const int burst = first.ParticleCount() - before;
  ASSERT_GT(burst, 0) << "a fresh burst";
  int atNewPlace = 0;
  for (const auto& p : first.Particles()) atNewPlace += Vector3::Distance(p.position, {50, 1, 0}) < 2.0f ? 1 : 0;
  // The old burst lies 50 units away, so equality shows both that the new particles are at the new
  // place and that the old ones were not dragged along.
  EXPECT_EQ(atNewPlace, burst);
}

TEST(Manager, SetUpTakesTheGraphicsTierFromTheDevice) {
  for (DeviceGraphicsTier tier : {DeviceGraphicsTier::Lowest, DeviceGraphicsTier::Middle, DeviceGraphicsTier::Highest}) {
    // Must come before Start, because the manager caches the tier during set-up.
    DeviceFacts::SetGraphicsTier(tier);
    TrafficWorld w;
    w.Start();
    EXPECT_EQ(w.manager->CachedGraphicsTier, tier);
  }
  // The override is static and outlives the world, so it has to be cleared or later tests would
  // run with the last tier of the loop.
  DeviceFacts::ClearGraphicsTierOverride();
  EXPECT_EQ(DeviceFacts::GraphicsTier(), DeviceFacts::TierFor(DeviceFacts::MemoryMegabytes(), DeviceFacts::ProcessorCount()))
      << "without a setting, the device's own";
}

// The weaker of the two facts decides: 8192 MB with 2 processors is Middle, and so is 3000 MB with
// 8. Zero stands for an unknown value and does not lower the tier.
TEST(DeviceFacts, TheTierFollowsMemoryAndProcessors) {
  struct Case {
    uint64_t megabytes;
    int processors;
    DeviceGraphicsTier tier;
  } cases[] = {
      {1024, 8, DeviceGraphicsTier::Lowest},  {8192, 1, DeviceGraphicsTier::Lowest},
      {3000, 8, DeviceGraphicsTier::Middle},  {8192, 2, DeviceGraphicsTier::Middle},
      {4096, 4, DeviceGraphicsTier::Highest}, {0, 0, DeviceGraphicsTier::Highest},  // nothing known
  };
  for (const Case& c : cases)
    EXPECT_EQ(DeviceFacts::TierFor(c.megabytes, c.processors), c.tier) << c.megabytes << " MB, " << c.processors;
}

TEST(Manager, MonitoredPointsAreKeptOnceAndDroppedWhenTheirObjectGoes) {
  TrafficWorld w;
  w.Start();
  GameObject* a = w.engine.CreateObject("A");
  GameObject* b = w.engine.CreateObject("B");
  w.manager->AddMonitoredTransform(a->transform());
  // Adding the same transform twice must not count twice; otherwise a single removal would leave a
  // stale entry behind.
  w.manager->AddMonitoredTransform(a->transform());
  w.manager->AddMonitoredTransform(b->transform());
  EXPECT_EQ(w.manager->CachedTrafficMonitoredTransformCount, 2);
  EXPECT_EQ(w.manager->TrafficMonitoredTransforms.size(), 2u);
  w.manager->RemoveMonitoredTransform(a->transform());
  EXPECT_EQ(w.manager->CachedTrafficMonitoredTransformCount, 1);
  // Removing an absent transform leaves the count alone. The cached count has to match the list
  // size, so a blind decrement would hide b.
  w.manager->RemoveMonitoredTransform(a->transform());
  EXPECT_EQ(w.manager->CachedTrafficMonitoredTransformCount, 1);

  w.engine.Destroy(b);  // a truck removed with the anchor on it
  // The destroyed object was never removed by hand; the refresh is what finds the dead entry and
  // brings list and count back together.
  w.manager->RefreshMonitoredPoints();
  EXPECT_EQ(w.manager->CachedTrafficMonitoredTransformCount, 0);
  EXPECT_TRUE(w.manager->TrafficMonitoredTransforms.empty());

  w.manager->AddMonitoredTransform(a->transform());
  w.manager->ClearMonitoredTransforms();
  EXPECT_EQ(w.manager->CachedTrafficMonitoredTransformCount, 0);
}

TEST(Manager, SpawnBuildsTheVehicleAndItsRecord) {
  TrafficWorld w;
  int road = w.AddRoad();
  w.AddLane(road, {0, 0, 0}, {0, 0, 150});
  w.AddRoadSlab({0, 0, 75}, {20, 1, 200});
  w.Start();
  // About 75.7 units from the lane's start, so beyond the 50 or so within which a spawn is
  // refused, yet close enough for the near level.
  w.AddPlayer({10, 0, 75});
  // With -1 for road and lane the manager picks both itself; this map offers just one choice, so
  // the lane to inspect is known.
  ASSERT_TRUE(w.manager->SpawnRandomTrafficVehicle(-1, -1));

  EXPECT_EQ(w.manager->TotalAIVehicles, 1);
  ASSERT_EQ(w.manager->CarObjects.size(), 1u);
  TrafficLaneData& lane = w.Lane(road, 0);
  ASSERT_EQ(lane.TotalActiveAIVehicles, 1);
  const AIVehicleLaneData& r = lane.ActiveAIVehicles[0];
  // The id is the vehicle's index in CarObjects, which is how a lane record finds its vehicle.
  EXPECT_EQ(r.VehicleID, 0);
  EXPECT_FLOAT_EQ(r.VehicleSpeed, 1.0f);
  EXPECT_GE(r.VehicleProgress, 0.0f);
  EXPECT_LE(r.VehicleProgress, 1.0f);
  // Classified from the lane's start (76 units from the player: near), delay not kept.
  EXPECT_EQ(r.CalculationMode, kCalcModeNear);
  EXPECT_EQ(r.TimeUntilNextDistanceCheck, 0.0f);

  VehicleTrafficData& v = w.Vehicle(0);
  EXPECT_TRUE(v.IsOnRoad);
  ASSERT_NE(v.VehicleObj, nullptr);
  EXPECT_NE(v.VehicleObj, w.carTemplate);
  // The expression comes to 200; the body does not keep a mass of 1200.
  EXPECT_FLOAT_EQ(v.VehicleBody->Mass(), 1200.0f * 1000.0f / 6000.0f);
  EXPECT_TRUE(v.VehicleBody->DetectCollisions());  // the near level's state
  EXPECT_EQ(v.Wheels.size(), 4u);
  EXPECT_EQ(v.HornAudio, v.VehicleObj->GetComponent<AudioSource>());
  // Stands at the lane's start until its first step.
  EXPECT_NEAR(Vector3::Distance(v.VehicleObj->transform()->Position(), {0, 0, 0}), 0.0f, 1e-3f);

  AICarHandler* h = v.CarHandler;
  ASSERT_EQ(h, v.VehicleObj->GetComponent<AICarHandler>());
  // The handler points at the record inside the manager's list, not at a copy, so that record must
  // stay at its address while the vehicle lives.
  EXPECT_EQ(h->SelfVehicleData, &v);
  EXPECT_EQ(h->SelfBody, v.VehicleBody);
  ASSERT_NE(h->HazardsDisabledTrasform, nullptr);
  // References taken from the template must be redirected to the copy's own children, or all cars
  // would switch the template's hazard lights.
  EXPECT_TRUE(h->HazardsDisabledTrasform->IsChildOf(v.VehicleObj->transform()));
  EXPECT_TRUE(h->HazardsActiveTransform->IsChildOf(v.VehicleObj->transform()));

  // The first step puts it at its progress.
  w.Frames(1);
  // The lane is straight and 150 long, so a progress of 0.4 would mean z = 60.
  EXPECT_NEAR(v.VehicleObj->transform()->Position().z, r.VehicleProgress * 150.0f, 0.5f);
}

// Each case sets up a lane that must refuse a vehicle; nothing may change.
TEST(Manager, SpawnDeclinesWithoutChangingAnything) {
  struct Case {
    const char* name;
    int intersection;
    Vector3 player;  // monitored point
    bool fullLane;
  } cases[] = {
      {"intersection road", 0, kFarAway, false},
      {"player 49 units from the lane start", -1, {49, 0, 0}, false},
      {"a vehicle within a stopping distance of every progress", -1, kFarAway, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrafficWorld w;
    int road = w.AddRoad(c.intersection);
    w.AddLane(road, {0, 0, 0}, {0, 0, 40});
    // A long lane 500 units off where vehicles can be made first; they are then moved to the
    // tested lane without going through the spawn rules.
    int store = w.AddRoad();
    w.AddLane(store, {500, 0, 0}, {500, 0, 5000});
    w.Start();
    int before = 0;
    if (c.fullLane)
      for (float z : {0.0f, 8.0f, 16.0f, 24.0f, 32.0f, 40.0f}) {
        w.Teleport(w.Put(store, 0, 0.5f), road, 0, z / 40.0f);
        ++before;
      }
    w.AddPlayer(c.player);
    // Taken after the player and the parked vehicles are in, so a later difference can only come
    // from the refused spawns.
    const size_t objects = w.engine.ObjectCount();
    // The progress is drawn at random, so a single refusal could be luck; fifty in a row cover the
    // lane.
    for (int attempt = 0; attempt < 50; ++attempt) EXPECT_FALSE(w.manager->SpawnRandomTrafficVehicle(road, 0));
    EXPECT_EQ(w.manager->TotalAIVehicles, before);
    EXPECT_EQ(w.Lane(road, 0).TotalActiveAIVehicles, before);
    EXPECT_EQ(static_cast<int>(w.manager->CarObjects.size()), before);
    EXPECT_EQ(w.engine.ObjectCount(), objects);
  }
}

// Spawned vehicles keep a stopping distance from each other and from the player on their lane.
TEST(Manager, SpawnKeepsAStoppingDistanceFromOthersAndFromThePlayer) {
  TrafficWorld w;
  int road = w.AddRoad();
  w.AddLane(road, {0, 0, 0}, {0, 0, 1000});
  w.Start();
  // The player is 500 units from the lane's start, so the start rule does not refuse and only the
  // distance along the lane matters.
  w.AddPlayer({0.5f, 0, 500});
  int made = 0;
  for (int attempt = 0; attempt < 300; ++attempt) made += w.manager->SpawnRandomTrafficVehicle(road, 0);
  // Ensures that the pairwise checks below have enough vehicles to be meaningful; a 1000-unit lane
  // with gaps of 10 has room for far more.
  EXPECT_GT(made, 20);
  const auto& records = w.Lane(road, 0).ActiveAIVehicles;
  for (size_t i = 0; i < records.size(); ++i) {
    const float z = records[i].VehicleProgress * 1000.0f;
    EXPECT_GT(std::fabs(z - 500.0f), 10.0f - 1e-3f) << z;
    for (size_t j = 0; j < i; ++j)
      EXPECT_GE(std::fabs(z - records[j].VehicleProgress * 1000.0f), 10.0f - 1e-3f);
  }
}

// Counterpart of the 49-unit refusal: together they place the limit between 49 and 51 units from
// the lane's start.
TEST(Manager, SpawnOnAPlayerFiftyOneUnitsAwayIsAllowed) {
  TrafficWorld w;
  int road = w.AddRoad();
  w.AddLane(road, {0, 0, 0}, {0, 0, 40});
  w.Start();
  w.AddPlayer({51, 0, 0});
  EXPECT_TRUE(w.manager->SpawnRandomTrafficVehicle(road, 0));
}

// Maps on which the game flow's spawn loop could never reach its twenty vehicles: the loop must
// end, and nothing may be picked out of range.
TEST(Manager, SpawnLoopEndsOnMapsWithoutRoomAndPicksNothingOutOfRange) {
  struct Case {
    const char* name;
    int ordinaryRoads, lanesPerRoad, intersectionRoads;
    bool withTemplate;
  } cases[] = {
      {"empty map", 0, 0, 0, true},
      {"road without lanes", 1, 0, 0, true},
      {"only intersection roads", 0, 1, 3, true},
      {"no vehicle templates", 1, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrafficWorld w;
    for (int r = 0; r < c.ordinaryRoads; ++r) {
      int road = w.AddRoad();
      for (int l = 0; l < c.lanesPerRoad; ++l) w.AddLane(road, {6.0f * l, 0, 0}, {6.0f * l, 0, 300});
    }
    for (int r = 0; r < c.intersectionRoads; ++r) {
      // Giving r as the intersection id makes these intersection roads, which never receive
      // spawned vehicles even though each has a lane.
      int road = w.AddRoad(r);
      w.AddLane(road, {0, 0, 0}, {0, 0, 20});
    }
    if (!c.withTemplate) w.manager->CarTemplates.clear();
    w.Start();
    w.AddPlayer(kFarAway);
    EXPECT_FALSE(w.manager->CanSpawnAnyVehicle());
    // The target can't be reached here, so the call has to return rather than loop until it has
    // twenty.
    EXPECT_EQ(w.manager->SpawnTrafficUntil(20), 0);
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(w.manager->SpawnRandomTrafficVehicle(-1, -1));
    EXPECT_EQ(LiveCars(w.engine), 0);
  }
}

TEST(Manager, SpawnLoopGivesUpOnAFullMapAndFillsAnOpenOne) {
  TrafficWorld w;
  // With gaps of 10, a 50-unit lane holds six vehicles at the very most (0, 10, ... 50), so a
  // target of 20 is out of reach.
  ParallelLanes(w, 1, 50.0f);  // room for a handful of vehicles only
  w.Start();
  w.AddPlayer(kFarAway);
  const int got = w.manager->SpawnTrafficUntil(20);
  EXPECT_GT(got, 0);
  EXPECT_LT(got, 20);

  TrafficWorld open;
  ParallelLanes(open, 10);
  open.Start();
  open.AddPlayer(kFarAway);
  EXPECT_EQ(open.manager->SpawnTrafficUntil(20), 20);
  // The return value is the number of vehicles present, not the number added, so a second call
  // also gives 20.
  EXPECT_EQ(open.manager->SpawnTrafficUntil(20), 20);  // nothing more once there
}

// A template that cannot make a traffic vehicle leaves no record or count behind.
TEST(Manager, SpawnCommitsNothingWhenTheVehicleCannotBeBuilt) {
  TrafficWorld w;
  ParallelLanes(w, 2);
  GameObject* broken = w.engine.CreateTemplate("Broken");
  broken->AddComponent<VehicleRefData>();  // no body, no handler
  // Replaces the working template, so each attempt is bound to pick the broken one.
  w.manager->CarTemplates = {VehicleTrafficData(broken)};
  w.Start();
  w.AddPlayer(kFarAway);
  Console::Clear();
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(w.manager->SpawnRandomTrafficVehicle(0, 0));
  w.Frames(1);
  EXPECT_TRUE(Console::Contains("needs a VehicleRefData, a Rigidbody and an AICarHandler"));
  EXPECT_EQ(w.manager->TotalAIVehicles, 0);
  EXPECT_EQ(w.Lane(0, 0).TotalActiveAIVehicles, 0);
  EXPECT_TRUE(w.manager->CarObjects.empty());
  // The copy is made before its missing parts are noticed, so it must be removed again when the
  // spawn is given up.
  EXPECT_EQ(w.engine.FindAnyByName("Broken"), nullptr);
  // A level counter raised for a vehicle that never came to be would stay too high for good.
  EXPECT_EQ(w.manager->CalcMode3Count, 0);
}

TEST(Manager, DespawnEmptiesTheRequestedMapOverFramesEvenAfterAnotherMapIsActivated) {
  TrafficWorld w;
  ParallelLanes(w, 10);
  w.manager->TrafficData.emplace_back();  // map 1
  w.AddRoad(-1, 1);
  w.AddLane(0, {0, 0, 0}, {0, 0, 500}, {}, 1);
  w.Start();
  w.AddPlayer({0, 0, 100});
  // 45 makes the batches visible: one goes at once, then 20, 20 and the last 4, leaving 44, 24, 4
  // and 0.
  ASSERT_EQ(w.manager->SpawnTrafficUntil(45), 45);
  w.Frames(2);
  ASSERT_EQ(LiveCars(w.engine), 45);

  w.manager->DespawnAllTraffic();
  // Switching right after the request shows that the routine remembers the map it was asked to
  // empty instead of reading the active one on each frame.
  w.manager->SetActiveMap(1);
  // The first vehicle goes at once, then at most twenty per frame.
  EXPECT_EQ(w.manager->TotalAIVehicles, 0);
  EXPECT_TRUE(w.manager->IsDespawning());
  EXPECT_EQ(LiveCars(w.engine), 44);
  // Spawning waits until the routine has finished with the vehicle list.
  EXPECT_FALSE(w.manager->SpawnRandomTrafficVehicle(-1, -1));
  w.Frames(1);
  EXPECT_EQ(LiveCars(w.engine), 24);
  // Meanwhile a record names a car that is still there or none: the HUD and the summaries read
  // the records every frame.
  int named = 0;
  // Records stay in the list until the routine ends, but their object pointer is cleared as each
  // car goes, so readers must check it for null.
  for (const VehicleTrafficData& v : w.manager->CarObjects) named += v.VehicleObj != nullptr;
  EXPECT_EQ(named, 24);
  EXPECT_FALSE(w.manager->SpawnRandomTrafficVehicle(-1, -1));
  w.Frames(1);
  EXPECT_EQ(LiveCars(w.engine), 4);
  w.Frames(1);
  EXPECT_EQ(LiveCars(w.engine), 0);
  EXPECT_FALSE(w.manager->IsDespawning());
  EXPECT_TRUE(w.manager->CarObjects.empty());
  EXPECT_EQ(RecordsOnMap(w.Map(0)), 0);
  EXPECT_EQ(w.manager->CalcMode0Count + w.manager->CalcMode1Count + w.manager->CalcMode2Count +
                w.manager->CalcMode3Count,
            0);

  // Afterwards the traffic starts again on the new map, with ids from 0.
  EXPECT_EQ(w.manager->SpawnTrafficUntil(1), 1);
  // Ids are list positions, so they restart only because the vehicle list was emptied first.
  EXPECT_EQ(w.Lane(0, 0, 1).ActiveAIVehicles[0].VehicleID, 0);
  EXPECT_EQ(RecordsOnMap(w.Map(0)), 0);
}

TEST(Manager, DespawnWithNothingSpawnedOrNoMapDoesNothing) {
  TrafficWorld w;
  ParallelLanes(w, 1);
  w.manager->DespawnAllTraffic();  // no map yet
  EXPECT_FALSE(w.manager->IsDespawning());
  w.Start();
  w.manager->DespawnAllTraffic();
  EXPECT_FALSE(w.manager->IsDespawning());
}

TEST(Manager, ClosuresAndMapActivation) {
  TrafficWorld w;
  // Roads get indices 0 to 3 in this order, matching the positions in the expected vectors below.
  int a = w.AddRoad(), x1 = w.AddRoad(4), x2 = w.AddRoad(4), x3 = w.AddRoad(5);
  for (int r : {a, x1, x2, x3}) w.AddLane(r, {0, 0, 0}, {0, 0, 20});
  w.Start();
  auto closed = [&] {
    std::vector<bool> c;
    for (TrafficRoadData& r : w.Map().RoadData) c.push_back(r.RoadClosed);
    return c;
  };
  w.manager->CloseIntersection(4);  // both roads of intersection 4
  EXPECT_EQ(closed(), (std::vector<bool>{false, true, true, false}));
  w.manager->CloseRoad(a);
  EXPECT_EQ(closed(), (std::vector<bool>{true, true, true, false}));
  w.manager->ResetAllClosedRoads();
  EXPECT_EQ(closed(), (std::vector<bool>{false, false, false, false}));
  w.manager->CloseRoad(x3);
  // Activating a map reopens its roads, even when it is the map already active.
  w.manager->SetActiveMap(0);
  EXPECT_EQ(closed(), (std::vector<bool>{false, false, false, false}));

  Console::Clear();
  w.manager->CloseRoad(17);
  // An unknown index is reported and otherwise ignored, so the active map remains 0.
  w.manager->SetActiveMap(3);
  EXPECT_TRUE(Console::Contains("there is no road 17"));
  EXPECT_TRUE(Console::Contains("there is no map 3"));
  EXPECT_EQ(w.manager->CachedActiveMap, 0);
}

TEST(Manager, DriversIdleWithoutMonitoredPointsVehiclesOrMap) {
  TrafficWorld w;
  ParallelLanes(w, 2);
  w.Start();
  int car = w.Put(0, 0, 0.2f);
  w.Frames(5);
  // Exact equality is intended: without a monitored point the record must not be touched at all,
  // not even by a tiny step.
  EXPECT_EQ(w.Record(car)->VehicleProgress, 0.2f);  // nobody monitored
  w.AddPlayer(kFarAway);
  w.Frames(5);
  EXPECT_GT(w.Record(car)->VehicleProgress, 0.2f);
}

TEST(Manager, ShortRoadOptimizationStopsPlacementAtTheFirstFarRecord) {
  for (bool shortRoads : {false, true}) {
    SCOPED_TRACE(shortRoads);
    TrafficWorld w;
    int road = w.AddRoad();
    w.AddLane(road, {0, 0, 0}, {0, 0, 3000});
    w.AddLane(road, {6, 0, 0}, {6, 0, 3000});
    w.manager->ShortRoadOptimization = shortRoads;
    w.Start();
    // Order matters: lane 0 is visited before lane 1, so this far record at z = 2700 is met first
    // and ends the pass when the option is on.
    w.Put(road, 0, 0.9f);                // far from the player
    // Starts at z = 300, about 14 units from the player, so only the early stop can keep it from
    // being placed.
    int nearCar = w.Put(road, 1, 0.1f);  // near it
    w.AddPlayer({20, 0, 300});
    w.Frames(3);
    const Vector3 placed = w.Vehicle(nearCar).VehicleObj->transform()->Position();
    if (shortRoads)
      EXPECT_NEAR(placed.z, 300.0f, 1e-3f);  // only where its level change put it
    else
      EXPECT_GT(placed.z, 300.0f);
  }
}

// Covers the pairing of movement mode and destroyed flag: placement on frames moves even a
// destroyed vehicle, while placement on physics steps leaves it where it is.
TEST(Manager, PhysicsDriverDrivesVehiclesOffTheirRailsAndPlacesOnlyIntactOnes) {
  struct Case {
    UpdateModes movement;
    bool destroyed;
    bool placed;
  } cases[] = {{UpdateModes::EveryFrame, true, true},
               {UpdateModes::EveryPhysicsStep, false, true},
               {UpdateModes::EveryPhysicsStep, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.movement)) + (c.destroyed ? " destroyed" : ""));
    TrafficWorld w;
    ParallelLanes(w, 1);
    w.manager->UpdateMovementOn = c.movement;
    w.Start();
    int car = w.Put(0, 0, 0.1f);
    w.AddPlayer({10, 0, 200});
    w.Frames(2);
    // Set after two frames, so the vehicle has already been classified and placed once, and the
    // flag alone decides what follows.
    w.Vehicle(car).CarHandler->IsDestroyed = c.destroyed;
    const float z = w.Vehicle(car).VehicleObj->transform()->Position().z;
    w.Frames(10);
    EXPECT_EQ(w.Vehicle(car).VehicleObj->transform()->Position().z > z, c.placed);
  }
}

TEST(Manager, PhysicsDriverFeedsTheHandlerOfAVehicleOffItsRails) {
  TrafficWorld w;
  ParallelLanes(w, 1);
  w.manager->TrafficActionWhenHit = ActionWhenHit::SmartAIDynamicallyRejoin;
  w.Start();
  int car = w.Put(0, 0, 0.1f);
  w.AddPlayer({10, 0, 200});
  w.Frames(2);
  VehicleTrafficData& v = w.Vehicle(car);
  v.IsOnRoad = false;
  // A kinematic body ignores its velocity, so it must be made dynamic for the 3 units per second
  // to take effect.
  v.VehicleBody->SetKinematic(false);
  // There is no ground in this world; without gravity the body keeps its velocity instead of
  // falling.
  v.VehicleBody->SetUseGravity(false);
  v.VehicleBody->SetVelocity({0, 0, 3});
  w.Frames(1);
  EXPECT_NEAR(v.CarHandler->LastVelocity.z, 3.0f, 1e-3f);
}

// The manager keeps each vehicle's on-the-rails flag and speed beside the lane records for its
// far vehicles; whoever sets the flag (here the test, in the game the vehicle's handler) keeps
// that copy right, and a copy of a vehicle's record is nobody's.
TEST(Manager, TheCopiesBesideTheRecordsFollowTheVehicles) {
  TrafficWorld w;
  ParallelLanes(w, 1);
  w.Start();
  int car = w.Put(0, 0, 0.1f);
  w.AddPlayer(kFarAway);
  w.Frames(3);
  // Returns -1 when each copy agrees with its vehicle.
  EXPECT_EQ(w.manager->FirstVehicleCopyMismatch(), -1);
  VehicleTrafficData& v = w.Vehicle(car);
  EXPECT_GT(v.Speed, 0.0f);

  VehicleTrafficData copy = v;
  // A record copied by value must lose its tie to the manager, or this write would count the real
  // vehicle as off its rails.
  copy.IsOnRoad = false;
  EXPECT_TRUE(v.IsOnRoad);
  EXPECT_EQ(w.manager->FirstVehicleCopyMismatch(), -1) << "a copy wrote through to the manager";
  EXPECT_EQ(w.manager->VehiclesOffRails(), 0) << "a copy counted as off its rails";

  // Knocked off its rails while far: its record waits until the next distance check finds it
  // far and puts it back on its rails; then it drives on.
  w.manager->TrafficActionWhenHit = ActionWhenHit::StopBecomePhysical;
  v.IsOnRoad = false;
  // The counter has to follow changes of the flag, not assignments; counting this one would give 2
  // and never return to 0.
  v.IsOnRoad = false;  // a second assignment of the same value counts nothing
  EXPECT_EQ(w.manager->FirstVehicleCopyMismatch(), -1);
  EXPECT_EQ(w.manager->VehiclesOffRails(), 1);
  const float before = w.Record(car)->VehicleProgress;
  int frames = 0;
  // The bound only stops the test from hanging; the distance check comes after a delay, so the
  // number of frames is not fixed.
  for (; frames < 500 && !v.IsOnRoad; ++frames) {
    w.Frames(1);
    ASSERT_EQ(w.manager->FirstVehicleCopyMismatch(), -1) << "frame " << frames;
    if (!v.IsOnRoad) {
      ASSERT_EQ(w.Record(car)->VehicleProgress, before) << "moved while off its rails";
    }
  }
  ASSERT_TRUE(v.IsOnRoad) << "never put back on its rails";
  EXPECT_EQ(w.manager->VehiclesOffRails(), 0);
  w.Frames(2);
  EXPECT_GT(w.Record(car)->VehicleProgress, before);
  // The speed copy is compared again because it has to resume following the lane record once the
  // vehicle is back.
  EXPECT_EQ(v.Speed, w.Record(car)->VehicleSpeed);
  EXPECT_EQ(w.manager->FirstVehicleCopyMismatch(), -1);
}

TEST(Manager, LaneFollowingInPhysicsStepsAdvancesByTheFixedStep) {
  TrafficWorld w;
  ParallelLanes(w, 1, 1500.0f);
  w.manager->UpdateCalculationsOn = UpdateModes::EveryPhysicsStep;
  w.Start();
  int car = w.Put(0, 0, 0.1f);
  w.AddPlayer(kFarAway);
  // Takes the classification step out of the measurement, so that p0 is read with the vehicle
  // already moving at a known speed.
  w.engine.Frame(0.02f);  // one physics step: classification; speed 1.0
  const float p0 = w.Record(car)->VehicleProgress;
  w.engine.Frame(0.1f);  // five physics steps
  // At 15 units per second, five steps of 0.02 s cover 1.5 units, which is 0.001 of the 1500-unit
  // lane.
  EXPECT_NEAR(w.Record(car)->VehicleProgress - p0, 5 * 0.02f * 15.0f / 1500.0f, 1e-6f);
  // Half a fixed step is too short to trigger one, so progress must not advance by frame time.
  w.engine.Frame(0.01f);  // no physics step this frame: nothing moves
  EXPECT_NEAR(w.Record(car)->VehicleProgress - p0, 5 * 0.02f * 15.0f / 1500.0f, 1e-6f);
}

TEST(Manager, SameSeedGivesTheSameTraffic) {
  auto run = [](uint64_t seed) {
    TrafficWorld w(seed);
    ParallelLanes(w, 6, 600.0f);
    // Joins each lane to the next and the last to the first, so vehicles pass from lane to lane
    // during the run instead of running out of road.
    for (int i = 0; i < 6; ++i) w.Join(0, i, 0, (i + 1) % 6);
    w.Start();
    w.AddPlayer({12, 0, 300});
    w.manager->SpawnTrafficUntil(30);
    w.Frames(300);
    return w.manager->TrafficStateHash();
  };
  EXPECT_EQ(run(11), run(11));
  // Guards against a hash that ignores the state: two seeds must lead to different traffic, or the
  // equality above would prove nothing.
  EXPECT_NE(run(11), run(12));
}

}  // namespace
}  // namespace tc::testing
