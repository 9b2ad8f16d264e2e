// Collision starts and trigger volumes, as components hear about them.
#include <cmath>

#include "physics_fixture.h"

namespace tc::test {
namespace {

using Contacts = PhysicsTest;

TEST_F(Contacts, CollisionStartFiresOnceWithTheImpactSpeed) {
  GameObject* ground = Ground();
  ground->SetLayer(8);
  ground->SetTag("Road");
  ContactLog* groundLog = ground->AddComponent<ContactLog>();
  const float dropHeight = 5.0f;  // bottom of the ball 5 m above the road
  Rigidbody* ball = Ball("ball", {0, dropHeight + 0.5f, 0});
  ContactLog* log = ball->gameObject()->AddComponent<ContactLog>();
  Steps(300);  // falls, lands, settles

  ASSERT_EQ(log->Count("collision"), 1) << "resting on the road is one contact, not one per step";
  const auto& e = log->entries[0];
  EXPECT_EQ(e.other, "ground");
  EXPECT_EQ(e.otherTag, "Road");
  EXPECT_EQ(e.otherLayer, 8);
  // The road relative to the ball moves up at the landing speed, measured before the contact
  // stopped the ball (a post-solver reading would be close to zero).
  float impact = std::sqrt(2 * 9.81f * dropHeight);
  EXPECT_NEAR(e.relativeVelocity.y, impact, 0.5f);
  EXPECT_NEAR(e.relativeVelocity.x, 0.0f, 1e-3f);
  ASSERT_FALSE(e.contacts.empty());
  EXPECT_NEAR(e.contacts[0].point.y, 0.0f, 0.15f);
  EXPECT_NEAR(e.contacts[0].normal.y, 1.0f, 1e-3f) << "from the road towards the ball";

  ASSERT_EQ(groundLog->Count("collision"), 1) << "both sides hear about it";
  EXPECT_EQ(groundLog->entries[0].other, "ball");
  EXPECT_NEAR(groundLog->entries[0].relativeVelocity.y, -impact, 0.5f);
  EXPECT_NEAR(groundLog->entries[0].contacts[0].normal.y, -1.0f, 1e-3f);

  // Lifted and dropped again: a second, separate contact.
  ball->SetPosition({0, 2.5f, 0});
  ball->SetVelocity(Vector3::Zero());
  Steps(200);
  EXPECT_EQ(log->Count("collision"), 2);
  EXPECT_NEAR(log->entries[1].relativeVelocity.y, std::sqrt(2 * 9.81f * 2.0f), 0.5f);
}

TEST_F(Contacts, SlidingAlongATriangleMeshIsOneContact) {
  std::vector<Vector3> v;
  std::vector<uint32_t> idx;
  for (int z = 0; z <= 20; ++z)
    for (int x = 0; x <= 2; ++x) v.push_back({x * 2.0f - 2, 0, z * 2.0f});
  for (uint32_t z = 0; z < 20; ++z)
    for (uint32_t x = 0; x < 2; ++x) {
      uint32_t a = z * 3 + x, b = a + 1, c = a + 3, d = c + 1;
      idx.insert(idx.end(), {a, c, b, b, c, d});
    }
  GameObject* road = engine.CreateObject("road");
  road->AddComponent<MeshCollider>()->SetMesh(v, idx);
  Rigidbody* crate = Box("crate", {0, 0.55f, 2});
  ContactLog* log = crate->gameObject()->AddComponent<ContactLog>();
  Steps(10);
  crate->SetVelocity({0, 0, 8});
  Steps(60);  // across many triangles
  EXPECT_GT(crate->transform()->Position().z, 6.0f);
  EXPECT_EQ(log->Count("collision"), 1);
}

TEST_F(Contacts, KinematicAndStaticPairsReportNothing) {
  GameObject* wall = StaticBox("wall", {5, 1, 0}, {1, 2, 4});
  ContactLog* wallLog = wall->AddComponent<ContactLog>();
  Rigidbody* a = Box("a", {0, 1, 0});
  a->SetKinematic(true);
  ContactLog* aLog = a->gameObject()->AddComponent<ContactLog>();
  Rigidbody* b = Box("b", {10, 1, 0});
  b->SetKinematic(true);
  ContactLog* bLog = b->gameObject()->AddComponent<ContactLog>();
  // Both drive through the wall and through each other.
  for (int i = 0; i < 100; ++i) {
    a->transform()->SetPosition({0.1f * i, 1, 0});
    b->transform()->SetPosition({10 - 0.1f * i, 1, 0});
    Steps(1);
  }
  EXPECT_TRUE(wallLog->entries.empty());
  EXPECT_TRUE(aLog->entries.empty());
  EXPECT_TRUE(bLog->entries.empty());

  // A dynamic body hit by a kinematic one does report, with the kinematic body's speed.
  Rigidbody* d = Box("d", {20, 1, 0});
  d->SetUseGravity(false);
  ContactLog* dLog = d->gameObject()->AddComponent<ContactLog>();
  a->SetPosition({15, 1, 0});
  for (int i = 1; i <= 21; ++i) {
    a->transform()->SetPosition({15 + 0.2f * i, 1, 0});  // 10 m/s, stopping just after the hit
    Steps(1);
  }
  Steps(10);
  ASSERT_EQ(dLog->Count("collision"), 1);
  EXPECT_EQ(dLog->entries[0].other, "a");
  EXPECT_NEAR(dLog->entries[0].relativeVelocity.x, 10.0f, 0.1f);
  ASSERT_EQ(aLog->Count("collision"), 1);
  EXPECT_NEAR(aLog->entries[0].relativeVelocity.x, -10.0f, 0.1f);
}

TEST_F(Contacts, ChildColliderIsTheOtherObjectAndTheBodyHearsIt) {
  Ground();
  // A truck: body on the root, its hull collider on a child tagged "Player".
  GameObject* truck = engine.CreateObject("truck");
  truck->transform()->SetPosition({0, 3, 0});
  truck->AddComponent<Rigidbody>()->SetMass(3000);
  ContactLog* truckLog = truck->AddComponent<ContactLog>();
  GameObject* hull = engine.CreateObject("hull", truck->transform());
  hull->SetTag("Player");
  hull->SetLayer(9);
  hull->AddComponent<BoxCollider>()->SetSize({2, 1, 4});
  ContactLog* hullLog = hull->AddComponent<ContactLog>();
  GameObject* prop = StaticBox("prop", {0, 0.25f, 0}, {1, 0.5f, 1});
  ContactLog* propLog = prop->AddComponent<ContactLog>();
  Steps(100);
  ASSERT_EQ(propLog->Count("collision"), 1);
  EXPECT_EQ(propLog->entries[0].other, "hull");
  EXPECT_EQ(propLog->entries[0].otherTag, "Player");
  EXPECT_EQ(propLog->entries[0].otherLayer, 9);
  EXPECT_EQ(truckLog->Summary(), (std::vector<std::string>{"collision:prop"}));
  EXPECT_EQ(hullLog->Summary(), (std::vector<std::string>{"collision:prop"}));
}

TEST_F(Contacts, TriggerReportsEnterAndExitWithTags) {
  GameObject* zone = StaticBox("zone", {0, 5, 0}, {6, 2, 6});
  zone->GetComponent<BoxCollider>()->SetTrigger(true);
  zone->SetTag("Dead");
  ContactLog* zoneLog = zone->AddComponent<ContactLog>();
  Rigidbody* truck = Box("truck", {0, 10, 0});
  truck->gameObject()->SetTag("Player");
  ContactLog* truckLog = truck->gameObject()->AddComponent<ContactLog>();
  Steps(150);  // falls through the zone and on into the void
  EXPECT_EQ(truckLog->Summary(), (std::vector<std::string>{"enter:zone", "exit:zone"}));
  ASSERT_EQ(truckLog->entries.size(), 2u);
  EXPECT_EQ(truckLog->entries[0].otherTag, "Dead");
  EXPECT_LT(truckLog->entries[0].time, truckLog->entries[1].time);
  EXPECT_EQ(zoneLog->Summary(), (std::vector<std::string>{"enter:truck", "exit:truck"}));
  EXPECT_EQ(zoneLog->entries[0].otherTag, "Player");
  EXPECT_EQ(truckLog->Count("collision"), 0) << "a trigger pushes nothing";
}

TEST_F(Contacts, BodyWithAChildHullHearsTheTriggerOnItsRoot) {
  // A truck whose collider sits on a child: the root's components (the stunt scorer) hear the
  // zone, and the zone hears the hull.
  GameObject* zone = StaticBox("zone", {0, 5, 0}, {6, 2, 6});
  zone->GetComponent<BoxCollider>()->SetTrigger(true);
  zone->SetTag("GravityTrigger");
  ContactLog* zoneLog = zone->AddComponent<ContactLog>();
  GameObject* truck = engine.CreateObject("truck");
  truck->transform()->SetPosition({0, 10, 0});
  truck->AddComponent<Rigidbody>();
  ContactLog* rootLog = truck->AddComponent<ContactLog>();
  GameObject* hull = engine.CreateObject("hull", truck->transform());
  hull->AddComponent<BoxCollider>();
  ContactLog* hullLog = hull->AddComponent<ContactLog>();
  Steps(150);
  EXPECT_EQ(rootLog->Summary(), (std::vector<std::string>{"enter:zone", "exit:zone"}));
  EXPECT_EQ(rootLog->entries.at(0).otherTag, "GravityTrigger");
  EXPECT_EQ(hullLog->Summary(), (std::vector<std::string>{"enter:zone", "exit:zone"}));
  EXPECT_EQ(zoneLog->Summary(), (std::vector<std::string>{"enter:hull", "exit:hull"}));
}

TEST_F(Contacts, KinematicBodiesEnterTriggersAndStaticOnesDoNot) {
  GameObject* zone = StaticBox("zone", {0, 1, 0}, {4, 2, 4});
  zone->GetComponent<BoxCollider>()->SetTrigger(true);
  ContactLog* zoneLog = zone->AddComponent<ContactLog>();
  StaticBox("kerb", {0, 0.2f, 0}, {1, 0.4f, 1});  // static, inside the zone
  Rigidbody* car = Box("car", {-10, 1, 0});
  car->SetKinematic(true);
  for (int i = 1; i <= 100; ++i) {
    car->transform()->SetPosition({-10 + 0.2f * i, 1, 0});
    Steps(1);
  }
  EXPECT_EQ(zoneLog->Summary(), (std::vector<std::string>{"enter:car", "exit:car"}));
}

TEST_F(Contacts, LeavingTheWorldInsideATriggerCountsAsAnExit) {
  GameObject* zone = StaticBox("zone", {0, 0, 0}, {10, 10, 10});
  zone->GetComponent<BoxCollider>()->SetTrigger(true);
  ContactLog* zoneLog = zone->AddComponent<ContactLog>();
  Rigidbody* a = Box("a", {0, 0, 0});
  a->SetUseGravity(false);
  Rigidbody* b = Box("b", {2, 0, 0});
  b->SetUseGravity(false);
  Steps(2);
  EXPECT_EQ(zoneLog->Count("enter"), 2);
  a->gameObject()->SetActive(false);
  engine.Destroy(b->gameObject());
  Steps(2);
  EXPECT_EQ(zoneLog->Summary(), (std::vector<std::string>{"enter:a", "enter:b", "exit:a"}))
      << "a destroyed object cannot be named; a disabled one can";
  a->gameObject()->SetActive(true);
  Steps(2);
  EXPECT_EQ(zoneLog->Count("enter"), 3);
  // And the zone itself going away tells whoever is inside.
  ContactLog* aLog = a->gameObject()->AddComponent<ContactLog>();
  zone->GetComponent<BoxCollider>()->SetEnabled(false);
  Steps(1);
  EXPECT_EQ(aLog->Summary(), (std::vector<std::string>{"exit:zone"}));
}

TEST_F(Contacts, TriggerOnAMovingBodySeesStaticColliders) {
  StaticBox("gate", {10, 1, 0}, {1, 2, 1});
  Rigidbody* car = Box("car", {0, 1, 0});
  car->SetUseGravity(false);
  GameObject* sensor = engine.CreateObject("sensor", car->transform());
  sensor->transform()->SetLocalPosition({0, 0, 0});
  BoxCollider* s = sensor->AddComponent<BoxCollider>();
  s->SetTrigger(true);
  s->SetSize({3, 1, 1});
  ContactLog* sensorLog = sensor->AddComponent<ContactLog>();
  car->SetVelocity({5, 0, 0});
  Steps(10);
  EXPECT_TRUE(sensorLog->entries.empty());
  Steps(100);  // the sensor reaches the gate a metre before the car's body does
  EXPECT_EQ(sensorLog->Count("enter"), 1);
  EXPECT_EQ(sensorLog->entries.at(0).other, "gate");
}

TEST_F(Contacts, HandlerThatSwitchesItsBodyOnImpactIsSafe) {
  // A traffic car that leaves its rails when hit: it turns dynamic inside the notification.
  class GoPhysical : public ComponentT<GoPhysical> {
   public:
    int hits = 0;
    void OnCollisionEnter(const Collision& c) override {
      if (c.other->Name() != "truck") return;  // touching the road once free is not a hit
      ++hits;
      auto* rb = gameObject()->GetComponent<Rigidbody>();
      rb->SetKinematic(false);
      rb->SetUseGravity(true);
      gameObject()->transform()->GetChild(0)->gameObject()->SetActive(false);
    }
  };
  Ground();
  Rigidbody* car = Box("car", {0, 0.5f, 0}, {2, 1, 4}, 1000);
  car->SetKinematic(true);
  GameObject* mirror = engine.CreateObject("mirror", car->transform());
  mirror->transform()->SetLocalPosition({1.2f, 0.5f, 1});
  mirror->AddComponent<BoxCollider>()->SetSize({0.3f, 0.3f, 0.3f});
  GoPhysical* handler = car->gameObject()->AddComponent<GoPhysical>();
  Rigidbody* truck = Box("truck", {0, 0.6f, -8}, {2, 1.2f, 4}, 3000);
  truck->SetVelocity({0, 0, 10});
  Steps(50);
  EXPECT_EQ(handler->hits, 1);
  EXPECT_FALSE(car->IsKinematic());
  EXPECT_EQ(world->ColliderCount(), 3) << "the mirror left the world";
  // The hit stopped the truck dead against the kinematic car; pushing again now shoves it.
  for (int i = 0; i < 50; ++i) {
    truck->AddForce({0, 0, 40000});
    Steps(1);
  }
  EXPECT_GT(car->transform()->Position().z, 0.5f) << "a free body now";
  EXPECT_EQ(handler->hits, 1) << "the push continues the same contact";
}

}  // namespace
}  // namespace tc::test
