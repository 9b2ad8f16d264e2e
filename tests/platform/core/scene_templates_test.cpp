// Templates made by a scene go with it: a reload of the game scene must not pile up the truck,
// traffic and effect templates of every earlier visit.
#include <functional>
#include <memory>

#include "core_fixture.h"

namespace tc::test {
namespace {

using SceneTemplates = CoreTest;

// Stands for the meshes, clips and shapes a template's components hold.
struct Asset {
  int value = 7;
};

// Holds an asset and a reference into its own tree, as a vehicle template's parts do.
class Part : public ComponentT<Part> {
 public:
  std::shared_ptr<Asset> asset;
  Transform* wheel = nullptr;
  int updates = 0, seen = 0;
  void Update() override {
    ++updates;
    if (asset && wheel && wheel->gameObject()->Name() == "Wheel") seen += asset->value;
  }
  void RemapReferences(const CloneMap& map) override { wheel = map.Map(wheel); }
};

// Makes a template with one child and an asset of its own; the asset lives while the template does.
GameObject* MakeTemplate(Engine& e, const std::string& name, std::weak_ptr<Asset>* watch) {
  GameObject* t = e.CreateTemplate(name);
  GameObject* wheel = e.CreateObject("Wheel", t->transform());
  auto* part = t->AddComponent<Part>();
  part->asset = std::make_shared<Asset>();
  part->wheel = wheel->transform();
  if (watch) *watch = part->asset;
  return t;
}

// Makes a template when it wakes, as a scene's managers do.
class TemplateMaker : public ComponentT<TemplateMaker> {
 public:
  explicit TemplateMaker(std::function<void(Engine&)> f) : make(std::move(f)) {}
  std::function<void(Engine&)> make;
  void Awake() override {
    if (make) make(engine());
  }
};

struct Watcher : EngineSystem {
  std::vector<std::string> gone;
  void OnObjectDestroyed(GameObject* o) override { gone.push_back(o->Name()); }
};

TEST_F(SceneTemplates, AReloadFreesTheTemplatesOfTheSceneOnly) {
  struct Case {
    const char* what;
    bool kept;
    // Makes the template, given the engine before any scene and the builder's engine.
    std::function<GameObject*(Engine&, bool inBuilder, std::weak_ptr<Asset>*)> make;
  };
  const Case cases[] = {
      {"made by the scene's builder", false,
       [](Engine& e, bool inBuilder, std::weak_ptr<Asset>* w) { return inBuilder ? MakeTemplate(e, "T", w) : nullptr; }},
      {"made by a component of the scene", false,
       [](Engine& e, bool inBuilder, std::weak_ptr<Asset>* w) -> GameObject* {
         if (!inBuilder) return nullptr;
         GameObject* made = nullptr;
         e.CreateObject("Manager")->AddComponent<TemplateMaker>([&made, w](Engine& en) { made = MakeTemplate(en, "T", w); });
         return made;
       }},
      {"made before any scene", true,
       [](Engine& e, bool inBuilder, std::weak_ptr<Asset>* w) { return inBuilder ? nullptr : MakeTemplate(e, "T", w); }},
      {"kept with DontDestroyOnLoad", true,
       [](Engine& e, bool inBuilder, std::weak_ptr<Asset>* w) -> GameObject* {
         if (!inBuilder) return nullptr;
         GameObject* t = MakeTemplate(e, "T", w);
         e.DontDestroyOnLoad(t->transform()->Find("Wheel")->gameObject());  // the root is what counts
         return t;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    auto* watcher = e.AddSystem(std::make_unique<Watcher>());
    std::weak_ptr<Asset> asset;
    GameObject* made = c.make(e, false, &asset);
    bool built = false;
    e.RegisterScene(1, "GameScene", [&](Engine& en) {
      if (!built) made = made ? made : c.make(en, true, &asset);
      built = true;
    });
    e.LoadScene("GameScene");
    ASSERT_NE(made, nullptr);
    const uint64_t id = made->Id();
    const size_t before = e.TemplateCount();
    ASSERT_GE(before, 2u);  // the template and its wheel
    ASSERT_FALSE(asset.expired());
    Run(e, 2);

    e.LoadScene("GameScene");
    if (c.kept) {
      EXPECT_EQ(e.FindById(id), made);
      EXPECT_FALSE(asset.expired());
      EXPECT_NE(made->transform()->Find("Wheel"), nullptr);
      EXPECT_EQ(e.TemplateCount(), before);
      GameObject* copy = e.Instantiate(made, {}, {});
      Run(e, 1);
      EXPECT_EQ(copy->GetComponent<Part>()->seen, 7);
    } else {
      EXPECT_EQ(e.FindById(id), nullptr);
      EXPECT_TRUE(asset.expired()) << "what the template's components held is still alive";
      EXPECT_EQ(std::count(watcher->gone.begin(), watcher->gone.end(), "T"), 1) << "services were not told";
      EXPECT_EQ(std::count(watcher->gone.begin(), watcher->gone.end(), "Wheel"), 1);
      EXPECT_EQ(e.TemplateCount(), before - 2);
    }
  }
}

TEST_F(SceneTemplates, ChildrenAddedToALastingTemplateLastWithIt) {
  Engine e;
  GameObject* car = e.CreateTemplate("TrafficCar");
  e.RegisterScene(0, "A", [car](Engine& en) {
    GameObject* mount = en.CreateTemplate("WheelCollider");
    mount->transform()->SetParent(car->transform(), false);
  });
  e.LoadScene(0);
  e.LoadScene(0);
  // Built twice, both mounts still on the car: none was freed from under it.
  EXPECT_EQ(car->transform()->ChildCount(), 2);
  EXPECT_EQ(e.TemplateCount(), 3u);
}

TEST_F(SceneTemplates, CopiesOfAFreedTemplateKeepWorking) {
  Engine e;
  std::weak_ptr<Asset> asset;
  GameObject* survivor = nullptr;
  int builds = 0;
  e.RegisterScene(1, "GameScene", [&](Engine& en) {
    if (builds++ > 0) return;
    GameObject* t = MakeTemplate(en, "Effect", &asset);
    survivor = en.Instantiate(t, {1, 2, 3}, Quaternion::Identity());
    en.DontDestroyOnLoad(survivor);
  });
  e.LoadScene("GameScene");
  Run(e, 2);
  e.LoadScene("GameScene");
  Run(e, 3);

  EXPECT_EQ(e.TemplateCount(), 0u);
  ASSERT_FALSE(asset.expired()) << "the copy shares its asset and keeps it";
  auto* part = survivor->GetComponent<Part>();
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->updates, 5);
  EXPECT_EQ(part->seen, 5 * 7);
  EXPECT_EQ(part->wheel->Root(), survivor->transform()) << "the copy's reference points into the template";
  // And it copies on: the survivor serves as a template of its own.
  GameObject* again = e.Instantiate(survivor, {}, {});
  const int seenAtCopy = again->GetComponent<Part>()->seen;
  Run(e, 1);
  EXPECT_EQ(again->GetComponent<Part>()->seen, seenAtCopy + 7);
}

}  // namespace
}  // namespace tc::test
