#pragma once
// AdmobManager: the one component through which the game talks to the ad network. It keeps three
// unit slots per format (banner, interstitial, rewarded video, rewarded interstitial), requests
// and replaces them, shows interstitials behind the game manager's loading panel, runs the
// rewarded flows and turns an earned reward into the game manager's reward, and offers the
// analytics loggers. It lives on an object that survives scene loads; a copy in a later scene
// removes itself.
//
// admob_manager.cpp: set-up, requests and banners, the interstitial sequence; rewarded.cpp: the
// rewarded flows and the reward dispatch; analytics_loggers.cpp: the event loggers.
//
// Every request carries the player's personalisation choice as the extra "npa", read once at
// start-up (a choice made on the consent screen reaches the requests from the next launch on).
// At most one full-screen ad is on screen at a time; an ad that is on screen stays alive until it
// closes, whatever its slot is given meanwhile, and an event from an ad that is in no slot (and
// is not the one on screen) changes nothing.
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ads/ads_settings.h"
#include "platform/adsdk/adsdk.h"
#include "platform/core/engine.h"

namespace tc {

class AdmobManager : public ComponentT<AdmobManager> {
 public:
  static AdmobManager* instance;
  static constexpr std::string_view kObjectName = "AdmobManager";

  // --- settings (content/ads.json) -------------------------------------------------------------
  std::string ANDROID_BannerId0, ANDROID_BannerId1, ANDROID_BannerId2;
  std::string ANDROID_InterstitialId0, ANDROID_InterstitialId1, ANDROID_InterstitialId2;
  std::string ANDROID_RewardedIdMy0, ANDROID_RewardedIdMy1, ANDROID_RewardedIdMy2;
  std::string ANDROID_RewardedInterstitialId0, ANDROID_RewardedInterstitialId1, ANDROID_RewardedInterstitialId2;
  BannerAdSizes bannerAdsize = BannerAdSizes::SmartBanner;
  adsdk::AdPosition bannerAdPosition = adsdk::AdPosition::Bottom;
  bool loadBannerInStart = true;
  bool testAds = false;
  ObjectRef congratesPanel, RewardcongratesPanel;
  // Real seconds before the first banner round after a round of failures; doubles each round.
  float bannerRetryDelay = 2, bannerRetryMaxDelay = 64;

  void ApplySettings(const AdsSettings& s);

  // --- running state -------------------------------------------------------------------------------
  int NpaValue = 1;
  std::shared_ptr<adsdk::BannerView> bannerView0, bannerView1, bannerView2;
  std::shared_ptr<adsdk::InterstitialAd> interstitial0, interstitial1, interstitial2;
  std::shared_ptr<adsdk::RewardedAd> rewardBasedVideo0, rewardBasedVideo1, rewardBasedVideo2;
  std::shared_ptr<adsdk::RewardedInterstitialAd> rewardedInterstitialAd0, rewardedInterstitialAd1,
      rewardedInterstitialAd2;
  static int bannerNo, intersNo, rewardBasedVideoNo, rewardInterBasedVideoNo;
  std::string adUnitId;

  // A fresh launch: the slot indices back to 0 (they outlive the manager within one run).
  static void ResetStatics();

  // --- component hooks --------------------------------------------------------------------------
  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  bool CallOperation(std::string_view name, const OpArg& arg) override;
  void HashState(StateHasher& h) const override;

  // --- interstitials and banners ----------------------------------------------------------------
  void RequestInterstitial(bool showInstantly);
  void ShowInterstitial();
  Routine wait_advert(int slot);  // wait_advert0, wait_advert1, wait_advert2
  void RequestBanner();
  void RequestBanner(Vector2 size, Vector2 position);
  void RequestBanner(adsdk::AdSize size, adsdk::AdPosition position, bool Hide);
  void HideBannerAd();
  void ShowBannerAd();
  void DestroyBannerAd();

  // --- rewarded ----------------------------------------------------------------------------------------
  void RequestRewardedVideo();
  void RegisterRewardEvents();
  void ShowRewardBasedVideo();
  bool IsVideoAdReady0() const { return Loaded(rewardBasedVideo0); }
  bool IsVideoAdReady1() const { return Loaded(rewardBasedVideo1); }
  bool IsVideoAdReady2() const { return Loaded(rewardBasedVideo2); }
  void RequestRewardedInterstitialVideo();
  void ShowRewardedInterstitialAd();
  void AllRewardsOnWatchingRewardedAds();
  Routine RwardCongratesPanel();
  Routine CongratesPanel();

  // --- analytics ------------------------------------------------------------------------------------------
  void OneParamAnalyticsFunc(const std::string& EventName, const std::string& param1, const std::string& param1Value);
  void TwoParamAnalyticsFunc(const std::string& EventName, const std::string& param1, const std::string& param1Value,
                             const std::string& param2, const std::string& param2Value);
  // Three to eight pairs: the same, with a list of (name, value) pairs in order.
  void ParamsAnalyticsFunc(const std::string& EventName, std::vector<std::pair<std::string, std::string>> params);

  // --- what the game, the app-open ads and tests read ---------------------------------------------------
  // A full-screen ad of this manager is on screen, or an interstitial sequence runs.
  bool FullScreenBusy() const;
  bool InterstitialSequenceRunning() const { return sequenceSlot_ >= 0; }
  int BannerRound() const { return bannerFailures_ / 3; }
  std::shared_ptr<adsdk::BannerView>& BannerSlot(int i);
  std::shared_ptr<adsdk::InterstitialAd>& InterstitialSlot(int i);
  std::shared_ptr<adsdk::RewardedAd>& RewardedSlot(int i);
  std::shared_ptr<adsdk::RewardedInterstitialAd>& RewardedInterstitialSlot(int i);
  adsdk::AdRequest Request(const char* format, int slot) const;

 private:
  // Shows the first loaded rewarded interstitial, its reward granted once; false when none is.
  bool ShowFirstRewardedInterstitial();
  static bool Loaded(const std::shared_ptr<adsdk::RewardedAd>& a) { return a && a->IsLoaded(); }
  adsdk::AdNetwork& Network() const;
  void AttachBannerHandlers(const std::shared_ptr<adsdk::BannerView>& b);
  void OnBannerFailed(const adsdk::BannerView* b);
  Routine RetryBannerAfter(float seconds);
  void AttachInterstitialHandlers(const std::shared_ptr<adsdk::InterstitialAd>& a);
  bool IsRewardedCurrent(const adsdk::Ad* a) const;
  void OnRewardEarned(const adsdk::Ad* a);
  void OnRewardedFailedToShow(const adsdk::Ad* a);
  void OnRewardedClosed(const adsdk::Ad* a);
  // Holds a shown ad until it closes; the slot it came from may be given a new ad meanwhile.
  void KeepUntilClosed(std::shared_ptr<adsdk::Ad> ad);
  // The game manager's operation `name`, answered by a component on its object; false (with a
  // console line) when there is no game manager or none answers.
  bool CallGame(std::string_view name, const std::string& why);

  int sequenceSlot_ = -1;                   // the slot whose interstitial sequence runs
  int bannerFailures_ = 0;                  // failed banner loads since the last one that loaded
  uint64_t bannerRetry_ = 0;                // the routine waiting for the next banner round
  std::shared_ptr<adsdk::Ad> rewardedShown_;  // the rewarded ad shown last (reward accepted once)
  bool rewardGranted_ = false;
  std::vector<std::shared_ptr<adsdk::Ad>> onScreen_;  // shown ads kept until they close
};

}  // namespace tc
