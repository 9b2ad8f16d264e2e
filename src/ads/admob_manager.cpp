// AdmobManager: set-up, the slots of the four formats, banners with their rotation and back-off,
// and the interstitial sequence behind the game manager's loading panel.
#include "ads/admob_manager.h"

#include <nlohmann/json.hpp>

#include "ads/app_open_ad_manager.h"
#include "game/game_manager.h"
#include "game/prefs_keys.h"
#include "platform/adsdk/ad_network.h"
#include "platform/core/log.h"

namespace tc {

using adsdk::AdNetwork;

// Requests and shows adverts through three slots per format, with static numbers choosing the slot
// a request works on. An interstitial or banner request replaces what its slot held, attaches
// handlers and then starts the load. Start makes the first requests once it has called the
// network's set-up; ShowInterstitial later hands a loaded slot to wait_advert, which shows the ad
// between timed waits and requests its replacement. Banner results come back through the handlers:
// a failure moves bannerNo to the next slot, and every third failure in a row makes a coroutine
// delay the next request.
AdmobManager* AdmobManager::instance = nullptr;
int AdmobManager::bannerNo = 0;
int AdmobManager::intersNo = 0;
int AdmobManager::rewardBasedVideoNo = 0;
int AdmobManager::rewardInterBasedVideoNo = 0;

// The slot numbers are static and so outlive any one manager. The instance pointer is not touched
// here; Awake and OnDestroy look after it.
void AdmobManager::ResetStatics() {
  bannerNo = intersNo = rewardBasedVideoNo = rewardInterBasedVideoNo = 0;
}

// The unit ids and testAds are read when a request is made, so a later call changes only the
// requests that follow it, not the ads already in their slots.
void AdmobManager::ApplySettings(const AdsSettings& s) {
  ANDROID_BannerId0 = s.bannerIds[0];
  ANDROID_BannerId1 = s.bannerIds[1];
  ANDROID_BannerId2 = s.bannerIds[2];
  ANDROID_InterstitialId0 = s.interstitialIds[0];
  ANDROID_InterstitialId1 = s.interstitialIds[1];
  ANDROID_InterstitialId2 = s.interstitialIds[2];
  ANDROID_RewardedIdMy0 = s.rewardedIds[0];
  ANDROID_RewardedIdMy1 = s.rewardedIds[1];
  ANDROID_RewardedIdMy2 = s.rewardedIds[2];
  ANDROID_RewardedInterstitialId0 = s.rewardedInterstitialIds[0];
  ANDROID_RewardedInterstitialId1 = s.rewardedInterstitialIds[1];
  ANDROID_RewardedInterstitialId2 = s.rewardedInterstitialIds[2];
  bannerAdsize = s.bannerAdsize;
  bannerAdPosition = s.bannerAdPosition;
  loadBannerInStart = s.loadBannerInStart;
  testAds = s.testAds;
}

AdNetwork& AdmobManager::Network() const { return AdNetwork::Install(engine()); }

// Returns a reference so that callers can replace or empty the slot itself. Any index other than 0
// or 1 gives the third slot, so callers must check the range first.
std::shared_ptr<adsdk::BannerView>& AdmobManager::BannerSlot(int i) {
  return i == 0 ? bannerView0 : i == 1 ? bannerView1 : bannerView2;
}
std::shared_ptr<adsdk::InterstitialAd>& AdmobManager::InterstitialSlot(int i) {
  return i == 0 ? interstitial0 : i == 1 ? interstitial1 : interstitial2;
}
std::shared_ptr<adsdk::RewardedAd>& AdmobManager::RewardedSlot(int i) {
  return i == 0 ? rewardBasedVideo0 : i == 1 ? rewardBasedVideo1 : rewardBasedVideo2;
}
std::shared_ptr<adsdk::RewardedInterstitialAd>& AdmobManager::RewardedInterstitialSlot(int i) {
  return i == 0 ? rewardedInterstitialAd0 : i == 1 ? rewardedInterstitialAd1 : rewardedInterstitialAd2;
}

// NpaValue is read from the preferences in Start, so requests made before that carry whatever the
// member held. The tag joins format and slot, as in "banner 1".
adsdk::AdRequest AdmobManager::Request(const char* format, int slot) const {
  return adsdk::AdRequest().AddExtra("npa", std::to_string(NpaValue)).Tag(std::string(format) + " " + std::to_string(slot));
}

// --- lifecycle -------------------------------------------------------------------------------------------

void AdmobManager::Awake() {
  if (instance && instance != this) {
    engine().Destroy(gameObject());
    return;
  }
  instance = this;
  engine().DontDestroyOnLoad(gameObject());
}

void AdmobManager::OnDestroy() {
  // A duplicate turned away by Awake is destroyed as well; without this test its end would clear
  // the pointer to the live manager.
  if (instance == this) instance = nullptr;
}

void AdmobManager::Start() {
  // A duplicate must request nothing, even if its Start still runs after Awake has asked for its
  // destruction.
  if (instance != this) return;
  // 1. The choice read once for the whole run.
  NpaValue = Read(PrefKeys::npa);
  // 2.
  Network().Initialize([] {});
  // 3.
  for (int slot = 0; slot < 3; ++slot) {
    // RequestInterstitial takes its slot from this static, not from an argument. The loop leaves
    // it at 2.
    intersNo = slot;
    RequestInterstitial(false);
  }
  // 4.
  if (Read(PrefKeys::yesprivacy) == 1 && loadBannerInStart) RequestBanner();
  // 5.
  for (int slot = 0; slot < 3; ++slot) {
    rewardBasedVideoNo = slot;
    RequestRewardedVideo();
  }
  // 6.
  RequestRewardedInterstitialVideo();
}

void AdmobManager::HashState(StateHasher& h) const {
  h.Add(bannerNo);
  h.Add(intersNo);
  h.Add(rewardBasedVideoNo);
  h.Add(rewardInterBasedVideoNo);
  h.Add(sequenceSlot_);
  h.Add(bannerFailures_);
}

// Busy covers the whole interstitial sequence, including the waits before the ad appears and after
// the panel goes. Ads in onScreen_ may have closed already, so each is asked whether it still
// shows.
bool AdmobManager::FullScreenBusy() const {
  if (sequenceSlot_ >= 0) return true;
  for (const auto& a : onScreen_)
    if (a->IsShowing()) return true;
  return false;
}

// Holds a reference to an ad so that its slot can be refilled while it is on screen. Closed ads
// are dropped before the new one is added, because wait_advert passes its ad in before calling
// Show; pruning afterwards could drop it at once.
void AdmobManager::KeepUntilClosed(std::shared_ptr<adsdk::Ad> ad) {
  std::erase_if(onScreen_, [](const std::shared_ptr<adsdk::Ad>& a) { return !a->IsShowing(); });
  onScreen_.push_back(std::move(ad));
}

// Offers the operation to the game manager's live components in turn and stops at the first that
// accepts it. The result is false when there is no manager or no component knows the name; the log
// then uses the text in why to say what was skipped.
bool AdmobManager::CallGame(std::string_view name, const std::string& why) {
  GameManager* gm = GameManager::Instance;
  if (!gm) {
    Console::Log("AdmobManager: no game manager; " + why + " skipped");
    return false;
  }
  for (const auto& c : gm->gameObject()->Components())
    if (!c->IsDestroyed() && c->CallOperation(name, {})) return true;
  Console::Log("AdmobManager: the game manager has no " + std::string(name) + "; " + why + " skipped");
  return false;
}

// --- interstitials -----------------------------------------------------------------------------------------

void AdmobManager::AttachInterstitialHandlers(const std::shared_ptr<adsdk::InterstitialAd>& a) {
  a->OnAdLoaded += [] { Console::Log("HandleInterstitialLoaded event received"); };
  a->OnAdFailedToLoad += [](const adsdk::AdError&) {
    Console::Log("HandleInterstitialFailedToLoad event received with message: ");
  };
  a->OnAdOpening += [] { Console::Log("HandleInterstitialOpened event received"); };
  a->OnAdClosed += [] { Console::Log("HandleInterstitialClosed event received"); };
}

// Refills the slot named by intersNo, and does nothing when that number is outside 0 to 2. An ad
// that is not showing is destroyed before its replacement is made.
void AdmobManager::RequestInterstitial(bool showInstantly) {
  if (intersNo < 0 || intersNo > 2) return;
  Console::Log("<color=red>Request: </color> " + std::to_string(intersNo));
  auto& slot = InterstitialSlot(intersNo);
  if (slot) {
    // An ad still on screen stays alive until it closes; only the slot gets a new one.
    if (slot->IsShowing())
      KeepUntilClosed(slot);
    else
      slot->Destroy();
  }
  const std::string* ids[] = {&ANDROID_InterstitialId0, &ANDROID_InterstitialId1, &ANDROID_InterstitialId2};
  slot = Network().NewInterstitial(testAds ? TestUnits::Interstitial : *ids[intersNo]);
  AttachInterstitialHandlers(slot);
  slot->LoadAd(Request("interstitial", intersNo));
  if (showInstantly) slot->Show();
}

// Starts the sequence for the lowest-numbered loaded slot. If none is loaded, nothing is shown
// this time and a new ad is requested for the slot in intersNo.
void AdmobManager::ShowInterstitial() {
  Console::Log("Interstitial");
  if (sequenceSlot_ >= 0) {
    Console::Log("AdmobManager: an interstitial sequence is running; ShowInterstitial ignored");
    return;
  }
  if (FullScreenBusy() || (AppOpenAdManager::Exists() && AppOpenAdManager::Instance().isShowingAd)) {
    Console::Log("AdmobManager: a full-screen ad is on screen; ShowInterstitial ignored");
    return;
  }
  for (int slot = 0; slot < 3; ++slot) {
    auto& a = InterstitialSlot(slot);
    if (a && a->IsLoaded()) {
      Console::Log("<color=red>Show: </color> " + std::to_string(slot));
      // Set before the coroutine starts, so that a second call during the two seconds before the
      // ad appears finds the sequence running and is ignored.
      sequenceSlot_ = slot;
      StartCoroutine(wait_advert(slot));
      return;
    }
  }
  RequestInterstitial(false);
}

// Counted from the start, the panel appears at 0 s, the ad at 2 s, the panel goes at 3 s and the
// slot is refilled at 5 s. The panel is hidden even if the ad was not shown.
Routine AdmobManager::wait_advert(int slot) {
  // Real-time waits: the pause screen has stopped game time before it asks for the ad.
  if (GameManager* gm = GameManager::Instance)
    ui_refs::Show(gm->loading_advert_panel);
  else
    Console::Log("AdmobManager: no game manager; the loading panel is not shown");
  co_await WaitRealSeconds{2};
  // The slot is looked up again because its ad may have been replaced, or may no longer be loaded,
  // after the wait.
  auto& a = InterstitialSlot(slot);
  if (a && a->IsLoaded()) {
    KeepUntilClosed(a);
    a->Show();
  }
  co_await WaitRealSeconds{1};
  if (GameManager* gm = GameManager::Instance)
    ui_refs::Hide(gm->loading_advert_panel);
  else
    Console::Log("AdmobManager: no game manager; the loading panel is not hidden");
  co_await WaitRealSeconds{2};
  // Other requests may have moved intersNo during the waits, so it is set back to the slot just
  // used. sequenceSlot_ is released last, which keeps new sequences out until the refill has been
  // requested.
  intersNo = slot;
  RequestInterstitial(false);
  sequenceSlot_ = -1;
}

// --- banners ------------------------------------------------------------------------------------------------

void AdmobManager::AttachBannerHandlers(const std::shared_ptr<adsdk::BannerView>& b) {
  // The handlers are stored in the banner itself, so capturing a shared pointer would make the
  // banner keep itself alive.
  std::weak_ptr<adsdk::BannerView> weak = b;
  b->OnAdLoaded += [this, weak] {
    Console::Log("HandleAdLoaded event received ");
    // Only a load in the current slot ends the run of failures; a late success of a replaced
    // banner does not reset the back-off.
    if (auto v = weak.lock(); v && v == BannerSlot(bannerNo)) bannerFailures_ = 0;
  };
  b->OnAdFailedToLoad += [this, weak](const adsdk::AdError&) {
    Console::Log("HandleFailedToReceiveAd event received with message: ");
    if (auto v = weak.lock()) OnBannerFailed(v.get());
  };
  b->OnAdOpening += [] { Console::Log("HandleAdOpened event received"); };
  b->OnAdClosed += [] { Console::Log("HandleAdClosed event received"); };
}

void AdmobManager::OnBannerFailed(const adsdk::BannerView* b) {
  // Only the banner of the latest request rotates; a late failure of a replaced one is stale.
  if (bannerNo < 0 || bannerNo > 2 || BannerSlot(bannerNo).get() != b) return;
  // The first and second failures of a round request the next slot at once, and the third leads to
  // the wait below. From slot 2 the rotation returns to slot 0.
  bannerNo = (bannerNo + 1) % 3;
  ++bannerFailures_;
  if (bannerFailures_ % 3 != 0) {
    RequestBanner();
    return;
  }
  // A whole round failed: the next round waits, longer each time.
  float wait = bannerRetryDelay;
  // The wait doubles once for each full round after the first. With a delay of 30 and a maximum of
  // 100, 3 failures give 30, 6 give 60, and 9 give 120, which the next line cuts to 100.
  for (int r = 1; r < bannerFailures_ / 3 && wait < bannerRetryMaxDelay; ++r) wait *= 2;
  if (wait > bannerRetryMaxDelay) wait = bannerRetryMaxDelay;
  Console::Log("AdmobManager: every banner slot failed; the next round in " + std::to_string(static_cast<int>(wait)) +
               " s");
  if (bannerRetry_) StopCoroutine(bannerRetry_);
  bannerRetry_ = StartCoroutine(RetryBannerAfter(wait));
}

Routine AdmobManager::RetryBannerAfter(float seconds) {
  co_await WaitRealSeconds{seconds};
  // Cleared before the request, since RequestBanner stops any retry still recorded here, and that
  // would be this very coroutine.
  bannerRetry_ = 0;
  RequestBanner();
}

void AdmobManager::RequestBanner() {
  RequestBanner(SdkSize(bannerAdsize), bannerAdPosition, false);
}

void AdmobManager::RequestBanner(adsdk::AdSize size, adsdk::AdPosition position, bool Hide) {
  if (bannerNo < 0 || bannerNo > 2) return;
  // A banner request that comes while a retry waits starts a fresh round.
  if (bannerRetry_) {
    StopCoroutine(bannerRetry_);
    bannerRetry_ = 0;
  }
  auto& slot = BannerSlot(bannerNo);
  if (slot) slot->Destroy();
  const std::string* ids[] = {&ANDROID_BannerId0, &ANDROID_BannerId1, &ANDROID_BannerId2};
  slot = Network().NewBanner(testAds ? TestUnits::Banner : *ids[bannerNo], size, position);
  AttachBannerHandlers(slot);
  slot->LoadAd(Request("banner", bannerNo));
  if (Hide) HideBannerAd();
}

// Size and position are cut to whole numbers, so a size of 320.7 by 50.9 becomes 320 by 50.
void AdmobManager::RequestBanner(Vector2 size, Vector2 position) {
  if (bannerNo < 0 || bannerNo > 2) return;
  auto& slot = BannerSlot(bannerNo);
  if (slot) slot->Destroy();
  // The custom banner always uses the configured unit.
  const std::string* ids[] = {&ANDROID_BannerId0, &ANDROID_BannerId1, &ANDROID_BannerId2};
  slot = Network().NewBanner(*ids[bannerNo], adsdk::AdSize{static_cast<int>(size.x), static_cast<int>(size.y)},
                             static_cast<int>(position.x), static_cast<int>(position.y));
  AttachBannerHandlers(slot);
  slot->LoadAd(Request("banner", bannerNo));
}

void AdmobManager::HideBannerAd() {
  for (int i = 0; i < 3; ++i)
    if (auto& b = BannerSlot(i)) {
      b->Hide();
      return;
    }
}

void AdmobManager::ShowBannerAd() {
  for (int i = 0; i < 3; ++i)
    if (auto& b = BannerSlot(i)) {
      b->Show();
      return;
    }
}

// Removes one banner per call, the one in the lowest filled slot. Resetting the pointer empties
// that slot, so the next call goes on to the next filled one.
void AdmobManager::DestroyBannerAd() {
  for (int i = 0; i < 3; ++i)
    if (auto& b = BannerSlot(i)) {
      b->Destroy();
      b.reset();
      return;
    }
}

// --- operations by name ----------------------------------------------------------------------------------------

bool AdmobManager::CallOperation(std::string_view name, const OpArg& arg) {
  // Returns true for a name it knows and false otherwise, so a caller can go on to try another
  // component. A missing argument counts as false here.
  if (name == "RequestInterstitial") RequestInterstitial(arg.Empty() ? false : arg.Bool());
  else if (name == "ShowInterstitial") ShowInterstitial();
  else if (name == "RequestBanner") RequestBanner();
  else if (name == "HideBannerAd") HideBannerAd();
  else if (name == "ShowBannerAd") ShowBannerAd();
  else if (name == "DestroyBannerAd") DestroyBannerAd();
  else if (name == "RequestRewardedVideo") RequestRewardedVideo();
  else if (name == "ShowRewardBasedVideo") ShowRewardBasedVideo();
  else if (name == "RequestRewardedInterstitialVideo") RequestRewardedInterstitialVideo();
  else if (name == "ShowRewardedInterstitialAd") ShowRewardedInterstitialAd();
  else if (name == "AllRewardsOnWatchingRewardedAds") AllRewardsOnWatchingRewardedAds();
  else if (name == "RwardCongratesPanel") StartCoroutine(RwardCongratesPanel());
  else if (name == "CongratesPanel") StartCoroutine(CongratesPanel());
  else if (name == "TwoParamAnalyticsFunc" || name == "LogEvent") {
    // By name the texts come as one JSON list: [event, name 1, value 1, name 2, value 2, ...];
    // TwoParamAnalyticsFunc takes exactly two pairs, LogEvent up to eight.
    const nlohmann::json j = nlohmann::json::parse(arg.String(), nullptr, false);
    const bool two = name == "TwoParamAnalyticsFunc";
    // Text that cannot be parsed gives a discarded value instead of an exception, and is_array
    // refuses it. A name plus whole pairs always has an odd length: ["buy", "item", "truck"] has 3
    // and suits LogEvent, while TwoParamAnalyticsFunc needs 5.
    if (!j.is_array() || j.empty() || j.size() % 2 == 0 || (two && j.size() != 5)) {
      Console::Error("AdmobManager." + std::string(name) + ": expected a list of an event name and " +
                     (two ? "two" : "its") + " (name, value) pairs");
      // The name was recognised and only its argument was bad, so the call still counts as
      // handled.
      return true;
    }
    // Values that are not strings are passed on as their JSON text, so 12 becomes "12" and true
    // becomes "true".
    auto text = [&](size_t i) { return j[i].is_string() ? j[i].get<std::string>() : j[i].dump(); };
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t i = 1; i + 1 < j.size(); i += 2) pairs.emplace_back(text(i), text(i + 1));
    ParamsAnalyticsFunc(text(0), std::move(pairs));
  } else {
    return false;
  }
  return true;
}

}  // namespace tc
