// The crash test on the game's first city: its figures add up, each hit mode shows its own
// reaction, and a seed replays the same run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "ai/crash_test.h"
#include "platform/core/log.h"
#include "traffic/city_loader.h"

namespace tc {
namespace {

// The city is loaded once and shared by the tests here, while Run builds fresh options and a fresh
// report for each call. Runs therefore differ only in mode, number of hits, watch time and seed.
class CrashTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Console::SetEcho(false);
    // Navigation bakes go to a cache of this test's own.
    cacheDir_ = new std::string(std::string(::testing::TempDir()) + "truckcity_crash_test_nav");
    // release() passes ownership from the smart pointer to the static raw pointer, so
    // TearDownTestSuite has to delete it. Run dereferences city_, which is why a failed load is
    // checked straight after.
    city_ = CityLoader::Load(CityLoader::ContentPath("cities/city0.json")).release();
    ASSERT_NE(city_, nullptr);
  }
  static void TearDownTestSuite() {
    delete city_;
    delete cacheDir_;
  }
  CrashTestReport Run(ActionWhenHit mode, int hits, float watch, uint64_t seed = 3) {
    CrashTestOptions o;
    o.mode = mode;
    o.hits = hits;
    o.watchSeconds = watch;
    o.seed = seed;
    o.navCacheDir = *cacheDir_;
    CrashTestReport r;
    std::string error;
    // A failed run is recorded with EXPECT_TRUE because the ASSERT macros cannot be used in a
    // function that returns a value. The caller then carries on with whatever the report holds.
    EXPECT_TRUE(RunCrashTest(*city_, o, r, error)) << error;
    return r;
  }
  static CityData* city_;
  static std::string* cacheDir_;
};
CityData* CrashTest::city_ = nullptr;
std::string* CrashTest::cacheDir_ = nullptr;

TEST_F(CrashTest, RejoinModeFiguresAddUpAndReplayForASeed) {
  const CrashTestReport r = Run(ActionWhenHit::SmartAIDynamicallyRejoin, 3, 35.0f);
  EXPECT_TRUE(r.navMesh);
  EXPECT_EQ(r.hits, 3);
  EXPECT_GE(r.rammed, 2) << "the rammer finds its targets";
  EXPECT_GE(r.leftRails, r.rammed);
  EXPECT_GE(r.impacts, r.rammed);
  // Every vehicle that left its rails is back, a wreck, lost, or still closing in.
  const int accounted = r.backByNavigationFailure + r.backBecauseFar + r.destroyed + static_cast<int>(r.lost.size());
  // This is a bound and not an equality, because a vehicle still closing in when the watch ends is
  // in none of the four terms.
  EXPECT_LE(accounted, r.leftRails);
  EXPECT_GT(r.after10s.vehicles, 0);
  EXPECT_LE(r.after10s.median, r.after10s.p90);
  EXPECT_LE(r.after30s.vehicles, r.after10s.vehicles);
  for (const CrashLostVehicle& l : r.lost)
    EXPECT_TRUE(l.reason == "flipped" || l.reason == "stuck" || l.reason == "off the mesh" ||
                l.reason == "falling behind")
        << l.reason;

  const nlohmann::json j = nlohmann::json::parse(r.Json());
  EXPECT_EQ(j["mode"], "SmartAIDynamicallyRejoin");
  EXPECT_EQ(j["leftRails"], r.leftRails);
  // Reading the number back as a float and comparing exactly requires the JSON text to keep enough
  // digits to restore the same value.
  EXPECT_EQ(j["gapAfter10s"]["median"].get<float>(), r.after10s.median);
  EXPECT_EQ(j["backOnRails"]["becameFar"], r.backBecauseFar);
  ASSERT_TRUE(j["lost"].is_array());
  EXPECT_EQ(j["lost"].size(), r.lost.size());

  // The second run uses the same seed, and the whole JSON text is compared, so a single figure
  // that varies between runs fails the test. Nothing that depends on real time may go into Json().
  EXPECT_EQ(Run(ActionWhenHit::SmartAIDynamicallyRejoin, 3, 35.0f).Json(), r.Json());
}

TEST_F(CrashTest, EachHitModeKeepsItsOwnReaction) {
  const CrashTestReport ignore = Run(ActionWhenHit::NothingIgnoreCollisions, 2, 5.0f);
  EXPECT_GE(ignore.rammed, 1);
  // Only a wreck leaves its rails when hits are ignored.
  EXPECT_EQ(ignore.leftRails, ignore.destroyed);
  EXPECT_EQ(ignore.after10s.vehicles, 0);

  // Twelve seconds of watching reach past the ten-second mark, so the zero expected in after10s
  // concerns wrecks and not a run that ended too early.
  const CrashTestReport wreck = Run(ActionWhenHit::StopBecomePhysical, 2, 12.0f);
  EXPECT_GE(wreck.leftRails, 1);
  EXPECT_EQ(wreck.after10s.vehicles, 0) << "wrecks do not drive back";
  EXPECT_EQ(wreck.backByNavigationFailure, 0);
}

TEST(CrashTestModes, NamesReadBothWays) {
  for (ActionWhenHit m : {ActionWhenHit::NothingIgnoreCollisions, ActionWhenHit::StopBecomePhysical,
                          ActionWhenHit::SmartAIDynamicallyRejoin}) {
    ActionWhenHit back = ActionWhenHit::NothingIgnoreCollisions;
    ASSERT_TRUE(ParseHitMode(HitModeName(m), back));
    EXPECT_EQ(back, m);
    ASSERT_TRUE(ParseHitMode(std::to_string(static_cast<int>(m)), back));
    EXPECT_EQ(back, m);
  }
  ActionWhenHit unused;
  // "Smart" is only the beginning of a mode's name, so a partial name must be refused. "3" is a
  // readable number but belongs to no mode, so parsing as an integer is not enough either.
  EXPECT_FALSE(ParseHitMode("Smart", unused));
  EXPECT_FALSE(ParseHitMode("3", unused));
}

}  // namespace
}  // namespace tc
