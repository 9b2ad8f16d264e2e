#pragma once
// The desktop ad network: serves the ad objects of adsdk.h with a configurable fill rate, load
// latency, failures and offline state per format, keeps every request and show in a record (the
// headless summary's "ads" section), and presents full-screen ads for the window to draw.
//
// Timing is in real seconds (the game's time scale does not touch it). Each frame, before any
// component runs, the steps that are due (a load's result, an ad opening, a reward, a close)
// become events, and the events are delivered to their handlers on the main thread. With
// `postFromWorker` the events are handed to a worker thread that posts them back into the queue,
// as a mobile SDK does from its own threads; they still reach handlers only in the main-thread
// drain.
//
// Who watches a full-screen ad headless is a setting per format ("viewer"):
//   watch             sees it to the end (a rewarded video earns its reward, then closes)
//   closeEarly        closes it half-way (no reward)
//   rewardAfterClose  closes it at the end; the reward event comes after the close
//   rewardTwice       the reward event comes twice, then the close
//   person            nothing happens by itself: Close() (the close button, a script) ends it;
//                     a rewarded video still earns its reward when its countdown ends
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/adsdk/adsdk.h"
#include "platform/core/engine.h"
#include "platform/core/random.h"

namespace tc::adsdk {

enum class Viewer { Watch, CloseEarly, RewardAfterClose, RewardTwice, Person };
const char* ViewerName(Viewer v);
bool ViewerFromName(const std::string& name, Viewer& out);

struct FormatSettings {
  double fill = 1.0;           // chance that a load fills, 0..1
  double latency = 0.5;        // real seconds from a load to its result
  bool offline = false;        // every load of this format fails with "offline"
  bool failToShow = false;     // every show fails
  Viewer viewer = Viewer::Watch;
  double watchSeconds = 4;     // how long a full-screen ad plays (a video's length)
  double closeDelay = 2;       // the close button appears after this long on screen
};

struct NetworkSettings {
  std::array<FormatSettings, kAdFormatCount> formats;
  bool reachable = true;        // the device's network reachability
  bool postFromWorker = false;  // events posted from a worker thread
  uint64_t seed = 7;            // the fill draws
  FormatSettings& Of(AdFormat f) { return formats[static_cast<int>(f)]; }
  const FormatSettings& Of(AdFormat f) const { return formats[static_cast<int>(f)]; }
};

// Reads the "network" object of content/ads.json: {"reachable", "postFromWorker", "seed",
// "<format>": {"fill", "latency", "offline", "failToShow", "viewer", "watchSeconds", "closeDelay"}}.
// False with "<source>: network.<field>: reason"; `out` is untouched then.
bool ParseNetworkSettings(const nlohmann::json& j, const std::string& source, NetworkSettings& out, std::string& error);
// Changes the fields present in `j` of one format's settings (a script action), same messages.
bool ApplyFormatSettings(const nlohmann::json& j, const std::string& source, FormatSettings& out, std::string& error);

// One request or show, as the summary lists it.
struct AdRecord {
  std::string kind;  // "request" or "show"
  AdFormat format;
  std::string unit;
  std::string slot;  // the request's tag
  std::vector<std::pair<std::string, std::string>> extras;
  std::string outcome;  // "pending", "loaded", "no fill", "offline", "destroyed", "shown", "closed",
                        // "rewarded", "failed to show"
  uint64_t adId = 0;
  int rewards = 0;
};

class AdNetwork : public EngineSystem {
 public:
  explicit AdNetwork(Engine& engine);
  ~AdNetwork() override;
  // The engine's network (made on first use, with default settings).
  static AdNetwork& Install(Engine& engine);
  static AdNetwork* Of(Engine& engine);

  NetworkSettings& Settings() { return settings_; }
  void SetSettings(const NetworkSettings& s);

  // --- ad objects -------------------------------------------------------------------------------
  std::shared_ptr<BannerView> NewBanner(std::string unit, AdSize size, AdPosition position);
  std::shared_ptr<BannerView> NewBanner(std::string unit, AdSize size, int x, int y);
  std::shared_ptr<InterstitialAd> NewInterstitial(std::string unit);
  std::shared_ptr<RewardedAd> NewRewarded(std::string unit);
  void LoadRewardedInterstitial(std::string unit, const AdRequest& request, RewardedInterstitialLoaded done);
  void LoadAppOpen(std::string unit, ScreenOrientation orientation, const AdRequest& request, AppOpenLoaded done);
  // Initialisation: the completion runs in a later drain.
  void Initialize(std::function<void()> done);

  // --- device ----------------------------------------------------------------------------------
  bool Reachable() const { return settings_.reachable; }
  void SetReachable(bool r) { settings_.reachable = r; }
  // Seconds of the wall clock (UTC), moved on by AdvanceClock (a script's "clock").
  double UtcNow() const;
  void AdvanceClock(double seconds) { clockOffset_ += seconds; }

  // --- the screen --------------------------------------------------------------------------------
  // The full-screen ad on top, or null; banners that are on screen.
  std::shared_ptr<Ad> OnScreen() const;
  std::vector<std::shared_ptr<BannerView>> VisibleBanners() const;
  double OnScreenFor() const;       // real seconds the top ad has been shown
  bool CloseButtonShown() const;    // the top ad's close button is there
  double CloseDelayLeft() const;    // seconds until it is (0 once it is, or with no ad)
  double CountdownLeft() const;     // seconds left of a rewarded video (0 for others)
  // The player closes the top ad (its close button, or a script); false when nothing is shown
  // or its close button is not there yet.
  bool Close(bool force = false);

  // --- records ------------------------------------------------------------------------------------
  const std::vector<AdRecord>& Records() const { return records_; }
  nlohmann::json Summary() const;
  // Threads that posted and delivered the latest event (for the hand-over check).
  std::thread::id LastPostThread() const { return lastPost_; }
  std::thread::id LastDeliveryThread() const { return lastDelivery_; }
  uint64_t EventsDelivered() const { return delivered_; }

  // --- EngineSystem ----------------------------------------------------------------------------------
  void BeginFrame() override;

 private:
  friend class Ad;
  enum class Step { LoadResult, Open, Reward, Close, ShowFailed, InitDone };
  struct Timed {
    double due;
    uint64_t order;
    std::weak_ptr<Ad> ad;
    Step step;
    std::shared_ptr<Ad> holder;  // keeps a statically loaded ad alive until its completion
    std::function<void(std::shared_ptr<Ad>, const AdError*)> completion;
    std::function<void()> init;
  };

  void Register(Ad* ad);
  void Load(Ad& ad, const AdRequest& request);
  void Show(Ad& ad);
  void Schedule(double delay, const std::shared_ptr<Ad>& ad, Step step);
  void RunStep(Timed& t);
  void Post(std::function<void()> event);
  void Deliver();
  void RemoveFromScreen(const Ad* ad);
  // A full-screen ad takes all of the player's input from the game (Input::Blocked) from the
  // moment it is shown until it has left the screen (looked at again at every frame's start).
  void HoldInput();
  double Now() const;
  void WorkerLoop();

  Engine& engine_;
  NetworkSettings settings_;
  Random random_;
  uint64_t nextId_ = 1, order_ = 0;
  double clockOffset_ = 0;
  std::vector<Timed> timed_;
  std::vector<std::weak_ptr<Ad>> ads_;
  struct Presented {
    std::weak_ptr<Ad> ad;
    double since;
  };
  std::vector<Presented> screen_;
  std::vector<AdRecord> records_;

  // Events waiting for the drain; the worker posts into it too, so it is guarded.
  std::mutex queueMutex_;
  std::deque<std::function<void()>> queue_;
  std::thread::id lastPost_, lastDelivery_;
  uint64_t delivered_ = 0;

  std::thread worker_;
  std::mutex workerMutex_;
  std::condition_variable workerWake_, workerDone_;
  std::deque<std::function<void()>> toWorker_;
  bool workerBusy_ = false, workerStop_ = false;
};

}  // namespace tc::adsdk
