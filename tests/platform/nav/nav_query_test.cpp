// Queries on baked meshes: paths around blocks and to islands, nearest borders, nearest points,
// and what happens off the mesh.
#include <gtest/gtest.h>

#include "nav_fixtures.h"
#include "platform/core/log.h"

namespace tc {
namespace {

using navtest::AddBlockingBox;
using navtest::AddRect;
using navtest::FineSettings;
using navtest::Horizontal;

// Bakes small worlds of rectangles and compares the answers of path, border and point queries with
// distances worked out by hand from those rectangles. The walkable area ends one agent radius
// inside the road's edge, so expected borders are shifted by that much and compared with
// tolerances of about a grid cell. The fixture empties the console before each test, which lets
// tests look for a message, or for silence, without seeing earlier output. Queries write into
// path, hit and point objects that the caller owns and may reuse.
class NavQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    Console::SetEcho(false);
    Console::Clear();
  }
};

// --- a square plaza with a 10 x 10 block in the middle, made three ways ---------------------------

enum class BlockKind { ObstacleBox, BlockingTriangles, HoleInRoad };

struct BlockCase {
  const char* name;
  BlockKind kind;
  // Blocking triangles are surfaces: the road inside a closed mesh of them stays, walled in.
  bool roadInside;
};

// The three kinds cover the same footprint, from -5 to 5 on both axes, so one set of checks fits
// them all. The hole is what four rectangles leave free: two strips across the full width and two
// pieces beside the middle. The other kinds lay the whole plaza and put something on it. The
// obstacle stands from y = 0 to y = 8, while the blocking box starts at -0.5 so that its walls cut
// through the road's surface.
NavBakeInput PlazaWithBlock(BlockKind kind) {
  NavBakeInput in;
  in.settings = FineSettings(0.5f);
  if (kind == BlockKind::HoleInRoad) {
    AddRect(in, -20, -20, 20, -5);
    AddRect(in, -20, 5, 20, 20);
    AddRect(in, -20, -5, -5, 5);
    AddRect(in, 5, -5, 20, 5);
  } else {
    AddRect(in, -20, -20, 20, 20);
  }
  if (kind == BlockKind::ObstacleBox) in.obstacles.push_back({{0, 4, 0}, {10, 8, 10}, Quaternion::Identity()});
  if (kind == BlockKind::BlockingTriangles) AddBlockingBox(in, {-5, -0.5f, -5}, {5, 8, 5});
  return in;
}

class PathAroundBlock : public NavQuery, public ::testing::WithParamInterface<BlockCase> {};

// Even a route touching the block's corners takes 11.18 + 10 + 11.18 = 32.4 m, so the 31 m used
// below separates going around from cutting through, with some slack.
TEST_P(PathAroundBlock, GoesAroundWithClearance) {
  auto mesh = NavMesh::Bake(PlazaWithBlock(GetParam().kind));
  ASSERT_NE(mesh, nullptr);
  const Vector3 from{-15, 0, 0}, to{15, 0, 0};
  NavPath path;
  ASSERT_EQ(mesh->CalculatePath(from, to, path), NavPathStatus::Complete);
  EXPECT_EQ(path.status, NavPathStatus::Complete);
  // Stops the test here on failure, because front and back below need a path that is not empty.
  ASSERT_GE(path.corners.size(), 3u) << "a straight line would cross the block";
  EXPECT_LT(Horizontal(path.corners.front(), from), 0.05f);
  EXPECT_LT(Horizontal(path.corners.back(), to), 0.05f);
  // Around the block: longer than the straight 30 m, and never closer to it than the agent's
  // radius (less one cell of rasterisation).
  EXPECT_GT(navtest::PathLength(path), 31.0f);
  // Checks whole segments: two corners can both be clear of the block while the line between them
  // crosses it.
  for (size_t i = 1; i < path.corners.size(); ++i)
    EXPECT_GE(navtest::SegmentDistanceToRect(path.corners[i - 1], path.corners[i], -5, -5, 5, 5), 0.5f - 0.25f)
        << "segment " << i;
  for (const Vector3& c : path.corners) {
    EXPECT_LE(std::fabs(c.x), 20.0f);
    EXPECT_LE(std::fabs(c.z), 20.0f);
    EXPECT_NEAR(c.y, 0.0f, 0.35f);
  }
  Vector3 out;
  // The search starts at the block's centre, and the road outside is at least 5 m away. Within 4 m
  // there is a point to find when the road inside the block survived, and none otherwise.
  EXPECT_EQ(mesh->SamplePosition({0, 0, 0}, 4.0f, out), GetParam().roadInside);
  if (GetParam().roadInside) {
    // The target is on the mesh but cut off from the start, which gives Partial; a target off the
    // mesh would give Invalid.
    EXPECT_EQ(mesh->CalculatePath(from, {0, 0, 0}, path), NavPathStatus::Partial) << "walled in";
  }
}

INSTANTIATE_TEST_SUITE_P(Nav, PathAroundBlock,
                         ::testing::Values(BlockCase{"ObstacleBox", BlockKind::ObstacleBox, false},
                                           BlockCase{"BlockingTriangles", BlockKind::BlockingTriangles, true},
                                           BlockCase{"HoleInRoad", BlockKind::HoleInRoad, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BoxCase {
  const char* name;
  NavObstacle box;
  // Looked up with a radius of 0.3 m, so it must lie well inside or well outside the blocked area.
  Vector3 probe;
  bool probeOnMesh;
};

TEST_F(NavQuery, ObstacleBoxesBlockWhatTheyCover) {
  const Quaternion turned = Quaternion::Euler(0, 45, 0);
  // Each box is 10 m square and 4 m tall, given by its centre. Turned by 45 degrees, its corners
  // reach 7.07 m along the axes, so z = 6.5 is covered, while (4.5, 4.5) is free because 4.5 + 4.5
  // is more than 7.07. A centre at y = 3 puts the underside at 1 m, too low for the 2 m agent; a
  // centre at y = 7 puts it at 5 m. The sunk box ends 1 m below the road.
  const BoxCase cases[] = {
      {"standing on the road", {{0, 2, 0}, {10, 4, 10}, {}}, {0, 0, 0}, false},
      {"turned: inside its diamond", {{0, 2, 0}, {10, 4, 10}, turned}, {0, 0, 6.5f}, false},
      {"turned: a corner it no longer covers", {{0, 2, 0}, {10, 4, 10}, turned}, {4.5f, 0, 4.5f}, true},
      {"hanging lower than the agent's height", {{0, 3, 0}, {10, 4, 10}, {}}, {0, 0, 0}, false},
      {"high enough to pass under", {{0, 7, 0}, {10, 4, 10}, {}}, {0, 0, 0}, true},
      {"sunk below the road", {{0, -3, 0}, {10, 4, 10}, {}}, {0, 0, 0}, true},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    NavBakeInput in;
    in.settings = FineSettings(0.5f);
    AddRect(in, -20, -20, 20, 20);
    in.obstacles.push_back(c.box);
    auto mesh = NavMesh::Bake(in);
    ASSERT_NE(mesh, nullptr);
    Vector3 out;
    // The small radius keeps the query from finding open road beside the box. The closest case is
    // the one inside the diamond, which is 0.4 m from its side plus the agent's radius of 0.5 m.
    EXPECT_EQ(mesh->SamplePosition(c.probe, 0.3f, out), c.probeOnMesh);
    Vector3 open;
    EXPECT_TRUE(mesh->SamplePosition({15, 0, 15}, 0.3f, open)) << "the plaza around it stays open";
  }
}

// --- nearest border on a straight street ----------------------------------------------------------

// A street 10 m wide from x = -50 to x = 50.
NavBakeInput Street(float agentRadius) {
  NavBakeInput in;
  // The radius decides where the borders lie: 0.5 leaves a walkable strip from z = -4.5 to z =
  // 4.5.
  in.settings = FineSettings(agentRadius);
  AddRect(in, -50, -5, 50, 5);
  return in;
}

struct EdgeCase {
  Vector3 query;
  float geometricDistance;  // to the street's edge
  Vector3 inward;           // from that edge into the street
};

// The parameter is the agent's radius.
class NearestBorder : public NavQuery, public ::testing::WithParamInterface<float> {};

TEST_P(NearestBorder, DistancePointAndNormalMatchTheStreet) {
  const float radius = GetParam();
  auto mesh = NavMesh::Bake(Street(radius));
  ASSERT_NE(mesh, nullptr);
  const float cell = mesh->Settings().cellSize;
  // The first three queries are nearer to a side than to an end. In the last one the end is 50 -
  // 47 = 3 m away and the sides are 5 m away.
  const EdgeCase cases[] = {
      {{0, 0, 2}, 3, {0, 0, -1}},    // nearer the +z side
      {{10, 0, -3}, 2, {0, 0, 1}},   // nearer the -z side
      {{-20, 0, 3.5f}, 1.5f, {0, 0, -1}},  // close to a side
      {{47, 0, 0}, 3, {-1, 0, 0}},   // the street's end is nearer than its sides
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "query " << c.query.x << "," << c.query.z << " radius " << radius);
    NavEdgeHit hit;
    ASSERT_TRUE(mesh->FindClosestEdge(c.query, hit));
    // The border sits one radius inside the street's edge: from z = 2 the edge is 3 m away, so an
    // agent of radius 1 should get 2 m, give or take a cell of 0.25 m.
    EXPECT_NEAR(hit.distance, c.geometricDistance - radius, cell);
    // Ties the two results together: distance must be the horizontal distance to the reported
    // position.
    EXPECT_NEAR(Horizontal(hit.position, c.query), hit.distance, 1e-3f);
    EXPECT_NEAR(hit.normal.Magnitude(), 1.0f, 1e-4f);
    EXPECT_EQ(hit.normal.y, 0.0f);
    EXPECT_GT(Vector3::Dot(hit.normal, c.inward), 0.95f);
    // The border point lies on the expected side of the query.
    const Vector3 toBorder = (hit.position - c.query).Normalized();
    // The normal points into the street and the way to the border points out of it, so their
    // product is close to -1; -0.95 allows about 18 degrees. Height is dropped first, since the
    // mesh surface may lie slightly above or below the query.
    EXPECT_LT(Vector3::Dot(Vector3{toBorder.x, 0, toBorder.z}.Normalized(), c.inward), -0.95f);
  }
}

// Radius 0 checks the bare street edge, and radius 1 a border moved inward by several cells.
INSTANTIATE_TEST_SUITE_P(Nav, NearestBorder, ::testing::Values(0.0f, 1.0f));

TEST_F(NavQuery, BorderFromAPointOnTheBorderHasAnInwardNormal) {
  auto mesh = NavMesh::Bake(Street(0.5f));
  ASSERT_NE(mesh, nullptr);
  NavEdgeHit first;
  ASSERT_TRUE(mesh->FindClosestEdge({5, 0, 3}, first));
  NavEdgeHit onEdge;
  // Asks again from the border point itself. The offset between query and border is now close to
  // zero and gives no usable direction, yet the normal must still be finite, of length one and
  // inward.
  ASSERT_TRUE(mesh->FindClosestEdge(first.position, onEdge));
  EXPECT_NEAR(onEdge.distance, 0.0f, 1e-3f);
  EXPECT_TRUE(std::isfinite(onEdge.normal.x) && std::isfinite(onEdge.normal.z));
  EXPECT_NEAR(onEdge.normal.Magnitude(), 1.0f, 1e-4f);
  EXPECT_LT(onEdge.normal.z, -0.95f) << "the +z border's inward side is -z";
}

TEST_F(NavQuery, NoBorderWithinTheSearchDistance) {
  NavBakeInput in;
  in.settings = FineSettings(0.5f);
  in.settings.cellSize = 0.5f;
  AddRect(in, -40, -40, 40, 40);
  auto mesh = NavMesh::Bake(in);
  ASSERT_NE(mesh, nullptr);
  NavEdgeHit hit;
  // The nearest border is 39.5 m from the centre, so a 10 m search finds none and sets the
  // position to infinity. The call below, without a limit given, reaches it.
  EXPECT_FALSE(mesh->FindClosestEdge({0, 0, 0}, hit, 10.0f));
  EXPECT_TRUE(std::isinf(hit.position.x));
  ASSERT_TRUE(mesh->FindClosestEdge({0, 0, 0}, hit));
  EXPECT_NEAR(hit.distance, 40.0f - 0.5f, 0.5f);
}

// --- nearest mesh point -----------------------------------------------------------------------------

struct SampleCase {
  const char* name;
  Vector3 query;
  float maxDistance;
  bool found;
  Vector3 expect;  // when found; compared within a cell
};

TEST_F(NavQuery, SamplePositionFindsTheNearestPointWithinTheRadius) {
  // The street along x at y = 0 and a deck along z at y = 6 that crosses over it.
  NavBakeInput in = Street(0.5f);
  // The deck leaves about 6 m of headroom, more than the agent's 2 m, so the street under it stays
  // walkable and two levels share the same x and z.
  AddRect(in, -5, -30, 5, 30, 6.0f);
  auto mesh = NavMesh::Bake(in);
  ASSERT_NE(mesh, nullptr);
  const float nan = std::nanf("");
  // Height counts towards the distance: 10 m below the road is out of reach for a radius of 5.
  // Beside the street, z = 8 is 3.5 m from the walkable border at 4.5, which lies between the
  // radii 2 and 4. At the crossing, each query has one level within 3 m, and the other is 5.5 m or
  // more away. A radius of zero still finds a point on the road, while a negative radius or a NaN
  // coordinate finds nothing.
  const SampleCase cases[] = {
      {"above the street", {20, 1.5f, 1}, 2, true, {20, 0, 1}},
      {"beside the street, too far", {20, 0, 8}, 2, false, {}},
      {"beside the street, in reach", {20, 0, 8}, 4, true, {20, 0, 4.5f}},
      {"far below", {20, -10, 0}, 5, false, {}},
      {"just over the lower road", {0, 0.5f, -2}, 3, true, {0, 0, -2}},
      {"just over the deck", {0, 6.5f, -2}, 3, true, {0, 6, -2}},
      {"radius zero on the road", {20, 0, 0}, 0, true, {20, 0, 0}},
      {"negative radius", {20, 0, 0}, -1, false, {}},
      {"not a number", {nan, 0, 0}, 5, false, {}},
  };
  for (const SampleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with ordinary numbers, so a failed query that left the output untouched would not
    // pass the infinity check.
    Vector3 out{1, 2, 3};
    ASSERT_EQ(mesh->SamplePosition(c.query, c.maxDistance, out), c.found);
    if (c.found) {
      EXPECT_NEAR(out.x, c.expect.x, 0.25f);
      EXPECT_NEAR(out.y, c.expect.y, 0.3f);
      EXPECT_NEAR(out.z, c.expect.z, 0.25f);
    } else {
      EXPECT_TRUE(std::isinf(out.x) && std::isinf(out.y) && std::isinf(out.z)) << "no point is infinity";
    }
  }
}

// --- failures: off the mesh, islands ----------------------------------------------------------------

TEST_F(NavQuery, QueriesOffTheMeshFailCleanly) {
  auto mesh = NavMesh::Bake(Street(0.5f));
  ASSERT_NE(mesh, nullptr);
  const Vector3 onRoad{0, 0, 0}, offRoad{0, 0, 30}, aboveRoad{0, 10, 0};
  NavPath path;
  // Stale content shows that a failed query clears the object instead of leaving an old route to
  // be followed.
  path.corners = {{9, 9, 9}, {8, 8, 8}};  // left over from an earlier leg
  path.status = NavPathStatus::Complete;
  struct Ends {
    Vector3 from, to;
  };
  // Covers a bad start, a bad target, a start straight above the road but 10 m up, and a NaN
  // coordinate. Ends that far from the mesh are not pulled onto it.
  for (const Ends& e : {Ends{offRoad, onRoad}, Ends{onRoad, offRoad}, Ends{aboveRoad, onRoad},
                        Ends{onRoad, {std::nanf(""), 0, 0}}}) {
    EXPECT_EQ(mesh->CalculatePath(e.from, e.to, path), NavPathStatus::Invalid);
    EXPECT_EQ(path.status, NavPathStatus::Invalid);
    EXPECT_TRUE(path.corners.empty());
  }
  NavEdgeHit hit;
  EXPECT_FALSE(mesh->FindClosestEdge(offRoad, hit));
  // A search distance of zero finds nothing, even from a point on the road.
  EXPECT_FALSE(mesh->FindClosestEdge(onRoad, hit, 0.0f));
  EXPECT_TRUE(Console::Lines().empty()) << "failed queries are not errors";

  // The same path object serves the next leg.
  EXPECT_EQ(mesh->CalculatePath({-40, 0, 0}, {40, 0, 2}, path), NavPathStatus::Complete);
  // The 80 m route crosses several 16 m tiles, so this also shows that tile seams add no corners.
  EXPECT_EQ(path.corners.size(), 2u) << "a straight street needs no corner between the ends";
}

TEST_F(NavQuery, PathToTheSamePointHasOneCorner) {
  auto mesh = NavMesh::Bake(Street(0.5f));
  ASSERT_NE(mesh, nullptr);
  NavPath path;
  EXPECT_EQ(mesh->CalculatePath({3, 0, 1}, {3, 0, 1}, path), NavPathStatus::Complete);
  // Start and end fall together into one corner, so code that follows a complete path cannot count
  // on having two.
  EXPECT_EQ(path.corners.size(), 1u);
}

TEST_F(NavQuery, PathToAnUnreachableIslandIsPartial) {
  NavBakeInput in;
  in.settings = FineSettings(0.5f);
  AddRect(in, -20, -10, 0, 10);  // where the vehicle is
  AddRect(in, 10, -10, 30, 10);  // an island 10 m away
  auto mesh = NavMesh::Bake(in);
  ASSERT_NE(mesh, nullptr);
  NavPath path;
  ASSERT_EQ(mesh->CalculatePath({-10, 0, 3}, {20, 0, 3}, path), NavPathStatus::Partial);
  ASSERT_FALSE(path.corners.empty());
  EXPECT_LT(Horizontal(path.corners.front(), {-10, 0, 3}), 0.05f);
  // It ends on the near side, at the border closest to the target.
  const Vector3 last = path.corners.back();
  // The near road ends at x = 0, less the agent's radius of 0.5. Start and target share z = 3, so
  // the closest border point keeps that z.
  EXPECT_NEAR(last.x, -0.5f, 0.3f);
  EXPECT_NEAR(last.z, 3.0f, 0.5f);
  // From the island the other way as well.
  EXPECT_EQ(mesh->CalculatePath({20, 0, 0}, {-10, 0, 0}, path), NavPathStatus::Partial);
  // The mirror case: the island starts at x = 10, and the radius moves its border to 10.5.
  EXPECT_NEAR(path.corners.back().x, 10.5f, 0.3f);
}

// --- tiles, slopes, winding -------------------------------------------------------------------------

TEST_F(NavQuery, PathAcrossManyTilesTurnsTheCorner) {
  // An L of road, 200 m then 100 m, 8 m wide, over 8 m tiles.
  NavBakeInput in;
  in.settings = FineSettings(0.5f);
  in.settings.tileSize = 32;
  AddRect(in, 0, 0, 200, 8);
  AddRect(in, 192, 8, 200, 100);
  auto mesh = NavMesh::Bake(in);
  ASSERT_NE(mesh, nullptr);
  // The long arm alone covers 200 / 8 = 25 tiles and the short one about 11 more.
  EXPECT_GT(mesh->TileCount(), 30);
  NavPath path;
  ASSERT_EQ(mesh->CalculatePath({2, 0, 4}, {196, 0, 98}, path), NavPathStatus::Complete);
  ASSERT_GE(path.corners.size(), 3u);
  // Cutting the inside corner: a little shorter than along the middle of the road.
  const float length = navtest::PathLength(path);
  // Along the middle the route is 194 + 94 = 288 m. Passing the inside corner at half a metre's
  // clearance gives about 190.5 + 90.6 = 281 m, which falls between the two limits.
  EXPECT_GT(length, 190.0f + 90.0f);
  EXPECT_LT(length, 194.0f + 94.0f + 1.0f);
  // Every corner sits on road, inside the inner corner's clearance.
  for (const Vector3& c : path.corners) EXPECT_TRUE(c.z <= 8.0f || c.x >= 192.0f) << c.x << "," << c.z;
}

TEST_F(NavQuery, RoadsFarApartBakeOnlyWhereThereIsRoad) {
  // 100 km apart on 2 m tiles would be 50000 tiles across: too many to number, so the tiles grow.
  NavBakeInput in;
  in.settings = FineSettings(0.5f);
  in.settings.cellSize = 0.5f;
  in.settings.tileSize = 8;
  AddRect(in, 0, 0, 12, 12);
  AddRect(in, 100000, 0, 100012, 12);
  auto mesh = NavMesh::Bake(in);
  ASSERT_NE(mesh, nullptr);
  // The two roads are 12 m squares, so a small total shows that the empty stretch between them
  // adds no tiles.
  EXPECT_LE(mesh->TileCount(), 8);
  Vector3 out;
  EXPECT_TRUE(mesh->SamplePosition({100006, 0, 6}, 0.5f, out));
  // Floats near 100000 are 1/128 m apart, so 0.1 m leaves room for rounding but would reveal a
  // larger loss of precision far from the origin.
  EXPECT_NEAR(out.x, 100006.0f, 0.1f);
  NavPath path;
  EXPECT_EQ(mesh->CalculatePath({2, 0, 2}, {10, 0, 10}, path), NavPathStatus::Complete);
  EXPECT_EQ(mesh->CalculatePath({2, 0, 2}, {100006, 0, 6}, path), NavPathStatus::Partial);
}

struct RampCase {
  const char* name;
  float degrees;
  bool flipWinding;
  bool walkable;
};

TEST_F(NavQuery, RampsSteeperThanTheLimitAreLeftOut) {
  const RampCase cases[] = {
      {"gentle", 20, false, true},
      {"gentle, wound the other way", 20, true, true},
      {"steep", 60, false, false},
  };
  for (const RampCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Flat road, a 20 m ramp rising along +x, flat road on top.
    NavBakeInput in;
    in.settings = FineSettings(0.5f);
    in.settings.cellSize = 0.5f;
    // Height gained over 20 m: about 7.3 m at 20 degrees and 34.6 m at 60.
    const float rise = 20.0f * std::tan(c.degrees * kDeg2Rad);
    AddRect(in, -20, -4, 0, 4, 0, c.flipWinding);
    const auto base = static_cast<uint32_t>(in.vertices.size());
    // The ramp meets the flat parts at x = 0 and x = 20 by position alone. Each piece has its own
    // vertices, so the bake has to join them without shared indices, and the coordinates must
    // match.
    in.vertices.insert(in.vertices.end(), {{0, 0, -4}, {0, 0, 4}, {20, rise, 4}, {20, rise, -4}});
    // Turns the ramp the same way as the two flat pieces, so the second case has all its triangles
    // reversed and must still be walkable.
    if (c.flipWinding)
      in.indices.insert(in.indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    else
      in.indices.insert(in.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    AddRect(in, 20, -4, 40, 4, rise, c.flipWinding);
    auto mesh = NavMesh::Bake(in);
    ASSERT_NE(mesh, nullptr);
    Vector3 out;
    EXPECT_EQ(mesh->SamplePosition({10, rise / 2, 0}, 0.5f, out), c.walkable);
    NavPath path;
    // Without the ramp, the upper road is an island: the target is found but cannot be reached.
    EXPECT_EQ(mesh->CalculatePath({-10, 0, 0}, {30, rise, 0}, path),
              c.walkable ? NavPathStatus::Complete : NavPathStatus::Partial);
  }
}

// --- unusable input ---------------------------------------------------------------------------------

struct BadInputCase {
  const char* name;
  void (*spoil)(NavBakeInput&);
  // A part of the expected message, enough to identify the reason.
  const char* message;
};

TEST_F(NavQuery, UnusableInputIsRefusedWithTheReason) {
  // Each entry spoils one thing in a valid rectangle of 4 vertices and 6 indices, so the refusal
  // can be put down to that. Blocking indices are checked against the blocking vertices, of which
  // there are none here, so even index 0 is too high. The last case is well formed, but a radius
  // of 3 takes 6 m from a street 4 m wide.
  const BadInputCase cases[] = {
      {"index past the vertices", [](NavBakeInput& in) { in.indices[4] = 99; }, "indices[4] = 99 is past the 4 vertices"},
      {"indices not in threes", [](NavBakeInput& in) { in.indices.pop_back(); }, "not a multiple of 3"},
      {"vertex not a number", [](NavBakeInput& in) { in.vertices[2].y = std::nanf(""); }, "vertices[2] is not a finite"},
      {"no triangles", [](NavBakeInput& in) { in.indices.clear(); }, "no walkable triangles"},
      {"zero cell size", [](NavBakeInput& in) { in.settings.cellSize = 0; }, "settings.cellSize"},
      {"seven-sided polygons", [](NavBakeInput& in) { in.settings.vertsPerPoly = 7; }, "settings.vertsPerPoly"},
      {"blocking index past its vertices",
       [](NavBakeInput& in) { in.blockingIndices = {0, 1, 2}; }, "blockingIndices[0] = 0 is past the 0"},
      {"box of negative size",
       [](NavBakeInput& in) { in.obstacles.push_back({{0, 0, 0}, {1, -1, 1}, {}}); }, "obstacles[0]"},
      {"street narrower than the agent",
       [](NavBakeInput& in) { in.settings.agentRadius = 3; }, "nothing walkable is left"},
  };
  for (const BadInputCase& c : cases) {
    SCOPED_TRACE(c.name);
    Console::Clear();
    NavBakeInput in;
    in.settings = FineSettings(0.5f);
    AddRect(in, 0, 0, 20, 4);
    c.spoil(in);
    EXPECT_EQ(NavMesh::Bake(in), nullptr);
    EXPECT_TRUE(Console::Contains(c.message)) << (Console::Texts().empty() ? "" : Console::Texts().back());
  }
}

TEST_F(NavQuery, LongBakesReportProgress) {
  NavBakeInput in = Street(0.5f);
  // Shows that a bake shorter than the delay stays silent about its progress.
  in.progressAfterSeconds = 1e9f;  // never reached
  ASSERT_NE(NavMesh::Bake(in), nullptr);
  EXPECT_FALSE(Console::Contains("Baking navigation mesh"));

  in.progressAfterSeconds = 0;  // every bake counts as long
  auto mesh = NavMesh::Bake(in);
  ASSERT_NE(mesh, nullptr);
  // The total is taken from the finished mesh and must match the one in the progress lines. Each
  // such line overwrites sawTile in the loop below, so the last one decides.
  const std::string total = "/" + std::to_string(mesh->TileCount());
  bool sawTile = false;
  for (const std::string& line : Console::Texts())
    if (line.rfind("Baking navigation mesh: tile ", 0) == 0) sawTile = line.find(total) != std::string::npos;
  EXPECT_TRUE(sawTile);
  EXPECT_TRUE(Console::Contains("Baked navigation mesh: " + std::to_string(mesh->TileCount()) + " tiles"));
}

}  // namespace
}  // namespace tc
