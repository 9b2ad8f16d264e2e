// The cost of the preferences a frame of free drive touches: TotalDistance read twice and written
// once, then the end-of-frame commit. The store file lives in a scratch folder under $TMPDIR, so
// run this on the disk the game would use.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/prefs/prefs.h"

namespace tc {
namespace {

struct ScratchStore {
  ScratchStore() {
    Console::SetEcho(false);
    std::string tmpl = (std::filesystem::temp_directory_path() / "prefs-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    // A store the size of a real one: the game's keys plus a few cross-promotion slots.
    auto& s = PlayerPrefs::Open(dir + "/prefs.sqlite");
    for (int i = 0; i < 30; ++i) s.SetInt("Key" + std::to_string(i), i);
    s.Flush();
  }
  ~ScratchStore() {
    PlayerPrefs::Close();
    std::filesystem::remove_all(dir);
  }
  std::string dir;
};

void DriveFrame(float speedKmh) {
  float km = PlayerPrefs::GetFloat("TotalDistance");
  benchmark::DoNotOptimize(PlayerPrefs::GetFloat("TotalDistance"));
  PlayerPrefs::SetFloat("TotalDistance", km + speedKmh / 500000.0f);
}

// The store alone: reads, one write, the commit. max_us is the slowest frame: SQLite folds its log
// back into the file every thousand commits, and that frame waits for the disk.
void BM_ReadWriteCommit(benchmark::State& state) {
  ScratchStore scratch;
  double worst = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    DriveFrame(60.0f);
    benchmark::DoNotOptimize(PlayerPrefs::Flush());
    worst = std::max(worst, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["max_us"] = worst;
}
BENCHMARK(BM_ReadWriteCommit);

// A frame that only reads (the truck stands in a menu): the commit finds nothing to do.
void BM_ReadOnlyFrame(benchmark::State& state) {
  ScratchStore scratch;
  for (auto _ : state) {
    benchmark::DoNotOptimize(PlayerPrefs::GetFloat("TotalDistance"));
    benchmark::DoNotOptimize(PlayerPrefs::GetInt("Sound", 1));
    benchmark::DoNotOptimize(PlayerPrefs::Flush());
  }
}
BENCHMARK(BM_ReadOnlyFrame);

// Reads and a write in memory, without the commit.
void BM_ReadWriteInMemory(benchmark::State& state) {
  ScratchStore scratch;
  for (auto _ : state) DriveFrame(60.0f);
  PlayerPrefs::Store().Flush();
}
BENCHMARK(BM_ReadWriteInMemory);

class DistanceCalculator : public ComponentT<DistanceCalculator> {
 public:
  void Update() override { DriveFrame(60.0f); }
};

// The whole engine frame with one driving component and the end-of-frame commit, against the
// same frame without the store.
void BM_EngineFrame(benchmark::State& state) {
  const bool withPrefs = state.range(0) != 0;
  ScratchStore scratch;
  Engine engine;
  if (withPrefs) {
    PlayerPrefs::Install(engine);
    engine.CreateObject("truck")->AddComponent<DistanceCalculator>();
  } else {
    engine.CreateObject("truck");
  }
  for (auto _ : state) engine.Frame(1.0f / 60.0f);
  state.SetLabel(withPrefs ? "with prefs" : "empty frame");
}
BENCHMARK(BM_EngineFrame)->Arg(0)->Arg(1);

}  // namespace
}  // namespace tc

BENCHMARK_MAIN();
