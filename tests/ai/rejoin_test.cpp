// The rejoin planner on the navigation mesh and the waypoint follower: waypoints across the
// street, plans spread over frames, runs that end early, the follower's legs, and the returns to
// the rails when a navigation query fails. One planner chain per car, and a fresh start for
// every episode off the rails.
#include <gtest/gtest.h>

#include <cmath>

#include "ai_world.h"

namespace tc::testing {
namespace {

// Runs one planner run to its end; the car stays on its rails so that no next run follows.
struct PlanRun {
  explicit PlanRun(AIWorldOptions o = {}) : r(90.0f, {0, 0.1f, -3.5f}, std::move(o)) { r.data.IsOnRoad = true; }
  int Plan(const Vector3& destination) {
    r.h->StartCoroutine(r.h->GeneratePath(destination));
    int frames = 0;
    while (r.h->ActivePlannerRoutines() > 0 && frames < 2000) {
      r.w.Frames(1);
      ++frames;
    }
    return frames;
  }
  const std::vector<Vector3>& Waypoints() const { return r.h->PathData.GeneratedPath; }
  Rig r;
};

bool Finite(const Vector3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

TEST(Planner, FiftyMetresOfOpenRoadGiveThreeWaypointsAcrossTheStreetAndTheDestination) {
  PlanRun p;
  const Vector3 destination{50, 0, -3.5f};
  const int frames = p.Plan(destination);
  ASSERT_TRUE(p.r.h->PathData.HasPathGenerated);
  ASSERT_EQ(p.Waypoints().size(), 4u);
  EXPECT_EQ(p.Waypoints().back(), destination) << "the ground below the destination";
  // A quarter or three quarters of the way across the 12 m wide drivable strip.
  for (size_t i = 0; i + 1 < p.Waypoints().size(); ++i) {
    EXPECT_NEAR(std::fabs(p.Waypoints()[i].z), 3.0f, 0.6f) << i;
    EXPECT_NEAR(p.Waypoints()[i].x, 50.0f * static_cast<float>(i) / 3.0f, 2.5f) << i;
  }
  // Spread over frames: three set-up waits, then 14 or 15 frames per subdivision point.
  EXPECT_GE(frames, 3 + 3 * 14);
  EXPECT_LE(frames, 3 + 3 * 15 + 1);
  // The first waypoint lies beside the car, within reach: the follower starts at the second.
  EXPECT_EQ(p.r.h->PathData.CurPathId, 1);
  EXPECT_FALSE(p.r.h->PathData.Path.has_value());
}

TEST(Planner, AFreshPlanStartsAfterTheStretchNearestTheCar) {
  const std::vector<Vector3> straight{{0, 0, 0}, {20, 0, 0}, {40, 0, 0}, {60, 0, 0}};
  // Waypoints bunched at a junction: the plan turns left round a corner at x = 20.
  const std::vector<Vector3> corner{{0, 0, 0}, {20, 0, 0}, {22, 0, 3}, {21, 0, 6}, {20, 0, 10}, {20, 0, 40}};
  struct Case {
    const char* name;
    const std::vector<Vector3>* plan;
    Vector3 car;
    int first;
  } cases[] = {
      {"short of the first waypoint", &straight, {-5, 0, 1}, 1},
      {"between the second and third", &straight, {30, 0, 2}, 2},
      {"at the last stretch", &straight, {59, 0, 0}, 3},
      {"far beside the plan, nearest its middle", &straight, {38, 0, 30}, 2},
      {"past the corner's bunch", &corner, {20.5f, 0, 20}, 5},
      {"inside the corner's bunch", &corner, {21.8f, 0, 4.5f}, 3},
      {"still before the corner", &corner, {12, 0, 0.5f}, 1},
      {"ran wide past the corner, nearest its waypoint", &corner, {26, 0, -2}, 2},
      {"overshot two waypoints of the bunch", &corner, {24, 0, 7}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int first = AICarHandler::FirstWaypointAfterNearestStretch(*c.plan, c.car);
    EXPECT_EQ(first, c.first);
  }
  EXPECT_EQ(AICarHandler::FirstWaypointAfterNearestStretch({{5, 0, 5}}, {0, 0, 0}), 0) << "a plan of one waypoint";
  EXPECT_EQ(AICarHandler::FirstWaypointAfterNearestStretch({}, {0, 0, 0}), 0);
}

TEST(Planner, ANearDestinationGivesOneSubdivisionPointAtTheStart) {
  PlanRun p;
  p.Plan({12, 0, -3.5f});
  ASSERT_EQ(p.Waypoints().size(), 2u);
  EXPECT_NEAR(p.Waypoints()[0].x, 0.0f, 2.0f);
}

TEST(Planner, AStreetNarrowerThanFiveMetresOrWithoutAnythingBesideGivesNoWaypoints) {
  struct Case {
    float halfWidth;
    bool ground;
    const char* error;  // logged while planning, or null
  };
  const Case cases[] = {
      {3.0f, true, nullptr},  // the opposite border is always within 5 of the first
      {7.0f, false, "Failed to hit ground alignment raycast!"},  // no probe finds off-mesh ground
  };
  for (const Case& c : cases) {
    AIWorldOptions o;
    o.roadHalfWidth = c.halfWidth;
    o.ground = c.ground;
    PlanRun p(o);
    p.Plan({50, 0, -2.0f});
    SCOPED_TRACE(c.halfWidth);
    ASSERT_EQ(p.Waypoints().size(), 1u) << "only the destination";
    for (const Vector3& w : p.Waypoints()) EXPECT_TRUE(Finite(w));
    if (c.error) {
      EXPECT_TRUE(Console::Contains(c.error));
    }
  }
}

TEST(Planner, ARunWithoutGroundUnderItsDestinationEndsWithoutAPlan) {
  PlanRun p;
  const int frames = p.Plan({50, 200, -3.5f});
  EXPECT_FALSE(p.r.h->PathData.HasPathGenerated);
  EXPECT_TRUE(p.Waypoints().empty());
  EXPECT_EQ(frames, 1) << "it ends at the destination sample, after the first wait";
  EXPECT_EQ(p.r.h->PlannerRunsStarted(), 1);
  EXPECT_EQ(p.r.h->PlansPublished(), 0);
}

TEST(Planner, WithoutANavigationMeshNothingIsPlanned) {
  AIWorldOptions o;
  o.navMesh = false;
  PlanRun p(o);
  p.Plan({50, 0, -3.5f});
  EXPECT_FALSE(p.r.h->PathData.HasPathGenerated);
}

// The follower: legs over the mesh to each waypoint in turn.
struct Follow {
  explicit Follow(AIWorldOptions o = {}) : r(90.0f, {0, 0.1f, -3.5f}, std::move(o)) {
    auto* calls = r.car->AddComponent<ManagerCalls>();
    calls->handler = r.h;
  }
  void Give(std::vector<Vector3> waypoints) {
    r.h->PathData.GeneratedPath = std::move(waypoints);
    r.h->PathData.HasPathGenerated = true;
    r.h->PathData.CurPathId = 0;
    r.h->PathData.Path.reset();
  }
  Rig r;
};

TEST(Follower, DrivesLegByLegAndStaysWithTheLastWaypoint) {
  Follow f;
  f.Give({{30, 0, -3.5f}, {60, 0, 3.0f}, {100, 0, -3.5f}});
  f.r.w.Frames(1);
  ASSERT_TRUE(f.r.h->PathData.Path.has_value());
  EXPECT_EQ(f.r.h->PathData.CornerId, 1);
  EXPECT_EQ(f.r.h->Inputs.InputAcceleration, 0.0f) << "no inputs in the update that computes a leg";
  int highest = 0;
  for (int i = 0; i < static_cast<int>(12.0f / kStep); ++i) {
    f.r.w.Frames(1);
    highest = std::max(highest, f.r.h->PathData.CurPathId);
  }
  EXPECT_EQ(highest, 2);
  EXPECT_EQ(f.r.h->PathData.CurPathId, 2) << "it never passes the last waypoint";
  EXPECT_LT(Vector3::Distance(f.r.car->transform()->Position(), {100, 0, -3.5f}), 25.0f);
  EXPECT_FALSE(f.r.data.IsOnRoad);
}

TEST(Follower, APlanOfOneWaypointIsDrivenToAndNeverLeft) {
  Follow f;
  f.Give({{40, 0, 3.0f}});
  f.r.w.Seconds(8.0f);
  EXPECT_EQ(f.r.h->PathData.CurPathId, 0);
  EXPECT_LT(Vector3::Distance(f.r.car->transform()->Position(), {40, 0, 3.0f}), 25.0f);
  EXPECT_FALSE(f.r.data.IsOnRoad);
}

TEST(Follower, AFailedNavigationQueryPutsTheCarBackOnItsRailsAtOnce) {
  struct Case {
    const char* what;
    std::vector<Vector3> waypoints;
    bool dropMesh;
  };
  const Case cases[] = {
      {"no mesh", {{40, 0, -3.5f}}, true},
      {"waypoint far from the mesh", {{0, 0, 400}}, false},
      {"a leg with a single corner", {{0, 0.1f, -3.5f}}, false},
      {"an empty plan", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Follow f;
    f.r.h->SetHazardsActive(true);
    if (c.dropMesh) f.r.w.navSystem->SetMesh(nullptr);
    f.Give(c.waypoints);
    f.r.w.Frames(2);  // the failed query, then the return
    EXPECT_TRUE(f.r.data.IsOnRoad);
    EXPECT_TRUE(f.r.body->IsKinematic());
    EXPECT_FALSE(f.r.h->CacheIsWheelColliderActive);
    EXPECT_FALSE(f.r.h->IsHazardsActive);
    EXPECT_EQ(f.r.h->NavigationFailureReturns(), 1);
    EXPECT_FALSE(f.r.h->PathData.HasPathGenerated);
    EXPECT_FALSE(f.r.h->PathData.HasReachedDestination) << "the next episode starts afresh";
    EXPECT_EQ(f.r.h->TimeSinceLastImpact, 0.1f) << "a new impact is accepted at once";
  }
}

// Publishing a plan whose only point would be the destination, but whose destination has no
// ground within reach of the final ray, leaves an empty plan: the car goes back on its rails.
TEST(Follower, AnEmptyPlanCountsAsAFailedQuery) {
  AIWorldOptions o;
  o.roadHalfWidth = 3.0f;  // no waypoints across so narrow a street
  Follow f(o);
  f.r.h->StartCoroutine(f.r.h->GeneratePath({50, 60, -2.0f}));
  ASSERT_TRUE(f.r.w.RunUntil([&] { return f.r.data.IsOnRoad; }, 3.0f));
  EXPECT_TRUE(Console::Contains("Failed to raycast final point. Final point not added to path list!"));
  EXPECT_EQ(f.r.h->NavigationFailureReturns(), 1);
  EXPECT_EQ(f.r.h->PlansPublished(), 0);
  EXPECT_EQ(f.r.h->ActivePlannerRoutines(), 0) << "no next run";
}

// A car in a planner chain, knocked off its rails in the traffic.
struct Episode {
  Episode() {
    w.Start();
    car = w.Spawn(0.3f);
    w.AddPlayer({0, 0.9f, 300});
    w.ParkPlayer(w.LanePoint(car) + Vector3{10, 6, 12});
    EXPECT_TRUE(w.RunUntil([&] { return w.Record(car).CalculationMode == kCalcModeClose; }, 1.0f));
    w.Seconds(0.2f);
  }
  AICarHandler& H() { return w.Handler(car); }
  VehicleTrafficData& V() { return w.Vehicle(car); }
  AIWorld w;
  int car = -1;
};

TEST(RejoinEpisodes, OnePlannerChainPerCarHoweverOftenItIsKnockedOff) {
  Episode e;
  e.H().DebugBringOffRoad();
  int most = 0;
  for (int i = 0; i < static_cast<int>(9.0f / kStep); ++i) {
    // Weapon hits while off the rails detach it again, and a script asks for a plan.
    if (i % 40 == 5) e.H().OnWeaponAttack(0.0f);
    if (i == 200) e.H().GenerateRejoinPath();
    e.w.Frames(1);
    most = std::max(most, e.H().ActivePlannerRoutines());
    ASSERT_LE(e.H().ActivePlannerRoutines(), 1) << "frame " << i;
  }
  EXPECT_EQ(most, 1);
  EXPECT_GE(e.H().PlansPublished(), 2);
  EXPECT_FALSE(e.V().IsOnRoad);
}

TEST(RejoinEpisodes, ANewEpisodeStartsFromNothingAfterAFailedQueryEndedTheLastOne) {
  Episode e;
  e.H().DebugBringOffRoad();
  ASSERT_TRUE(e.w.RunUntil([&] { return e.H().PathData.HasPathGenerated; }, 6.0f));
  // The mesh goes away: the next leg cannot be planned and the car goes back on its rails.
  std::shared_ptr<NavMesh> mesh = e.w.navSystem->SharedMesh();
  e.w.navSystem->SetMesh(nullptr);
  ASSERT_TRUE(e.w.RunUntil([&] { return e.V().IsOnRoad; }, 3.0f));
  EXPECT_EQ(e.H().NavigationFailureReturns(), 1);
  EXPECT_FALSE(e.H().IsRejoinPlannerRunning());
  e.w.navSystem->SetMesh(mesh);
  e.w.Seconds(1.0f);

  // Knocked off again: the old return flag and plan are gone, so the car drives its new plan.
  e.H().DebugBringOffRoad();
  EXPECT_FALSE(e.H().PathData.HasReachedDestination);
  EXPECT_FALSE(e.H().PathData.HasPathGenerated);
  EXPECT_TRUE(e.H().PathData.GeneratedPath.empty());
  ASSERT_TRUE(e.w.RunUntil([&] { return e.H().PathData.HasPathGenerated; }, 6.0f));
  e.w.Seconds(3.0f);
  EXPECT_FALSE(e.V().IsOnRoad);
  EXPECT_EQ(e.H().NavigationFailureReturns(), 1);
}

TEST(RejoinEpisodes, TheDelayBeforePlanningIsTwoSecondsOfGameTime) {
  Episode e;
  e.w.engine.time().timeScale = 0.5f;
  e.H().DebugBringOffRoad();
  const double start = e.w.engine.time().time();
  ASSERT_TRUE(e.w.RunUntil([&] { return e.H().PlannerRunsStarted() > 0; }, 6.0f));
  EXPECT_NEAR(e.w.engine.time().time() - start, 2.0, 0.03);
}

}  // namespace
}  // namespace tc::testing
