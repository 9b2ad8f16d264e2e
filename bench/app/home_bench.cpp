// Home: the game scene built again from scratch, as the pause menu's Home button does. The goal
// is under 100 ms per Home; a hundred of them must leave the engine and the process no bigger
// than the first few did. Only the app's own scenes are used (RegisterScenes), so the figure
// follows whatever the game scene holds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "app/command_line.h"
#include "app/scenes.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace {

using namespace tc;

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kHomes = 100;
constexpr int kEarly = 5;

double ResidentMb() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long size = 0, resident = 0;
  const int got = std::fscanf(f, "%lu %lu", &size, &resident);
  std::fclose(f);
  return got == 2 ? static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20) : 0;
}

// Per iteration: load "GameScene" again and run one frame of it. Counters: the engine's objects
// and templates and the resident memory (MB) after the first 5 Homes and after all 100.
void BM_Home(benchmark::State& state) {
  Console::SetEcho(false);
  Console::Clear();
  EngineConfig config;
  const std::string layers = app::ContentDirectory() + "/layers.json";
  if (std::filesystem::exists(layers)) config.layerTablePath = layers;
  Engine engine(config);
  app::RegisterScenes(engine);
  // The first visit: the navigation cache written, everything made on first use made.
  engine.LoadScene("GameScene");
  for (int i = 0; i < 10; ++i) engine.Frame(kFrame);

  int homes = 0;
  double objectsEarly = 0, templatesEarly = 0, residentEarly = 0;
  for (auto _ : state) {
    // Every visit from the same seed: the same traffic, so that the counts compare like for like.
    engine.random().Seed(11);
    engine.LoadScene("GameScene");
    engine.Frame(kFrame);
    if (++homes == kEarly) {
      objectsEarly = static_cast<double>(engine.ObjectCount());
      templatesEarly = static_cast<double>(engine.TemplateCount());
      residentEarly = ResidentMb();
    }
    Console::Clear();  // the scene's log lines would pile up otherwise
  }
  state.counters["objects_after_5"] = objectsEarly;
  state.counters["objects_after_100"] = static_cast<double>(engine.ObjectCount());
  state.counters["templates_after_5"] = templatesEarly;
  state.counters["templates_after_100"] = static_cast<double>(engine.TemplateCount());
  state.counters["resident_mb_after_5"] = residentEarly;
  state.counters["resident_mb_after_100"] = ResidentMb();
}
BENCHMARK(BM_Home)->Iterations(kHomes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
