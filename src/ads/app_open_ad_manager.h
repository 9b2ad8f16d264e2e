#pragma once
// App-open ads: AppOpenAdManager keeps at most one loaded app-open ad, knows when it has gone
// stale (4 hours after it loaded), shows it on request and loads the next one after each show.
// CallAppOpenAd is the component that loads the first ad and asks for a show whenever the app
// comes back to the foreground.
//
// An app-open ad never opens over another full-screen ad (an interstitial, a rewarded video):
// the resume that finds one on screen shows nothing and keeps the ad for the next resume.
#include <memory>
#include <string>

#include "platform/adsdk/adsdk.h"
#include "platform/core/engine.h"

namespace tc {

class AppOpenAdManager {
 public:
  // The one manager, made on first use.
  static AppOpenAdManager& Instance();
  static bool Exists();
  // A fresh launch: the manager is made anew on next use.
  static void Reset();

  std::string AD_UNIT_ID = "app-open-0";
  std::shared_ptr<adsdk::AppOpenAd> ad;
  bool isShowingAd = false;
  double loadTime = 0;  // the network's UTC seconds when `ad` loaded
  int NpaValue = 1;     // the personalisation choice, read once per launch

  bool IsAdAvailable() const;
  void LoadAd();
  void ShowAdIfAvailable();

 private:
  AppOpenAdManager();
  void AttachHandlers(const std::shared_ptr<adsdk::AppOpenAd>& a);
  uint64_t handlersFor_ = 0;  // the ad whose handlers are attached
};

class CallAppOpenAd : public ComponentT<CallAppOpenAd> {
 public:
  void Start() override;
  void OnApplicationPause(bool paused) override;
};

}  // namespace tc
