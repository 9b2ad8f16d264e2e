// The course generator: all twenty stunt levels generated, checked and turned into file text,
// as truckcity-coursegen does before writing (goal: under 2 s for the twenty).
#include <benchmark/benchmark.h>

#include "game/stunt_check.h"
#include "game/stunt_generator.h"

namespace {

void BM_GenerateAllStuntLevels(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    for (const tc::StuntCourse& c : tc::GenerateStuntCourses(tc::kStuntContentSeed)) {
      if (!tc::CheckStuntCourse(c).empty()) state.SkipWithError("a course failed the check");
      bytes += tc::StuntCourseText(c).size();
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetLabel("20 levels");
}
BENCHMARK(BM_GenerateAllStuntLevels)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
