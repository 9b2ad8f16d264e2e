// Unlocking trucks and stunt levels, the rating counters and the pending ad reward.
#include <gtest/gtest.h>

#include <limits>

#include "game/prefs_keys.h"
#include "game/progress_rules.h"
#include "platform/prefs/player_prefs.h"

namespace tc {
namespace {

// An empty store in memory for each test, so a key that has not been written reads as its
// first-run default.
class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override { PlayerPrefs::OpenInMemory(); }
  void TearDown() override { PlayerPrefs::Close(); }
};

// Truck N asks for 30·N km or 10·N videos, and stays locked only while both fall short. The two do
// not add up: truck 2 with 30 km and 10 videos is halfway on each count and still locked.
TEST_F(ProgressTest, TruckUnlocksAtThirtyKilometresOrTenVideosPerNumber) {
  struct Case {
    int truck;
    float km;
    int32_t videos;
    bool locked;
  };
  // The cases sit on both sides of each limit. For the last one, 30 times 100000000 is 3000000000,
  // which wrapped into 32 bits is -1294967296, a distance anyone has driven; the video limit of
  // 1000000000 still fits and is missed by one.
  const Case cases[] = {
      {0, 0.0f, 0, false},     {0, -1.0f, -1, false},  // truck 0 is always free
      {1, 29.99f, 9, true},    {1, 30.0f, 9, false},   {1, 29.99f, 10, false}, {1, 30.0f, 10, false},
      {2, 59.99f, 19, true},   {2, 60.0f, 0, false},   {2, 0.0f, 20, false},   {2, 30.0f, 10, true},
      {7, 209.9f, 69, true},   {7, 210.0f, 69, false},
      // 30·N beyond the range of a 32-bit int must not wrap round to "free".
      {100000000, 2.9e9f, 999999999, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsTruckLocked(c.truck, c.km, c.videos), c.locked)
        << "truck " << c.truck << " at " << c.km << " km, " << c.videos << " videos";
    // The same case runs again through the overload that takes only the truck, which must read
    // these two keys and reach the same answer.
    Write(PrefKeys::TotalDistance, c.km);
    Write(PrefKeys::TotalWatchedVideos, c.videos);
    EXPECT_EQ(IsTruckLocked(c.truck), c.locked) << "from the store: truck " << c.truck;
  }
}

TEST_F(ProgressTest, StuntLevelsUnlockOneByOneUpToNineteenWhileTheLevelCountsOn) {
  // With nothing saved the highest unlocked level is 0, so the first level is open from the start.
  EXPECT_TRUE(IsStuntLevelUnlocked(0));
  EXPECT_FALSE(IsStuntLevelUnlocked(1));
  for (int level = 0; level < 25; ++level) {
    // Finishing level L stores L + 1 as the current level without a cap, while the unlocked level
    // stops at 19: after level 18 both are 19, after level 24 they are 25 and 19.
    UnlockAfterStuntSuccess(level);
    EXPECT_EQ(Read(PrefKeys::CurrentGTLevel), level + 1);
    EXPECT_EQ(Read(PrefKeys::SavedGTLevels), std::min(level + 1, 19));
  }
  EXPECT_TRUE(IsStuntLevelUnlocked(19));
  EXPECT_FALSE(IsStuntLevelUnlocked(20));
  // A negative number lies below the saved level as well, so a comparison with that alone would
  // let it through.
  EXPECT_FALSE(IsStuntLevelUnlocked(-1));
}

TEST_F(ProgressTest, ReplayingAnEarlierStuntLevelNeverLowersTheUnlocks) {
  Write(PrefKeys::SavedGTLevels, 10);
  // Level 3 would unlock level 4, which is below the 10 already saved, so the saved value has to
  // stay.
  UnlockAfterStuntSuccess(3);
  EXPECT_EQ(Read(PrefKeys::CurrentGTLevel), 4);
  EXPECT_EQ(Read(PrefKeys::SavedGTLevels), 10);
  // Finishing the highest unlocked level is what moves the limit on, here from 10 to 11.
  UnlockAfterStuntSuccess(10);
  EXPECT_EQ(Read(PrefKeys::SavedGTLevels), 11);
  EXPECT_TRUE(IsStuntLevelUnlocked(11));
  EXPECT_FALSE(IsStuntLevelUnlocked(12));
  // The last level there is to count to.
  UnlockAfterStuntSuccess(std::numeric_limits<int32_t>::max());
  // Adding one to the largest 32-bit value would overflow, so the current level stays where it is
  // and the unlocks still end at the cap of 19.
  EXPECT_EQ(Read(PrefKeys::CurrentGTLevel), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(Read(PrefKeys::SavedGTLevels), 19);
}

TEST_F(ProgressTest, RateusStopsAtExactlyTenButCountsOnFromTwenty) {
  // The stop is at the value 10 alone and not from 10 upwards: counting from 0 gets stuck there,
  // while 11 and 20 go on.
  const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {9, 10}, {10, 10}, {11, 12}, {19, 20}, {20, 21}};
  for (auto [before, after] : cases) {
    Write(PrefKeys::rateus, before);
    CountRateusOnSuccess();
    EXPECT_EQ(Read(PrefKeys::rateus), after) << "from " << before;
  }
  // A run of successes after the rate button (which stores 20) keeps counting.
  Write(PrefKeys::rateus, 20);
  for (int i = 0; i < 3; ++i) CountRateusOnSuccess();
  EXPECT_EQ(Read(PrefKeys::rateus), 23);
  // Closing and opening again empties the store, so the key is truly absent here and not a stored
  // 0.
  PlayerPrefs::Close();
  PlayerPrefs::OpenInMemory();
  CountRateusOnSuccess();  // absent counts from 0
  EXPECT_EQ(Read(PrefKeys::rateus), 1);
}

TEST_F(ProgressTest, TheRatingPromptIsDueAtTheSecondLaunchAndNeverAfterFive) {
  struct Case {
    int32_t stored;
    bool due;
    int32_t after;
  };
  // A stored 1 makes the prompt due and is left at 1, so the prompt is due again at the next
  // launch until something else writes the key. Other values just go up by one, which carries them
  // past 1 for good.
  const Case cases[] = {{0, false, 1}, {1, true, 1}, {2, false, 3}, {4, false, 5}, {5, false, 6}, {6, false, 7}};
  for (const Case& c : cases) {
    Write(PrefKeys::review, c.stored);
    EXPECT_EQ(CountLaunchForReview(), c.due) << "stored " << c.stored;
    EXPECT_EQ(Read(PrefKeys::review), c.after) << "stored " << c.stored;
  }

  // Launches from a fresh install: no prompt, then the prompt, a low rating (stores 0), no
  // prompt, the prompt again, a high rating (stores 5), then never again.
  PlayerPrefs::Close();
  PlayerPrefs::OpenInMemory();
  EXPECT_FALSE(CountLaunchForReview());
  EXPECT_TRUE(CountLaunchForReview());
  // Back at 0, the next launch only counts up to 1 and the one after it prompts.
  Write(PrefKeys::review, 0);
  EXPECT_FALSE(CountLaunchForReview());
  EXPECT_TRUE(CountLaunchForReview());
  Write(PrefKeys::review, 5);
  for (int launch = 0; launch < 10; ++launch) EXPECT_FALSE(CountLaunchForReview());
  // The ten launches are still counted, from 5 to 15, though none of them prompts.
  EXPECT_EQ(Read(PrefKeys::review), 15);
}

TEST_F(ProgressTest, ExactlyOnePendingRewardIsSetAndTheDispatchOrderIsFuelCarRevive) {
  // Each reward is set over the one before it, without a reset in between, so a setter that forgot
  // to clear the old flag would give a sum of 2.
  for (PendingReward r : {PendingReward::Revive, PendingReward::Car, PendingReward::Fuel, PendingReward::None}) {
    SetPendingReward(r);
    EXPECT_EQ(ReadPendingReward(), r);
    EXPECT_EQ(Read(PrefKeys::AdForFuel) + Read(PrefKeys::AdForCar) + Read(PrefKeys::AdForRevive),
              r == PendingReward::None ? 0 : 1);
  }
  struct Case {
    int32_t fuel, car, revive;
    PendingReward granted;
  };
  // Stale flags from another path: the first that is exactly 1 wins.
  const Case cases[] = {{1, 1, 1, PendingReward::Fuel},
                        {0, 1, 1, PendingReward::Car},
                        {0, 0, 1, PendingReward::Revive},
                        {2, 0, 1, PendingReward::Revive},
                        {0, 0, 0, PendingReward::None}};
  for (const Case& c : cases) {
    // The flags are written directly, because SetPendingReward leaves at most one of them set and
    // could not produce these mixtures. In the case of 2, 0, 1 the fuel flag is not zero but is
    // not 1 either, so it is passed over and the revive is granted.
    Write(PrefKeys::AdForFuel, c.fuel);
    Write(PrefKeys::AdForCar, c.car);
    Write(PrefKeys::AdForRevive, c.revive);
    EXPECT_EQ(ReadPendingReward(), c.granted) << c.fuel << c.car << c.revive;
  }
}

TEST_F(ProgressTest, LoadingTheGameSceneClearsRunFlagsButKeepsARevive) {
  // All five keys read 0 by default, so they are first set to 1 to tell a cleared flag from one
  // left alone.
  for (const IntKey& k : {PrefKeys::GTMODE, PrefKeys::AdForFuel, PrefKeys::AdForCar, PrefKeys::AdForRevive,
                          PrefKeys::CurrentGTLevel})
    Write(k, 1);
  ResetFlagsOnGameSceneLoad();
  EXPECT_EQ(Read(PrefKeys::GTMODE), 0);
  EXPECT_EQ(Read(PrefKeys::AdForFuel), 0);
  EXPECT_EQ(Read(PrefKeys::AdForCar), 0);
  // A pending revive has to outlast the loading of the scene, as does the chosen level below, so a
  // reset of all the flags would be wrong.
  EXPECT_EQ(Read(PrefKeys::AdForRevive), 1);
  EXPECT_EQ(Read(PrefKeys::CurrentGTLevel), 1);
}

}  // namespace
}  // namespace tc
