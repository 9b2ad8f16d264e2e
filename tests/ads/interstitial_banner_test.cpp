// Interstitials and banners: the show sequence behind the loading panel in real time (also while
// the game is paused), a call before anything loaded, a second call while a sequence runs, the
// shown ad kept alive until it closes, failed slots that stay failed, and the banner rotation
// that waits between rounds while offline. Every request carries the stored "npa".
#include <gtest/gtest.h>

#include <algorithm>

#include "ads/ads_world.h"

namespace tc {
namespace {

using adsdk::AdFormat;

class Interstitials : public AdsWorld {
 protected:
  size_t RequestsOfSlot(int slot) const {
    const auto r = Records("request", AdFormat::Interstitial);
    return static_cast<size_t>(std::count_if(r.begin(), r.end(), [&](const adsdk::AdRecord& x) {
      return x.slot == "interstitial " + std::to_string(slot);
    }));
  }
};

TEST_F(Interstitials, ACallBeforeAnythingLoadedShowsNothingAndRequestsTheCurrentSlotAgain) {
  AddGame();
  AddAds();
  engine->Frame(kFrame);  // start-up: three requests, none answered yet
  ads->ShowInterstitial();
  EXPECT_FALSE(PanelShown());
  EXPECT_FALSE(ads->InterstitialSequenceRunning());
  EXPECT_EQ(RequestsOfSlot(2), 2u);
  EXPECT_EQ(RequestsOfSlot(0), 1u);
  Run(4);
  EXPECT_TRUE(Records("show", AdFormat::Interstitial).empty());
}

TEST_F(Interstitials, WhilePausedThePanelTheAdAndTheNewRequestComeInRealTime) {
  AddGame();
  AddAds();
  Run(1);
  engine->time().timeScale = 0;  // the pause screen stops game time before it asks
  gm->CallAdManager("ShowInterstitial");
  const uint64_t first = ads->interstitial0->Id();
  struct Check {
    double at;  // seconds since the call
    bool panel, adOnScreen;
    size_t slot0Requests;
  };
  const Check checks[] = {
      {0.0, true, false, 1}, {1.9, true, false, 1}, {2.1, true, true, 1},
      {2.9, true, true, 1},  {3.1, false, true, 1}, {4.9, false, true, 1},
      {5.1, false, true, 2}, {6.4, false, false, 2},
  };
  double t = 0;
  for (const Check& c : checks) {
    SCOPED_TRACE(c.at);
    Run(c.at - t);
    t = c.at;
    EXPECT_EQ(PanelShown(), c.panel);
    auto on = net->OnScreen();
    EXPECT_EQ(on != nullptr, c.adOnScreen);
    if (on) {
      EXPECT_EQ(on->Id(), first);  // the shown ad is never replaced while on screen
    }
    EXPECT_EQ(RequestsOfSlot(0), c.slot0Requests);
  }
  EXPECT_NEAR(engine->time().time(), 1.0, 1e-3);  // game time stood still throughout
  // The shown ad closed by itself, with its own events; the slot holds the new, loaded one.
  const auto shows = Records("show", AdFormat::Interstitial);
  ASSERT_EQ(shows.size(), 1u);
  EXPECT_EQ(shows[0].outcome, "closed");
  EXPECT_NE(ads->interstitial0->Id(), first);
  EXPECT_TRUE(ads->interstitial0->IsLoaded());
  EXPECT_TRUE(Console::Contains("HandleInterstitialClosed event received"));
}

TEST_F(Interstitials, ASecondCallWhileASequenceRunsIsIgnored) {
  AddGame();
  AddAds();
  Run(1);
  ads->ShowInterstitial();
  Run(0.5);
  ads->ShowInterstitial();
  Run(2.5);
  ads->ShowInterstitial();  // the ad is on screen now
  Run(6);
  EXPECT_EQ(Records("show", AdFormat::Interstitial).size(), 1u);
  EXPECT_EQ(RequestsOfSlot(0), 2u);
  EXPECT_TRUE(ads->interstitial0->IsLoaded());
  EXPECT_TRUE(Console::Contains("an interstitial sequence is running; ShowInterstitial ignored"));
}

TEST_F(Interstitials, AFailedSlotStaysFailedForTheRestOfTheRun) {
  AddGame();
  AddAds();
  Run(1);
  // Slot 0 fails its next load; slots 1 and 2 hold loaded ads.
  Of(AdFormat::Interstitial).offline = true;
  AdmobManager::intersNo = 0;
  ads->RequestInterstitial(false);
  Run(1);
  Of(AdFormat::Interstitial).offline = false;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ads->ShowInterstitial();
    Run(7);
    EXPECT_EQ(Records("show", AdFormat::Interstitial).back().slot, "interstitial 1");
    EXPECT_EQ(AdmobManager::intersNo, 1);
  }
  EXPECT_EQ(RequestsOfSlot(0), 2u);
  EXPECT_FALSE(ads->interstitial0->IsLoaded());
}

TEST_F(Interstitials, WithNoGameManagerTheSequenceRunsWithoutItsPanel) {
  AddAds();
  Run(1);
  ads->ShowInterstitial();
  Run(7);
  EXPECT_EQ(Records("show", AdFormat::Interstitial).size(), 1u);
  EXPECT_TRUE(Console::Contains("AdmobManager: no game manager; the loading panel is not shown"));
  EXPECT_TRUE(Console::Contains("AdmobManager: no game manager; the loading panel is not hidden"));
  EXPECT_FALSE(ads->InterstitialSequenceRunning());
}

class Banners : public AdsWorld {};

TEST_F(Banners, OfflineTheRotationGoesOnButWaitsLongerBetweenRounds) {
  Write(PrefKeys::yesprivacy, 1);  // consent given: a banner at start-up
  Of(AdFormat::Banner).offline = true;
  AddGame();
  AddAds();
  // Loads answer after 0.5 s: a round of three takes 1.5 s, then waits 2, 4, 8 ... seconds.
  struct Check {
    double at;
    size_t requests;
  };
  const Check checks[] = {{1.2, 3}, {3.2, 3}, {3.7, 4}, {5.2, 6}, {8.9, 6},
                       {9.3, 7}, {14.0, 9}, {18.3, 9}, {18.8, 10}, {22.0, 12}};
  double t = 0;
  for (const Check& c : checks) {
    SCOPED_TRACE(c.at);
    Run(c.at - t);
    t = c.at;
    EXPECT_EQ(Records("request", AdFormat::Banner).size(), c.requests);
  }
  const auto r = Records("request", AdFormat::Banner);
  for (size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(r[i].slot, "banner " + std::to_string(i % 3));
    EXPECT_EQ(r[i].outcome, "offline");
  }
  // Back online, the waiting round loads and the next failure starts from a short wait again.
  Of(AdFormat::Banner).offline = false;
  Run(40);
  EXPECT_EQ(Records("request", AdFormat::Banner).back().outcome, "loaded");
  EXPECT_EQ(net->VisibleBanners().size(), 1u);
  EXPECT_EQ(ads->BannerRound(), 0);
}

TEST_F(Banners, DestroyClearsTheSlotAndHideShowFindTheNextOne) {
  AddGame();
  AddAds();
  ads->RequestBanner();
  Run(1);
  ASSERT_TRUE(ads->bannerView0);
  EXPECT_EQ(net->VisibleBanners().size(), 1u);
  ads->HideBannerAd();
  EXPECT_EQ(net->VisibleBanners().size(), 0u);
  ads->ShowBannerAd();
  EXPECT_EQ(net->VisibleBanners().size(), 1u);
  ads->DestroyBannerAd();
  EXPECT_EQ(ads->bannerView0, nullptr);
  EXPECT_EQ(net->VisibleBanners().size(), 0u);
  ads->HideBannerAd();  // nothing held: nothing happens
  ads->DestroyBannerAd();
  // The custom banner keeps the configured unit even with test units on.
  ads->testAds = true;
  ads->RequestBanner(Vector2{320.7f, 100.2f}, Vector2{10.9f, 20.1f});
  EXPECT_EQ(ads->bannerView0->UnitId(), "banner-0");
  EXPECT_EQ(ads->bannerView0->Size().width, 320);
  EXPECT_EQ(ads->bannerView0->X(), 10);
  ads->RequestBanner();
  EXPECT_EQ(ads->bannerView0->UnitId(), TestUnits::Banner);
}

TEST_F(Banners, EveryRequestCarriesTheNpaReadAtStartUpAndNotAChoiceMadeLater) {
  for (int npa : {0, 1}) {
    SCOPED_TRACE(npa);
    TearDown();
    SetUp();
    Write(PrefKeys::npa, npa);
    Write(PrefKeys::yesprivacy, 1);
    AddGame();
    GameObject* o = engine->CreateObject("AdmobManager");
    ads = o->AddComponent<AdmobManager>();
    o->AddComponent<CallAppOpenAd>();
    Run(1);
    Write(PrefKeys::npa, 1 - npa);  // the consent screen, later in the same run
    ads->RequestBanner();
    ads->RequestRewardedInterstitialVideo();
    Run(1);
    ASSERT_GE(net->Records().size(), 10u);
    for (const auto& r : net->Records()) {
      if (r.kind != "request") continue;
      SCOPED_TRACE(std::string(adsdk::FormatName(r.format)) + " " + r.slot);
      ASSERT_EQ(r.extras.size(), 1u);
      EXPECT_EQ(r.extras[0].first, "npa");
      EXPECT_EQ(r.extras[0].second, std::to_string(npa));
    }
    for (AdFormat f : {AdFormat::Banner, AdFormat::Interstitial, AdFormat::Rewarded, AdFormat::RewardedInterstitial,
                       AdFormat::AppOpen})
      EXPECT_FALSE(Records("request", f).empty()) << adsdk::FormatName(f);
  }
}

}  // namespace
}  // namespace tc
