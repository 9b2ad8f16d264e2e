// Lane curves: the Bezier formulas, the cached queries of a lane and the authoring operations.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "traffic/bezier.h"
#include "traffic/lane_bezier_handler.h"

using namespace tc;

namespace {

// Checks each component by itself, so a failure shows which axis is off, and adds the label
// because many rows share this helper.
void ExpectNear(const Vector3& a, const Vector3& b, float eps, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, eps) << what;
  EXPECT_NEAR(a.y, b.y, eps) << what;
  EXPECT_NEAR(a.z, b.z, eps) << what;
}

// A lane with no scene object behind it, as the city loader makes them.
LaneBezierHandler CachedLane(int controlPoints) {
  // Count 0 gives a straight lane, 1 a quadratic and 2 a cubic. Slots without a control point are
  // zeroed, so a formula that reads one by mistake lands somewhere else. The end stays in slot 3
  // for all kinds.
  LaneBezierHandler lane;
  lane.CachedPoints = {Vector3{0, 0, 0}, Vector3{0, 0, 10}, Vector3{10, 0, 20}, Vector3{20, 0, 20}};
  if (controlPoints < 2) lane.CachedPoints[2] = Vector3::Zero();
  if (controlPoints < 1) lane.CachedPoints[1] = Vector3::Zero();
  lane.BezierPointCount = controlPoints;
  return lane;
}

}  // namespace

// The edge cases of the curve queries, one row each.
TEST(LaneCurve, EdgeCases) {
  // A row is a name and a function that builds its own lane, so no row depends on what another did
  // to the cache.
  struct Case {
    const char* name;
    std::function<void()> check;
  };
  const Vector3 end{20, 0, 20};
  std::vector<Case> cases = {
      {"t = 0 and t = 1 give the cached ends exactly, whatever the kind",
       [] {
         for (int k = 0; k <= 2; ++k) {
           LaneBezierHandler lane = CachedLane(k);
           // Ends where the straight formula would round: p0 + (p3 - p0) * 1 != p3.
           lane.CachedPoints[0] = {1e8f, 0.7f, 1e-3f};
           lane.CachedPoints[3] = {0.1f, 3.3f, 77.7f};
           // Floats near 1e8 are 8 apart, so 0.1 - 1e8 rounds to -1e8 and adding the start back
           // gives x = 0 instead of 0.1.
           Vector3 viaFormula = lane.CachedPoints[0] + (lane.CachedPoints[3] - lane.CachedPoints[0]) * 1.0f;
           // Proves that these numbers really do round, without which the exact comparisons below
           // would show nothing.
           ASSERT_NE(viaFormula, lane.CachedPoints[3]);
           for (bool curve : {true, false}) {
             EXPECT_EQ(lane.GetPosition(0.0f, curve), lane.CachedPoints[0]) << k;
             EXPECT_EQ(lane.GetPosition(1.0f, curve), lane.CachedPoints[3]) << k;
           }
         }
       }},
      {"a control point that cannot be evaluated is never touched at the ends",
       [] {
         LaneBezierHandler lane = CachedLane(2);
         // At the ends this point has weight 0, and 0 times infinity is not a number, so running
         // the formula there would spoil the result.
         lane.CachedPoints[1] = {Mathf::Infinity, 0, 0};
         EXPECT_EQ(lane.GetPosition(0.0f), lane.CachedPoints[0]);
         EXPECT_EQ(lane.GetPosition(1.0f), lane.CachedPoints[3]);
       }},
      {"cubic at 1.5 with the curve is clamped to the end",
       [&] { ExpectNear(CachedLane(2).GetPosition(1.5f, true), end, 1e-5f, "cubic 1.5"); }},
      {"quadratic at -0.5 with the curve is clamped to the start",
       [] { ExpectNear(CachedLane(1).GetPosition(-0.5f, true), Vector3{0, 0, 0}, 1e-5f, "quad -0.5"); }},
      {"straight at 1.5 runs half a lane beyond the end",
       [] { ExpectNear(CachedLane(0).GetPosition(1.5f, true), Vector3{30, 0, 30}, 1e-5f, "straight 1.5"); }},
      {"straight at -0.5 runs half a lane before the start",
       [] { ExpectNear(CachedLane(0).GetPosition(-0.5f), Vector3{-10, 0, -10}, 1e-5f, "straight -0.5"); }},
      {"a cubic lane without the curve is the unclamped straight line",
       [] { ExpectNear(CachedLane(2).GetPosition(1.5f, false), Vector3{30, 0, 30}, 1e-5f, "cubic line 1.5"); }},
      {"cubic midpoint weighs the points 1/8, 3/8, 3/8, 1/8",
       [] { ExpectNear(CachedLane(2).GetPosition(0.5f), Vector3{6.25f, 0, 13.75f}, 1e-5f, "cubic 0.5"); }},
      {"quadratic midpoint uses start, first control point and end",
       [] { ExpectNear(CachedLane(1).GetPosition(0.5f), Vector3{5, 0, 10}, 1e-5f, "quad 0.5"); }},
      {"velocity: straight lane is end minus start",
       [] { EXPECT_EQ(CachedLane(0).GetVelocity(0.3f), (Vector3{20, 0, 20})); }},
      {"velocity: the quadratic derivative is not clamped",
       [] {
         // 2(1-2)(p1-p0) + 2*2(p3-p1) with p0=0, p1=(0,0,10), p3=(20,0,20)
         ExpectNear(CachedLane(1).GetVelocity(2.0f), Vector3{80, 0, 20}, 1e-4f, "quad vel 2");
       }},
      {"velocity: the cubic derivative is clamped",
       [] { ExpectNear(CachedLane(2).GetVelocity(2.0f), Vector3{30, 0, 0}, 1e-4f, "cubic vel 2"); }},
      {"a lane with three control points evaluates as a cubic of the first two",
       [] {
         // The count may be higher than the two control points the cache has room for; the third
         // has no influence on position or velocity.
         LaneBezierHandler three = CachedLane(2);
         three.BezierPointCount = 3;
         EXPECT_EQ(three.GetPosition(0.37f), CachedLane(2).GetPosition(0.37f));
         EXPECT_EQ(three.GetVelocity(0.37f), CachedLane(2).GetVelocity(0.37f));
       }},
      {"direction samples: nearest sample, halves to the even neighbour, t clamped",
       [] {
         LaneBezierHandler lane = CachedLane(0);
         for (int i = 0; i < 6; ++i) lane.CachedDir[static_cast<size_t>(i)] = Quaternion::Euler(0, 10.0f * i, 0);
         // The index is t * 5 rounded, with halves going to the even number: 0.1 gives 0.5 and
         // picks 0, 0.3 gives 1.5 and picks 2, 0.5 gives 2.5 and picks 2, 0.7 gives 3.5 and picks
         // 4.
         const std::vector<std::pair<float, int>> picks = {{-3.0f, 0}, {0.0f, 0}, {0.1f, 0}, {0.2f, 1}, {0.3f, 2},
                                                           {0.5f, 2},  {0.7f, 4}, {0.9f, 4}, {1.0f, 5}, {7.0f, 5}};
         // Addresses are compared, so the query must return a reference to the cached sample
         // itself and not an equal rotation.
         for (auto [t, index] : picks)
           EXPECT_EQ(&lane.GetDirection(t), &lane.CachedDir[static_cast<size_t>(index)]) << "t=" << t;
         // Not a number must end up at a valid index too, here the first sample.
         EXPECT_EQ(&lane.GetDirection(std::nanf("")), &lane.CachedDir[0]);
       }},
      {"Bezier length with accuracy 1 or less logs and gives 0",
       [] {
         for (int acc : {1, 0, -4}) {
           // Cleared in each round, so a message from the previous accuracy can't satisfy the
           // check.
           Console::Clear();
           EXPECT_EQ(Bezier::GetLength(Vector3{}, Vector3{0, 0, 1}, Vector3{0, 0, 2}, acc), 0.0f);
           EXPECT_EQ(Bezier::GetLength(Vector3{}, Vector3{0, 0, 1}, Vector3{0, 0, 2}, Vector3{0, 0, 3}, acc), 0.0f);
           EXPECT_TRUE(Console::Contains("GetLength accuracy must be higher than 1!")) << acc;
         }
       }},
      {"Bezier length stops at (Accuracy-1)/Accuracy",
       [] {
         // Control points on thirds: the cubic is the straight segment 0..30 at uniform speed.
         Vector3 a{0, 0, 0}, b{0, 0, 10}, c{0, 0, 20}, d{0, 0, 30};
         // With accuracy 2 the measure stops at t = 1/2, so 30 units give 15. With accuracy 10 it
         // stops at 9/10 and gives 27.
         EXPECT_NEAR(Bezier::GetLength(a, b, c, d, 2), 15.0f, 1e-4f);
         EXPECT_NEAR(Bezier::GetLength(a, b, c, d, 10), 27.0f, 1e-4f);
         EXPECT_NEAR(Bezier::GetLength(a, Vector3{0, 0, 15}, d, 10), 27.0f, 1e-4f);
       }},
      {"lane length: a straight lane measures start to end in full",
       [] {
         LaneBezierHandler lane = CachedLane(0);
         // The full 20 * sqrt(2). Stopping at 9/10 as the curve measure does would give about
         // 25.46.
         EXPECT_NEAR(lane.GetLength(10, false), 28.284271f, 1e-4f);
       }},
      {"lane length: cached, regenerated only when forced, a zero measured again",
       [] {
         LaneBezierHandler lane = CachedLane(0);
         // Deliberately not the true length, so the next check can tell a cached answer from a
         // measured one.
         lane.CachedLength = 5.0f;
         EXPECT_EQ(lane.GetLength(10, false), 5.0f);
         EXPECT_NEAR(lane.GetLength(10, true), 28.284271f, 1e-4f);
         LaneBezierHandler empty;
         EXPECT_EQ(empty.GetLength(), 0.0f);
         EXPECT_EQ(empty.CachedLength, 0.0f);
         // The cached length is still 0 here, which counts as not yet measured, so the moved end
         // is picked up without forcing.
         empty.CachedPoints[3] = {0, 0, 12};
         EXPECT_EQ(empty.GetLength(), 12.0f);
       }},
      {"lane length: a cubic lane uses the short measure",
       [] {
         LaneBezierHandler lane;
         lane.CachedPoints = {Vector3{0, 0, 0}, Vector3{0, 0, 10}, Vector3{0, 0, 20}, Vector3{0, 0, 30}};
         lane.BezierPointCount = 2;
         // 9/10 of the 30 units, although the points lie on a line: the number of control points
         // selects the measure, not the shape.
         EXPECT_NEAR(lane.GetLength(10, false), 27.0f, 1e-4f);
       }},
      {"directions computed from the curve face along the travel with the world up",
       [] {
         LaneBezierHandler lane = CachedLane(2);
         lane.UpdateCachedDirections();
         for (int i = 0; i < 6; ++i) {
           const Quaternion& q = lane.CachedDir[static_cast<size_t>(i)];
           // Sample i belongs to t = i / 5, so the six samples run from the start to the end of
           // the lane.
           ExpectNear(q * Vector3::Forward(), lane.GetVelocity(i / 5.0f).Normalized(), 1e-4f, "forward");
           // A level right axis means the lane direction has no roll.
           EXPECT_NEAR((q * Vector3::Right()).y, 0.0f, 1e-5f);
         }
         // Leaves heading +z, arrives heading +x (90 degrees clockwise from above).
         EXPECT_NEAR(lane.CachedDir[0].Heading(), 0.0f, 1e-3f);
         EXPECT_NEAR(lane.CachedDir[5].Heading(), 90.0f, 1e-3f);
       }},
      {"directions where a control point sits on an end still face along the lane",
       [] {
         LaneBezierHandler lane;
         // Leaves the start heading +x though the first control point sits on the start.
         lane.CachedPoints = {Vector3{0, 0, 0}, Vector3{0, 0, 0}, Vector3{10, 0, 0}, Vector3{10, 0, 10}};
         lane.BezierPointCount = 2;
         // The start velocity is three times the step from start to first control point, which is
         // zero here, so it gives no direction to face.
         ASSERT_EQ(lane.GetVelocity(0.0f), Vector3::Zero());
         lane.UpdateCachedDirections();
         // The wider tolerance of one degree allows for a direction that can't be read from the
         // velocity at the start itself.
         EXPECT_NEAR(lane.CachedDir[0].Heading(), 90.0f, 1.0f);
         EXPECT_NEAR(lane.CachedDir[5].Heading(), 0.0f, 1e-3f);
       }},
      {"GetPoint returns the cache and the zero vector out of range",
       [] {
         LaneBezierHandler lane = CachedLane(2);
         for (int i = 0; i < 4; ++i) EXPECT_EQ(lane.GetPoint(i), lane.CachedPoints[static_cast<size_t>(i)]);
         // The index just past the end and a negative one are both answered with zero instead of
         // reading outside the four cached points.
         EXPECT_EQ(lane.GetPoint(4), Vector3::Zero());
         EXPECT_EQ(lane.GetPoint(-1), Vector3::Zero());
       }},
  };
  Console::SetEcho(false);
  for (auto& c : cases) {
    // Names the row in failure messages. An ASSERT that fails inside a check leaves just that
    // function, so the remaining rows still run.
    SCOPED_TRACE(c.name);
    c.check();
  }
}

// A live lane: start object with the handler, end point and control points as children.
class LiveLane : public ::testing::Test {
 protected:
  // Builds a straight lane of 30 along +z. The cache isn't filled here, so a test must run a
  // frame, refresh, or call an operation that refreshes before it reads cached points.
  void SetUp() override {
    Console::SetEcho(false);
    Console::Clear();
    start = engine.CreateObject("Lane 0");
    start->transform()->SetPosition({0, 0, 0});
    // The end is a child of the start, so moving the start carries it along unless its position is
    // set again afterwards.
    end = engine.CreateObject("End", start->transform());
    end->transform()->SetPosition({0, 0, 30});
    lane = start->AddComponent<LaneBezierHandler>();
    lane->IsStartPoint = true;
    lane->EndPoint = end->transform();
  }
  // Takes a world position and appends, so the order of calls decides which control point is
  // first. The cache isn't refreshed by this.
  Transform* AddControl(const Vector3& p) {
    GameObject* o = engine.CreateObject("cp", start->transform());
    o->transform()->SetPosition(p);
    lane->BezierPoints.push_back(o->transform());
    return o->transform();
  }
  Engine engine;
  GameObject* start = nullptr;
  GameObject* end = nullptr;
  LaneBezierHandler* lane = nullptr;
};

TEST_F(LiveLane, CacheRefreshesAtSetUpFromTheLiveObjects) {
  AddControl({5, 0, 10});
  AddControl({5, 0, 20});
  AddControl({99, 0, 99});  // a third control point is ignored
  // One frame runs the component's set-up, which fills the cache without a direct call to
  // UpdateCachedPoints.
  engine.Frame(0.02f);
  EXPECT_EQ(lane->CachedPoints[0], (Vector3{0, 0, 0}));
  EXPECT_EQ(lane->CachedPoints[1], (Vector3{5, 0, 10}));
  EXPECT_EQ(lane->CachedPoints[2], (Vector3{5, 0, 20}));
  EXPECT_EQ(lane->CachedPoints[3], (Vector3{0, 0, 30}));
  // All the control points are counted, including the one that has no place in the cache.
  EXPECT_EQ(lane->BezierPointCount, 3);
  // 1/8, 3/8, 3/8, 1/8 of the four points
  ExpectNear(lane->GetPosition(0.5f), Vector3{3.75f, 0, 15}, 1e-5f, "cubic of the first two");
}

TEST_F(LiveLane, RefreshNeedsStartFlagAndEndPoint) {
  end->transform()->SetPosition({0, 0, 40});
  lane->IsStartPoint = false;
  lane->UpdateCachedPoints();
  // No frame has run in this test, so the slot keeps its initial zero for as long as the refresh
  // is refused.
  EXPECT_EQ(lane->CachedPoints[3], Vector3::Zero());
  lane->IsStartPoint = true;
  lane->EndPoint = nullptr;
  lane->UpdateCachedPoints();
  EXPECT_EQ(lane->CachedPoints[3], Vector3::Zero());
  lane->EndPoint = end->transform();
  lane->UpdateCachedPoints();
  EXPECT_EQ(lane->CachedPoints[3], (Vector3{0, 0, 40}));
}

TEST_F(LiveLane, SetPointMovesTheObjectBehindEachIndex) {
  Transform* c0 = AddControl({5, 0, 10});
  Transform* c1 = AddControl({5, 0, 20});
  struct Row {
    int i;
    Transform* moved;
  };
  // Index 0 is the start, 1 and 2 the control points in list order, and 3 the end, the same order
  // as the cached points.
  for (Row r : {Row{0, start->transform()}, Row{1, c0}, Row{2, c1}, Row{3, end->transform()}}) {
    // The x value differs from row to row, from 1 to 4, so a move applied to the wrong object
    // can't pass by chance.
    Vector3 target{1.0f + r.i, 2, 3};
    lane->SetPoint(r.i, target);
    EXPECT_EQ(r.moved->Position(), target) << r.i;
    // Nothing refreshes the cache explicitly here, so SetPoint has to do it.
    EXPECT_EQ(lane->CachedPoints[static_cast<size_t>(r.i)], target) << r.i;
  }
}

TEST_F(LiveLane, SetPointOutOfRangeMovesNothingButRefreshes) {
  lane->UpdateCachedPoints();
  end->transform()->SetPosition({7, 0, 7});  // moved behind the cache's back
  Vector3 startBefore = start->transform()->Position();
  lane->SetPoint(7, {100, 100, 100});
  EXPECT_EQ(start->transform()->Position(), startBefore);
  EXPECT_EQ(end->transform()->Position(), (Vector3{7, 0, 7}));
  // The cache had the end at (0, 0, 30), so this value shows that the refused call still read the
  // live objects.
  EXPECT_EQ(lane->CachedPoints[3], (Vector3{7, 0, 7}));
  // With one control point, index 2 has no object either.
  AddControl({1, 0, 1});
  lane->SetPoint(2, {50, 50, 50});
  EXPECT_EQ(lane->BezierPoints[0]->Position(), (Vector3{1, 0, 1}));
}

TEST_F(LiveLane, AddBezierPointPlacesNamedChildrenOnTheCurrentCurve) {
  lane->UpdateCachedPoints();
  lane->AddBezierPoint();
  ASSERT_EQ(lane->BezierPoints.size(), 1u);
  Transform* first = lane->BezierPoints[0];
  EXPECT_EQ(first->gameObject()->Name(), "Bezier 0");
  EXPECT_EQ(first->Parent(), start->transform());
  // A third of the way along the straight lane: 0.333 * 30 = 9.99.
  ExpectNear(first->Position(), Vector3{0, 0, 9.99f}, 1e-4f, "straight at 0.333");
  first->SetPosition({10, 0, 10});
  // Brings the moved point into the cache, so the second point is placed on the bent curve and not
  // on the old straight one.
  lane->UpdateCachedPoints();
  lane->AddBezierPoint();
  ASSERT_EQ(lane->BezierPoints.size(), 2u);
  EXPECT_EQ(lane->BezierPoints[1]->gameObject()->Name(), "Bezier 1");
  // Quadratic (0,0,0) (10,0,10) (0,0,30) at 0.666.
  float t = 0.666f, u = 1 - t;
  // With t = 0.666 the middle weight is 2 * 0.334 * 0.666 = 0.4449, so x is about 4.449 and z
  // about 4.449 + 13.307 = 17.756.
  ExpectNear(lane->BezierPoints[1]->Position(), Vector3{2 * u * t * 10, 0, 2 * u * t * 10 + t * t * 30}, 1e-4f,
             "quadratic at 0.666");
  EXPECT_EQ(lane->BezierPointCount, 2);
}

TEST_F(LiveLane, RemoveBezierPointDestroysOneAndKeepsTheOrder) {
  Transform* a = AddControl({1, 0, 1});
  Transform* b = AddControl({2, 0, 2});
  Transform* c = AddControl({3, 0, 3});
  // The reference is taken while the object still exists and turns false once it is destroyed; the
  // plain pointer b can't be used for that test afterwards.
  ObjectRef gone(b->gameObject());
  lane->RemoveBezierPoint(1);
  EXPECT_FALSE(gone);
  ASSERT_EQ(lane->BezierPoints.size(), 2u);
  EXPECT_EQ(lane->BezierPoints[0], a);
  EXPECT_EQ(lane->BezierPoints[1], c);
  // The former third point moves up into the second place, and the removal refreshes the cache to
  // match.
  EXPECT_EQ(lane->CachedPoints[2], (Vector3{3, 0, 3}));
  lane->RemoveBezierPoint(5);  // no such point: refused, nothing changes
  EXPECT_EQ(lane->BezierPoints.size(), 2u);
  EXPECT_TRUE(Console::Contains("RemoveBezierPoint"));
}

TEST_F(LiveLane, SwapExchangesTheEndsAndKeepsControlPoints) {
  Transform* a = AddControl({5, 0, 10});
  Transform* b = AddControl({5, 0, 20});
  lane->SwapStartAndEndPositions();
  // The control points and the end are children of the start, so a swap has to put them back in
  // place after moving it. The checks below would otherwise find them shifted by 30.
  EXPECT_EQ(start->transform()->Position(), (Vector3{0, 0, 30}));
  EXPECT_EQ(end->transform()->Position(), (Vector3{0, 0, 0}));
  EXPECT_EQ(a->Position(), (Vector3{5, 0, 10}));
  EXPECT_EQ(b->Position(), (Vector3{5, 0, 20}));
  EXPECT_EQ(lane->BezierPoints[0], a);
  // The ends trade positions, not roles: the start object stays the parent and keeps the handler.
  for (Transform* t : {end->transform(), a, b}) EXPECT_EQ(t->Parent(), start->transform());
}

TEST_F(LiveLane, CopiedLaneRefersToItsOwnPoints) {
  AddControl({5, 0, 10});
  // The copy is placed 100 to the side, so a reference that still pointed at the original would
  // give an x of 0.
  GameObject* copy = engine.Instantiate(start, Vector3{100, 0, 0}, Quaternion::Identity());
  auto* h = copy->GetComponent<LaneBezierHandler>();
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->EndPoint->IsChildOf(copy->transform()));
  EXPECT_TRUE(h->BezierPoints[0]->IsChildOf(copy->transform()));
  // No frame or refresh is called after copying, so the copy must already have a cache built from
  // its own points.
  EXPECT_EQ(h->CachedPoints[3], (Vector3{100, 0, 30}));
}

TEST_F(LiveLane, AuthoringOperationsByName) {
  // Operations are looked up by name. The return value tells whether the name is known, as the
  // last check shows with one that isn't.
  EXPECT_TRUE(lane->CallOperation("AddBezierPoint", {}));
  EXPECT_TRUE(lane->CallOperation("RemoveBezierPoint", OpArg(0)));
  EXPECT_TRUE(lane->BezierPoints.empty());
  EXPECT_FALSE(lane->CallOperation("Explode", {}));
}

// Points over a road slab at height 2 (the end hangs past its edge); a box on another layer
// sits over the start and must be ignored.
TEST_F(LiveLane, SnapDropsPointsOntoTheRoadLayerOnly) {
  // Has to come before the other placements, because moving the start also moves its children.
  start->transform()->SetPosition({0, 30, 0});  // high above: children must not go down with it
  Transform* c0 = AddControl({0, 5, 10});
  Transform* c1 = AddControl({0, -3, 20});  // below the road, but within 10 units of it
  end->transform()->SetPosition({0, 4, 80});
  GameObject* road = engine.CreateObject("Road slab");
  road->SetLayer(engine.layers().NameToLayer("Road"));
  road->transform()->SetPosition({0, 1.5f, 25});
  // The slab is 1 thick around y = 1.5, so its top is at 2. It is 60 long around z = 25 and covers
  // z from -5 to 55, which leaves out the end at 80.
  road->AddComponent<BoxCollider>()->SetSize({20, 1, 60});
  GameObject* roof = engine.CreateObject("Canopy");
  roof->SetLayer(engine.layers().NameToLayer("Building"));
  roof->transform()->SetPosition({0, 10, 0});
  // The canopy spans y from 9.5 to 10.5, between the start at 30 and the road, so a probe that
  // didn't filter by layer would stop on it.
  roof->AddComponent<BoxCollider>()->SetSize({4, 1, 4});
  lane->UpdateCachedPoints();
  // A copy taken after the refresh, so the last check can tell whether snapping wrote to the
  // cache.
  auto cacheBefore = lane->CachedPoints;

  lane->SnapPointsToRoadSurface();

  ExpectNear(start->transform()->Position(), Vector3{0, 2, 0}, 1e-3f, "start");
  ExpectNear(c0->Position(), Vector3{0, 2, 10}, 1e-3f, "first control point");
  // This point is lifted from -3 to 2, so snapping works upwards as well as down.
  ExpectNear(c1->Position(), Vector3{0, 2, 20}, 1e-3f, "second control point");
  EXPECT_EQ(end->transform()->Position(), (Vector3{0, 4, 80}));  // past the slab: not moved
  EXPECT_TRUE(Console::Contains("Lane 0 snapped to road surface!"));
  EXPECT_TRUE(Console::Contains("Could not find any valid surfaces below End to snap to!"));
  EXPECT_EQ(lane->CachedPoints, cacheBefore);  // snapping leaves the cache alone
}
