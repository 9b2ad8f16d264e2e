// Component lifecycle: construction, start-up, per-frame, per-step and late calls, enable and
// disable, and how many physics steps a frame runs.
#include <cmath>

#include "core_fixture.h"

namespace tc::test {
namespace {

using Lifecycle = CoreTest;

TEST_F(Lifecycle, ConstructionAtOnceStartBeforeFirstFrameThenStepsUpdateLate) {
  Journal j;
  Engine e;
  GameObject* o = e.CreateObject("o");
  o->AddComponent<Recorder>(&j, "a");
  // Construction and enable happen when the component is added, not at the first frame.
  EXPECT_EQ(j, (Journal{"a.Awake", "a.OnEnable"}));

  j.clear();
  e.Frame(0.02f);  // exactly one physics step
  EXPECT_EQ(j, (Journal{"a.Start", "a.FixedUpdate", "a.Update", "a.LateUpdate"}));

  j.clear();
  e.Frame(0.01f);  // not enough accumulated time for a step
  EXPECT_EQ(j, (Journal{"a.Update", "a.LateUpdate"}));
}

TEST_F(Lifecycle, StartRunsOnceForAllComponentsBeforeAnyUpdate) {
  Journal j;
  Engine e;
  e.CreateObject("first")->AddComponent<Recorder>(&j, "a");
  e.CreateObject("second")->AddComponent<Recorder>(&j, "b");
  j.clear();
  Run(e, 3, 0.01f);
  ASSERT_GE(j.size(), 4u);
  EXPECT_EQ(j[0], "a.Start");
  EXPECT_EQ(j[1], "b.Start");
  EXPECT_EQ(std::count(j.begin(), j.end(), "a.Start"), 1);
  EXPECT_EQ(std::count(j.begin(), j.end(), "b.Update"), 3);
}

// A component added while the frame runs starts before its own first call, in the next frame.
class Spawner : public ComponentT<Spawner> {
 public:
  Journal* journal = nullptr;
  bool spawned = false;
  void Update() override {
    if (spawned) return;
    spawned = true;
    engine().CreateObject("late")->AddComponent<Recorder>(journal, "late");
  }
};

TEST_F(Lifecycle, ComponentAddedDuringUpdateStartsNextFrame) {
  Journal j;
  Engine e;
  e.CreateObject("spawner")->AddComponent<Spawner>()->journal = &j;
  e.Frame(0.005f);  // frames too short for a physics step
  EXPECT_EQ(j, (Journal{"late.Awake", "late.OnEnable"}));
  j.clear();
  e.Frame(0.005f);
  EXPECT_EQ(j, (Journal{"late.Start", "late.Update", "late.LateUpdate"}));
}

TEST_F(Lifecycle, InactiveObjectIsConstructedOnlyWhenActivated) {
  Journal j;
  Engine e;
  GameObject* parent = e.CreateObject("parent");
  GameObject* child = e.CreateObject("child", parent->transform());
  parent->SetActive(false);
  auto* r = child->AddComponent<Recorder>(&j, "c");
  Run(e, 2);
  EXPECT_TRUE(j.empty());
  EXPECT_FALSE(child->ActiveInHierarchy());
  EXPECT_TRUE(child->ActiveSelf());

  parent->SetActive(true);
  EXPECT_EQ(j, (Journal{"c.Awake", "c.OnEnable"}));
  e.Frame(kFrame);
  EXPECT_EQ(r->Count("Start"), 1);
  EXPECT_EQ(r->Count("Update"), 1);
}

TEST_F(Lifecycle, DeactivatingAndDisablingStopCallsAndFireOnDisable) {
  Journal j;
  Engine e;
  GameObject* parent = e.CreateObject("parent");
  GameObject* child = e.CreateObject("child", parent->transform());
  auto* r = child->AddComponent<Recorder>(&j, "c");
  e.Frame(kFrame);

  j.clear();
  parent->SetActive(false);
  EXPECT_EQ(j, (Journal{"c.OnDisable"}));
  Run(e, 3);
  EXPECT_EQ(j.size(), 1u);

  parent->SetActive(true);
  EXPECT_EQ(j.back(), "c.OnEnable");
  r->SetEnabled(false);
  EXPECT_EQ(j.back(), "c.OnDisable");
  Run(e, 2);
  EXPECT_EQ(r->Count("Update"), 0);
  r->SetEnabled(true);
  e.Frame(kFrame);
  EXPECT_EQ(r->Count("Update"), 1);
  EXPECT_EQ(r->Count("Start"), 0);  // started once, before the journal was cleared
  EXPECT_EQ(r->Count("Awake"), 0);
}

TEST_F(Lifecycle, ChildWithOwnFlagOffStaysInactiveWhenParentReturns) {
  Journal j;
  Engine e;
  GameObject* parent = e.CreateObject("parent");
  GameObject* child = e.CreateObject("child", parent->transform());
  child->AddComponent<Recorder>(&j, "c");
  child->SetActive(false);
  parent->SetActive(false);
  parent->SetActive(true);
  EXPECT_FALSE(child->ActiveInHierarchy());
  EXPECT_EQ(j, (Journal{"c.Awake", "c.OnEnable", "c.OnDisable"}));
}

// How many physics steps a frame runs: accumulated scaled time over the fixed step, capped.
struct StepCase {
  const char* name;
  float frameDt;
  int frames;
  float timeScale;
  int expectedSteps;
};

class PhysicsSteps : public CoreTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(PhysicsSteps, AccumulatedTimeDrivesStepCount) {
  const StepCase& c = GetParam();
  Engine e;
  e.time().timeScale = c.timeScale;
  auto* counter = e.CreateObject("o")->AddComponent<Counter>();
  Run(e, c.frames, c.frameDt);
  EXPECT_EQ(counter->fixedUpdates, c.expectedSteps);
  EXPECT_EQ(counter->updates, c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Lifecycle, PhysicsSteps,
    ::testing::Values(
        // 60 frames of 1/60 s are one second: 50 steps of 0.02 s.
        StepCase{"sixtyHz", 1.0f / 60, 60, 1.0f, 50},
        // Frames shorter than a step run zero steps most of the time.
        StepCase{"twoHundredHz", 0.005f, 8, 1.0f, 2},
        // One long frame runs several steps.
        StepCase{"slowFrame", 0.1f, 1, 1.0f, 5},
        // A stall is cut to the longest frame (1/3 s), so it cannot run hundreds of steps.
        StepCase{"stall", 5.0f, 1, 1.0f, 16},
        // Half speed: half the steps.
        StepCase{"halfSpeed", 1.0f / 60, 60, 0.5f, 25},
        // Paused: no steps, but the frames still run.
        StepCase{"paused", 1.0f / 60, 60, 0.0f, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Lifecycle, DeltaTimeIsTheFixedStepInsidePhysicsSteps) {
  struct Probe : ComponentT<Probe> {
    float inFixed = -1, inUpdate = -1;
    void FixedUpdate() override { inFixed = GameTime().deltaTime(); }
    void Update() override { inUpdate = GameTime().deltaTime(); }
  };
  Engine e;
  auto* p = e.CreateObject("o")->AddComponent<Probe>();
  e.Frame(0.05f);
  EXPECT_FLOAT_EQ(p->inFixed, 0.02f);
  EXPECT_FLOAT_EQ(p->inUpdate, 0.05f);
}

TEST_F(Lifecycle, TimeCountsScaledAndRealSeparately) {
  Engine e;
  Run(e, 30, 0.02f);
  e.time().timeScale = 0.0f;
  Run(e, 30, 0.02f);
  e.time().timeScale = 2.0f;
  Run(e, 10, 0.02f);
  EXPECT_EQ(e.time().frameCount(), 70);
  EXPECT_NEAR(e.time().time(), 0.6 + 0.0 + 0.4, 1e-5);
  EXPECT_NEAR(e.time().realtimeSinceStartup(), 1.4, 1e-5);
  EXPECT_FLOAT_EQ(e.time().unscaledDeltaTime(), 0.02f);
  EXPECT_FLOAT_EQ(e.time().deltaTime(), 0.04f);
}

TEST_F(Lifecycle, PauseNotifiesEveryConstructedComponent) {
  Journal j;
  Engine e;
  e.CreateObject("a")->AddComponent<Recorder>(&j, "a");
  GameObject* hidden = e.CreateObject("b");
  hidden->SetActive(false);
  hidden->AddComponent<Recorder>(&j, "b");  // never constructed: gets nothing
  j.clear();
  e.Pause(true);
  EXPECT_TRUE(e.application().IsPaused());
  e.Pause(false);
  EXPECT_EQ(j, (Journal{"a.Pause", "a.Resume"}));
  EXPECT_FALSE(e.application().IsPaused());
}

}  // namespace
}  // namespace tc::test
