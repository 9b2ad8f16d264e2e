// The desktop ad network: ad objects, the timed steps of loads and shows, the event queue and
// its main-thread drain, the screen of full-screen ads, and the records.
#include "platform/adsdk/ad_network.h"

#include <algorithm>
#include <cmath>

#include "platform/core/log.h"
#include "platform/core/settings_reader.h"

namespace tc::adsdk {

using nlohmann::json;

namespace {

// Indexed by the enum's value, so the order here must follow AdFormat. The same strings are the
// per-format keys of the network settings and the "format" values of the summary, so a renamed
// entry changes both.
const char* const kFormatNames[kAdFormatCount] = {"banner", "interstitial", "rewarded", "rewardedInterstitial",
                                                  "appOpen"};
const char* const kPositionNames[] = {"top", "bottom", "topLeft", "topRight", "bottomLeft", "bottomRight", "center",
                                      "custom"};
// The order follows Viewer, because ViewerName and ViewerFromName convert between the two by
// index.
const char* const kViewerNames[] = {"watch", "closeEarly", "rewardAfterClose", "rewardTwice", "person"};
const char* const kStateNames[] = {"created", "loading", "loaded", "failed to load", "showing", "shown",
                                   "failed to show", "destroyed"};

// A fixed moment for the wall clock of a run, so that headless runs are reproducible.
constexpr double kClockBase = 1767225600.0;  // 2026-01-01 00:00 UTC

}  // namespace

const char* FormatName(AdFormat f) { return kFormatNames[static_cast<int>(f)]; }
bool FormatFromName(const std::string& name, AdFormat& out) {
  for (int i = 0; i < kAdFormatCount; ++i)
    if (name == kFormatNames[i]) {
      out = static_cast<AdFormat>(i);
      return true;
    }
  return false;
}
const char* PositionName(AdPosition p) { return kPositionNames[static_cast<int>(p)]; }
bool PositionFromName(const std::string& name, AdPosition& out) {
  // The search covers the first seven names only, so "custom", at index 7, is refused. That
  // position comes from the BannerView constructor that takes x and y.
  for (int i = 0; i < 7; ++i)
    if (name == kPositionNames[i]) {
      out = static_cast<AdPosition>(i);
      return true;
    }
  return false;
}
const char* ViewerName(Viewer v) { return kViewerNames[static_cast<int>(v)]; }
bool ViewerFromName(const std::string& name, Viewer& out) {
  for (int i = 0; i < 5; ++i)
    if (name == kViewerNames[i]) {
      out = static_cast<Viewer>(i);
      return true;
    }
  return false;
}
const char* StateName(AdState s) { return kStateNames[static_cast<int>(s)]; }

// --- settings ---------------------------------------------------------------------------------------

bool ApplyFormatSettings(const json& j, const std::string& source, FormatSettings& out, std::string& error) {
  // Fields are read into a copy, which is stored only when every one was accepted. A bad third
  // field therefore also discards the first two.
  FormatSettings s = out;
  settings::Fields f(j, source, false, error);
  const bool read = f.Each([&](const std::string& k, const json& v) {
    if (k == "fill") return f.Number(0, 1, s.fill);
    if (k == "latency") return f.Number(0, 600, s.latency);
    if (k == "watchSeconds") return f.Number(0.1, 600, s.watchSeconds);
    if (k == "closeDelay") return f.Number(0, 600, s.closeDelay);
    if (k == "offline") return f.Flag(s.offline);
    if (k == "failToShow") return f.Flag(s.failToShow);
    // The is_string test must come first, since get<std::string>() throws on a JSON value of
    // another type.
    if (k == "viewer")
      return (v.is_string() && ViewerFromName(v.get<std::string>(), s.viewer)) ||
             f.Fail("expected watch, closeEarly, rewardAfterClose, rewardTwice or person");
    return f.Fail("not a setting of an ad format");
  });
  if (!read) return false;
  out = s;
  return true;
}

bool ParseNetworkSettings(const json& j, const std::string& source, NetworkSettings& out, std::string& error) {
  // The nested format objects are written into this copy as well, so an error in a later key
  // undoes a format that was already read in full.
  NetworkSettings s = out;
  settings::Fields f(j, source + ": network", false, error);
  const bool read = f.Each([&](const std::string& k, const json& v) {
    AdFormat format;
    if (k == "reachable") return f.Flag(s.reachable);
    if (k == "postFromWorker") return f.Flag(s.postFromWorker);
    if (k == "seed") {
      // This turns away negative numbers and also 7.0, which the JSON library holds as a float.
      if (!v.is_number_unsigned()) return f.Fail("expected a whole number of 0 or more");
      s.seed = v.get<uint64_t>();
      return true;
    }
    // The nested reader writes its message into the same error string, so its result is returned
    // as it is.
    if (FormatFromName(k, format)) return ApplyFormatSettings(v, f.Place(), s.Of(format), error);
    return f.Fail("not a setting (reachable, postFromWorker, seed, banner, interstitial, rewarded, "
                  "rewardedInterstitial, appOpen)");
  });
  if (!read) return false;
  out = s;
  return true;
}

// --- ad objects -------------------------------------------------------------------------------------

Ad::Ad(AdNetwork* net, AdFormat f, std::string unit) : net_(net), format_(f), unit_(std::move(unit)) {}

Ad::~Ad() = default;

// Calling this again does nothing. Only a "pending" outcome is overwritten, so the record of an ad
// that was loaded or shown keeps its result. The object lives on until its owners let go. Steps
// and queued events test for Destroyed and drop out, and a block on input is lifted by the next
// BeginFrame.
void Ad::Destroy() {
  if (state_ == AdState::Destroyed) return;
  if (net_) {
    if (record_ >= 0 && net_->records_[record_].outcome == "pending") net_->records_[record_].outcome = "destroyed";
    net_->RemoveFromScreen(this);
  }
  state_ = AdState::Destroyed;
}

void Ad::StartLoad(const AdRequest& request) {
  // net_ is null once the network has been destroyed, so an ad that outlives it ignores the call.
  if (!net_ || state_ == AdState::Destroyed) return;
  net_->Load(*this, request);
}

void Ad::StartShow() {
  if (!net_ || state_ == AdState::Destroyed) return;
  net_->Show(*this);
}

BannerView::BannerView(AdNetwork* net, std::string unit, AdSize size, AdPosition position)
    : Ad(net, AdFormat::Banner, std::move(unit)), size_(size), position_(position) {}
BannerView::BannerView(AdNetwork* net, std::string unit, AdSize size, int x, int y)
    : Ad(net, AdFormat::Banner, std::move(unit)), size_(size), position_(AdPosition::Custom), x_(x), y_(y) {}

void RewardedInterstitialAd::Show(std::function<void(const Reward&)> onReward) {
  // Stored before the show starts. The Reward event calls it right after OnUserEarnedReward, in a
  // later drain, and does not clear it, so the rewardTwice viewer runs it twice.
  rewardCallback_ = std::move(onReward);
  StartShow();
}

// --- the network --------------------------------------------------------------------------------------

AdNetwork::AdNetwork(Engine& engine) : engine_(engine), random_(settings_.seed) {}

AdNetwork::~AdNetwork() {
  // The worker has to be joined before the members go, because it uses the queue and the mutexes,
  // and destroying a joinable std::thread ends the program.
  if (worker_.joinable()) {
    {
      // The flag is set under the mutex so that the worker cannot test its wait condition, miss
      // the change and then sleep through the notification.
      std::lock_guard<std::mutex> lock(workerMutex_);
      workerStop_ = true;
    }
    workerWake_.notify_all();
    worker_.join();
  }
  // Ads belong to their users and may live longer than the network. Clearing the pointer turns
  // their later calls into no-ops.
  for (auto& w : ads_)
    if (auto a = w.lock()) a->net_ = nullptr;
}

AdNetwork& AdNetwork::Install(Engine& engine) {
  if (AdNetwork* n = engine.GetSystem<AdNetwork>()) return *n;
  return *engine.AddSystem(std::make_unique<AdNetwork>(engine));
}

AdNetwork* AdNetwork::Of(Engine& engine) { return engine.GetSystem<AdNetwork>(); }

void AdNetwork::SetSettings(const NetworkSettings& s) {
  settings_ = s;
  // Reseeding starts the fill draws again from the beginning. Changes made through Settings()
  // leave the sequence where it is.
  random_.Seed(s.seed);
}

double AdNetwork::Now() const { return engine_.time().realtimeSinceStartup(); }
// AdvanceClock moves this clock only. Steps are timed by Now(), so moving the clock on by an hour
// does not bring a load's result any nearer.
double AdNetwork::UtcNow() const { return kClockBase + Now() + clockOffset_; }

void AdNetwork::Register(Ad* ad) {
  ad->id_ = nextId_++;
  // weak_from_this gives a usable pointer only once a shared_ptr owns the ad, so this runs after
  // make_shared and not in the constructor. The list holds weak pointers, and expired ones are
  // swept out at each registration.
  ads_.push_back(ad->weak_from_this());
  std::erase_if(ads_, [](const std::weak_ptr<Ad>& w) { return w.expired(); });
}

std::shared_ptr<BannerView> AdNetwork::NewBanner(std::string unit, AdSize size, AdPosition position) {
  auto b = std::make_shared<BannerView>(this, std::move(unit), size, position);
  Register(b.get());
  return b;
}
std::shared_ptr<BannerView> AdNetwork::NewBanner(std::string unit, AdSize size, int x, int y) {
  auto b = std::make_shared<BannerView>(this, std::move(unit), size, x, y);
  Register(b.get());
  return b;
}
std::shared_ptr<InterstitialAd> AdNetwork::NewInterstitial(std::string unit) {
  auto a = std::make_shared<InterstitialAd>(this, std::move(unit));
  Register(a.get());
  return a;
}
std::shared_ptr<RewardedAd> AdNetwork::NewRewarded(std::string unit) {
  auto a = std::make_shared<RewardedAd>(this, std::move(unit));
  Register(a.get());
  return a;
}

void AdNetwork::LoadRewardedInterstitial(std::string unit, const AdRequest& request, RewardedInterstitialLoaded done) {
  auto a = std::make_shared<RewardedInterstitialAd>(this, std::move(unit));
  Register(a.get());
  Load(*a, request);
  // Load has just appended its LoadResult step, so back() is the step of this ad. Nothing that
  // schedules may come between the two calls.
  Timed& t = timed_.back();
  // The caller has no pointer to the ad yet, so without this holder it would be gone before its
  // result came.
  t.holder = a;
  t.completion = [done](std::shared_ptr<Ad> ad, const AdError* e) {
    done(e ? nullptr : std::static_pointer_cast<RewardedInterstitialAd>(ad), e);
  };
}

void AdNetwork::LoadAppOpen(std::string unit, ScreenOrientation, const AdRequest& request, AppOpenLoaded done) {
  auto a = std::make_shared<AppOpenAd>(this, std::move(unit));
  Register(a.get());
  Load(*a, request);
  Timed& t = timed_.back();
  t.holder = a;
  // On success the completion receives the ad and must keep the pointer if it wants the ad to live
  // on. On failure it receives null and the error.
  t.completion = [done](std::shared_ptr<Ad> ad, const AdError* e) {
    done(e ? nullptr : std::static_pointer_cast<AppOpenAd>(ad), e);
  };
}

void AdNetwork::Initialize(std::function<void()> done) {
  // The step is due at once but still waits for BeginFrame, so the completion does not run inside
  // this call.
  Timed t{Now(), order_++, {}, Step::InitDone, nullptr, nullptr, std::move(done)};
  timed_.push_back(std::move(t));
}

void AdNetwork::Schedule(double delay, const std::shared_ptr<Ad>& ad, Step step) {
  // order_ rises with every step and settles the order of steps that fall due at the same time.
  timed_.push_back({Now() + delay, order_++, ad, step, nullptr, nullptr, nullptr});
}

void AdNetwork::Load(Ad& ad, const AdRequest& request) {
  AdRecord r{"request", ad.format_, ad.unit_, request.tag, request.extras, "pending", ad.id_, 0};
  // The record is kept as an index because records_ grows and may move its elements. Records are
  // only appended, so an index stays right.
  ad.record_ = static_cast<int>(records_.size());
  records_.push_back(std::move(r));
  ad.state_ = AdState::Loading;
  // The latency is fixed here, but whether the load fills is decided when the step runs, with the
  // settings of that moment.
  Schedule(settings_.Of(ad.format_).latency, ad.shared_from_this(), Step::LoadResult);
}

void AdNetwork::Show(Ad& ad) {
  AdRecord r{"show", ad.format_, ad.unit_, ad.record_ >= 0 ? records_[ad.record_].slot : "", {}, "", ad.id_, 0};
  const FormatSettings& f = settings_.Of(ad.format_);
  auto self = ad.shared_from_this();
  // The ad's state and record_ are left alone here. An ad shown while still loading gets a failed
  // show record, and its load can still finish and fill in its own request record.
  if (ad.state_ != AdState::Loaded) {
    r.outcome = "failed to show";
    records_.push_back(std::move(r));
    Schedule(0, self, Step::ShowFailed);
    return;
  }
  if (f.failToShow) {
    r.outcome = "failed to show";
    // The ad leaves Loaded, so it has to be loaded again before another show can succeed.
    ad.state_ = AdState::FailedToShow;
    ad.record_ = static_cast<int>(records_.size());
    records_.push_back(std::move(r));
    Schedule(0, self, Step::ShowFailed);
    return;
  }
  r.outcome = "shown";
  ad.record_ = static_cast<int>(records_.size());
  records_.push_back(std::move(r));
  // Leaving Loaded also means that one load serves one show.
  ad.state_ = AdState::Showing;
  screen_.push_back({self, Now()});
  // Must follow the two lines above: OnScreen finds the ad only when it is listed and its state is
  // Showing.
  HoldInput();
  // Scheduled first, so at equal times the opening comes before any reward or close.
  Schedule(0, self, Step::Open);
  const bool rewarded = ad.format_ == AdFormat::Rewarded || ad.format_ == AdFormat::RewardedInterstitial;
  // With watchSeconds at 4, a rewarded ad runs like this: watch rewards at 4 and closes at 4.25;
  // closeEarly closes at 2; rewardAfterClose closes at 4 and rewards at 4.25; rewardTwice rewards
  // at 4 and 4.1 and closes at 4.25; person rewards at 4 and has no close step.
  const double len = f.watchSeconds;
  switch (f.viewer) {
    case Viewer::Watch:
      if (rewarded) Schedule(len, self, Step::Reward);
      Schedule(len + 0.25, self, Step::Close);
      break;
    case Viewer::CloseEarly:
      Schedule(len * 0.5, self, Step::Close);
      break;
    case Viewer::RewardAfterClose:
      Schedule(len, self, Step::Close);
      // This reward finds the ad already closed. RunStep still counts and posts it, so the record
      // ends as "closed" with one reward.
      if (rewarded) Schedule(len + 0.25, self, Step::Reward);
      break;
    case Viewer::RewardTwice:
      if (rewarded) {
        Schedule(len, self, Step::Reward);
        Schedule(len + 0.1, self, Step::Reward);
      }
      Schedule(len + 0.25, self, Step::Close);
      break;
    case Viewer::Person:
      if (rewarded) Schedule(len, self, Step::Reward);
      break;
  }
}

void AdNetwork::RemoveFromScreen(const Ad* ad) {
  std::erase_if(screen_, [&](const Presented& p) {
    auto a = p.ad.lock();
    // Entries whose ad no longer exists are dropped along the way.
    return !a || a.get() == ad;
  });
}

// Turns a due step into events. Runs on the main thread at the start of a frame.
void AdNetwork::RunStep(Timed& t) {
  // This step has no ad, so it must be handled before the lookup below, which would discard it.
  if (t.step == Step::InitDone) {
    if (t.init) Post(t.init);
    return;
  }
  std::shared_ptr<Ad> ad = t.holder ? t.holder : t.ad.lock();
  if (!ad || ad->state_ == AdState::Destroyed) return;
  // The pointer stays valid for the whole step: events are only queued here, and no handler that
  // could append a record runs until Deliver.
  AdRecord* rec = ad->record_ >= 0 ? &records_[ad->record_] : nullptr;
  // Queued events hold the ad weakly and test it again when they run, since an earlier handler may
  // have released or destroyed it.
  std::weak_ptr<Ad> weak = ad;
  switch (t.step) {
    case Step::LoadResult: {
      const FormatSettings& f = settings_.Of(ad->format_);
      std::string why;
      // Tested before the draw, so an offline load uses up no random number and later draws are
      // not shifted.
      if (!settings_.reachable || f.offline)
        why = "offline";
      else if (random_.Value() >= f.fill)
        why = "no fill";
      if (rec) rec->outcome = why.empty() ? "loaded" : why;
      ad->state_ = why.empty() ? AdState::Loaded : AdState::FailedToLoad;
      // An ad loaded with a completion reports through it alone; OnAdLoaded and OnAdFailedToLoad
      // do not fire for it.
      if (t.completion) {
        auto done = t.completion;
        if (why.empty())
          Post([done, ad] { done(ad, nullptr); });
        else
          Post([done, why] {
            // The error lives on the stack of this event, so the completion must copy what it
            // wants to keep.
            AdError e{"Request failed: " + why};
            done(nullptr, &e);
          });
      } else if (why.empty()) {
        Post([weak] {
          if (auto a = weak.lock(); a && a->state_ != AdState::Destroyed) a->OnAdLoaded.Fire();
        });
      } else {
        Post([weak, why] {
          if (auto a = weak.lock(); a && a->state_ != AdState::Destroyed) a->OnAdFailedToLoad.Fire(AdError{"Request failed: " + why});
        });
      }
      break;
    }
    case Step::Open:
      Post([weak] {
        auto a = weak.lock();
        if (!a || a->state_ == AdState::Destroyed) return;
        a->OnAdOpening.Fire();
        a->OnAdImpression.Fire();
        a->OnAdPaid.Fire(AdValue{"USD", 1500});
      });
      break;
    case Step::Reward:
      if (rec) {
        ++rec->rewards;
        // Only "shown" changes, so a reward that follows the close leaves "closed" in place while
        // the counter still goes up.
        if (rec->outcome == "shown") rec->outcome = "rewarded";
      }
      Post([weak] {
        auto a = weak.lock();
        if (!a || a->state_ == AdState::Destroyed) return;
        const Reward r;
        a->OnUserEarnedReward.Fire(r);
        if (a->rewardCallback_) a->rewardCallback_(r);
      });
      break;
    case Step::Close:
      // A close counts once: an ad that has already left Showing posts no second OnAdClosed.
      if (ad->state_ != AdState::Showing) return;
      ad->state_ = AdState::Shown;
      // A show that earned its reward stays "rewarded" after it closes.
      if (rec && rec->outcome == "shown") rec->outcome = "closed";
      // Done before the event is posted, so an OnAdClosed handler no longer finds this ad on
      // screen and can show the next one.
      RemoveFromScreen(ad.get());
      Post([weak] {
        if (auto a = weak.lock(); a && a->state_ != AdState::Destroyed) a->OnAdClosed.Fire();
      });
      break;
    case Step::ShowFailed:
      Post([weak] {
        if (auto a = weak.lock(); a && a->state_ != AdState::Destroyed)
          a->OnAdFailedToShow.Fire(AdError{"The ad could not be shown"});
      });
      break;
    case Step::InitDone:
      break;
  }
}

void AdNetwork::Post(std::function<void()> event) {
  // Both the main thread and the worker post, so the lock covers the queue and lastPost_ alike.
  std::lock_guard<std::mutex> lock(queueMutex_);
  lastPost_ = std::this_thread::get_id();
  queue_.push_back(std::move(event));
}

void AdNetwork::WorkerLoop() {
  std::unique_lock<std::mutex> lock(workerMutex_);
  for (;;) {
    // The condition is tested under the lock, which covers spurious wake-ups and events that were
    // added before the wait began.
    workerWake_.wait(lock, [&] { return workerStop_ || !toWorker_.empty(); });
    if (workerStop_) return;
    while (!toWorker_.empty()) {
      auto e = std::move(toWorker_.front());
      toWorker_.pop_front();
      // Released around Post so that the worker never holds its own mutex while it takes the
      // queue's.
      lock.unlock();
      Post(std::move(e));
      lock.lock();
    }
    // Cleared only once toWorker_ is empty; BeginFrame waits for this before it drains the queue.
    workerBusy_ = false;
    workerDone_.notify_all();
  }
}

void AdNetwork::Deliver() {
  for (;;) {
    std::function<void()> e;
    {
      // The lock covers only the removal, so handlers run without it. A handler that loads or
      // shows an ad adds to timed_, not to this queue, so even a step with no delay waits for the
      // next BeginFrame.
      std::lock_guard<std::mutex> lock(queueMutex_);
      if (queue_.empty()) return;
      e = std::move(queue_.front());
      queue_.pop_front();
    }
    lastDelivery_ = std::this_thread::get_id();
    ++delivered_;
    e();
  }
}

void AdNetwork::BeginFrame() {
  // Steps due by now, in the order they were scheduled at equal times.
  const double now = Now() + 1e-9;
  std::vector<Timed> due;
  for (size_t i = 0; i < timed_.size();) {
    // The tiny margin in now keeps rounding from putting a step off by a whole frame.
    if (timed_[i].due <= now) {
      due.push_back(std::move(timed_[i]));
      timed_.erase(timed_.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
  // A slow frame can make several steps due together. Sorting by time keeps a reward at 4 s ahead
  // of a close at 4.25 s, even when both run in the same frame.
  std::stable_sort(due.begin(), due.end(),
                   [](const Timed& a, const Timed& b) { return a.due != b.due ? a.due < b.due : a.order < b.order; });
  if (settings_.postFromWorker) {
    // The steps' events go to the worker, which posts them back; the drain waits for it, so
    // the frame that makes an event due still delivers it.
    std::vector<std::function<void()>> made;
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      // Events already waiting are set aside, so that what is in the queue after the steps have
      // run is exactly what this frame made.
      made.assign(queue_.begin(), queue_.end());
      queue_.clear();
    }
    for (Timed& t : due) RunStep(t);
    std::deque<std::function<void()>> fresh;
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      fresh.swap(queue_);
      // The older events go back first and so are still delivered ahead of the new ones.
      for (auto& m : made) queue_.push_back(std::move(m));
    }
    // With nothing to hand over, the worker would not wake to clear workerBusy_ and the wait below
    // would not end.
    if (!fresh.empty()) {
      // The thread is started by the first frame that needs it and then reused.
      if (!worker_.joinable()) worker_ = std::thread([this] { WorkerLoop(); });
      std::unique_lock<std::mutex> lock(workerMutex_);
      for (auto& f : fresh) toWorker_.push_back(std::move(f));
      workerBusy_ = true;
      workerWake_.notify_all();
      // The wait releases workerMutex_, which lets the worker take the events. When it returns,
      // they are all back in the queue in their original order.
      workerDone_.wait(lock, [&] { return !workerBusy_; });
    }
  } else {
    for (Timed& t : due) RunStep(t);
  }
  Deliver();
  // Looked at again after the handlers, since they may have shown another ad or destroyed the one
  // on screen.
  HoldInput();
}

void AdNetwork::HoldInput() { engine_.input().SetBlocked(OnScreen() != nullptr); }

// --- the screen ------------------------------------------------------------------------------------------

std::shared_ptr<Ad> AdNetwork::OnScreen() const {
  // Searched from the back, so the ad shown last is on top. Entries that have expired or are no
  // longer Showing are passed over.
  for (auto it = screen_.rbegin(); it != screen_.rend(); ++it)
    if (auto a = it->ad.lock(); a && a->state_ == AdState::Showing) return a;
  return nullptr;
}

std::vector<std::shared_ptr<BannerView>> AdNetwork::VisibleBanners() const {
  std::vector<std::shared_ptr<BannerView>> out;
  for (auto& w : ads_)
    if (auto a = w.lock(); a && a->format_ == AdFormat::Banner)
      if (auto b = std::static_pointer_cast<BannerView>(a); b->Visible()) out.push_back(b);
  return out;
}

double AdNetwork::OnScreenFor() const {
  // Counts from the call to Show, with the same search as OnScreen so that both speak of the same
  // ad.
  for (auto it = screen_.rbegin(); it != screen_.rend(); ++it)
    if (auto a = it->ad.lock(); a && a->state_ == AdState::Showing) return Now() - it->since;
  return 0;
}

bool AdNetwork::CloseButtonShown() const {
  auto a = OnScreen();
  if (!a) return false;
  const FormatSettings& f = settings_.Of(a->format_);
  const bool rewarded = a->format_ == AdFormat::Rewarded || a->format_ == AdFormat::RewardedInterstitial;
  // A rewarded video offers its close button at once (closing early forfeits the reward).
  return rewarded || OnScreenFor() + 1e-9 >= f.closeDelay;
}

double AdNetwork::CloseDelayLeft() const {
  auto a = OnScreen();
  // Asking CloseButtonShown first gives 0 for rewarded formats whatever their closeDelay is. An
  // interstitial with a delay of 2 that has been up for 1.5 s gives 0.5.
  if (!a || CloseButtonShown()) return 0;
  return std::max(0.0, settings_.Of(a->format_).closeDelay - OnScreenFor());
}

double AdNetwork::CountdownLeft() const {
  auto a = OnScreen();
  if (!a || (a->format_ != AdFormat::Rewarded && a->format_ != AdFormat::RewardedInterstitial)) return 0;
  // With watchSeconds at 4 and 1.5 s on screen this gives 2.5, and it stays at 0 once the time has
  // passed.
  return std::max(0.0, settings_.Of(a->format_).watchSeconds - OnScreenFor());
}

bool AdNetwork::Close(bool force) {
  auto a = OnScreen();
  // force skips the wait for the close button, but there must still be an ad on screen.
  if (!a || (!force && !CloseButtonShown())) return false;
  // A reward that has not come yet is forfeited.
  std::erase_if(timed_, [&](const Timed& t) {
    auto x = t.ad.lock();
    // Removing the planned close as well leaves just the one scheduled below, even if this is
    // called twice in a frame. An Open step still waiting is kept, so the opening events come
    // before the close.
    return x == a && (t.step == Step::Reward || t.step == Step::Close);
  });
  // The ad stays on screen, and input stays blocked, until the next BeginFrame runs this step;
  // true means that the close was accepted.
  Schedule(0, a, Step::Close);
  return true;
}

// --- records ---------------------------------------------------------------------------------------------

json AdNetwork::Summary() const {
  json list = json::array();
  for (const AdRecord& r : records_) {
    json extras = json::object();
    // If a key occurs twice in the request's extras, the later value wins.
    for (const auto& [k, v] : r.extras) extras[k] = v;
    json j{{"kind", r.kind}, {"format", FormatName(r.format)}, {"unit", r.unit}, {"slot", r.slot},
           {"extras", extras}, {"outcome", r.outcome}, {"ad", r.adId}};
    if (r.kind == "show") j["rewards"] = r.rewards;
    list.push_back(std::move(j));
  }
  // Stays null in the summary when no full-screen ad is showing.
  json screen = nullptr;
  if (auto a = OnScreen()) screen = {{"format", FormatName(a->format_)}, {"unit", a->unit_}, {"ad", a->id_}};
  return json{{"reachable", settings_.reachable}, {"onScreen", screen}, {"records", list}};
}

}  // namespace tc::adsdk
