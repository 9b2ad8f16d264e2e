// AdmobManager's rewarded side: three rewarded-video slots, the rewarded-interstitial fallback,
// their handlers, and the dispatch that turns an earned reward into the game manager's reward.
//
// The pending reward is one of the stored flags AdForFuel, AdForCar, AdForRevive, set by the game
// manager just before it asks for a video. A shown video grants at most one reward, and the flag
// it granted is cleared, so neither a second reward event nor a stray one (a later video, a later
// launch) grants it again.
#include "ads/admob_manager.h"
#include "ads/app_open_ad_manager.h"
#include "game/game_manager.h"
#include "game/prefs_keys.h"
#include "platform/adsdk/ad_network.h"
#include "platform/core/log.h"

namespace tc {

void AdmobManager::RequestRewardedVideo() {
  Console::Log("Request Reward");
  if (rewardBasedVideoNo < 0 || rewardBasedVideoNo > 2) {
    RegisterRewardEvents();
    return;
  }
  Console::Log("<color=red>Rewarded Video Request: </color> " + std::to_string(rewardBasedVideoNo));
  const std::string* ids[] = {&ANDROID_RewardedIdMy0, &ANDROID_RewardedIdMy1, &ANDROID_RewardedIdMy2};
  adUnitId = testAds ? TestUnits::Rewarded : *ids[rewardBasedVideoNo];
  // The ad this replaces is dropped; one on screen is still held until it closes.
  auto& slot = RewardedSlot(rewardBasedVideoNo);
  slot = Network().NewRewarded(adUnitId);
  slot->LoadAd(Request("rewarded", rewardBasedVideoNo));
  RegisterRewardEvents();
}

void AdmobManager::RegisterRewardEvents() {
  if (rewardBasedVideoNo < 0 || rewardBasedVideoNo > 2) return;
  auto& ad = RewardedSlot(rewardBasedVideoNo);
  if (!ad) return;
  std::weak_ptr<adsdk::RewardedAd> weak = ad;
  ad->OnAdLoaded += [] { Console::Log("HandleRewardedAdLoaded event received"); };
  ad->OnAdFailedToLoad += [this, weak](const adsdk::AdError&) {
    Console::Log("HandleRewardedAdFailedToLoad event received with message: ");
    auto a = weak.lock();
    if (!a || (a != rewardBasedVideo0 && a != rewardBasedVideo1 && a != rewardBasedVideo2)) return;
    rewardBasedVideoNo = (rewardBasedVideoNo + 1) % 3;
  };
  ad->OnAdOpening += [] { Console::Log("HandleRewardedAdOpening event received"); };
  ad->OnAdFailedToShow += [this, weak](const adsdk::AdError&) {
    Console::Log("HandleRewardedAdFailedToShow event received with message: ");
    if (auto a = weak.lock()) OnRewardedFailedToShow(a.get());
  };
  ad->OnUserEarnedReward += [this, weak](const adsdk::Reward&) {
    auto a = weak.lock();
    if (!a || a != rewardedShown_ || rewardGranted_) {
      Console::Log("AdmobManager: a reward from a video that was not on show, or was rewarded already; ignored");
      return;
    }
    rewardGranted_ = true;
    AllRewardsOnWatchingRewardedAds();
    RequestRewardedVideo();
    Console::Log("Reward");
  };
  ad->OnAdClosed += [] { Console::Log("HandleRewardedAdClosed event received"); };
}

void AdmobManager::OnRewardedFailedToShow(const adsdk::Ad* a) {
  if (a != rewardedShown_.get() || rewardGranted_) return;
  rewardGranted_ = true;  // this show is over; a late reward of it grants nothing
  // Only a revive restarts the level; a fuel or truck video that fails leaves the player where
  // they are.
  const bool revive = Read(PrefKeys::AdForRevive) == 1 && Read(PrefKeys::AdForFuel) != 1 && Read(PrefKeys::AdForCar) != 1;
  Write(PrefKeys::AdForFuel, 0);
  Write(PrefKeys::AdForCar, 0);
  Write(PrefKeys::AdForRevive, 0);
  if (revive) CallGame("RestartMission", "restarting after the revive video failed");
}

void AdmobManager::ShowRewardBasedVideo() {
  if (!Network().Reachable()) return;
  if (FullScreenBusy() || (AppOpenAdManager::Exists() && AppOpenAdManager::Instance().isShowingAd)) {
    Console::Log("AdmobManager: a full-screen ad is on screen; ShowRewardBasedVideo ignored");
    return;
  }
  for (int slot = 0; slot < 3; ++slot) {
    auto& a = RewardedSlot(slot);
    if (a && a->IsLoaded()) {
      rewardBasedVideoNo = slot;
      std::shared_ptr<adsdk::RewardedAd> shown = a;
      rewardedShown_ = shown;
      rewardGranted_ = false;
      KeepUntilClosed(shown);
      shown->Show();
      RequestRewardedVideo();
      Console::Log("<color=red>Rewarded Video Show: </color> " + std::to_string(slot));
      return;
    }
  }
  if (!ShowFirstRewardedInterstitial()) RequestRewardedInterstitialVideo();
}

void AdmobManager::RequestRewardedInterstitialVideo() {
  if (rewardInterBasedVideoNo < 0 || rewardInterBasedVideoNo > 2) return;
  const std::string* ids[] = {&ANDROID_RewardedInterstitialId0, &ANDROID_RewardedInterstitialId1,
                              &ANDROID_RewardedInterstitialId2};
  adUnitId = *ids[rewardInterBasedVideoNo];
  // The player's choice travels with this request too.
  Network().LoadRewardedInterstitial(
      adUnitId, Request("rewardedInterstitial", rewardInterBasedVideoNo),
      [this](std::shared_ptr<adsdk::RewardedInterstitialAd> ad, const adsdk::AdError* error) {
        if (error || !ad) return;
        if (rewardInterBasedVideoNo < 0 || rewardInterBasedVideoNo > 2) return;
        RewardedInterstitialSlot(rewardInterBasedVideoNo) = ad;
        std::weak_ptr<adsdk::RewardedInterstitialAd> weak = ad;
        ad->OnAdFailedToShow += [this, weak](const adsdk::AdError&) {
          Console::Log("Rewarded interstitial ad has failed to present.");
          auto a = weak.lock();
          if (!a || (a != rewardedInterstitialAd0 && a != rewardedInterstitialAd1 && a != rewardedInterstitialAd2))
            return;
          rewardInterBasedVideoNo = (rewardInterBasedVideoNo + 1) % 3;
          RequestRewardedInterstitialVideo();
        };
        ad->OnAdOpening += [] { Console::Log("Rewarded interstitial ad has presented."); };
        ad->OnAdClosed += [] { Console::Log("Rewarded interstitial ad has dismissed presentation."); };
        ad->OnAdPaid += [](const adsdk::AdValue&) { Console::Log("Rewarded interstitial ad has received a paid event."); };
      });
}

void AdmobManager::ShowRewardedInterstitialAd() {
  if (FullScreenBusy()) {
    Console::Log("AdmobManager: a full-screen ad is on screen; ShowRewardedInterstitialAd ignored");
    return;
  }
  ShowFirstRewardedInterstitial();
}

bool AdmobManager::ShowFirstRewardedInterstitial() {
  for (int slot = 0; slot < 3; ++slot)
    if (auto a = RewardedInterstitialSlot(slot)) {
      rewardedShown_ = a;
      rewardGranted_ = false;
      KeepUntilClosed(a);
      std::weak_ptr<adsdk::RewardedInterstitialAd> weak = a;
      a->Show([this, weak](const adsdk::Reward&) {
        auto x = weak.lock();
        if (!x || x != rewardedShown_ || rewardGranted_) return;
        rewardGranted_ = true;
        AllRewardsOnWatchingRewardedAds();
      });
      return true;
    }
  return false;
}

void AdmobManager::AllRewardsOnWatchingRewardedAds() {
  GameManager* gm = GameManager::Instance;
  if (!gm) {
    Console::Log("AdmobManager: no game manager; the reward is not granted");
    return;
  }
  if (Read(PrefKeys::AdForFuel) == 1) {
    Write(PrefKeys::AdForFuel, 0);
    CallGame("RewardedFuel", "the fuel reward");
  } else if (Read(PrefKeys::AdForCar) == 1) {
    Write(PrefKeys::AdForCar, 0);
    gm->RewardForCar();
  } else if (Read(PrefKeys::AdForRevive) == 1) {
    Write(PrefKeys::AdForRevive, 0);
    CallGame("RewardForRevive", "the revive");
  }
}

Routine AdmobManager::RwardCongratesPanel() {
  ui_refs::Show(RewardcongratesPanel);
  co_await WaitRealSeconds{6};
  ui_refs::Hide(RewardcongratesPanel);
}

Routine AdmobManager::CongratesPanel() {
  ui_refs::Show(congratesPanel);
  co_await WaitRealSeconds{4};
  ui_refs::Hide(congratesPanel);
}

}  // namespace tc
