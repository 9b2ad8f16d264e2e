// Queries bring the world up to date only as far as they need: nothing when nothing changed,
// and no body poses for a mask that holds no body's layer.
#include <cmath>
#include <vector>

#include "physics_fixture.h"

namespace tc::test {
namespace {

class QuerySync : public PhysicsTest {};

TEST_F(QuerySync, ChangesBetweenQueriesAreSeenByTheNextQuery) {
  GameObject* slab = StaticBox("slab", {0, 0, 0}, {2, 1, 2});
  Steps(1);
  RaycastHit hit;
  ASSERT_TRUE(world->Raycast({0, 5, 0}, Vector3::Down(), 10, hit));
  ASSERT_TRUE(world->Raycast({0, 5, 0}, Vector3::Down(), 10, hit));  // a query with nothing to do
  EXPECT_FALSE(world->Raycast({3, 5, 0}, Vector3::Down(), 10, hit));

  // A shape change, a new collider and a removed one, each between two queries, no step.
  slab->GetComponent<BoxCollider>()->SetSize({8, 1, 2});
  ASSERT_TRUE(world->Raycast({3, 5, 0}, Vector3::Down(), 10, hit));
  EXPECT_EQ(hit.gameObject, slab);
  GameObject* post = StaticBox("post", {20, 0, 0}, {1, 4, 1});
  ASSERT_TRUE(world->Raycast({20, 5, 0}, Vector3::Down(), 10, hit));
  EXPECT_EQ(hit.gameObject, post);
  post->GetComponent<BoxCollider>()->SetEnabled(false);
  EXPECT_FALSE(world->Raycast({20, 5, 0}, Vector3::Down(), 10, hit));

  // A body property set between queries holds at once.
  Rigidbody* crate = Box("crate", {-20, 0.5f, 0});
  EXPECT_TRUE(world->Raycast({-20, 5, 0}, Vector3::Down(), 10, hit));
  crate->SetKinematic(true);
  EXPECT_TRUE(crate->IsKinematic());
  crate->gameObject()->GetComponent<BoxCollider>()->SetTrigger(true);
  EXPECT_FALSE(world->Raycast({-20, 5, 0}, Vector3::Down(), 10, hit));
  EXPECT_TRUE(world->Raycast({-20, 5, 0}, Vector3::Down(), 10, hit, kAllLayers, true));
  // A kinematic body without collision detection is out of the world, queries included, and
  // comes back where game code has put it meanwhile.
  crate->SetDetectCollisions(false);
  EXPECT_FALSE(world->Raycast({-20, 5, 0}, Vector3::Down(), 10, hit, kAllLayers, true));
  crate->transform()->SetPosition({-30, 0.5f, 0});
  crate->SetDetectCollisions(true);
  EXPECT_FALSE(world->Raycast({-20, 5, 0}, Vector3::Down(), 10, hit, kAllLayers, true));
  ASSERT_TRUE(world->Raycast({-30, 5, 0}, Vector3::Down(), 10, hit, kAllLayers, true));
  EXPECT_EQ(hit.rigidbody, crate);
}

TEST_F(QuerySync, QueryThatCannotMeetABodyLeavesItsMoveToTheStep) {
  const int roadLayer = engine.layers().NameToLayer("Road");
  const int carLayer = engine.layers().NameToLayer("Traffic");
  StaticBox("road", {0, -0.5f, 0}, {100, 1, 100}, roadLayer);
  Rigidbody* car = Box("car", {0, 1, 0});
  car->gameObject()->SetLayer(carLayer);
  car->SetKinematic(true);
  Steps(1);

  car->transform()->SetPosition({10, 1, 0});
  RaycastHit hit;
  // A road probe under the car's new place finds the road, not the car.
  ASSERT_TRUE(world->Raycast({10, 5, 0}, Vector3::Down(), 10, hit, MaskOf(roadLayer)));
  EXPECT_NEAR(hit.point.y, 0.0f, 1e-4f);
  // A query that can see the car finds it where game code put it...
  ASSERT_TRUE(world->Raycast({10, 5, 0}, Vector3::Down(), 10, hit, MaskOf(carLayer)));
  EXPECT_EQ(hit.rigidbody, car);
  // ...and the step still turns the move into the car's speed.
  Steps(1);
  EXPECT_NEAR(car->GetPointVelocity(car->transform()->Position()).x, 10 / kStep, 1e-2f);
}

// Road probes among cars look at the static colliders alone; what happens to a road is seen
// there as it is by every other query.
TEST_F(QuerySync, RoadOnlyQueriesFollowWhatHappensToTheRoads) {
  const int roadLayer = engine.layers().NameToLayer("Road");
  const int carLayer = engine.layers().NameToLayer("Traffic");
  const LayerMask roads = MaskOf(roadLayer);
  GameObject* road = StaticBox("road", {0, -0.5f, 0}, {10, 1, 10}, roadLayer);
  Rigidbody* car = Box("car", {40, 1, 0});
  car->gameObject()->SetLayer(carLayer);
  car->SetKinematic(true);
  Steps(1);
  RaycastHit hit;
  std::vector<RaycastHit> hits;
  ASSERT_TRUE(world->Raycast({0, 5, 0}, Vector3::Down(), 10, hit, roads));
  EXPECT_EQ(hit.gameObject, road);
  EXPECT_FALSE(world->Raycast({40, 5, 0}, Vector3::Down(), 10, hit, roads));  // the car is not a road

  // Moved (static colliders move with the step).
  road->transform()->SetPosition({100, -0.5f, 0});
  Steps(1);
  EXPECT_FALSE(world->Raycast({0, 5, 0}, Vector3::Down(), 10, hit, roads));
  ASSERT_TRUE(world->SphereCast({100, 5, 0}, 0.5f, Vector3::Down(), 10, hit, roads));
  EXPECT_EQ(hit.gameObject, road);
  EXPECT_EQ(world->RaycastAll({100, 5, 0}, Vector3::Down(), 10, hits, roads), 1);

  // Resized, put on another layer (seen from the next step), disabled, destroyed.
  road->GetComponent<BoxCollider>()->SetSize({30, 1, 10});
  EXPECT_TRUE(world->Raycast({112, 5, 0}, Vector3::Down(), 10, hit, roads));
  road->SetLayer(0);
  Steps(1);
  EXPECT_FALSE(world->Raycast({100, 5, 0}, Vector3::Down(), 10, hit, roads));
  road->SetLayer(roadLayer);
  Steps(1);
  EXPECT_TRUE(world->Raycast({100, 5, 0}, Vector3::Down(), 10, hit, roads));
  road->GetComponent<BoxCollider>()->SetEnabled(false);
  EXPECT_FALSE(world->Raycast({100, 5, 0}, Vector3::Down(), 10, hit, roads));
  road->GetComponent<BoxCollider>()->SetEnabled(true);
  EXPECT_TRUE(world->Raycast({100, 5, 0}, Vector3::Down(), 10, hit, roads));
  // Given a body it is no longer a static collider, and rides with that body.
  Rigidbody* ramp = road->AddComponent<Rigidbody>();
  ramp->SetKinematic(true);
  ASSERT_TRUE(world->Raycast({100, 5, 0}, Vector3::Down(), 10, hit, roads));
  EXPECT_EQ(hit.rigidbody, ramp);
  road->transform()->SetPosition({200, -0.5f, 0});
  Steps(1);
  EXPECT_FALSE(world->Raycast({100, 5, 0}, Vector3::Down(), 10, hit, roads));
  EXPECT_TRUE(world->Raycast({200, 5, 0}, Vector3::Down(), 10, hit, roads));
  engine.Destroy(road);
  Steps(1);
  EXPECT_FALSE(world->Raycast({200, 5, 0}, Vector3::Down(), 10, hit, roads));
}

// Rays straight up or down among the static colliders go by ground columns, not by the static
// tree; they must answer what the tree of the whole world answers (a mask that holds the cars'
// layer walks that one): over a rolling mesh, over boxes side by side, stacked, turned and
// touching at their edges, and after the boxes move or go.
TEST_F(QuerySync, GroundProbesByColumnAnswerWhatTheWholeWorldAnswers) {
  const int roadLayer = engine.layers().NameToLayer("Road");
  const int carLayer = engine.layers().NameToLayer("Traffic");
  const LayerMask roads = MaskOf(roadLayer), roadsAndCars = roads | MaskOf(carLayer);
  std::vector<Vector3> v;
  std::vector<uint32_t> idx;
  constexpr int kCells = 24;
  for (int z = 0; z <= kCells; ++z)
    for (int x = 0; x <= kCells; ++x)
      v.push_back({x * 2.0f - 24.0f, 0.7f * std::sin(x * 0.6f) + 0.4f * std::cos(z * 0.9f), z * 2.0f - 24.0f});
  for (uint32_t z = 0; z < kCells; ++z)
    for (uint32_t x = 0; x < kCells; ++x) {
      const uint32_t a = z * (kCells + 1) + x, b = a + 1, c = a + kCells + 1, d = c + 1;
      idx.insert(idx.end(), {a, c, b, b, c, d});
    }
  GameObject* ground = engine.CreateObject("ground");
  ground->SetLayer(roadLayer);
  ground->AddComponent<MeshCollider>()->SetMesh(v, idx);
  std::vector<GameObject*> boxes{
      StaticBox("a", {30, 0, 0}, {4, 1, 4}, roadLayer),   StaticBox("b", {34, 0, 0}, {4, 1, 4}, roadLayer),
      StaticBox("stack", {30, 3, 0}, {2, 1, 2}, roadLayer), StaticBox("other", {40, 0, 0}, {4, 4, 4}, 0),
      StaticBox("far", {400, 2, -300}, {6, 1, 6}, roadLayer)};
  GameObject* turned = StaticBox("turned", {-40, 1, 10}, {8, 1, 3}, roadLayer);
  turned->transform()->SetRotation(Quaternion::Euler(15, 35, 0));
  boxes.push_back(turned);
  Rigidbody* car = Box("car", {0, 50, 200});
  car->gameObject()->SetLayer(carLayer);
  car->SetKinematic(true);
  Steps(1);

  int hits = 0;
  auto compareAt = [&](const Vector3& origin, const Vector3& dir) {
    RaycastHit byColumn, byTree;
    const bool a = world->Raycast(origin, dir, 40, byColumn, roads);
    const bool b = world->Raycast(origin, dir, 40, byTree, roadsAndCars);
    ASSERT_EQ(a, b) << "at " << origin.x << "," << origin.y << "," << origin.z;
    if (!a) return;
    ++hits;
    EXPECT_EQ(byColumn.gameObject, byTree.gameObject) << "at " << origin.x << "," << origin.z;
    EXPECT_EQ(byColumn.point, byTree.point);
    EXPECT_EQ(byColumn.normal, byTree.normal);
    EXPECT_EQ(byColumn.distance, byTree.distance);
  };
  auto sweep = [&](const char* when) {
    SCOPED_TRACE(when);
    hits = 0;
    for (float x = -50; x <= 50; x += 0.75f)
      for (float z = -26; z <= 26; z += 1.25f) {
        compareAt({x, 20, z}, Vector3::Down());
        compareAt({x, -20, z}, Vector3::Up());
      }
    // Exactly on box edges, corners and the mesh's border.
    for (const Vector3& p : {Vector3{32, 10, 0}, Vector3{28, 10, -2}, Vector3{36, 10, 2}, Vector3{-24, 10, -24},
                             Vector3{24, 10, 24}, Vector3{31, 10, 1}, Vector3{403, 10, -297}, Vector3{397, 10, -303}})
      compareAt(p, Vector3::Down());
    EXPECT_GT(hits, 1000);
  };
  sweep("as built");
  boxes[0]->transform()->SetPosition({-10, 5, -10});
  engine.Destroy(boxes[1]);
  boxes[4]->transform()->SetPosition({-45, 1.5f, 20});
  Steps(1);
  sweep("after moves and a removal");
}

}  // namespace
}  // namespace tc::test
