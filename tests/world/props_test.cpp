// Props asleep until the player's truck touches them: the states a prop passes through for each
// event (a hit by the player, by a traffic car, by the player's wheels, the camera turning away
// and back, its object enabled again), and the manager's list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "world/props.h"

namespace tc {
namespace {

struct World {
  Engine engine;
  Camera* camera = nullptr;
  GameObject* manager = nullptr;
  World() {
    Console::SetEcho(false);
    PhysicsWorld::Install(engine);
    RenderSystem::Install(engine);
    GameObject* ground = engine.CreateObject("Ground");
    ground->transform()->SetPosition({0, -0.5f, 0});
    ground->AddComponent<BoxCollider>()->SetSize({200, 1, 200});
    GameObject* cam = engine.CreateObject("Camera");
    cam->transform()->SetPosition({0, 2, -10});  // looking along +z at the props
    camera = cam->AddComponent<Camera>();
    manager = engine.CreateObject("Props");
    manager->AddComponent<UnfreezeManager>();
  }
  UnfreezeOnCollision* Prop(Vector3 at, bool withRenderer = true) {
    PropKind k;
    k.kind = "barrel";
    k.size = {0.6f, 0.9f, 0.6f};
    k.mass = 40;
    GameObject* t = nullptr;
    if (withRenderer) {
      t = MakePropTemplate(engine, k);
    } else {
      t = engine.CreateTemplate("Bare prop");
      t->AddComponent<Rigidbody>()->SetMass(k.mass);
      t->AddComponent<BoxCollider>()->SetSize(k.size);
      t->AddComponent<UnfreezeOnCollision>();
    }
    GameObject* o = engine.Instantiate(t, manager->transform(), at, Quaternion::Identity());
    return o->GetComponent<UnfreezeOnCollision>();
  }
  // A heavy box sliding at the prop along +x, tagged as given.
  GameObject* Rammer(const std::string& tag, Vector3 from, float speed) {
    GameObject* r = engine.CreateObject("Rammer");
    r->SetTag(tag);
    r->transform()->SetPosition(from);
    r->AddComponent<BoxCollider>()->SetSize({1.5f, 1.2f, 1.5f});
    auto* b = r->AddComponent<Rigidbody>();
    b->SetMass(2000);
    b->SetVelocity({speed, 0, 0});
    return r;
  }
  void Run(float seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 50 + 0.5f); ++i) engine.Frame(0.02f);
  }
};

bool Frozen(const UnfreezeOnCollision& p) {
  return !p.HasTriggered && p.SelfBody->Constraints() == RigidbodyConstraints::FreezeAll && !p.SelfBody->UseGravity();
}

TEST(Props, StatesForEachEvent) {
  struct Case {
    const char* what;
    const char* hitterTag;  // null: nothing hits it
    bool seen;              // the camera looks at it
    bool expectFree;
  } cases[] = {
      {"left alone on screen", nullptr, true, false},
      {"hit by the player", "Player", true, true},
      {"hit by a traffic car", "Traffic", true, false},
      {"left alone off screen", nullptr, false, false},
      {"the player through it off screen: no collider to meet", "Player", false, false},
  };
  for (const Case& c : cases) {
    World w;
    UnfreezeOnCollision* prop = w.Prop({4, 0, 0});
    w.Run(0.2f);
    // Off screen: seen once, then the camera turns away from it.
    if (!c.seen) w.camera->transform()->SetRotation(Quaternion::Euler(0, 180, 0));
    w.Run(0.2f);
    ASSERT_TRUE(Frozen(*prop)) << c.what;
    if (c.seen) EXPECT_TRUE(prop->SelfBody->IsSleeping()) << c.what;
    // Seen: a solid obstacle; unseen: no collider, a kinematic body.
    EXPECT_EQ(prop->SelfBody->IsKinematic(), !c.seen) << c.what;
    EXPECT_EQ(prop->SelfCollider->Enabled(), c.seen) << c.what;
    if (c.hitterTag) w.Rammer(c.hitterTag, {0, 0.7f, 0}, 8);
    w.Run(1.5f);
    EXPECT_EQ(prop->HasTriggered, c.expectFree) << c.what;
    const float moved = Vector3::Distance(prop->transform()->Position(), prop->SpawnPosition);
    if (c.expectFree) {
      EXPECT_GT(moved, 0.5f) << c.what << ": a freed prop flies";
      EXPECT_TRUE(prop->SelfBody->UseGravity()) << c.what;
      EXPECT_EQ(prop->SelfBody->Constraints(), RigidbodyConstraints::None) << c.what;
    } else {
      EXPECT_LT(moved, 0.01f) << c.what << ": a frozen prop stands like a post";
      EXPECT_TRUE(Frozen(*prop)) << c.what;
    }
  }
}

TEST(Props, AFreedPropLiesWhereItFellUntilReEnabled) {
  World w;
  UnfreezeOnCollision* prop = w.Prop({4, 0, 0});
  w.Run(0.2f);
  w.Rammer("Player", {0, 0.7f, 0}, 8);
  w.Run(1.5f);
  ASSERT_TRUE(prop->HasTriggered);
  EXPECT_TRUE(prop->SelfBody->Interpolation());
  // The camera turns away: interpolation off, and the prop stays free where it lies.
  w.camera->transform()->SetRotation(Quaternion::Euler(0, 180, 0));
  w.Run(0.5f);
  EXPECT_FALSE(prop->SelfBody->Interpolation());
  EXPECT_TRUE(prop->HasTriggered);
  const Vector3 lying = prop->transform()->Position();
  EXPECT_GT(Vector3::Distance(lying, prop->SpawnPosition), 0.5f);
  // Disabled and enabled again: back at its spawn pose, frozen and asleep.
  prop->gameObject()->SetActive(false);
  prop->gameObject()->SetActive(true);
  EXPECT_LT(Vector3::Distance(prop->transform()->Position(), prop->SpawnPosition), 1e-4f);
  EXPECT_NEAR(Quaternion::Angle(prop->transform()->Rotation(), prop->SpawnRotation), 0, 0.01f);
  EXPECT_TRUE(Frozen(*prop));
  EXPECT_TRUE(prop->SelfBody->IsSleeping());
  // Enabling a prop that was never freed changes nothing.
  UnfreezeOnCollision* other = w.Prop({-4, 0, 3});
  w.Run(0.1f);
  other->transform()->SetPosition({-4, 0, 3.5f});  // a nudge that re-enabling must keep
  other->gameObject()->SetActive(false);
  other->gameObject()->SetActive(true);
  EXPECT_LT(Vector3::Distance(other->transform()->Position(), {-4, 0, 3.5f}), 1e-4f);
}

TEST(Props, WithoutARendererItStaysAsSetUpAndHideShowIgnoreIt) {
  World w;
  UnfreezeOnCollision* prop = w.Prop({4, 0, 0}, /*withRenderer=*/false);
  ASSERT_EQ(prop->SelfRenderer, nullptr);
  w.Run(0.5f);
  EXPECT_TRUE(Frozen(*prop));
  EXPECT_FALSE(prop->SelfBody->IsKinematic());
  EXPECT_TRUE(prop->SelfCollider->Enabled());
  prop->Hide();
  prop->Show();
  w.Run(0.1f);
  EXPECT_TRUE(Frozen(*prop));
}

TEST(Props, TheManagerListsItsPropsAndSkipsDestroyedOnes) {
  World w;
  auto* m = w.manager->GetComponent<UnfreezeManager>();
  EXPECT_EQ(UnfreezeManager::Instance, m);
  m->HideAllPhysicalObjects();  // an empty list: nothing happens
  UnfreezeOnCollision* a = w.Prop({4, 0, 0});
  UnfreezeOnCollision* b = w.Prop({6, 0, 0});
  m->PopulateList();
  ASSERT_EQ(m->UnfreezeBodies.size(), 2u);
  m->HideAllPhysicalObjects();
  EXPECT_FALSE(a->SelfRenderer->Enabled());
  EXPECT_FALSE(b->SelfRenderer->Enabled());
  // A prop destroyed after the list was made is skipped, not reached through a stale pointer.
  w.engine.Destroy(a->gameObject());
  w.Run(0.1f);
  m->ShowAllPhysicalObjects();
  EXPECT_TRUE(b->SelfRenderer->Enabled());
  EXPECT_EQ(m->LiveProps().size(), 1u);
  // The manager destroyed: no instance left behind.
  w.engine.Destroy(w.manager);
  w.Run(0.1f);
  EXPECT_EQ(UnfreezeManager::Instance, nullptr);
}

TEST(Props, KindsComeFromTheContentFile) {
  std::vector<PropKind> kinds;
  std::string error;
  const char* env = std::getenv("TRUCKCITY_CONTENT");
  const std::string content = env && *env ? env : std::string(TC_SOURCE_DIR) + "/content";
  ASSERT_TRUE(LoadPropKinds(content + "/props.json", kinds, error)) << error;
  for (const char* kind : {"cone", "bin", "barrel", "bench"}) {
    auto it = std::find_if(kinds.begin(), kinds.end(), [&](const PropKind& k) { return k.kind == kind; });
    ASSERT_NE(it, kinds.end()) << kind;
    EXPECT_GT(it->mass, 0);
  }
  EXPECT_FALSE(LoadPropKinds("/nonexistent/props.json", kinds, error));
  EXPECT_NE(error.find("cannot be read"), std::string::npos);
}

}  // namespace
}  // namespace tc
