// Ray casts, sphere casts and overlaps with layer masks; the collision matrix; triangle meshes.
#include <cmath>

#include "physics_fixture.h"

namespace tc::test {
namespace {

using Queries = PhysicsTest;

constexpr int kRoad = 8, kCar = 9, kZone = 10, kEmpty = 11, kGhost = 12;

// A road slab, a car above it and a trigger zone above the car, each on its own layer.
class LayeredScene : public Queries {
 protected:
  void SetUp() override {
    Queries::SetUp();
    StaticBox("road", {0, -0.5f, 0}, {20, 1, 20}, kRoad);
    StaticBox("car", {0, 2, 0}, {2, 1, 4}, kCar);
    GameObject* zone = StaticBox("zone", {0, 5, 0}, {4, 2, 4}, kZone);
    zone->GetComponent<BoxCollider>()->SetTrigger(true);
    zone->SetTag("GravityTrigger");
  }
};

TEST_F(LayeredScene, RaysHonourLayerMasksAndSkipTriggersUnlessAsked) {
  struct Case {
    const char* what;
    LayerMask mask;
    bool triggers;
    const char* expected;  // nullptr: no hit
    float distance;
  };
  const Case cases[] = {
      {"everything, no triggers", kAllLayers, false, "car", 10 - 2.5f},
      {"everything with triggers", kAllLayers, true, "zone", 10 - 6.0f},
      {"road only", MaskOf(kRoad), false, "road", 10.0f},
      {"road and cars", MaskOf(kRoad) | MaskOf(kCar), false, "car", 7.5f},
      {"zone layer without triggers", MaskOf(kZone), false, nullptr, 0},
      {"zone layer with triggers", MaskOf(kZone), true, "zone", 4.0f},
      {"empty layer", MaskOf(kEmpty), true, nullptr, 0},
      {"no layers", 0, true, nullptr, 0},
  };
  for (const Case& c : cases) {
    RaycastHit hit;
    bool got = world->Raycast({0.3f, 10, 0.2f}, Vector3::Down(), 50, hit, c.mask, c.triggers);
    if (!c.expected) {
      EXPECT_FALSE(got) << c.what;
      continue;
    }
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(hit.gameObject->Name(), c.expected) << c.what;
    EXPECT_NEAR(hit.distance, c.distance, 1e-3f) << c.what;
    EXPECT_NEAR(hit.point.y, 10 - c.distance, 1e-3f) << c.what;
    EXPECT_NEAR(hit.point.x, 0.3f, 1e-4f) << c.what;
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f) << c.what;
    EXPECT_EQ(hit.collider, hit.gameObject->GetComponent<BoxCollider>()) << c.what;
    EXPECT_EQ(hit.rigidbody, nullptr) << c.what;
  }
}

TEST_F(LayeredScene, RayLengthAndDirection) {
  RaycastHit hit;
  EXPECT_FALSE(world->Raycast({0, 10, 0}, Vector3::Down(), 7.4f, hit)) << "car top is 7.5 away";
  EXPECT_TRUE(world->Raycast({0, 10, 0}, {0, -3, 0}, 7.6f, hit)) << "direction need not be unit length";
  EXPECT_NEAR(hit.distance, 7.5f, 1e-3f);
  EXPECT_FALSE(world->Raycast({0, 10, 0}, Vector3::Zero(), 100, hit));
  EXPECT_FALSE(world->Raycast({0, 10, 0}, Vector3::Down(), 0, hit));
  EXPECT_FALSE(world->Raycast({0, 10, 0}, Vector3::Down(), -5, hit));
  EXPECT_TRUE(world->Raycast({0, 10, 0}, Vector3::Down(), INFINITY, hit));
  // Sideways into the car's flank: the normal faces the ray.
  ASSERT_TRUE(world->Raycast({-10, 2, 0}, Vector3::Right(), 20, hit));
  EXPECT_EQ(hit.gameObject->Name(), "car");
  EXPECT_NEAR(hit.point.x, -1.0f, 1e-3f);
  EXPECT_NEAR(hit.normal.x, -1.0f, 1e-4f);
}

TEST_F(LayeredScene, RaycastAllListsEachColliderOnceNearestFirst) {
  std::vector<RaycastHit> hits;
  EXPECT_EQ(world->RaycastAll({0, 10, 0}, Vector3::Down(), 50, hits, kAllLayers, true), 3);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].gameObject->Name(), "zone");
  EXPECT_EQ(hits[1].gameObject->Name(), "car");
  EXPECT_EQ(hits[2].gameObject->Name(), "road");
  hits.clear();
  EXPECT_EQ(world->RaycastAll({0, 10, 0}, Vector3::Down(), 50, hits, MaskOf(kRoad) | MaskOf(kZone)), 1);
}

TEST_F(LayeredScene, SphereCastFindsWhatARayWouldSlipPast) {
  RaycastHit hit;
  // A ray just beside the car misses it; a sphere of radius 1 along the same line touches it.
  EXPECT_FALSE(world->Raycast({1.5f, 2, -10}, Vector3::Forward(), 20, hit, MaskOf(kCar)));
  ASSERT_TRUE(world->SphereCast({1.5f, 2, -10}, 1.0f, Vector3::Forward(), 20, hit, MaskOf(kCar)));
  EXPECT_EQ(hit.gameObject->Name(), "car");
  // Touches the rear face (z = -2) at x = 1 edge: the centre has travelled a bit over 7.
  EXPECT_GT(hit.distance, 7.0f);
  EXPECT_LT(hit.distance, 8.0f);
  EXPECT_NEAR(hit.point.z, -2.0f, 0.05f);
  EXPECT_FALSE(world->SphereCast({1.5f, 2, -10}, 1.0f, Vector3::Forward(), 20, hit, MaskOf(kRoad)))
      << "road layer only: the sphere stays above the road";
  EXPECT_FALSE(world->SphereCast({1.5f, 2, -10}, 1.0f, Vector3::Forward(), 5, hit)) << "too short";
}

TEST_F(LayeredScene, SphereCastStartingInsideAColliderIgnoresIt) {
  // As a traffic car's obstacle rays start inside its own body.
  RaycastHit hit;
  StaticBox("wall", {0, 2, 10}, {10, 3, 1}, kCar);
  ASSERT_TRUE(world->SphereCast({0, 2, 0}, 1.0f, Vector3::Forward(), 15, hit, MaskOf(kCar)));
  EXPECT_EQ(hit.gameObject->Name(), "wall");
  EXPECT_NEAR(hit.distance, 10 - 0.5f - 1.0f, 0.05f);
}

TEST_F(LayeredScene, OverlapSphereByLayerAndTrigger) {
  std::vector<Collider*> found;
  EXPECT_EQ(world->OverlapSphere({0, 1, 0}, 1.2f, kAllLayers, found), 2);  // road and car
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->gameObject()->Name(), "road");
  EXPECT_EQ(found[1]->gameObject()->Name(), "car");
  found.clear();
  EXPECT_EQ(world->OverlapSphere({0, 4, 0}, 1.0f, kAllLayers, found), 0) << "only the trigger is there";
  EXPECT_EQ(world->OverlapSphere({0, 4, 0}, 1.0f, kAllLayers, found, true), 1);
  found.clear();
  EXPECT_EQ(world->OverlapSphere({0, 1, 0}, 1.2f, MaskOf(kCar), found), 1);
  EXPECT_EQ(found[0]->gameObject()->Name(), "car");
  found.clear();
  EXPECT_EQ(world->OverlapSphere({0, 100, 0}, 5, kAllLayers, found, true), 0);
}

TEST_F(Queries, CollisionMatrixSeparatesLayersBothWays) {
  StaticBox("road", {0, -0.5f, 0}, {20, 1, 20}, kRoad);
  world->SetLayerCollision(kGhost, kRoad, false);
  EXPECT_FALSE(world->GetLayerCollision(kRoad, kGhost));
  EXPECT_FALSE(world->GetLayerCollision(kGhost, kRoad));
  EXPECT_TRUE(world->GetLayerCollision(kGhost, kGhost));
  Rigidbody* ghost = Box("ghost", {0, 2, 0});
  ghost->gameObject()->SetLayer(kGhost);
  Rigidbody* solid = Box("solid", {5, 2, 0});
  Steps(60);
  EXPECT_LT(ghost->transform()->Position().y, -2.0f) << "fell through the road";
  EXPECT_NEAR(solid->transform()->Position().y, 0.5f, 0.03f);

  // Queries still see every layer the mask names.
  RaycastHit hit;
  EXPECT_TRUE(world->Raycast({0, 5, 0}, Vector3::Down(), 10, hit, MaskOf(kRoad)));

  // Moving an object to another layer at run time changes what it touches.
  ghost->SetPosition({0, 2, 0});
  ghost->SetVelocity(Vector3::Zero());
  ghost->gameObject()->SetLayer(0);
  Steps(60);
  EXPECT_NEAR(ghost->transform()->Position().y, 0.5f, 0.03f);

  // Turning the pair off while the solid box rests on the road drops it.
  solid->gameObject()->SetLayer(kGhost);
  Steps(30);
  EXPECT_LT(solid->transform()->Position().y, 0.0f);
  world->SetLayerCollision(kGhost, kRoad, true);
  EXPECT_TRUE(world->GetLayerCollision(kRoad, kGhost));

  world->SetLayerCollision(40, 1, false);
  EXPECT_TRUE(Console::Contains("out of range"));
  EXPECT_FALSE(world->GetLayerCollision(-1, 0));
}

// A 10 x 10 grid of quads, y = 0, sharing edges and vertices.
void GridMesh(std::vector<Vector3>& v, std::vector<uint32_t>& idx, int n = 10, float cell = 2) {
  float half = n * cell / 2;
  for (int z = 0; z <= n; ++z)
    for (int x = 0; x <= n; ++x) v.push_back({x * cell - half, 0, z * cell - half});
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) {
      uint32_t a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
      idx.insert(idx.end(), {a, c, b, b, c, d});
    }
}

TEST_F(Queries, TriangleMeshGroundCarriesBodiesAndAnswersRays) {
  std::vector<Vector3> v;
  std::vector<uint32_t> idx;
  GridMesh(v, idx);
  GameObject* city = engine.CreateObject("city");
  city->SetLayer(kRoad);
  MeshCollider* mesh = city->AddComponent<MeshCollider>();
  mesh->SetMesh(v, idx);
  EXPECT_EQ(mesh->TriangleCount(), 200);

  Rigidbody* box = Box("box", {0.5f, 3, 0.5f});
  Rigidbody* ball = Ball("ball", {4, 3, 4});
  Steps(120);
  EXPECT_NEAR(box->transform()->Position().y, 0.5f, 0.05f);
  EXPECT_NEAR(ball->transform()->Position().y, 0.5f, 0.05f);

  // Straight down through a vertex shared by six triangles: one hit for the mesh.
  std::vector<RaycastHit> hits;
  EXPECT_EQ(world->RaycastAll({2, 5, 2}, Vector3::Down(), 10, hits, MaskOf(kRoad)), 1);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_NEAR(hits[0].point.y, 0.0f, 1e-4f);
  EXPECT_NEAR(hits[0].normal.y, 1.0f, 1e-4f);
  // From below the road the normal faces down, towards the ray.
  RaycastHit hit;
  ASSERT_TRUE(world->Raycast({3, -5, 3}, Vector3::Up(), 10, hit, MaskOf(kRoad)));
  EXPECT_NEAR(hit.normal.y, -1.0f, 1e-4f);
  // Off the edge of the mesh there is nothing.
  EXPECT_FALSE(world->Raycast({30, 5, 0}, Vector3::Down(), 10, hit, MaskOf(kRoad)));

  // A copied city shares the triangles.
  GameObject* copy = engine.Instantiate(city, {100, 0, 0}, Quaternion::Identity());
  EXPECT_EQ(copy->GetComponent<MeshCollider>()->Data(), mesh->Data());
  ASSERT_TRUE(world->Raycast({101, 5, 1}, Vector3::Down(), 10, hit, MaskOf(kRoad)));
  EXPECT_EQ(hit.gameObject, copy);
}

TEST_F(Queries, BadMeshIndicesAreDroppedWithAWarning) {
  GameObject* o = engine.CreateObject("broken");
  MeshCollider* mesh = o->AddComponent<MeshCollider>();
  std::vector<Vector3> v = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
  mesh->SetMesh(v, {0, 2, 1, 1, 2, 99, 1, 2, 3, 0, 0});  // one index out of range, two left over
  EXPECT_EQ(mesh->TriangleCount(), 2);
  EXPECT_TRUE(Console::Contains("broken"));
  RaycastHit hit;
  EXPECT_TRUE(world->Raycast({0.7f, 1, 0.7f}, Vector3::Down(), 2, hit));
  // An empty mesh is no collider at all, not a crash.
  GameObject* e = engine.CreateObject("empty");
  e->AddComponent<MeshCollider>()->SetMesh({}, {});
  Steps(1);
  EXPECT_FALSE(world->Raycast({50, 1, 50}, Vector3::Down(), 2, hit));
}

TEST_F(Queries, ScaledObjectsScaleTheirShapes) {
  GameObject* o = StaticBox("wide", {0, 0, 0}, {1, 1, 1});
  o->transform()->SetLocalScale({4, 1, 1});
  GameObject* s = engine.CreateObject("ball");
  s->transform()->SetPosition({0, 10, 0});
  s->transform()->SetLocalScale({2, 2, 2});
  s->AddComponent<SphereCollider>()->SetRadius(0.5f);
  RaycastHit hit;
  ASSERT_TRUE(world->Raycast({1.8f, 5, 0}, Vector3::Down(), 10, hit));
  EXPECT_EQ(hit.gameObject, o);
  EXPECT_NEAR(hit.point.y, 0.5f, 1e-3f);
  ASSERT_TRUE(world->Raycast({0.9f, 20, 0}, Vector3::Down(), 30, hit));
  EXPECT_EQ(hit.gameObject, s);
  // Scaling at run time is picked up at the next step.
  o->transform()->SetLocalScale({1, 1, 1});
  Steps(1);
  EXPECT_FALSE(world->Raycast({1.8f, 5, 0}, Vector3::Down(), 10, hit));
}

TEST_F(Queries, MovedStaticColliderIsFoundWhereItWent) {
  GameObject* gate = StaticBox("gate", {0, 0, 0}, {2, 2, 2});
  gate->transform()->SetPosition({10, 0, 0});
  Steps(1);
  RaycastHit hit;
  EXPECT_FALSE(world->Raycast({0, 5, 0}, Vector3::Down(), 10, hit));
  ASSERT_TRUE(world->Raycast({10, 5, 0}, Vector3::Down(), 10, hit));
  EXPECT_EQ(hit.gameObject, gate);
}

TEST_F(Queries, RaysSeeBodiesWhereGameCodePutThemThisFrame) {
  // The traffic moves its cars in the frame; a probe in the same frame finds them there.
  Rigidbody* car = Box("car", {0, 1, 0});
  car->SetKinematic(true);
  Steps(1);
  car->transform()->SetPosition({10, 1, 0});
  RaycastHit hit;
  EXPECT_FALSE(world->Raycast({0, 5, 0}, Vector3::Down(), 10, hit));
  ASSERT_TRUE(world->Raycast({10, 5, 0}, Vector3::Down(), 10, hit));
  EXPECT_EQ(hit.rigidbody, car);
  // That query did not turn the move into a teleport: the next step still gives its speed.
  Steps(1);
  EXPECT_NEAR(car->GetPointVelocity(car->transform()->Position()).x, 10 / kStep, 1e-2f);
}

TEST_F(Queries, CapsuleAlongEachAxis) {
  // A capsule of radius 0.5 and length 4 lying along its axis: a ray just inside its end hits
  // the cap, one just past the end misses.
  const struct {
    CapsuleCollider::Axis axis;
    Vector3 inside, outside;
    float top;
  } cases[] = {{CapsuleCollider::Axis::X, {1.4f, 5, 0}, {2.1f, 5, 0}, 0.5f},
               {CapsuleCollider::Axis::Y, {0, 5, 0}, {0.6f, 5, 0}, 2.0f},
               {CapsuleCollider::Axis::Z, {0, 5, 1.4f}, {0, 5, 2.1f}, 0.5f}};
  for (const auto& c : cases) {
    GameObject* o = engine.CreateObject("capsule");
    CapsuleCollider* cap = o->AddComponent<CapsuleCollider>();
    cap->SetRadius(0.5f);
    cap->SetHeight(4);
    cap->SetDirection(c.axis);
    RaycastHit hit;
    ASSERT_TRUE(world->Raycast(c.inside, Vector3::Down(), 10, hit)) << static_cast<int>(c.axis);
    EXPECT_GT(hit.point.y, 0.0f);
    EXPECT_LE(hit.point.y, c.top + 1e-3f);
    RaycastHit centre;
    ASSERT_TRUE(world->Raycast({0, 5, 0}, Vector3::Down(), 10, centre));
    EXPECT_NEAR(centre.point.y, c.top, 0.01f);
    EXPECT_FALSE(world->Raycast(c.outside, Vector3::Down(), 10, hit)) << static_cast<int>(c.axis);
    engine.Destroy(o);
  }
}

}  // namespace
}  // namespace tc::test
