// Scene loading by index and name, objects that survive a load, and static state.
#include "core_fixture.h"

namespace tc::test {
namespace {

using Scenes = CoreTest;

// Static state lives for the process, as the game's static fields do.
struct Visits {
  // Never reset between tests, so a test has to compare with a value it saved earlier.
  static inline int gameSceneBuilds = 0;
};

class Manager : public ComponentT<Manager> {
 public:
  static inline Manager* Instance = nullptr;
  // Static because the manager that counts here is destroyed at the end of the same frame, before
  // the test can read it.
  static inline int lateCallsAfterHome = 0;
  int frames = 0;
  bool homeRequested = false;
  void Awake() override { Instance = this; }
  void Update() override { ++frames; }
  void LateUpdate() override {
    if (homeRequested) ++lateCallsAfterHome;
  }
  // Clears the pointer only if it still names this manager, so a newer manager that has already
  // woken is not wiped out by the old one's teardown.
  void OnDestroy() override {
    if (Instance == this) Instance = nullptr;
  }
  // Invoke reaches this by name, and false means the name is not handled here. The flag is set
  // before the load request so that this manager's LateUpdate later in the frame is counted.
  bool CallOperation(std::string_view name, const OpArg&) override {
    if (name != "Home") return false;
    homeRequested = true;
    engine().LoadScene("GameScene");
    return true;
  }
};

// The builders run anew on each load of their scene. The journal may be null for tests that do not
// read it.
void RegisterTwoScenes(Engine& e, Journal* j) {
  e.RegisterScene(0, "StartScene", [j](Engine& en) { en.CreateObject("Splash")->AddComponent<Recorder>(j, "splash"); });
  e.RegisterScene(1, "GameScene", [](Engine& en) {
    ++Visits::gameSceneBuilds;
    en.CreateObject("GameManager")->AddComponent<Manager>();
    GameObject* city = en.CreateObject("City");
    en.CreateObject("Road", city->transform());
  });
}

TEST_F(Scenes, LoadingRebuildsTheSceneAndKeepsSurvivors) {
  Journal j;
  Engine e;
  RegisterTwoScenes(e, &j);
  ASSERT_TRUE(e.LoadScene(0));
  EXPECT_EQ(e.ActiveSceneName(), "StartScene");
  GameObject* ads = e.CreateObject("AdManager");
  auto* adsCounter = ads->AddComponent<Counter>();
  e.DontDestroyOnLoad(ads);
  // Added after the root was marked, and it still survives, because survival goes by the root and
  // not by a list taken at the time of marking.
  e.CreateObject("AdBanner", ads->transform());
  Run(e, 2);

  const int buildsBefore = Visits::gameSceneBuilds;
  ASSERT_TRUE(e.LoadScene("GameScene"));
  EXPECT_EQ(e.ActiveSceneIndex(), 1);
  EXPECT_EQ(e.FindAnyByName("Splash"), nullptr);
  EXPECT_EQ(std::count(j.begin(), j.end(), "splash.OnDestroy"), 1);
  ASSERT_NE(Manager::Instance, nullptr);
  // Good only until the Home frame below ends, when the reload destroys this manager.
  Manager* first = Manager::Instance;
  Run(e, 3);
  EXPECT_EQ(first->frames, 3);

  // Home, called by name from a delayed call: the game scene builds again from scratch at the
  // end of the frame, so the old manager still finishes that frame.
  const int lateBefore = Manager::lateCallsAfterHome;
  first->Invoke("Home", 0.0f);
  e.Frame(kFrame);
  EXPECT_EQ(Manager::lateCallsAfterHome, lateBefore + 1);
  ASSERT_NE(Manager::Instance, nullptr);
  EXPECT_EQ(Manager::Instance->frames, 0);
  // One build came from loading by name and one from Home.
  EXPECT_EQ(Visits::gameSceneBuilds, buildsBefore + 2);
  EXPECT_EQ(e.Find("AdManager"), ads);
  EXPECT_NE(e.Find("AdManager")->transform()->Find("AdBanner"), nullptr);
  // The survivor kept counting across both loads: 2 frames in the start scene, 3 in the game scene
  // and 1 for the Home frame.
  EXPECT_EQ(adsCounter->updates, 6);
  EXPECT_EQ(e.Objects().size(), 5u);  // AdManager, AdBanner, GameManager, City, Road
}

TEST_F(Scenes, UnknownScenesAreConsoleErrors) {
  Engine e;
  RegisterTwoScenes(e, nullptr);
  EXPECT_FALSE(e.LoadScene(7));
  EXPECT_FALSE(e.LoadScene("Garage"));
  EXPECT_TRUE(Console::Contains("no scene with index 7"));
  EXPECT_TRUE(Console::Contains("no scene named Garage"));
  // A failed load leaves the active scene alone, and -1 is the index before any scene has been
  // loaded.
  EXPECT_EQ(e.ActiveSceneIndex(), -1);
}

TEST_F(Scenes, SurvivorIsTheWholeRootTree) {
  Engine e;
  RegisterTwoScenes(e, nullptr);
  e.LoadScene(1);
  GameObject* root = e.CreateObject("Persistent");
  GameObject* child = e.CreateObject("Child", root->transform());
  e.DontDestroyOnLoad(child);  // marks its root
  e.LoadScene(1);
  // Comparing pointers shows that these are the same objects, not rebuilt ones.
  EXPECT_EQ(e.FindAnyByName("Persistent"), root);
  EXPECT_EQ(e.FindAnyByName("Child"), child);
}

// Teardown code that destroys other roots, or its own parent, while the scene unloads.
class Teardown : public ComponentT<Teardown> {
 public:
  GameObject* other = nullptr;
  void OnDestroy() override {
    if (other) engine().Destroy(other);
  }
};

// While the unload goes through the scene's objects, Spawner's teardown removes another root and
// Child's asks for its own parent again. The unload must not trip over objects that vanish on the
// way, and just Fresh may remain.
TEST_F(Scenes, UnloadSurvivesOnDestroyThatDestroysOtherObjects) {
  Engine e;
  e.RegisterScene(0, "A", [](Engine& en) {
    GameObject* spawner = en.CreateObject("Spawner");
    GameObject* spawned = en.CreateObject("Spawned");
    spawner->AddComponent<Teardown>()->other = spawned;
    GameObject* child = en.CreateObject("Child", spawner->transform());
    child->AddComponent<Teardown>()->other = spawner;
  });
  e.RegisterScene(1, "B", [](Engine& en) { en.CreateObject("Fresh"); });
  e.LoadScene(0);
  Run(e, 2);
  e.LoadScene(1);
  EXPECT_EQ(e.Objects().size(), 1u);
  EXPECT_NE(e.Find("Fresh"), nullptr);
}

// The template was made before any scene was loaded, so the pointer held by the builder stays
// valid on the second load. That load removes the first copy, leaving one car and one body.
TEST_F(Scenes, TemplatesOutliveSceneLoads) {
  Engine e;
  GameObject* tmpl = e.CreateTemplate("TrafficCar");
  e.CreateObject("Body", tmpl->transform());
  e.RegisterScene(0, "A", [tmpl](Engine& en) { en.Instantiate(tmpl, {}, {}); });
  e.LoadScene(0);
  e.LoadScene(0);
  EXPECT_EQ(e.Objects().size(), 2u);  // one copy of the car and its body
  EXPECT_NE(tmpl->transform()->Find("Body"), nullptr);
}

TEST_F(Scenes, SystemsHearOfUnloadsAndDestroyedObjects) {
  struct Watcher : EngineSystem {
    int unloads = 0;
    std::vector<std::string> gone;
    void OnSceneUnload() override { ++unloads; }
    void OnObjectDestroyed(GameObject* o) override { gone.push_back(o->Name()); }
  };
  Engine e;
  auto* w = e.AddSystem(std::make_unique<Watcher>());
  EXPECT_EQ(e.GetSystem<Watcher>(), w);
  RegisterTwoScenes(e, nullptr);
  e.LoadScene(1);
  e.LoadScene(0);
  // The first load counts as well, although no scene was active before it.
  EXPECT_EQ(w->unloads, 2);
  // Sorted so that the check does not depend on the order of destruction.
  std::sort(w->gone.begin(), w->gone.end());
  EXPECT_EQ(w->gone, (std::vector<std::string>{"City", "GameManager", "Road"}));
}

}  // namespace
}  // namespace tc::test
