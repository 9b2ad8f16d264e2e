// Delayed and repeating calls, timed routines, and what a pause (time scale 0) freezes.
#include <memory>
#include <stdexcept>

#include "core_fixture.h"

namespace tc::test {
namespace {

using Timers = CoreTest;

// A component whose operations can be called by name, as buttons and delayed calls do.
class Ticker : public ComponentT<Ticker> {
 public:
  int ticks = 0, rings = 0, updates = 0;
  void Update() override { ++updates; }
  bool CallOperation(std::string_view name, const OpArg&) override {
    if (name == "Tick") return ++ticks, true;
    if (name == "Ring") return ++rings, true;
    return false;
  }
};

TEST_F(Timers, DelayedCallByNameRunsOnceWhenDue) {
  Engine e;
  auto* t = e.CreateObject("t")->AddComponent<Ticker>();
  t->Invoke("Ring", 0.5f);
  EXPECT_TRUE(t->IsInvoking("Ring"));
  Run(e, 29);  // 0.483 s
  EXPECT_EQ(t->rings, 0);
  Run(e, 2);  // 0.517 s
  EXPECT_EQ(t->rings, 1);
  EXPECT_FALSE(t->IsInvoking("Ring"));
  Run(e, 60);
  EXPECT_EQ(t->rings, 1);
}

TEST_F(Timers, RepeatingCallFirstAfterDelayThenEveryInterval) {
  Engine e;
  auto* t = e.CreateObject("t")->AddComponent<Ticker>();
  // Frames of 1/32 s add up exactly, so the due times fall on frame boundaries.
  const float dt = 1.0f / 32;
  t->InvokeRepeating("Tick", 1.0f, 1.0f);
  Run(e, 31, dt);
  EXPECT_EQ(t->ticks, 0);
  Run(e, 1, dt);  // 1.0 s: the first tick is due now
  EXPECT_EQ(t->ticks, 1);
  Run(e, 31, dt);
  EXPECT_EQ(t->ticks, 1);
  Run(e, 33, dt);  // 3.0 s
  EXPECT_EQ(t->ticks, 3);
}

TEST_F(Timers, CancelStopsOnlyTheNamedCall) {
  Engine e;
  auto* t = e.CreateObject("t")->AddComponent<Ticker>();
  t->InvokeRepeating("Tick", 0.1f, 0.1f);
  t->Invoke("Ring", 0.3f);
  Run(e, 12);  // 0.2 s
  t->CancelInvoke("Tick");
  EXPECT_FALSE(t->IsInvoking("Tick"));
  EXPECT_TRUE(t->IsInvoking("Ring"));
  int ticks = t->ticks;
  Run(e, 60);
  EXPECT_EQ(t->ticks, ticks);
  EXPECT_EQ(t->rings, 1);
  t->InvokeRepeating("Tick", 0.0f, 0.1f);
  t->Invoke("Ring", 0.1f);
  t->CancelInvoke();
  Run(e, 60);
  EXPECT_EQ(t->ticks, ticks);
  EXPECT_EQ(t->rings, 1);
}

TEST_F(Timers, DelayedCallOfAMissingOperationIsAConsoleLine) {
  Engine e;
  auto* t = e.CreateObject("clock")->AddComponent<Ticker>();
  t->Invoke("Chime", 0.1f);
  Run(e, 10);
  EXPECT_TRUE(Console::Contains("Ticker on clock has no operation Chime"));
  EXPECT_EQ(t->rings + t->ticks, 0);
}

TEST_F(Timers, DueCallsRunInDueOrderWithinOneFrame) {
  Engine e;
  auto* t = e.CreateObject("t")->AddComponent<Ticker>();
  std::string order;
  t->Invoke("late", 0.3f, [&] { order += "L"; });
  t->Invoke("early", 0.1f, [&] { order += "E"; });
  t->Invoke("tie", 0.1f, [&] { order += "T"; });
  e.Frame(0.33f);
  EXPECT_EQ(order, "ETL");
}

Routine WaitGame(float s, int* done) {
  co_await WaitSeconds{s};
  ++*done;
}
Routine WaitReal(float s, int* done) {
  co_await WaitRealSeconds{s};
  ++*done;
}

TEST_F(Timers, TimeScaleZeroFreezesGameTimeButNotFramesOrRealWaits) {
  Engine e;
  auto* t = e.CreateObject("t")->AddComponent<Ticker>();
  int gameDone = 0, realDone = 0;
  t->InvokeRepeating("Tick", 0.5f, 0.5f);
  t->Invoke("Ring", 0.75f);
  t->StartCoroutine(WaitGame(1.0f, &gameDone));
  t->StartCoroutine(WaitReal(1.0f, &realDone));
  Run(e, 15);  // 0.25 s

  e.time().timeScale = 0.0f;
  Run(e, 180);  // three real seconds of pause
  EXPECT_EQ(t->ticks, 0);
  EXPECT_EQ(t->rings, 0);
  EXPECT_EQ(gameDone, 0);
  EXPECT_EQ(realDone, 1);  // real-time waits go on
  EXPECT_EQ(t->updates, 195);  // per-frame work goes on
  EXPECT_NEAR(e.time().time(), 0.25, 1e-4);

  e.time().timeScale = 1.0f;
  Run(e, 30);  // 0.75 s of game time
  EXPECT_EQ(t->ticks, 1);
  EXPECT_EQ(t->rings, 1);
  EXPECT_EQ(gameDone, 0);
  Run(e, 16);  // past 1.0 s
  EXPECT_EQ(gameDone, 1);
  EXPECT_EQ(t->ticks, 2);
}

TEST_F(Timers, CallsOfADestroyedObjectNeverRun) {
  Engine e;
  GameObject* o = e.CreateObject("t");
  auto* t = o->AddComponent<Ticker>();
  int ran = 0;
  t->Invoke("x", 0.1f, [&] { ++ran; });
  t->InvokeRepeating("y", 0.1f, 0.1f, [&] { ++ran; });
  e.Destroy(o);
  Run(e, 60);
  EXPECT_EQ(ran, 0);
}

// --- timed routines ---------------------------------------------------------------------------

struct Steps {
  std::vector<std::string> log;
};

Routine Child(Steps* s, const char* name, float wait) {
  s->log.push_back(std::string(name) + ":start");
  co_await WaitSeconds{wait};
  s->log.push_back(std::string(name) + ":end");
}

Routine NoWait(Steps* s) {
  s->log.push_back("quick");
  co_return;
}

Routine Parent(Steps* s) {
  s->log.push_back("parent:start");
  co_await Child(s, "child", 0.5f);
  s->log.push_back("parent:after-child");
  co_await NoWait(s);  // a child that never waits does not hold the parent up
  s->log.push_back("parent:after-quick");
  co_await NextFrame{};
  s->log.push_back("parent:end");
}

TEST_F(Timers, ChildRoutineRunsToItsEndBeforeTheParentGoesOn) {
  Engine e;
  auto* t = e.CreateObject("t")->AddComponent<Ticker>();
  Steps s;
  uint64_t id = t->StartCoroutine(Parent(&s));
  // Runs to its first wait at once: the parent starts and so does the child.
  EXPECT_EQ(s.log, (std::vector<std::string>{"parent:start", "child:start"}));
  EXPECT_TRUE(t->IsCoroutineRunning(id));
  Run(e, 29);  // 0.483 s
  EXPECT_EQ(s.log.size(), 2u);
  Run(e, 1);  // 0.5 s
  EXPECT_EQ(s.log, (std::vector<std::string>{"parent:start", "child:start", "child:end", "parent:after-child",
                                             "quick", "parent:after-quick"}));
  Run(e, 1);
  EXPECT_EQ(s.log.back(), "parent:end");
  EXPECT_FALSE(t->IsCoroutineRunning(id));
}

Routine Counting(int* counter, int times) {
  for (int i = 0; i < times; ++i) {
    ++*counter;
    co_await NextFrame{};
  }
}

TEST_F(Timers, SeveralRoutinesPerObjectAndStopOne) {
  Engine e;
  auto* t = e.CreateObject("t")->AddComponent<Ticker>();
  int a = 0, b = 0, c = 0;
  uint64_t ia = t->StartCoroutine(Counting(&a, 100));
  uint64_t ib = t->StartCoroutine(Counting(&b, 100));
  t->StartCoroutine(Counting(&c, 3));
  EXPECT_NE(ia, ib);
  Run(e, 5);
  EXPECT_EQ(a, 6);  // one step at start, one per frame
  EXPECT_EQ(b, 6);
  EXPECT_EQ(c, 3);
  t->StopCoroutine(ia);
  EXPECT_FALSE(t->IsCoroutineRunning(ia));
  EXPECT_TRUE(t->IsCoroutineRunning(ib));
  Run(e, 5);
  EXPECT_EQ(a, 6);
  EXPECT_EQ(b, 11);
  t->StopAllCoroutines();
  Run(e, 5);
  EXPECT_EQ(b, 11);
}

// The routine touches its component's fields, so a resumption after the object is freed would be
// caught by the address sanitizer as well as by the shared counter.
class Owner : public ComponentT<Owner> {
 public:
  std::shared_ptr<int> resumed = std::make_shared<int>(0);
  Routine Loop() {
    for (;;) {
      co_await WaitSeconds{0.1f};
      ++*resumed;
      ++localCounter;
    }
  }
  int localCounter = 0;
};

TEST_F(Timers, RoutinesAreCancelledWhenTheirObjectIsDestroyed) {
  Engine e;
  GameObject* o = e.CreateObject("o");
  auto* owner = o->AddComponent<Owner>();
  auto resumed = owner->resumed;
  owner->StartCoroutine(owner->Loop());
  owner->StartCoroutine(owner->Loop());
  Run(e, 7);  // 0.117 s: both resumed once
  EXPECT_EQ(*resumed, 2);
  e.Destroy(o);
  Run(e, 60);
  EXPECT_EQ(*resumed, 2);
}

TEST_F(Timers, EndOfFrameWaitRunsAfterLateUpdateInTheSameFrame) {
  struct Probe : ComponentT<Probe> {
    std::vector<std::string> log;
    bool started = false;
    void Update() override {
      log.push_back("Update");
      if (!started) {
        started = true;
        StartCoroutine(AtEnd());
      }
    }
    void LateUpdate() override { log.push_back("LateUpdate"); }
    Routine AtEnd() {
      co_await EndOfFrame{};
      log.push_back("EndOfFrame");
      co_await NextFrame{};
      log.push_back("NextFrame");
    }
  };
  Engine e;
  auto* p = e.CreateObject("o")->AddComponent<Probe>();
  Run(e, 2);
  EXPECT_EQ(p->log,
            (std::vector<std::string>{"Update", "LateUpdate", "EndOfFrame", "Update", "NextFrame", "LateUpdate"}));
}

TEST_F(Timers, WaitUntilResumesInTheFrameTheConditionHolds) {
  Engine e;
  auto* t = e.CreateObject("t")->AddComponent<Ticker>();
  bool downloaded = false;
  int done = 0;
  auto waiter = [](bool* flag, int* out) -> Routine {
    co_await WaitUntil{[flag] { return *flag; }};
    ++*out;
  };
  t->StartCoroutine(waiter(&downloaded, &done));
  Run(e, 10);
  EXPECT_EQ(done, 0);
  downloaded = true;
  e.Frame(kFrame);
  EXPECT_EQ(done, 1);
}

// A routine that stops every routine of its component (itself included) and starts a fresh one:
// the running frame must survive until it suspends.
class Restarter : public ComponentT<Restarter> {
 public:
  int runs = 0, afterStop = 0;
  Routine Flow() {
    ++runs;
    co_await WaitSeconds{0.1f};
    if (runs < 3) {
      StopAllCoroutines();
      StartCoroutine(Flow());
      ++afterStop;  // still running, on a frame that must not have been freed
    }
  }
};

TEST_F(Timers, RoutineMayStopItselfAndStartAFreshOne) {
  Engine e;
  auto* r = e.CreateObject("r")->AddComponent<Restarter>();
  r->StartCoroutine(r->Flow());
  Run(e, 60);
  EXPECT_EQ(r->runs, 3);
  EXPECT_EQ(r->afterStop, 2);
}

TEST_F(Timers, RoutineStoppingItselfByIdEndsAtItsNextWait) {
  struct Self : ComponentT<Self> {
    uint64_t id = 0;
    int steps = 0;
    Routine Flow() {
      for (;;) {
        ++steps;
        if (steps == 2) StopCoroutine(id);
        co_await NextFrame{};
      }
    }
  };
  Engine e;
  auto* s = e.CreateObject("s")->AddComponent<Self>();
  s->id = s->StartCoroutine(s->Flow());
  Run(e, 5);
  EXPECT_EQ(s->steps, 2);
  EXPECT_FALSE(s->IsCoroutineRunning(s->id));
}

TEST_F(Timers, ExceptionInARoutineIsLoggedAndEndsOnlyThatRoutine) {
  Engine e;
  auto* t = e.CreateObject("t")->AddComponent<Ticker>();
  int other = 0;
  auto thrower = []() -> Routine {
    co_await NextFrame{};
    throw std::runtime_error("bad download");
  };
  t->StartCoroutine(thrower());
  t->StartCoroutine(Counting(&other, 10));
  Run(e, 3);
  EXPECT_TRUE(Console::Contains("bad download"));
  EXPECT_EQ(other, 4);
}

}  // namespace
}  // namespace tc::test
