// The engine's frame loop: what one frame costs with many scene objects.
#include <benchmark/benchmark.h>

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace {

using namespace tc;

// A per-frame component doing a little real work, so the loop cannot be optimised away.
class Spinner : public ComponentT<Spinner> {
 public:
  float angle = 0;
  void Update() override {
    angle += 90.0f * engine().time().deltaTime();
    if (angle > 360.0f) angle -= 360.0f;
  }
};

// One physics-step component as well, as traffic vehicles off their rails have.
class Stepper : public ComponentT<Stepper> {
 public:
  Vector3 velocity{0, 0, 1};
  void FixedUpdate() override { transform()->SetPosition(transform()->Position() + velocity * 0.02f); }
};

void Populate(Engine& e, int count, bool withStep, bool nested) {
  GameObject* parent = nested ? e.CreateObject("root") : nullptr;
  for (int i = 0; i < count; ++i) {
    GameObject* o = e.CreateObject("object", parent ? parent->transform() : nullptr);
    o->AddComponent<Spinner>();
    if (withStep) o->AddComponent<Stepper>();
  }
  e.Frame(1.0f / 60);  // Start calls out of the way
}

// Cost per frame (1/60 s: 0 or 1 physics steps) with N objects that each have a per-frame component.
void BM_FrameLoop(benchmark::State& state) {
  Console::SetEcho(false);
  Engine e;
  Populate(e, static_cast<int>(state.range(0)), false, false);
  for (auto _ : state) e.Frame(1.0f / 60);
  auto* s = e.FindObjectOfType<Spinner>();
  benchmark::DoNotOptimize(s->angle);
  state.counters["objects"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_FrameLoop)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The same with a physics-step component per object and every object under one parent.
void BM_FrameLoopWithStepsNested(benchmark::State& state) {
  Console::SetEcho(false);
  Engine e;
  Populate(e, static_cast<int>(state.range(0)), true, true);
  for (auto _ : state) e.Frame(1.0f / 60);
}
BENCHMARK(BM_FrameLoopWithStepsNested)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Timers: a repeating one-second tick and a routine waiting a frame, per object.
class Timed : public ComponentT<Timed> {
 public:
  int ticks = 0, steps = 0;
  void Start() override {
    InvokeRepeating("Tick", 1.0f, 1.0f, [this] { ++ticks; });
    StartCoroutine(Loop());
  }
  Routine Loop() {
    for (;;) {
      ++steps;
      co_await NextFrame{};
    }
  }
};

void BM_FrameLoopTimers(benchmark::State& state) {
  Console::SetEcho(false);
  Engine e;
  for (int i = 0; i < state.range(0); ++i) e.CreateObject("timed")->AddComponent<Timed>();
  e.Frame(1.0f / 60);
  for (auto _ : state) e.Frame(1.0f / 60);
}
BENCHMARK(BM_FrameLoopTimers)->Arg(1000)->Unit(benchmark::kMicrosecond);

// A frame in a scene of 1,000 objects that also copies a five-object template and destroys the
// copy of the frame before (a traffic vehicle's spawn and despawn); compare with BM_FrameLoop/1000.
class Respawner : public ComponentT<Respawner> {
 public:
  GameObject* tmpl = nullptr;
  GameObject* last = nullptr;
  void Update() override {
    if (last) engine().Destroy(last);
    last = engine().Instantiate(tmpl, {1, 0, 2}, Quaternion::Identity());
  }
};

void BM_FrameWithSpawnAndDespawn(benchmark::State& state) {
  Console::SetEcho(false);
  Engine e;
  Populate(e, 1000, false, false);
  GameObject* tmpl = e.CreateTemplate("car");
  tmpl->AddComponent<Spinner>();
  for (int i = 0; i < 4; ++i) e.CreateObject("wheel", tmpl->transform())->AddComponent<Stepper>();
  e.CreateObject("spawner")->AddComponent<Respawner>()->tmpl = tmpl;
  for (auto _ : state) e.Frame(1.0f / 60);
}
BENCHMARK(BM_FrameWithSpawnAndDespawn)->Unit(benchmark::kMicrosecond);

void BM_StateHash(benchmark::State& state) {
  Console::SetEcho(false);
  Engine e;
  Populate(e, 1000, false, false);
  for (auto _ : state) benchmark::DoNotOptimize(e.StateHash());
}
BENCHMARK(BM_StateHash)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
