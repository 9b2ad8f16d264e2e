#pragma once
// The advertising SDK the game talks to: banner views, interstitials, rewarded videos, rewarded
// interstitials and app-open ads, served by a desktop ad network of our own (AdNetwork).
//
//   AdNetwork& net = AdNetwork::Install(engine);
//   auto ad = net.NewInterstitial("unit-id");
//   ad->OnAdLoaded += [] { ... };
//   ad->LoadAd(AdRequest().AddExtra("npa", "1"));
//
// Nothing calls back from inside a load or a show: every event waits in the network's queue and
// is delivered on the main thread when the next frame begins. Fill rate, latency, failures and
// offline are settings per format (content/ads.json, "network") and can be changed by script.
// The manager owns the ad objects it creates (shared_ptr); an ad dropped by its owner gets no
// more events.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tc::adsdk {

class AdNetwork;

enum class AdFormat { Banner, Interstitial, Rewarded, RewardedInterstitial, AppOpen };
inline constexpr int kAdFormatCount = 5;
// "banner", "interstitial", "rewarded", "rewardedInterstitial", "appOpen".
const char* FormatName(AdFormat f);
bool FormatFromName(const std::string& name, AdFormat& out);

struct AdRequest {
  std::vector<std::pair<std::string, std::string>> extras;
  // What the caller calls this request (its slot); recorded, never sent.
  std::string tag;
  AdRequest& AddExtra(std::string key, std::string value) {
    extras.emplace_back(std::move(key), std::move(value));
    return *this;
  }
  AdRequest& Tag(std::string t) {
    tag = std::move(t);
    return *this;
  }
};

struct AdError {
  std::string message;
};
struct Reward {
  std::string type = "reward";
  double amount = 1;
};
struct AdValue {
  std::string currencyCode = "USD";
  int64_t value = 0;  // micros
};

struct AdSize {
  int width = 320, height = 50;
  bool fullWidth = false;  // the smart banner: as wide as the screen
  static AdSize Banner() { return {320, 50}; }
  static AdSize MediumRectangle() { return {300, 250}; }
  static AdSize IABBanner() { return {468, 60}; }
  static AdSize Leaderboard() { return {728, 90}; }
  static AdSize SmartBanner() { return {320, 50, true}; }
};

enum class AdPosition { Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight, Center, Custom };
const char* PositionName(AdPosition p);
bool PositionFromName(const std::string& name, AdPosition& out);

enum class ScreenOrientation { LandscapeLeft, LandscapeRight, Portrait };

// A list of handlers: `+=` adds one more (handlers attached twice run twice).
template <class... A>
class AdEvent {
 public:
  void operator+=(std::function<void(A...)> f) { handlers_.push_back(std::move(f)); }
  void Clear() { handlers_.clear(); }
  size_t Count() const { return handlers_.size(); }
  void Fire(A... a) const {
    auto copy = handlers_;  // a handler may attach more
    for (auto& h : copy) h(a...);
  }

 private:
  std::vector<std::function<void(A...)>> handlers_;
};

// The state of one ad object, as the network sees it.
enum class AdState { Created, Loading, Loaded, FailedToLoad, Showing, Shown, FailedToShow, Destroyed };
const char* StateName(AdState s);

class Ad : public std::enable_shared_from_this<Ad> {
 public:
  virtual ~Ad();
  AdFormat Format() const { return format_; }
  const std::string& UnitId() const { return unit_; }
  uint64_t Id() const { return id_; }
  AdState State() const { return state_; }
  // Loaded and not shown yet (an ad object is shown once).
  bool IsLoaded() const { return state_ == AdState::Loaded; }
  bool IsShowing() const { return state_ == AdState::Showing; }
  void Destroy();

  AdEvent<> OnAdLoaded;
  AdEvent<const AdError&> OnAdFailedToLoad;
  AdEvent<> OnAdOpening;  // opened, presented
  AdEvent<> OnAdClosed;   // closed, dismissed
  AdEvent<const AdError&> OnAdFailedToShow;
  AdEvent<const Reward&> OnUserEarnedReward;
  AdEvent<const AdValue&> OnAdPaid;
  AdEvent<> OnAdImpression;

 protected:
  Ad(AdNetwork* net, AdFormat f, std::string unit);
  void StartLoad(const AdRequest& request);
  void StartShow();
  std::function<void(const Reward&)> rewardCallback_;

 private:
  friend class AdNetwork;
  AdNetwork* net_;
  AdFormat format_;
  std::string unit_;
  uint64_t id_ = 0;
  AdState state_ = AdState::Created;
  int record_ = -1;  // the network's record of the latest request or show
};

class BannerView : public Ad {
 public:
  BannerView(AdNetwork* net, std::string unit, AdSize size, AdPosition position);
  BannerView(AdNetwork* net, std::string unit, AdSize size, int x, int y);
  void LoadAd(const AdRequest& request) { StartLoad(request); }
  void Show() { hidden_ = false; }
  void Hide() { hidden_ = true; }
  // Loaded and not hidden: on screen.
  bool Visible() const { return State() == AdState::Loaded && !hidden_; }
  AdSize Size() const { return size_; }
  AdPosition Position() const { return position_; }
  int X() const { return x_; }
  int Y() const { return y_; }

 private:
  AdSize size_;
  AdPosition position_;
  int x_ = 0, y_ = 0;
  bool hidden_ = false;
};

class InterstitialAd : public Ad {
 public:
  InterstitialAd(AdNetwork* net, std::string unit) : Ad(net, AdFormat::Interstitial, std::move(unit)) {}
  void LoadAd(const AdRequest& request) { StartLoad(request); }
  void Show() { StartShow(); }
};

class RewardedAd : public Ad {
 public:
  RewardedAd(AdNetwork* net, std::string unit) : Ad(net, AdFormat::Rewarded, std::move(unit)) {}
  void LoadAd(const AdRequest& request) { StartLoad(request); }
  void Show() { StartShow(); }
};

class RewardedInterstitialAd : public Ad {
 public:
  RewardedInterstitialAd(AdNetwork* net, std::string unit)
      : Ad(net, AdFormat::RewardedInterstitial, std::move(unit)) {}
  // The reward callback runs with each earned reward, after the OnUserEarnedReward handlers.
  void Show(std::function<void(const Reward&)> onReward);
};

class AppOpenAd : public Ad {
 public:
  AppOpenAd(AdNetwork* net, std::string unit) : Ad(net, AdFormat::AppOpen, std::move(unit)) {}
  void Show() { StartShow(); }
};

// Completion of the two formats that are loaded by a static call: the ad, or null and the error.
using RewardedInterstitialLoaded = std::function<void(std::shared_ptr<RewardedInterstitialAd>, const AdError*)>;
using AppOpenLoaded = std::function<void(std::shared_ptr<AppOpenAd>, const AdError*)>;

}  // namespace tc::adsdk
