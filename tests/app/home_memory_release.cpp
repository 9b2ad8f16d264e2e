// Resident memory over many Homes: what a reload frees must really go back, not only leave the
// engine's lists. Built in every build, run in the release build only (label "release"): fifty
// game scenes take too long under the sanitizers, whose own bookkeeping also grows.
#include "home_fixture.h"

namespace tc::app::test {
namespace {

TEST(HomeMemory, FiftyReloadsAfterAWarmUpGrowResidentMemoryByLessThanFourMegabytes) {
  std::unique_ptr<Engine> e = GameAfterFirstVisit();
  // The allocator settles over the first visits (its arenas, caches made on first use).
  for (int i = 0; i < 10; ++i) Home(*e);
  const size_t before = ResidentBytes();
  if (before == 0) GTEST_SKIP() << "no /proc/self/statm here";
  for (int i = 0; i < 50; ++i) Home(*e);
  const size_t after = ResidentBytes();
  const double grownMb = (static_cast<double>(after) - static_cast<double>(before)) / (1 << 20);
  EXPECT_LT(grownMb, 4.0) << "resident memory went from " << before / (1 << 20) << " MB to " << after / (1 << 20)
                          << " MB";
}

}  // namespace
}  // namespace tc::app::test
