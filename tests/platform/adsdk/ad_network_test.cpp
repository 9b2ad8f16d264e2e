// The desktop ad network: events only in the main-thread drain at the start of a frame (also when
// a worker thread posts them), fill and offline outcomes, shows that fail, the close button and
// the settings file's errors.
#include <gtest/gtest.h>

#include <thread>

#include "platform/adsdk/ad_network.h"
#include "platform/core/log.h"

namespace tc::adsdk {
namespace {

// Runs the ad network on real engines and checks its handlers, records and on-screen state after a
// known amount of frame time. The ad tests install a network on a fresh Engine, adjust its
// settings, create ads and attach handlers before LoadAd; results are then looked for once Step or
// Frame has moved the engine on. The settings test needs no engine and feeds JSON straight to the
// parser.
constexpr float kFrame = 1.0f / 60.0f;

// Adding 0.5 before the truncating cast rounds to the nearest whole frame, so 0.4 s is 24 frames
// and 0.1 s is 6, even if the product lands just under a whole number.
void Step(Engine& e, double seconds) {
  for (int i = 0; i < static_cast<int>(seconds * 60 + 0.5); ++i) e.Frame(kFrame);
}

TEST(AdNetwork, EventsArriveOnlyInTheMainThreadDrainEvenWhenAWorkerPostsThem) {
  for (bool worker : {false, true}) {
    SCOPED_TRACE(worker ? "posted from a worker" : "posted on the main thread");
    Engine engine;
    AdNetwork& net = AdNetwork::Install(engine);
    NetworkSettings s;
    s.postFromWorker = worker;
    // With no latency a single frame must deliver the load, so the counts below can be exact.
    for (auto& f : s.formats) f.latency = 0;
    net.SetSettings(s);
    auto ad = net.NewInterstitial("unit");
    std::vector<std::thread::id> handlerThreads;
    ad->OnAdLoaded += [&] { handlerThreads.push_back(std::this_thread::get_id()); };
    ad->OnAdOpening += [&] { handlerThreads.push_back(std::this_thread::get_id()); };
    ad->LoadAd(AdRequest());
    EXPECT_TRUE(handlerThreads.empty()) << "no event from inside a load";
    engine.Frame(kFrame);
    ASSERT_EQ(handlerThreads.size(), 1u);
    ad->Show();
    EXPECT_EQ(handlerThreads.size(), 1u) << "no event from inside a show";
    engine.Frame(kFrame);
    ASSERT_EQ(handlerThreads.size(), 2u);
    for (auto id : handlerThreads) EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(net.LastDeliveryThread(), std::this_thread::get_id());
    // The left side is true when the post came from another thread; comparing it with `worker`
    // checks both passes: the same thread in the first, a different one in the second.
    EXPECT_EQ(net.LastPostThread() != std::this_thread::get_id(), worker);
  }
}

TEST(AdNetwork, LoadsFillFailOrGoOfflineAsTheSettingsSay) {
  struct Case {
    const char* name;
    double fill;
    bool offline, reachable;
    const char* outcome;
  };
  // Fill is only 0 or 1 here, so each row has one certain outcome.
  const Case cases[] = {{"filled", 1, false, true, "loaded"},
                        {"no fill", 0, false, true, "no fill"},
                        {"format offline", 1, true, true, "offline"},
                        {"device offline", 1, false, false, "offline"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine;
    AdNetwork& net = AdNetwork::Install(engine);
    net.Settings().Of(AdFormat::Rewarded).fill = c.fill;
    net.Settings().Of(AdFormat::Rewarded).offline = c.offline;
    net.SetReachable(c.reachable);
    auto ad = net.NewRewarded("r");
    std::string failure;
    bool loaded = false;
    ad->OnAdLoaded += [&] { loaded = true; };
    ad->OnAdFailedToLoad += [&](const AdError& e) { failure = e.message; };
    ad->LoadAd(AdRequest().AddExtra("npa", "1").Tag("rewarded 0"));
    Step(engine, 0.4);
    EXPECT_FALSE(loaded || !failure.empty()) << "the latency of 0.5 s has not passed";
    // 24 frames have run and 12 more make 36, or 0.6 s, which takes the load past its 0.5 s
    // latency.
    Step(engine, 0.2);
    EXPECT_EQ(net.Records().at(0).outcome, c.outcome);
    EXPECT_EQ(loaded, std::string(c.outcome) == "loaded");
    EXPECT_EQ(ad->IsLoaded(), loaded);
    if (!loaded) {
      EXPECT_EQ(failure, std::string("Request failed: ") + c.outcome);
    }
    EXPECT_EQ(net.Records().at(0).slot, "rewarded 0");
  }
}

TEST(AdNetwork, AShowThatFailsOrAnAdShownTwiceReportsFailedToShow) {
  Engine engine;
  AdNetwork& net = AdNetwork::Install(engine);
  auto a = net.NewInterstitial("i");
  int failed = 0, opened = 0, closed = 0;
  a->OnAdFailedToShow += [&](const AdError&) { ++failed; };
  a->OnAdOpening += [&] { ++opened; };
  a->OnAdClosed += [&] { ++closed; };
  a->LoadAd({});
  Step(engine, 1);
  a->Show();
  Step(engine, 0.1);
  EXPECT_EQ(opened, 1);
  // About 0.1 s into the show Close() must refuse and leave the ad up; after 2 s more the button
  // is there and the same call succeeds.
  EXPECT_FALSE(net.CloseButtonShown());
  EXPECT_FALSE(net.Close());
  Step(engine, 2);
  EXPECT_TRUE(net.CloseButtonShown());
  EXPECT_TRUE(net.Close());
  Step(engine, 0.1);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(net.OnScreen(), nullptr);
  a->Show();  // shown already
  Step(engine, 0.1);
  EXPECT_EQ(failed, 1);
  auto b = net.NewInterstitial("j");
  b->OnAdFailedToShow += [&](const AdError&) { ++failed; };
  // `b` is loaded and never shown before, so its failure can only come from this setting. `failed`
  // counts for both ads, hence 2 at the end.
  net.Settings().Of(AdFormat::Interstitial).failToShow = true;
  b->LoadAd({});
  Step(engine, 1);
  b->Show();
  Step(engine, 0.1);
  EXPECT_EQ(failed, 2);
}

TEST(AdNetwork, AnAdDroppedOrDestroyedByItsOwnerGetsNoMoreEvents) {
  Engine engine;
  AdNetwork& net = AdNetwork::Install(engine);
  int events = 0;
  {
    // The ad goes out of scope with its load still pending; `events` is declared outside the block
    // because the handler holds a reference to it.
    auto dropped = net.NewBanner("b", AdSize::Banner(), AdPosition::Bottom);
    dropped->OnAdLoaded += [&] { ++events; };
    dropped->LoadAd({});
  }
  auto destroyed = net.NewBanner("b", AdSize::Banner(), AdPosition::Bottom);
  destroyed->OnAdLoaded += [&] { ++events; };
  destroyed->LoadAd({});
  destroyed->Destroy();
  Step(engine, 1);
  EXPECT_EQ(events, 0);
  // Records stay in load order: 0 is the dropped banner, 1 the destroyed one.
  EXPECT_EQ(net.Records().at(1).outcome, "destroyed");
}

TEST(AdNetworkSettings, ABadFieldIsNamedWithItsPlace) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"banner": {"fill": 2}})", "ads.json: network.banner.fill: must be from"},
      {R"({"rewarded": {"viewer": "cat"}})", "ads.json: network.rewarded.viewer: expected watch"},
      {R"({"reachable": 1})", "ads.json: network.reachable: expected true or false"},
      {R"({"video": {}})", "ads.json: network.video: not a setting"},
      {R"({"appOpen": {"latency": "slow"}})", "ads.json: network.appOpen.latency: expected a number"},
  };
  for (const Case& c : cases) {
    NetworkSettings s;
    std::string error;
    EXPECT_FALSE(ParseNetworkSettings(nlohmann::json::parse(c.text), "ads.json", s, error)) << c.text;
    // rfind with position 0 can match only at the start, so this is a prefix test: the file name,
    // field path and reason are fixed, any text after them is free.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  NetworkSettings s;
  std::string error;
  ASSERT_TRUE(ParseNetworkSettings(nlohmann::json::parse(R"({"interstitial": {"fill": 0.25, "viewer": "person"}})"),
                                   "ads.json", s, error));
  EXPECT_EQ(s.Of(AdFormat::Interstitial).fill, 0.25);
  EXPECT_EQ(s.Of(AdFormat::Interstitial).viewer, Viewer::Person);
}

}  // namespace
}  // namespace tc::adsdk
