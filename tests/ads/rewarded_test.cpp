// Rewarded videos as the player meets them: a video for fuel, a truck or a revive that is watched,
// closed early, rewarded after its close or twice, fails to show, or is asked for offline; the
// reward comes exactly once or not at all, and the pending flag it granted is cleared.
#include <gtest/gtest.h>

#include "ads/ads_world.h"
#include "game/progress_rules.h"

namespace tc {
namespace {

using adsdk::AdFormat;
using adsdk::Viewer;

enum class Outcome { Watched, ClosedEarly, RewardAfterClose, RewardTwice, FailedToShow, Offline };

struct RewardCase {
  const char* name;
  PendingReward reward;
  Outcome outcome;
  int granted;       // rewards given
  int pendingAfter;  // the reward's own flag afterwards
  int restarts;      // RestartMission calls
};

class Rewarded : public AdsWorld {
 protected:
  // As the game asks: the garage's real operation for a truck; for fuel and a revive, whose
  // operations come with their modes, the same two steps (flags, then the video).
  void Ask(PendingReward r) {
    if (r == PendingReward::Car) {
      gm->WatchVideoAdForFreeCar();
    } else {
      SetPendingReward(r);
      gm->CallAdManager("ShowRewardBasedVideo");
    }
  }
  int Granted(PendingReward r) const {
    switch (r) {
      case PendingReward::Fuel: return Read(PrefKeys::TotalWatchedVideos);  // RewardedFuel counts the video
      case PendingReward::Car: return Read(PrefKeys::TotalWatchedVideos);
      case PendingReward::Revive: return Revives();
      default: return 0;
    }
  }
  // The game manager's RewardForRevive, reached with no stunt level being played, says so on the
  // console (and revives nothing).
  static int Revives() {
    int n = 0;
    for (const auto& line : Console::Lines()) n += line.text.find("GameManager.RewardForRevive") != std::string::npos;
    return n;
  }
  // The game manager's RestartMission, asked with no mission played, says so on the console.
  static int Restarts() {
    int n = 0;
    for (const auto& line : Console::Lines()) n += line.text.find("GameManager.RestartMission") != std::string::npos;
    return n;
  }
  static const IntKey& Flag(PendingReward r) {
    return r == PendingReward::Fuel ? PrefKeys::AdForFuel : r == PendingReward::Car ? PrefKeys::AdForCar : PrefKeys::AdForRevive;
  }
};

TEST_F(Rewarded, EachRewardIsGrantedOnceOrNotAtAllWhateverTheVideoDoes) {
  const RewardCase cases[] = {
      {"fuel watched", PendingReward::Fuel, Outcome::Watched, 1, 0, 0},
      {"fuel closed early", PendingReward::Fuel, Outcome::ClosedEarly, 0, 1, 0},
      {"fuel reward after close", PendingReward::Fuel, Outcome::RewardAfterClose, 1, 0, 0},
      {"fuel reward twice", PendingReward::Fuel, Outcome::RewardTwice, 1, 0, 0},
      {"fuel failed to show", PendingReward::Fuel, Outcome::FailedToShow, 0, 0, 0},
      {"fuel offline", PendingReward::Fuel, Outcome::Offline, 0, 1, 0},
      {"truck watched", PendingReward::Car, Outcome::Watched, 1, 0, 0},
      {"truck closed early", PendingReward::Car, Outcome::ClosedEarly, 0, 1, 0},
      {"truck reward after close", PendingReward::Car, Outcome::RewardAfterClose, 1, 0, 0},
      {"truck reward twice", PendingReward::Car, Outcome::RewardTwice, 1, 0, 0},
      {"truck failed to show", PendingReward::Car, Outcome::FailedToShow, 0, 0, 0},
      {"truck offline", PendingReward::Car, Outcome::Offline, 0, 1, 0},
      {"revive watched", PendingReward::Revive, Outcome::Watched, 1, 0, 0},
      {"revive closed early", PendingReward::Revive, Outcome::ClosedEarly, 0, 1, 0},
      {"revive reward after close", PendingReward::Revive, Outcome::RewardAfterClose, 1, 0, 0},
      {"revive reward twice", PendingReward::Revive, Outcome::RewardTwice, 1, 0, 0},
      {"revive failed to show", PendingReward::Revive, Outcome::FailedToShow, 0, 0, 1},
      {"revive offline", PendingReward::Revive, Outcome::Offline, 0, 1, 0},
  };
  for (const RewardCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    AddGame();
    AddAds();
    Run(1);  // the three video slots have loaded
    ASSERT_TRUE(ads->IsVideoAdReady0() && ads->IsVideoAdReady1() && ads->IsVideoAdReady2());
    adsdk::FormatSettings& f = Of(AdFormat::Rewarded);
    switch (c.outcome) {
      case Outcome::Watched: f.viewer = Viewer::Watch; break;
      case Outcome::ClosedEarly: f.viewer = Viewer::CloseEarly; break;
      case Outcome::RewardAfterClose: f.viewer = Viewer::RewardAfterClose; break;
      case Outcome::RewardTwice: f.viewer = Viewer::RewardTwice; break;
      case Outcome::FailedToShow: f.failToShow = true; break;
      case Outcome::Offline: net->SetReachable(false); break;
    }
    Ask(c.reward);
    Run(8);
    EXPECT_EQ(Granted(c.reward), c.granted);
    EXPECT_EQ(Read(Flag(c.reward)), c.pendingAfter);
    EXPECT_EQ(Restarts(), c.restarts);
    // A video is shown once (never offline), and nothing else is rewarded.
    EXPECT_EQ(Records("show", AdFormat::Rewarded).size(), c.outcome == Outcome::Offline ? 0u : 1u);
    EXPECT_EQ(probe->fuel + Revives() + Read(PrefKeys::TotalWatchedVideos), c.granted);
    EXPECT_EQ(net->OnScreen(), nullptr);
  }
}

TEST_F(Rewarded, ADoubleTapShowsOneVideoAndGrantsOneReward) {
  AddGame();
  AddAds();
  Run(1);
  gm->WatchVideoAdForFreeCar();
  gm->WatchVideoAdForFreeCar();
  Run(8);
  EXPECT_EQ(Records("show", AdFormat::Rewarded).size(), 1u);
  EXPECT_EQ(Read(PrefKeys::TotalWatchedVideos), 1);
}

TEST_F(Rewarded, AStrayRewardGrantsNoFlagLeftByAnEarlierLaunch) {
  Write(PrefKeys::AdForRevive, 1);  // a revive video that never finished, last launch
  AddGame();
  AddAds();
  Run(1);
  // The SDK reports a reward for a video that is not on show (never shown, or shown before).
  ads->rewardBasedVideo1->OnUserEarnedReward.Fire(adsdk::Reward{});
  EXPECT_EQ(Revives(), 0);
  EXPECT_EQ(Read(PrefKeys::AdForRevive), 1);
  // A watched video after it grants once and clears its own flag; the old video's late reward
  // then grants nothing either.
  auto old = ads->rewardBasedVideo0;
  SetPendingReward(PendingReward::Revive);
  ads->ShowRewardBasedVideo();
  Run(8);
  EXPECT_EQ(Revives(), 1);
  EXPECT_EQ(Read(PrefKeys::AdForRevive), 0);
  SetPendingReward(PendingReward::Revive);
  old->OnUserEarnedReward.Fire(adsdk::Reward{});
  ads->rewardBasedVideo2->OnUserEarnedReward.Fire(adsdk::Reward{});
  EXPECT_EQ(Revives(), 1);
}

TEST_F(Rewarded, WhenAllThreeVideoSlotsFailedTheRewardedInterstitialStandsIn) {
  Of(AdFormat::Rewarded).fill = 0;
  AddGame();
  AddAds();
  Run(1);
  // Each failure moves the slot on: three of them bring it back to 2; nothing is requested again.
  EXPECT_EQ(AdmobManager::rewardBasedVideoNo, 2);
  EXPECT_EQ(Records("request", AdFormat::Rewarded).size(), 3u);
  ASSERT_TRUE(ads->rewardedInterstitialAd0);
  gm->WatchVideoAdForFreeCar();
  Run(8);
  EXPECT_EQ(Records("show", AdFormat::Rewarded).size(), 0u);
  ASSERT_EQ(Records("show", AdFormat::RewardedInterstitial).size(), 1u);
  EXPECT_EQ(Read(PrefKeys::TotalWatchedVideos), 1);
  EXPECT_EQ(Read(PrefKeys::AdForCar), 0);
  // The shown rewarded interstitial stays in its slot; offered again it fails to present, and the
  // next slot is asked for.
  EXPECT_EQ(ads->rewardedInterstitialAd0->State(), adsdk::AdState::Shown);
  gm->WatchVideoAdForFreeCar();
  Run(2);
  EXPECT_EQ(AdmobManager::rewardInterBasedVideoNo, 1);
  EXPECT_EQ(Records("request", AdFormat::RewardedInterstitial).back().slot, "rewardedInterstitial 1");
  EXPECT_EQ(Read(PrefKeys::TotalWatchedVideos), 1);
}

TEST_F(Rewarded, WithNoGameManagerTheRewardIsSkippedWithAConsoleLine) {
  AddAds();
  Run(1);
  SetPendingReward(PendingReward::Car);
  ads->ShowRewardBasedVideo();
  Run(8);
  EXPECT_TRUE(Console::Contains("AdmobManager: no game manager; the reward is not granted"));
  EXPECT_EQ(Read(PrefKeys::TotalWatchedVideos), 0);
  EXPECT_EQ(Read(PrefKeys::AdForCar), 1);
}

TEST_F(Rewarded, AReviveRewardWithNoLevelBeingPlayedIsSkippedByTheGameManager) {
  // The game manager itself (no probe) takes the revive; with no stunt level under way there is
  // nothing to revive, and it says so.
  GameObject* o = engine->CreateObject("GameManager");
  gm = o->AddComponent<GameManager>();
  AddAds();
  Run(1);
  SetPendingReward(PendingReward::Revive);
  ads->ShowRewardBasedVideo();
  Run(8);
  EXPECT_TRUE(Console::Contains("GameManager.RewardForRevive: no stunt level is being played; skipped"));
  EXPECT_FALSE(Console::Contains("the game manager has no RewardForRevive"));
  EXPECT_EQ(Read(PrefKeys::AdForRevive), 0);
  EXPECT_EQ(Revives(), 1);
}

}  // namespace
}  // namespace tc
