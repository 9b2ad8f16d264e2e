// Templates and their copies, destruction timing, lookups and the scene state hash.
#include "core_fixture.h"

namespace tc::test {
namespace {

using Objects = CoreTest;

// A component holding references into its own tree and outside it, as a truck holds its wheels
// and a shared effect template.
class Holder : public ComponentT<Holder> {
 public:
  int health = 100;
  std::vector<int> damage;
  GameObject* wheel = nullptr;      // inside the copied tree
  Holder* peer = nullptr;           // a component inside the copied tree
  GameObject* effect = nullptr;     // outside the tree: stays as it is
  // Stays 0 on the template and reaches 1 on a copy, which shows that only copies are woken.
  int awakes = 0;
  void Awake() override { ++awakes; }
  // A copy's pointers have to be moved from the template's tree to its own. Map hands back the
  // matching object of the copy, and returns a pointer from outside the tree, such as effect,
  // unchanged.
  void RemapReferences(const CloneMap& map) override {
    wheel = map.Map(wheel);
    peer = map.MapAs(peer);
    effect = map.Map(effect);
  }
};

// Pointers to the template's own objects and components, kept so that tests can compare a copy
// against them.
struct TruckTemplate {
  GameObject* root;
  GameObject* wheel;
  Holder* body;
  Holder* wheelHolder;
  GameObject* effect;
};

// The journal may be null, since Recorder then writes nothing. Smoke is a template root of its
// own, which puts it outside the Truck tree.
TruckTemplate MakeTruckTemplate(Engine& e, Journal* j) {
  TruckTemplate t{};
  t.effect = e.CreateTemplate("Smoke");
  t.root = e.CreateTemplate("Truck");
  t.root->SetTag("Player");
  t.root->SetLayer(9);
  t.wheel = e.CreateObject("Wheel", t.root->transform());
  t.wheel->transform()->SetLocalPosition({1, 0, 2});
  t.body = t.root->AddComponent<Holder>();
  t.wheelHolder = t.wheel->AddComponent<Holder>();
  t.wheel->AddComponent<Recorder>(j, "wheel");
  t.body->wheel = t.wheel;
  t.body->peer = t.wheelHolder;
  t.body->effect = t.effect;
  return t;
}

TEST_F(Objects, TemplateTreeGetsNoCallsAndStaysOutOfTheScene) {
  Journal j;
  Engine e;
  TruckTemplate t = MakeTruckTemplate(e, &j);
  Run(e, 3);
  EXPECT_TRUE(j.empty());
  EXPECT_EQ(t.body->awakes, 0);
  EXPECT_TRUE(t.root->IsTemplate());
  EXPECT_TRUE(t.wheel->IsTemplate());  // children of a template are part of it
  EXPECT_EQ(e.FindAnyByName("Wheel"), nullptr);
  EXPECT_EQ(e.FindAnyByName("Truck"), nullptr);
  EXPECT_TRUE(e.Objects().empty());
}

TEST_F(Objects, CopyGetsConstructionCallsAtOnceAndRemappedReferences) {
  Journal j;
  Engine e;
  TruckTemplate t = MakeTruckTemplate(e, &j);
  GameObject* copy = e.Instantiate(t.root, {10, 0, 5}, Quaternion::Euler(0, 90, 0));
  ASSERT_NE(copy, nullptr);
  // The copied Recorder keeps the journal pointer and the tag, so the copy writes here under the
  // template's tag. Just two entries mean the template itself was still not called.
  EXPECT_EQ(j, (Journal{"wheel.Awake", "wheel.OnEnable"}));
  EXPECT_FALSE(copy->IsTemplate());
  EXPECT_EQ(copy->Tag(), "Player");
  EXPECT_EQ(copy->Layer(), 9);

  auto* body = copy->GetComponent<Holder>();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->awakes, 1);
  GameObject* wheel = copy->transform()->Find("Wheel")->gameObject();
  EXPECT_EQ(body->wheel, wheel);
  EXPECT_EQ(body->peer, wheel->GetComponent<Holder>());
  EXPECT_EQ(body->effect, t.effect);  // outside the tree: untouched
  // The copy's wheel sits at the template's local offset, turned with the copy.
  Vector3 wp = wheel->transform()->Position();
  // A yaw of 90 degrees turns the local offset (1, 0, 2) into (2, 0, -1). Added to the copy's
  // position (10, 0, 5), that gives (12, 0, 4).
  EXPECT_NEAR(wp.x, 12, 1e-5);
  EXPECT_NEAR(wp.z, 4, 1e-5);
}

// Changes one copy in its plain fields, vector, child pose and name, then checks that the other
// copy and the template still have the old values.
TEST_F(Objects, CopiesAreIndependentOfTheTemplateAndOfEachOther) {
  Engine e;
  TruckTemplate t = MakeTruckTemplate(e, nullptr);
  t.body->damage = {1, 2};
  GameObject* a = e.Instantiate(t.root, {}, {});
  GameObject* b = e.Instantiate(t.root, {}, {});
  auto* ha = a->GetComponent<Holder>();
  auto* hb = b->GetComponent<Holder>();
  ha->health = 5;
  ha->damage.push_back(3);
  a->transform()->GetChild(0)->SetLocalPosition({0, 9, 0});
  a->SetName("Wreck");
  EXPECT_EQ(hb->health, 100);
  EXPECT_EQ(hb->damage, (std::vector<int>{1, 2}));
  EXPECT_EQ(t.body->health, 100);
  EXPECT_EQ(t.body->damage, (std::vector<int>{1, 2}));
  EXPECT_EQ(b->transform()->GetChild(0)->LocalPosition(), (Vector3{1, 0, 2}));
  EXPECT_EQ(t.wheel->transform()->LocalPosition(), (Vector3{1, 0, 2}));
  EXPECT_EQ(b->Name(), "Truck");
  EXPECT_NE(ha->peer, hb->peer);
  e.Destroy(a);
  // The peer of b must be b's own wheel component. Had it pointed into a's tree, it would have
  // gone with a in the line before.
  EXPECT_EQ(hb->peer->health, 100);
  EXPECT_EQ(e.Objects().size(), 2u);  // b and its wheel
}

TEST_F(Objects, CopyAsChildAtLocalPose) {
  Engine e;
  GameObject* tmpl = e.CreateTemplate("Spark");
  GameObject* parent = e.CreateObject("Car");
  parent->transform()->SetPosition({5, 0, 0});
  parent->transform()->SetRotation(Quaternion::Euler(0, 180, 0));
  GameObject* spark = e.Instantiate(tmpl, parent->transform(), {0, 1, 2}, Quaternion::Identity());
  EXPECT_EQ(spark->transform()->Parent(), parent->transform());
  EXPECT_EQ(spark->transform()->LocalPosition(), (Vector3{0, 1, 2}));
  Vector3 p = spark->transform()->Position();
  // The parent's half turn about y takes the local offset (0, 1, 2) to (0, 1, -2), and its
  // position (5, 0, 0) moves that to (5, 1, -2).
  EXPECT_NEAR(p.x, 5, 1e-5);
  EXPECT_NEAR(p.y, 1, 1e-5);
  EXPECT_NEAR(p.z, -2, 1e-5);
  EXPECT_EQ(parent->transform()->GetChild(0), spark->transform());
}

// The copy takes over the template's own active flag, so Awake and OnEnable are held back until
// SetActive(true) and then run inside that call.
TEST_F(Objects, CopyOfAnInactiveTemplateWaitsForActivation) {
  Journal j;
  Engine e;
  GameObject* tmpl = e.CreateTemplate("Panel");
  tmpl->AddComponent<Recorder>(&j, "panel");
  tmpl->SetActive(false);
  GameObject* copy = e.Instantiate(tmpl, {}, {});
  EXPECT_TRUE(j.empty());
  copy->SetActive(true);
  EXPECT_EQ(j, (Journal{"panel.Awake", "panel.OnEnable"}));
}

TEST_F(Objects, InstantiatingNothingIsAConsoleErrorNotACrash) {
  Engine e;
  EXPECT_EQ(e.Instantiate(nullptr, {}, {}), nullptr);
  // SetUp cleared the console, so the message comes from the call above.
  EXPECT_TRUE(Console::Contains("Instantiate"));
}

// --- destruction ---------------------------------------------------------------------------

class SelfDestroyer : public ComponentT<SelfDestroyer> {
 public:
  GameObject* target = nullptr;
  bool fired = false;
  // Asks for the destruction once, then looks at the target within the same Update. The target
  // must carry a Recorder, and its name is read after Destroy, so the object has to remain
  // readable until the frame ends.
  void Update() override {
    if (fired) return;
    fired = true;
    engine().Destroy(target);
    // Still there until the end of the frame, but no longer found by name.
    stillAlive = !target->GetComponent<Recorder>()->IsDestroyed();
    foundByName = engine().Find(target->Name()) != nullptr;
  }
  // Both start at the opposite of the expected value, so the test fails if Update never ran.
  bool stillAlive = false, foundByName = true;
};

TEST_F(Objects, DestructionTakesEffectAtTheEndOfTheFrame) {
  Journal j;
  Engine e;
  GameObject* victim = e.CreateObject("victim");
  victim->AddComponent<Recorder>(&j, "v");
  GameObject* child = e.CreateObject("victimChild", victim->transform());
  child->AddComponent<Recorder>(&j, "c");
  // The destroyer comes first, so the victim's calls of this frame still happen.
  GameObject* killer = e.CreateObject("killer");
  killer->AddComponent<SelfDestroyer>()->target = victim;
  // At 0.01 s the frame is shorter than a physics step, so the journal gets no FixedUpdate
  // entries.
  e.Frame(0.01f);
  auto* d = killer->GetComponent<SelfDestroyer>();
  EXPECT_TRUE(d->stillAlive);
  EXPECT_FALSE(d->foundByName);
  // Children are torn down first; nothing of the victim runs after its OnDestroy.
  auto at = [&](const std::string& s) { return std::find(j.begin(), j.end(), s) - j.begin(); };
  // LateUpdate comes after the Update that asked for the destruction, so the victim's late call
  // shows that it lived on through the rest of the frame.
  EXPECT_LT(at("v.LateUpdate"), at("c.OnDestroy"));
  EXPECT_LT(at("c.OnDestroy"), at("v.OnDestroy"));
  EXPECT_EQ(e.FindAnyByName("victimChild"), nullptr);
  EXPECT_EQ(e.Objects().size(), 1u);
  j.clear();
  Run(e, 2);
  EXPECT_TRUE(j.empty());
}

// The delay of 0.5 s is 30 frames of 1/60 s. After 29 frames the object is still there, and 120
// frames at time scale 0 add nothing. Two more frames bring game time to 31/60 s, clear of
// rounding at exactly 30 frames.
TEST_F(Objects, DelayedDestructionUsesGameTime) {
  Engine e;
  GameObject* o = e.CreateObject("effect");
  ObjectRef ref(o);
  e.Destroy(o, 0.5f);
  Run(e, 29);
  EXPECT_TRUE(ref);
  e.time().timeScale = 0;
  Run(e, 120);
  EXPECT_TRUE(ref);
  e.time().timeScale = 1;
  Run(e, 2);
  EXPECT_FALSE(ref);
  EXPECT_EQ(ref.Get(), nullptr);
}

// Outside a frame the component goes at once, with OnDisable before OnDestroy. The Counter on the
// same object reaches 2, one update from before the removal and one from after it.
TEST_F(Objects, DestroyingAComponentKeepsItsObject) {
  Journal j;
  Engine e;
  GameObject* o = e.CreateObject("o");
  auto* r = o->AddComponent<Recorder>(&j, "r");
  o->AddComponent<Counter>();
  e.Frame(kFrame);
  j.clear();
  e.DestroyComponent(r);
  EXPECT_EQ(j, (Journal{"r.OnDisable", "r.OnDestroy"}));
  EXPECT_EQ(o->GetComponent<Recorder>(), nullptr);
  e.Frame(kFrame);
  EXPECT_EQ(o->GetComponent<Counter>()->updates, 2);
}

// An OnDestroy that destroys another object, as a manager tears down what it spawned.
class Cleaner : public ComponentT<Cleaner> {
 public:
  GameObject* other = nullptr;
  // The target may already be in the middle of its own teardown, as when a child names its parent,
  // so Destroy has to cope with being entered again for the same object.
  void OnDestroy() override {
    if (other) engine().Destroy(other);
  }
};

// Destroying a reaches its child c first, whose OnDestroy asks for a again while a is going down.
// Then a's own OnDestroy asks for b. The chain must end with all three gone, both when it starts
// in an Update and when Destroy runs directly.
TEST_F(Objects, OnDestroyMayDestroyOtherObjectsInAndOutsideAFrame) {
  for (bool inFrame : {false, true}) {
    SCOPED_TRACE(inFrame ? "in a frame" : "outside a frame");
    Journal j;
    Engine e;
    GameObject* a = e.CreateObject("a");
    GameObject* b = e.CreateObject("b");
    b->AddComponent<Recorder>(&j, "b");
    a->AddComponent<Cleaner>()->other = b;
    // A child that destroys its own parent while the parent is being torn down.
    GameObject* c = e.CreateObject("c", a->transform());
    c->AddComponent<Cleaner>()->other = a;
    if (inFrame) {
      // The target has no initial value, so it must be set before the first frame runs.
      struct Trigger : ComponentT<Trigger> {
        GameObject* target;
        void Update() override { engine().Destroy(target); }
      };
      e.CreateObject("t")->AddComponent<Trigger>()->target = a;
      e.Frame(kFrame);
    } else {
      e.Destroy(a);
    }
    EXPECT_EQ(e.FindAnyByName("a"), nullptr);
    EXPECT_EQ(e.FindAnyByName("b"), nullptr);
    EXPECT_EQ(e.FindAnyByName("c"), nullptr);
    // Exactly one OnDestroy for b shows that the repeated request for a did not tear anything down
    // twice.
    EXPECT_EQ(std::count(j.begin(), j.end(), "b.OnDestroy"), 1);
  }
}

// --- lookups and the state hash ----------------------------------------------------------

TEST_F(Objects, FindSkipsInactiveButFindAnyByNameDoesNot) {
  // The name search by Find and the tag search pass over inactive objects. FindAnyByName returns
  // them too, so code that has to reach a hidden panel needs that one.
  Engine e;
  GameObject* a = e.CreateObject("Panel");
  a->SetTag("Menu");
  a->SetActive(false);
  EXPECT_EQ(e.Find("Panel"), nullptr);
  EXPECT_EQ(e.FindAnyByName("Panel"), a);
  EXPECT_TRUE(e.FindGameObjectsWithTag("Menu").empty());
  a->SetActive(true);
  EXPECT_EQ(e.Find("Panel"), a);
  EXPECT_EQ(e.FindGameObjectsWithTag("Menu"), (std::vector<GameObject*>{a}));
  EXPECT_EQ(a->GetComponentByTypeName("Counter"), nullptr);
  auto* c = a->AddComponent<Counter>();
  EXPECT_EQ(a->GetComponentByTypeName("Counter"), c);
  // The type name is the bare class name, without its namespace, and it is the same string the
  // lookup by type name takes.
  EXPECT_EQ(c->TypeName(), "Counter");
}

// Valid layers run from 0 to 31. A value outside is moved to the nearest end, so 40 becomes 31 and
// -3 becomes 0.
TEST_F(Objects, LayersAreClampedToThe32) {
  Engine e;
  GameObject* o = e.CreateObject("o");
  e.CreateObject("child", o->transform());
  o->SetLayerRecursively(10);
  EXPECT_EQ(o->transform()->GetChild(0)->gameObject()->Layer(), 10);
  o->SetLayer(40);
  EXPECT_EQ(o->Layer(), 31);
  o->SetLayer(-3);
  EXPECT_EQ(o->Layer(), 0);
}

// Engines built by the same calls must hash alike although their objects lie at different
// addresses. A shift of 0.0001 in one position, or one active flag, must change the hash.
TEST_F(Objects, StateHashFollowsTheSceneState) {
  auto build = [](Engine& e, float x) {
    GameObject* o = e.CreateObject("crate");
    o->transform()->SetPosition({x, 0, 0});
    e.CreateObject("ground");
  };
  Engine a, b, c;
  build(a, 1);
  build(b, 1);
  build(c, 1.0001f);
  EXPECT_EQ(a.StateHash(), b.StateHash());
  EXPECT_NE(a.StateHash(), c.StateHash());
  a.Find("ground")->SetActive(false);
  EXPECT_NE(a.StateHash(), b.StateHash());
}

// The reference does not keep its object alive. Outside a frame Destroy acts at once, so Get
// returns null straight after it.
TEST_F(Objects, ObjectRefGoesNullWhenTheObjectGoes) {
  Engine e;
  GameObject* o = e.CreateObject("o");
  ObjectRef r(o);
  EXPECT_EQ(r.Get(), o);
  e.Destroy(o);
  EXPECT_EQ(r.Get(), nullptr);
  EXPECT_FALSE(ObjectRef(nullptr));
}

}  // namespace
}  // namespace tc::test
