// The cost of the preferences a frame of free drive touches: TotalDistance read twice and written
// once, then what the end of the frame does (a journal record, now and then a fold into the
// SQLite file). The store lives in a scratch folder under $TMPDIR, so run this on the disk the
// game would use.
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

// The benchmarks of the store alone open it themselves (with the options under test) and call
// it directly, which costs the same as the static PlayerPrefs calls.
struct ScratchStore {
  explicit ScratchStore(const PrefsStore::Options& options = {}) {
    Console::SetEcho(false);
    std::string tmpl = (std::filesystem::temp_directory_path() / "prefs-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    store = PrefsStore::OpenFile(dir + "/prefs.sqlite", options);
    // A store the size of a real one: the game's keys plus a few cross-promotion slots.
    for (int i = 0; i < 30; ++i) store->SetInt("Key" + std::to_string(i), i);
    store->Fold();
  }
  ~ScratchStore() {
    store.reset();
    std::filesystem::remove_all(dir);
  }
  std::string dir;
  std::unique_ptr<PrefsStore> store;
};

// Past a couple of thousand kilometres a frame's distance no longer changes the float, and the
// frame stops writing: start over well before, so that every frame writes.
float NextDistance(float km, float speedKmh) { return km > 1000.0f ? 0.0f : km + speedKmh / 500000.0f; }

void DriveFrame(PrefsStore& s, float speedKmh) {
  float km = s.GetFloat("TotalDistance");
  benchmark::DoNotOptimize(s.GetFloat("TotalDistance"));
  s.SetFloat("TotalDistance", NextDistance(km, speedKmh));
}

// Reads, one write and the end-of-frame flush. max_us is the slowest frame (a fold, or without
// the journal SQLite folding its own log into the file every thousand commits); frames_per_fold
// is how often the store folds by itself.
void WriteFrame(benchmark::State& state, const PrefsStore::Options& options) {
  ScratchStore scratch(options);
  PrefsStore& s = *scratch.store;
  double worst = 0;
  const long long foldsBefore = s.Folds();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    DriveFrame(s, 60.0f);
    benchmark::DoNotOptimize(s.Flush());
    worst = std::max(worst, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["max_us"] = worst;
  if (s.PendingWrites() != 0) state.SkipWithError("a frame's writes were not made durable");
  const long long folds = s.Folds() - foldsBefore;
  state.counters["frames_per_fold"] = folds ? static_cast<double>(state.iterations()) / static_cast<double>(folds) : 0;
}

void BM_WriteFrame(benchmark::State& state) { WriteFrame(state, {}); }
BENCHMARK(BM_WriteFrame);

// The same frame committed straight to SQLite, as the store does when it has no journal.
void BM_WriteFrameWithoutJournal(benchmark::State& state) {
  PrefsStore::Options options;
  options.journalBytes = 0;
  WriteFrame(state, options);
}
BENCHMARK(BM_WriteFrameWithoutJournal);

// A frame that only reads (the truck stands in a menu): the flush finds nothing to do.
void BM_ReadOnlyFrame(benchmark::State& state) {
  ScratchStore scratch;
  PrefsStore& s = *scratch.store;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.GetFloat("TotalDistance"));
    benchmark::DoNotOptimize(s.GetInt("Sound", 1));
    benchmark::DoNotOptimize(s.Flush());
  }
}
BENCHMARK(BM_ReadOnlyFrame);

// One fold of a journal holding `range(0)` frames of driving (only TotalDistance changed, as in
// free drive): the SQLite transaction that the folding frame pays for. Timed alone.
void BM_Fold(benchmark::State& state) {
  ScratchStore scratch;
  PrefsStore& s = *scratch.store;
  for (auto _ : state) {
    for (int i = 0; i < state.range(0); ++i) {
      DriveFrame(s, 60.0f);
      s.Flush();
    }
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(s.Fold());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_Fold)->Arg(1)->Arg(600)->UseManualTime();

class DistanceCalculator : public ComponentT<DistanceCalculator> {
 public:
  void Update() override {
    float km = PlayerPrefs::GetFloat("TotalDistance");
    benchmark::DoNotOptimize(PlayerPrefs::GetFloat("TotalDistance"));
    PlayerPrefs::SetFloat("TotalDistance", NextDistance(km, 60.0f));
  }
};

// The whole engine frame at 60 frames a second with one driving component, the end-of-frame
// flush and the fold every ten seconds of real time, against the same frame without the store.
void BM_EngineFrame(benchmark::State& state) {
  const bool withPrefs = state.range(0) != 0;
  std::string tmpl = (std::filesystem::temp_directory_path() / "prefs-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  Console::SetEcho(false);
  PlayerPrefs::Open(tmpl + "/prefs.sqlite");
  {
    Engine engine;
    if (withPrefs) {
      PlayerPrefs::Install(engine);
      engine.CreateObject("truck")->AddComponent<DistanceCalculator>();
    } else {
      engine.CreateObject("truck");
    }
    const long long foldsBefore = PlayerPrefs::Store().Folds();
    for (auto _ : state) engine.Frame(1.0f / 60.0f);
    const long long folds = PlayerPrefs::Store().Folds() - foldsBefore;
    state.counters["frames_per_fold"] = folds ? static_cast<double>(state.iterations()) / static_cast<double>(folds) : 0;
    state.SetLabel(withPrefs ? "with prefs" : "empty frame");
  }
  PlayerPrefs::Close();
  std::filesystem::remove_all(tmpl);
}
BENCHMARK(BM_EngineFrame)->Arg(0)->Arg(1);

}  // namespace
}  // namespace tc

BENCHMARK_MAIN();
