// App-open ads: loading, the 4-hour expiry, the show on resume and its handlers.
#include "ads/app_open_ad_manager.h"

#include <cstdio>
#include <memory>

#include "ads/admob_manager.h"
#include "game/prefs_keys.h"
#include "platform/adsdk/ad_network.h"
#include "platform/core/log.h"

namespace tc {

namespace {
// Takes one app-open ad at a time through load, show and reload. CallAppOpenAd::Start begins the
// first load, whose callback stores the ad and its load time; each return to the foreground then
// tries a show, and the close or show-failure handler empties the slot and loads again. The
// callbacks look the manager up through Instance() instead of capturing it, because Reset can
// destroy it while a load or an ad is pending.
std::unique_ptr<AppOpenAdManager>& Slot() {
  static std::unique_ptr<AppOpenAdManager> m;
  return m;
}
adsdk::AdNetwork& Network() { return adsdk::AdNetwork::Install(Engine::Current()); }
}  // namespace

AppOpenAdManager::AppOpenAdManager() : NpaValue(Read(PrefKeys::npa)) {}

AppOpenAdManager& AppOpenAdManager::Instance() {
  if (!Slot()) Slot().reset(new AppOpenAdManager());
  return *Slot();
}
bool AppOpenAdManager::Exists() { return static_cast<bool>(Slot()); }
void AppOpenAdManager::Reset() { Slot().reset(); }

bool AppOpenAdManager::IsAdAvailable() const {
  // The limit is exclusive: an ad loaded at second 1000 is available at 15399 and stale at 15400,
  // 14400 seconds later.
  return ad && (Network().UtcNow() - loadTime) / 3600.0 < 4.0;
}

void AppOpenAdManager::LoadAd() {
  // Every call starts a load, as it always has; the player's choice goes with it.
  adsdk::AdRequest request = adsdk::AdRequest().AddExtra("npa", std::to_string(NpaValue)).Tag("appOpen");
  Network().LoadAppOpen(AD_UNIT_ID, adsdk::ScreenOrientation::LandscapeLeft, request,
                        [](std::shared_ptr<adsdk::AppOpenAd> loaded, const adsdk::AdError* error) {
                          // After a Reset, Instance() would build a new manager just to take this
                          // late result.
                          if (!Exists()) return;
                          AppOpenAdManager& m = Instance();
                          if (error) {
                            Console::Log("Failed to load the ad. (reason: " + error->message + ")");
                            return;
                          }
                          m.ad = loaded;
                          m.loadTime = Network().UtcNow();
                        });
}

void AppOpenAdManager::AttachHandlers(const std::shared_ptr<adsdk::AppOpenAd>& a) {
  // Once per ad: handlers attached at every show would run once per show, and one dismissal
  // would start as many loads.
  if (handlersFor_ == a->Id()) return;
  handlersFor_ = a->Id();
  // The ad owns its handlers, so capturing the shared pointer in them would make the ad keep
  // itself alive.
  std::weak_ptr<adsdk::AppOpenAd> weak = a;
  a->OnAdClosed += [weak] {
    Console::Log("Closed app open ad");
    AppOpenAdManager& m = Instance();
    if (m.ad != weak.lock()) return;
    m.ad.reset();
    m.isShowingAd = false;
    m.LoadAd();
  };
  a->OnAdFailedToShow += [weak](const adsdk::AdError& e) {
    Console::Log("Failed to present the ad (reason: " + e.message + ")");
    AppOpenAdManager& m = Instance();
    if (m.ad != weak.lock()) return;
    // isShowingAd needs no clearing here, as only the opening event sets it.
    m.ad.reset();
    m.LoadAd();
  };
  a->OnAdOpening += [weak] {
    Console::Log("Displayed app open ad");
    if (Instance().ad == weak.lock()) Instance().isShowingAd = true;
  };
  a->OnAdImpression += [] { Console::Log("Recorded ad impression"); };
  a->OnAdPaid += [](const adsdk::AdValue& v) {
    Console::Log("Received paid event. (currency: " + v.currencyCode + ", value: " + std::to_string(v.value));
  };
}

void AppOpenAdManager::ShowAdIfAvailable() {
  // IsAdAvailable must be tested first: it rules out a null ad before ad->IsShowing() is called.
  if (!IsAdAvailable() || isShowingAd || ad->IsShowing()) return;
  // FullScreenBusy also covers a running interstitial sequence, which OnScreen alone may not
  // report.
  const bool otherAd = Network().OnScreen() != nullptr || (AdmobManager::instance && AdmobManager::instance->FullScreenBusy());
  if (otherAd) {
    Console::Log("AppOpenAdManager: another ad is on screen; the app-open ad waits");
    return;
  }
  // Attached before Show so that the opening event finds its handler.
  AttachHandlers(ad);
  ad->Show();
}

void CallAppOpenAd::Start() {
  AppOpenAdManager& m = AppOpenAdManager::Instance();
  m.LoadAd();
}

void CallAppOpenAd::OnApplicationPause(bool paused) {
  // If the first load is still running, this resume shows nothing; the ad waits for a later one.
  if (!paused) AppOpenAdManager::Instance().ShowAdIfAvailable();
}

}  // namespace tc
