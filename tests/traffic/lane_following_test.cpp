// Lane following: speeds, queues, the player, lane ends, forks, closures and intersection rules,
// on small hand-made lane networks.
#include <gtest/gtest.h>

#include <set>

#include "traffic_world.h"

namespace tc::testing {
namespace {

constexpr Vector3 kFarAway{5000.0f, 0.0f, 5000.0f};

TEST(LaneFollowing, FreeVehicleRegainsSpeedByTheStepTimeWithoutClamp) {
  TrafficWorld w;
  int road = w.AddRoad();
  w.AddLane(road, {0, 0, 0}, {0, 0, 1000});
  w.Start();
  w.AddPlayer(kFarAway);
  int car = w.Put(road, 0, 0.1f);
  w.Record(car)->VehicleSpeed = 0.0f;

  const float expected[] = {0.3f, 0.6f, 0.9f, 1.2f, 1.2f, 1.2f};
  float progress = w.Record(car)->VehicleProgress;
  for (float e : expected) {
    w.Pass(0.3f);
    EXPECT_FLOAT_EQ(w.Record(car)->VehicleSpeed, e);
    EXPECT_GT(w.Record(car)->VehicleProgress, progress);
    progress = w.Record(car)->VehicleProgress;
  }
  // The vehicle's copy of the speed is taken before the step's change.
  EXPECT_FLOAT_EQ(w.Vehicle(car).Speed, 1.2f);
}

TEST(LaneFollowing, OnlyRecordsStrictlyAheadWithinOneStoppingDistanceBlock) {
  struct Case {
    float gap;  // progress of the other vehicle minus ours, lane 1000 long (10 units = 0.01)
    BlockageType reason;
    bool moves;
  } cases[] = {
      {0.0f, BlockageType::None, true},    // same progress: neither blocks the other
      {0.005f, BlockageType::AI, false},   // 5 units ahead
      {0.0099f, BlockageType::AI, false},  // just inside the stopping distance
      {0.0101f, BlockageType::None, true},  // just outside
      {-0.005f, BlockageType::None, true},  // behind us
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    TrafficWorld w;
    int road = w.AddRoad();
    w.AddLane(road, {0, 0, 0}, {0, 0, 1000});
    w.Start();
    w.AddPlayer(kFarAway);
    int other = w.Put(road, 0, 0.5f + c.gap);
    int car = w.Put(road, 0, 0.5f);
    // Only our lane record moves: the other one is frozen in place for the query.
    w.Record(other)->TimeUntilNextProgressCheck = 100.0f;
    w.Record(other)->VehicleSpeed = 0.0f;
    w.Pass(0.02f);
    EXPECT_EQ(w.Record(car)->LastBlockageReason, c.reason);
    EXPECT_EQ(w.Record(car)->VehicleSpeed > 0.0f, c.moves);
  }
}

TEST(LaneFollowing, QueueBehindAVehicleStoppedForThePlayerReportsPlayerAndHonks) {
  TrafficWorld w;
  int road = w.AddRoad();
  w.AddLane(road, {0, 0, 0}, {0, 0, 300});
  w.Start();
  // Three vehicles 8 units apart, the first 8 units short of the player standing on the lane.
  int first = w.Put(road, 0, 92.0f / 300.0f);
  int second = w.Put(road, 0, 84.0f / 300.0f);
  int third = w.Put(road, 0, 76.0f / 300.0f);
  w.AddPlayer({0.5f, 0.0f, 100.0f});

  w.Frames(3);
  for (int car : {first, second, third}) {
    EXPECT_EQ(w.Record(car)->LastBlockageReason, BlockageType::Player) << car;
    EXPECT_EQ(w.Record(car)->VehicleSpeed, 0.0f) << car;
    EXPECT_LE(w.Record(car)->CalculationMode, kCalcModeNear);
  }
  const float stopped = w.Record(first)->VehicleProgress;

  // Ten seconds later nobody has moved, and each horn sounded at most once per cool-down.
  w.Frames(500);
  EXPECT_EQ(w.Record(first)->VehicleProgress, stopped);
  AudioSystem* audio = w.engine.GetSystem<AudioSystem>();
  ASSERT_NE(audio, nullptr);
  for (int car : {first, second, third}) {
    const std::string name = w.Vehicle(car).VehicleObj->Name();
    std::vector<double> times;
    for (const auto& rec : audio->Records())
      if (rec.source == name && rec.clip == "horn") {
        times.push_back(rec.time);
        EXPECT_GE(rec.pitch, 0.9f);
        EXPECT_LE(rec.pitch, 1.1f);
      }
    ASSERT_GE(times.size(), 2u) << name;  // cool-downs are at most 5 s
    EXPECT_LE(times.size(), 11u) << name;  // and at least 1 s
    for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 1.0 - 1e-6) << name;
  }

  // The player drives off: the queue moves again.
  w.MovePlayer(w.engine.Find("Player"), kFarAway);
  w.Frames(100);
  EXPECT_GT(w.Record(first)->VehicleProgress, stopped);
  for (int car : {first, second, third}) EXPECT_NE(w.Record(car)->LastBlockageReason, BlockageType::Player) << car;
}

TEST(LaneFollowing, PlayerBandIsTestedOnlyAtLevelZero) {
  struct Case {
    float behind;  // distance from the vehicle back to the player standing on its lane
    int level;
    BlockageType reason;
  } cases[] = {{20.0f, kCalcModeClose, BlockageType::Player}, {35.0f, kCalcModeNear, BlockageType::None}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behind);
    TrafficWorld w;
    w.manager->DistanceBetweenVehicles = 40.0f;  // a window long enough to reach the player either way
    int road = w.AddRoad();
    w.AddLane(road, {0, 0, 0}, {0, 0, 1000});
    w.Start();
    int car = w.Put(road, 0, (100.0f - c.behind) / 1000.0f);
    w.AddPlayer({0.5f, 0.0f, 100.0f});
    w.Frames(1);
    EXPECT_EQ(w.Record(car)->CalculationMode, c.level);
    EXPECT_EQ(w.Record(car)->LastBlockageReason, c.reason);
    EXPECT_EQ(w.Record(car)->VehicleSpeed == 0.0f, c.reason == BlockageType::Player);
    EXPECT_EQ(w.HornsPlayed(car), c.reason == BlockageType::Player ? 1 : 0);
  }
}

TEST(LaneFollowing, ForkWaitsUntilEveryContinuationIsFree) {
  TrafficWorld w;
  int in = w.AddRoad(), straight = w.AddRoad(), turn = w.AddRoad();
  w.AddLane(in, {0, 0, 0}, {0, 0, 50});
  w.AddLane(straight, {0, 0, 50}, {0, 0, 150});
  w.AddLane(turn, {0, 0, 50}, {100, 0, 50});
  w.Join(in, 0, straight, 0);
  w.Join(in, 0, turn, 0);
  w.Start();
  w.AddPlayer(kFarAway);
  int blocker = w.Put(straight, 0, 0.05f);  // five units into the straight continuation
  int car = w.Put(in, 0, 0.99f);
  TrafficRoadData& inRoad = w.Map().RoadData[static_cast<size_t>(in)];

  // Only the incoming road is stepped, so the blocker stays where it is.
  for (int i = 0; i < 50; ++i) w.manager->UpdateAIMovement(inRoad, 0.02f);
  int road = -1;
  ASSERT_NE(w.Record(car, &road), nullptr);
  EXPECT_EQ(road, in);
  EXPECT_EQ(w.Record(car)->VehicleProgress, 1.0f);
  EXPECT_EQ(w.Record(car)->VehicleSpeed, 0.0f);

  // The straight continuation clears: the vehicle leaves at the next step, onto either lane.
  w.Record(blocker)->VehicleProgress = 0.5f;
  w.manager->UpdateAIMovement(inRoad, 0.02f);
  ASSERT_NE(w.Record(car, &road), nullptr);
  EXPECT_TRUE(road == straight || road == turn);
  EXPECT_EQ(w.Record(car)->VehicleProgress, 0.0f);
  EXPECT_EQ(w.Lane(in, 0).TotalActiveAIVehicles, 0);
}

// An approach, a path through a junction and the exit after it, 100 units long. Junction 0 is an
// intersection road; -1 a plain road whose two lanes both lead into the exit (a merge, as a
// roundabout's entry).
struct JunctionWithExit {
  explicit JunctionWithExit(int intersectionId, bool keepClear) {
    approach = w.AddRoad();
    junction = w.AddRoad(intersectionId);
    exit = w.AddRoad();
    w.AddLane(approach, {0, 0, -100}, {0, 0, 0});
    w.AddLane(junction, {0, 0, 0}, {0, 0, 10});
    w.AddLane(junction, {-10, 0, 5}, {0, 0, 10});  // a second path into the same exit
    w.AddLane(exit, {0, 0, 10}, {0, 0, 110});
    w.Join(approach, 0, junction, 0);
    w.Join(junction, 0, exit, 0);
    w.Join(junction, 1, exit, 0);
    w.manager->KeepJunctionsClear = keepClear;
    w.Start();
    w.AddPlayer(kFarAway);
  }
  // Steps only the approach a while; true when its vehicle went into the junction.
  bool Enters(int car) {
    TrafficRoadData& road = w.Map().RoadData[static_cast<size_t>(approach)];
    int at = -1;
    for (int i = 0; i < 20; ++i) {
      w.manager->UpdateAIMovement(road, 0.02f);
      if (w.Record(car, &at) && at == junction) return true;
    }
    return false;
  }
  TrafficWorld w;
  int approach = 0, junction = 0, exit = 0;
};

TEST(LaneFollowing, WithJunctionsKeptClearAPathIsEnteredOnlyWithRoomAfterIt) {
  struct Case {
    const char* name;
    int intersection;
    std::vector<float> onExit;  // progress of the vehicles on the exit (units / 100)
    int onOtherPath;            // vehicles on the other path into the exit
    bool closed;
    bool entersKeptClear, entersOtherwise;
  } cases[] = {
      {"empty exit", 0, {}, 0, false, true, true},
      {"exit queue at its start", 0, {0.05f}, 0, false, false, true},
      {"room for one", 0, {0.15f}, 0, false, true, true},
      {"room for one, taken by a vehicle on the other path", 0, {0.15f}, 1, false, false, true},
      {"room for two, one taken", 0, {0.25f, 0.6f}, 1, false, true, true},
      {"exit closed", 0, {}, 0, true, false, true},
      {"merge of a plain road, room", -1, {0.5f}, 0, false, true, true},
      {"merge of a plain road, room taken by a vehicle on the other lane", -1, {0.15f}, 1, false, false, true},
  };
  for (const Case& c : cases)
    for (bool keepClear : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (keepClear ? ", kept clear" : ", not kept clear"));
      JunctionWithExit j(c.intersection, keepClear);
      EXPECT_TRUE(j.w.manager->IsJunctionRoad(j.junction));
      EXPECT_FALSE(j.w.manager->IsJunctionRoad(j.exit));
      for (int i = 0; i < c.onOtherPath; ++i) j.w.Teleport(j.w.Put(j.exit, 0, 0.9f), j.junction, 1, 0.2f);
      for (float p : c.onExit) j.w.Put(j.exit, 0, p);
      if (c.closed) j.w.manager->CloseRoad(j.exit);
      const int car = j.w.Put(j.approach, 0, 0.99f);
      // Nothing but the approach moves, so the exit stays as set.
      EXPECT_EQ(j.Enters(car), keepClear ? c.entersKeptClear : c.entersOtherwise);
    }
}

TEST(LaneFollowing, WithJunctionsKeptClearAForkTakesAFreeContinuation) {
  for (bool keepClear : {true, false}) {
    SCOPED_TRACE(keepClear);
    TrafficWorld w;
    int in = w.AddRoad(), straight = w.AddRoad(), turn = w.AddRoad();
    w.AddLane(in, {0, 0, 0}, {0, 0, 50});
    w.AddLane(straight, {0, 0, 50}, {0, 0, 150});
    w.AddLane(turn, {0, 0, 50}, {100, 0, 50});
    w.Join(in, 0, straight, 0);
    w.Join(in, 0, turn, 0);
    w.manager->KeepJunctionsClear = keepClear;
    w.Start();
    w.AddPlayer(kFarAway);
    w.Put(straight, 0, 0.05f);
    const int car = w.Put(in, 0, 0.99f);
    TrafficRoadData& inRoad = w.Map().RoadData[static_cast<size_t>(in)];
    for (int i = 0; i < 50; ++i) w.manager->UpdateAIMovement(inRoad, 0.02f);
    int road = -1;
    ASSERT_NE(w.Record(car, &road), nullptr);
    EXPECT_EQ(road, keepClear ? turn : in);
  }
}

TEST(LaneFollowing, OnlyIntersectionsAndMergesCountAsJunctions) {
  TrafficWorld w;
  int twoWay = w.AddRoad(), next = w.AddRoad(), cross = w.AddRoad(0), merge = w.AddRoad();
  w.AddLane(twoWay, {0, 0, 0}, {0, 0, 50});
  w.AddLane(twoWay, {4, 0, 50}, {4, 0, 0});
  w.AddLane(next, {0, 0, 50}, {0, 0, 100});
  w.AddLane(next, {4, 0, 100}, {4, 0, 50});
  w.Join(twoWay, 0, next, 0);
  w.Join(next, 1, twoWay, 1);
  w.AddLane(cross, {0, 0, 100}, {0, 0, 110});
  w.AddLane(merge, {0, 0, 110}, {0, 0, 120});
  w.AddLane(merge, {-5, 0, 115}, {0, 0, 120});
  w.Join(merge, 0, next, 0);
  w.Join(merge, 1, next, 0);
  w.Start();
  EXPECT_FALSE(w.manager->IsJunctionRoad(twoWay));
  EXPECT_FALSE(w.manager->IsJunctionRoad(next));
  EXPECT_TRUE(w.manager->IsJunctionRoad(cross));
  EXPECT_TRUE(w.manager->IsJunctionRoad(merge));
}

TEST(LaneFollowing, HandOverKeepsSpeedAndLevelWithFreshTimers) {
  TrafficWorld w;
  int a = w.AddRoad(), b = w.AddRoad();
  w.AddLane(a, {0, 0, 0}, {0, 0, 100});
  w.AddLane(b, {0, 0, 100}, {0, 0, 200});
  w.Join(a, 0, b, 0);
  w.Start();
  w.AddPlayer(kFarAway);
  int car = w.Put(a, 0, 0.999f);
  w.Pass(0.02f);  // classified far; steps past the end and is handed over
  int road = -1;
  AIVehicleLaneData* rec = w.Record(car, &road);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(road, b);
  EXPECT_EQ(rec->CalculationMode, kCalcModeFar);
  EXPECT_FLOAT_EQ(rec->VehicleSpeed, 1.0f);
  EXPECT_EQ(rec->TimeUntilNextProgressCheck, 0.0f);
  EXPECT_EQ(rec->TimeUntilNextDistanceCheck, 0.0f);
  EXPECT_EQ(rec->TimeUntilHornCanBeUsedAgain, 0.0f);
  EXPECT_EQ(rec->LastBlockageReason, BlockageType::None);
}

// A record handed to a road that the same pass visits later must not move twice in that pass.
TEST(LaneFollowing, HandedOverRecordIsSteppedOncePerPass) {
  for (bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "onto a later road" : "onto an earlier road");
    TrafficWorld w;
    int first = w.AddRoad(), second = w.AddRoad();
    w.AddLane(first, {0, 0, 0}, {0, 0, 100});
    w.AddLane(second, {0, 0, 100}, {0, 0, 200});
    int from = forward ? first : second, to = forward ? second : first;
    w.Join(from, 0, to, 0);
    w.Start();
    w.AddPlayer(kFarAway);
    int car = w.Put(from, 0, 0.9999f);
    w.Pass(0.02f);
    int road = -1;
    AIVehicleLaneData* rec = w.Record(car, &road);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(road, to);
    EXPECT_EQ(rec->VehicleProgress, 0.0f);
    EXPECT_EQ(rec->TimeUntilNextDistanceCheck, 0.0f);
    w.Pass(0.02f);
    EXPECT_GT(w.Record(car)->VehicleProgress, 0.0f);
  }
}

TEST(LaneFollowing, DeadEndHoldsItsVehiclesForGood) {
  TrafficWorld w;
  int road = w.AddRoad();
  w.AddLane(road, {0, 0, 0}, {0, 0, 60});
  w.Start();
  w.AddPlayer(kFarAway);
  int lead = w.Put(road, 0, 0.95f);
  int follower = w.Put(road, 0, 0.5f);
  for (int i = 0; i < 1000; ++i) w.Pass(0.05f);
  AIVehicleLaneData* r = w.Record(lead);
  EXPECT_EQ(r->VehicleProgress, 1.0f);
  EXPECT_EQ(r->VehicleSpeed, 0.0f);
  EXPECT_GT(r->TimeUntilNextProgressCheck, 0.0f);  // queries paused for 10 s at a time
  EXPECT_LE(r->TimeUntilNextProgressCheck, 10.0f);
  // The follower queues one stopping distance (10 of 60 units) behind the lead.
  EXPECT_EQ(w.Record(follower)->VehicleSpeed, 0.0f);
  EXPECT_GE(w.Record(follower)->VehicleProgress, 1.0f - 10.0f / 60.0f);
  EXPECT_LT(w.Record(follower)->VehicleProgress, 1.0f);
}

TEST(LaneFollowing, ClosedRoadIsNeverEnteredAndItsVehiclesDriveOut) {
  TrafficWorld w;
  int a = w.AddRoad(), closed = w.AddRoad(), c = w.AddRoad();
  w.AddLane(a, {0, 0, 0}, {0, 0, 100});
  w.AddLane(closed, {0, 0, 100}, {0, 0, 200});
  w.AddLane(c, {0, 0, 200}, {0, 0, 2000});
  w.Join(a, 0, closed, 0);
  w.Join(closed, 0, c, 0);
  w.Start();
  w.AddPlayer(kFarAway);
  int waiting = w.Put(a, 0, 0.5f);
  int inside = w.Put(closed, 0, 0.5f);
  w.manager->CloseRoad(closed);
  for (int i = 0; i < 400; ++i) {
    w.Pass(0.05f);
    int road = -1;
    w.Record(waiting, &road);
    ASSERT_EQ(road, a) << "entered a closed road at pass " << i;
  }
  int road = -1;
  w.Record(inside, &road);
  EXPECT_EQ(road, c);
  EXPECT_EQ(w.Record(waiting)->VehicleProgress, 1.0f);

  w.manager->ResetAllClosedRoads();
  w.Pass(0.05f);
  w.Record(waiting, &road);
  EXPECT_EQ(road, closed);
}

// An intersection road with lanes under the three rules; each case puts vehicles on some lanes
// and asks whether a vehicle may enter one of them.
TEST(LaneFollowing, IntersectionRulesCountOccupancyOnly) {
  enum LaneKind { W1, W2, D, N };  // two waiting lanes, a don't-wait lane, a lane with no flag
  struct Case {
    const char* name;
    std::vector<LaneKind> occupied;
    LaneKind target;
    bool closed;
    bool allowed;
  } cases[] = {
      {"waiting lane, other waiting lane occupied", {W2}, W1, false, false},
      {"waiting lane, plain lane occupied", {N}, W1, false, false},
      {"waiting lane, only a don't-wait lane occupied", {D}, W1, false, true},
      {"waiting lane, a vehicle just inside it", {W1}, W1, false, true},
      {"waiting lane, all clear", {}, W1, false, true},
      {"don't-wait lane, waiting lanes occupied", {W1, W2}, D, false, true},
      {"plain lane, a waiting lane occupied", {W2}, N, false, false},
      {"plain lane, don't-wait and plain lanes occupied", {D, N}, N, false, true},
      {"don't-wait lane of a closed intersection", {}, D, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrafficWorld w;
    int feed = w.AddRoad();
    int cross = w.AddRoad(/*intersectionId=*/0);
    for (int k = 0; k < 4; ++k) {
      w.AddLane(feed, {-100, 0, 8.0f * k}, {-10, 0, 8.0f * k});
      w.AddLane(cross, {-10, 0, 8.0f * k}, {10, 0, 8.0f * k});
      w.Join(feed, k, cross, k);
    }
    w.Lane(cross, W1).WaitForClearIntersection = true;
    w.Lane(cross, W2).WaitForClearIntersection = true;
    w.Lane(cross, D).DontWaitForThisLane = true;
    w.Start();
    w.AddPlayer(kFarAway);
    for (LaneKind k : c.occupied) {
      // A vehicle at the very start of its lane; distance never counts here.
      int car = w.Put(feed, k, 0.5f);
      w.Teleport(car, cross, k, 0.01f);
    }
    if (c.closed) w.manager->CloseIntersection(0);
    AIVehicleLaneData asking(99, 1.0f, 0.0f, kCalcModeFar);
    EXPECT_EQ(w.manager->CanJoinLane(w.Lane(cross, c.target), asking), c.allowed);
    EXPECT_EQ(w.manager->CanJoinJoint(JointLaneData(cross, c.target), asking), c.allowed);
  }
}

TEST(LaneFollowing, WaitingLanesOfOneIntersectionAreNeverOccupiedTogether) {
  TrafficWorld w;
  int feed = w.AddRoad(), cross = w.AddRoad(0), exitRoad = w.AddRoad();
  const int kinds = 3;  // two waiting lanes and a don't-wait lane, each on a loop of its own
  for (int k = 0; k < kinds; ++k) {
    float z = 8.0f * k;
    w.AddLane(feed, {-60, 0, z}, {-10, 0, z});
    w.AddLane(cross, {-10, 0, z}, {10, 0, z});
    w.AddLane(exitRoad, {10, 0, z}, {60, 0, z});
    w.Join(feed, k, cross, k);
    w.Join(cross, k, exitRoad, k);
    w.Join(exitRoad, k, feed, k);
  }
  w.Lane(cross, 0).WaitForClearIntersection = true;
  w.Lane(cross, 1).WaitForClearIntersection = true;
  w.Lane(cross, 2).DontWaitForThisLane = true;
  w.Start();
  w.AddPlayer(kFarAway);
  for (int k = 0; k < kinds; ++k) {
    w.Put(feed, k, 0.2f);
    w.Put(feed, k, 0.7f);
    w.Put(exitRoad, k, 0.5f);
  }
  int entries[kinds] = {0, 0, 0};
  int prev[kinds] = {0, 0, 0};
  bool dontWaitWithWaiting = false;
  for (int i = 0; i < 3000; ++i) {
    w.Pass(0.05f);
    int occ[kinds];
    for (int k = 0; k < kinds; ++k) {
      occ[k] = w.Lane(cross, k).TotalActiveAIVehicles;
      if (occ[k] > prev[k]) ++entries[k];
      prev[k] = occ[k];
    }
    ASSERT_FALSE(occ[0] > 0 && occ[1] > 0) << "both waiting lanes occupied at pass " << i;
    // The counts the rules are answered from follow every hand-over.
    const TrafficRoadData& crossing = w.Map().RoadData[static_cast<size_t>(cross)];
    for (int k = 0; k < kinds; ++k)
      ASSERT_EQ(w.manager->CanJoinLane(w.Lane(cross, k), AIVehicleLaneData{}),
                TrafficLaneManager::IntersectionRuleByScan(crossing, w.Lane(cross, k)))
          << "lane " << k << " at pass " << i;
    if (occ[2] > 0 && (occ[0] > 0 || occ[1] > 0)) dontWaitWithWaiting = true;
  }
  EXPECT_GT(entries[0], 5);
  EXPECT_GT(entries[1], 5);
  EXPECT_TRUE(dontWaitWithWaiting);
}

// Random lane flags and occupancies of one intersection road: the rules answered from the lane
// index agree with a visit of every lane.
TEST(LaneFollowing, IndexedIntersectionRulesAgreeWithTheLaneScan) {
  TrafficWorld w(21);
  int store = w.AddRoad();
  w.AddLane(store, {500, 0, 0}, {500, 0, 9000});
  int cross = w.AddRoad(3);
  Random flags(5);
  for (int k = 0; k < 8; ++k) {
    w.AddLane(cross, {-10, 0, 4.0f * k}, {10, 0, 4.0f * k});
    w.Lane(cross, k).WaitForClearIntersection = flags.Range(0, 2) == 1;
    w.Lane(cross, k).DontWaitForThisLane = flags.Range(0, 3) == 1;
  }
  w.Start();
  w.AddPlayer(kFarAway);
  std::vector<int> cars;
  for (int i = 0; i < 6; ++i) cars.push_back(w.Put(store, 0, 0.1f * (i + 1)));
  Random pick(9);
  int allowed = 0, refused = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const int car = cars[static_cast<size_t>(pick.Range(0, static_cast<int>(cars.size())))];
    const int to = pick.Range(-2, 8);  // negative: back to the store lane
    if (to < 0)
      w.Teleport(car, store, 0, 0.05f + 0.9f * pick.Value());
    else
      w.Teleport(car, cross, to, 0.5f);
    const TrafficRoadData& crossing = w.Map().RoadData[static_cast<size_t>(cross)];
    for (int k = 0; k < 8; ++k) {
      const bool indexed = w.manager->CanJoinLane(w.Lane(cross, k), AIVehicleLaneData{});
      ASSERT_EQ(indexed, TrafficLaneManager::IntersectionRuleByScan(crossing, w.Lane(cross, k)))
          << "trial " << trial << " lane " << k;
      ASSERT_EQ(w.manager->CanJoinJoint(JointLaneData(cross, k), AIVehicleLaneData{}), indexed)
          << "trial " << trial << " lane " << k;
      (indexed ? allowed : refused)++;
    }
  }
  EXPECT_GT(allowed, 100);
  EXPECT_GT(refused, 100);
}

TEST(LaneFollowing, WreckRecordBlocksOnlyWhileOffRoadCarsCount) {
  for (bool stopForOffRoad : {true, false}) {
    SCOPED_TRACE(stopForOffRoad);
    TrafficWorld w;
    int road = w.AddRoad();
    w.AddLane(road, {0, 0, 0}, {0, 0, 1000});
    w.manager->TrafficActionWhenHit = ActionWhenHit::StopBecomePhysical;
    w.manager->StopForOffRoadCars = stopForOffRoad;
    w.Start();
    GameObject* player = w.AddPlayer({0, 0, 480});
    int wreck = w.Put(road, 0, 0.5f);
    int car = w.Put(road, 0, 0.45f);
    w.Frames(2);
    // Knocked off its rails and off the lane: a dynamic body; its record freezes.
    w.Vehicle(wreck).IsOnRoad = false;
    w.Vehicle(wreck).VehicleBody->SetKinematic(false);
    w.Vehicle(wreck).VehicleObj->transform()->SetPosition({25, 0, 500});
    w.MovePlayer(player, {30, 0, 400});  // off the lane, so only the wreck can block
    const float wreckProgress = w.Record(wreck)->VehicleProgress;
    w.Frames(300);
    EXPECT_EQ(w.Record(wreck)->VehicleProgress, wreckProgress);
    if (stopForOffRoad)
      EXPECT_LT(w.Record(car)->VehicleProgress, wreckProgress);
    else
      EXPECT_GT(w.Record(car)->VehicleProgress, wreckProgress);
  }
}

TEST(LaneFollowing, RecordOfAVehicleOffItsRailsMovesOnlyInTheRejoinMode) {
  struct Case {
    ActionWhenHit mode;
    bool moves;
  } cases[] = {{ActionWhenHit::NothingIgnoreCollisions, false},
               {ActionWhenHit::StopBecomePhysical, false},
               {ActionWhenHit::SmartAIDynamicallyRejoin, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    TrafficWorld w;
    int road = w.AddRoad();
    w.AddLane(road, {0, 0, 0}, {0, 0, 1000});
    w.manager->TrafficActionWhenHit = c.mode;
    w.Start();
    w.AddPlayer({5, 0, 500});
    int car = w.Put(road, 0, 0.5f);
    w.Frames(2);
    w.Vehicle(car).IsOnRoad = false;
    float before = w.Record(car)->VehicleProgress;
    w.Frames(20);
    EXPECT_EQ(w.Record(car)->VehicleProgress > before, c.moves);
    EXPECT_FALSE(w.Vehicle(car).IsOnRoad);  // near the player: stays off its rails
  }
}

TEST(LaneFollowing, WreckIsPutBackOnItsRailsWhenFarAndReappearsOnItsLane) {
  TrafficWorld w;
  int road = w.AddRoad();
  w.AddLane(road, {0, 0, 0}, {0, 0, 1000});
  w.AddRoadSlab({0, 0, 500}, {40, 1, 1100});
  w.manager->TrafficActionWhenHit = ActionWhenHit::StopBecomePhysical;
  w.Start();
  GameObject* player = w.AddPlayer({5, 0, 500});
  int car = w.Put(road, 0, 0.5f);
  w.Frames(5);
  ASSERT_EQ(w.Record(car)->CalculationMode, kCalcModeClose);
  VehicleTrafficData& v = w.Vehicle(car);
  v.IsOnRoad = false;
  v.VehicleBody->SetKinematic(false);
  v.CarHandler->VehicleHealth = 0.1f;
  v.CarHandler->IsDestroyed = true;

  w.MovePlayer(player, {5, 0, 1500});
  // The next distance check of a vehicle off its rails is at most 5 s away.
  w.Frames(300);
  EXPECT_TRUE(v.IsOnRoad);
  EXPECT_FALSE(v.IsAllowedOffRoadMovement);
  EXPECT_TRUE(v.VehicleBody->IsKinematic());
  EXPECT_FALSE(v.VehicleBody->UseGravity());
  EXPECT_FALSE(v.CarHandler->IsDestroyed);
  EXPECT_EQ(v.CarHandler->VehicleHealth, 1.0f);
  EXPECT_EQ(w.Record(car)->CalculationMode, kCalcModeFar);

  // The player returns: the vehicle stands on its lane at its record's place.
  w.MovePlayer(player, {5, 0, 520});
  w.Frames(30);  // far vehicles are classified every half second
  const Vector3 onLane = w.Lane(road, 0).Bezier.GetPosition(w.Record(car)->VehicleProgress, true);
  const Vector3 at = v.VehicleObj->transform()->Position();
  EXPECT_NEAR(at.x, onLane.x, 0.01f);
  EXPECT_NEAR(at.z, onLane.z, 1.0f);  // one step behind at most
  EXPECT_NEAR(at.y, 0.0f, 0.01f);
}

}  // namespace
}  // namespace tc::testing
