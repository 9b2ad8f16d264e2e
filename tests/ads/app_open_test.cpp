// App-open ads on the app's return to the foreground: fresh, at 3 h 59 min and at 4 h after the
// load, while another full-screen ad is on screen, and two resumes at once; and the analytics
// loggers with their exact texts.
#include <gtest/gtest.h>

#include "ads/ads_world.h"
#include "ads/fire_base_init.h"
#include "game/progress_rules.h"

namespace tc {
namespace {

using adsdk::AdFormat;

class AppOpen : public AdsWorld {
 protected:
  void Resume() {
    engine->Pause(true);
    engine->Pause(false);
  }
  bool AppOpenOnScreen() const {
    auto a = net->OnScreen();
    return a && a->Format() == AdFormat::AppOpen;
  }
};

TEST_F(AppOpen, AResumeShowsTheAdUntilItIsFourHoursOld) {
  struct Case {
    const char* name;
    double hoursLater;
    bool shown;
  };
  const Case cases[] = {{"at once", 0, true}, {"3 h 59 min", 3 + 59.0 / 60, true}, {"4 h", 4, false}, {"5 h", 5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    AddGame();
    AddAds(/*appOpen=*/true);
    Run(1);
    ASSERT_TRUE(AppOpenAdManager::Instance().ad);
    // The clock moves on to that age of the ad (a millisecond past it, against rounding).
    const double age = net->UtcNow() - AppOpenAdManager::Instance().loadTime;
    net->AdvanceClock(c.hoursLater * 3600 - age + 1e-3);
    Resume();
    Run(0.2);
    EXPECT_EQ(AppOpenOnScreen(), c.shown);
    EXPECT_EQ(AppOpenAdManager::Instance().isShowingAd, c.shown);
    Run(5);
    // A shown ad is dismissed and the next one loads at once; a stale one is kept and nothing
    // replaces it.
    EXPECT_EQ(Records("request", AdFormat::AppOpen).size(), c.shown ? 2u : 1u);
    EXPECT_EQ(static_cast<bool>(AppOpenAdManager::Instance().ad), true);
  }
}

TEST_F(AppOpen, AResumeWhileAnotherAdIsOnScreenShowsNothingAndKeepsTheAd) {
  AddGame();
  AddAds(true);
  Run(1);
  gm->WatchVideoAdForFreeCar();
  Run(0.2);
  Resume();
  Run(0.2);
  EXPECT_EQ(net->OnScreen()->Format(), AdFormat::Rewarded);
  ads->ShowInterstitial();  // nor does an interstitial start over the video
  Run(8);
  EXPECT_TRUE(Records("show", AdFormat::AppOpen).empty());
  EXPECT_TRUE(Records("show", AdFormat::Interstitial).empty());
  EXPECT_EQ(Read(PrefKeys::TotalWatchedVideos), 1);
  // The kept ad shows on the next resume.
  Resume();
  Run(0.2);
  EXPECT_TRUE(AppOpenOnScreen());
  // And while it is on screen, a rewarded video is not started over it.
  gm->WatchVideoAdForFreeCar();
  EXPECT_TRUE(Records("show", AdFormat::Rewarded).size() == 1u);
}

TEST_F(AppOpen, TwoResumesAtOnceShowTheAdOnceAndItsDismissalLoadsOnce) {
  AddGame();
  AddAds(true);
  Run(1);
  Resume();
  Resume();
  Run(5);
  EXPECT_EQ(Records("show", AdFormat::AppOpen).size(), 1u);
  EXPECT_EQ(Records("request", AdFormat::AppOpen).size(), 2u);
  // The next ad, shown and dismissed, again starts exactly one load.
  Resume();
  Run(5);
  EXPECT_EQ(Records("show", AdFormat::AppOpen).size(), 2u);
  EXPECT_EQ(Records("request", AdFormat::AppOpen).size(), 3u);
  EXPECT_TRUE(Console::Contains("Closed app open ad"));
  EXPECT_TRUE(Console::Contains("Received paid event. (currency: USD, value: 1500"));
}

TEST_F(AppOpen, AFailedLoadIsLoggedAndNotRetried) {
  Of(AdFormat::AppOpen).fill = 0;
  AddGame();
  AddAds(true);
  Run(5);
  Resume();
  Run(1);
  EXPECT_EQ(Records("request", AdFormat::AppOpen).size(), 1u);
  EXPECT_TRUE(Console::Contains("Failed to load the ad. (reason: Request failed: no fill)"));
  EXPECT_FALSE(AppOpenOnScreen());
}

// --- analytics ------------------------------------------------------------------------------------------

class Loggers : public AdsWorld {};

TEST_F(Loggers, EveryEventOfTheGameHasItsExactTexts) {
  AddGame();
  AddAds();
  Run(0.1);
  gm->FireBaseEvenetClick("Garage");
  ads->TwoParamAnalyticsFunc("OutOfFuelEnd", "Mode", "FuelEnd", "LevelNo", "You're out of fuel");
  ads->OneParamAnalyticsFunc("One", "a", "1");
  ads->ParamsAnalyticsFunc("Eight", {{"p1", "1"}, {"p2", "2"}, {"p3", "3"}, {"p4", "4"}, {"p5", "5"}, {"p6", "6"},
                                     {"p7", "7"}, {"p8", "8"}});
  ads->ParamsAnalyticsFunc("Nine", std::vector<std::pair<std::string, std::string>>(9, {"p", "v"}));
  const auto& ev = Analytics::Of(*engine)->Events();
  ASSERT_EQ(ev.size(), 4u);
  using P = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(ev[0].name, "ButtonPressed");
  EXPECT_EQ(ev[0].params, (P{{"ScreenName", "Gameplay"}, {"ButtonClicked", "Garage"}}));
  EXPECT_EQ(ev[1].name, "OutOfFuelEnd");
  EXPECT_EQ(ev[1].params, (P{{"Mode", "FuelEnd"}, {"LevelNo", "You're out of fuel"}}));
  EXPECT_EQ(ev[2].params, (P{{"a", "1"}}));
  EXPECT_EQ(ev[3].params.size(), 8u);
  EXPECT_EQ(ev[3].params.back(), (std::pair<std::string, std::string>{"p8", "8"}));
  EXPECT_TRUE(Console::Contains("event Nine has 9 parameters"));
}

TEST_F(Loggers, ByNameTheEventComesAsOneListOfTexts) {
  AddAds();
  Run(0.1);
  EXPECT_TRUE(ads->CallOperation("LogEvent", R"(["MissionCompleteLevels", "Mode", "MissionCompletedLevels", "LevelNo", "3"])"));
  EXPECT_TRUE(ads->CallOperation("LogEvent", R"(["Plain"])"));
  EXPECT_TRUE(ads->CallOperation("LogEvent", R"(["Odd", "Mode"])"));
  EXPECT_TRUE(ads->CallOperation("TwoParamAnalyticsFunc", R"(["One", "a", "1"])"));
  const auto& ev = Analytics::Of(*engine)->Events();
  ASSERT_EQ(ev.size(), 2u);
  using P = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(ev[0].params, (P{{"Mode", "MissionCompletedLevels"}, {"LevelNo", "3"}}));
  EXPECT_EQ(ev[1].name, "Plain");
  EXPECT_TRUE(ev[1].params.empty());
  EXPECT_TRUE(Console::Contains("AdmobManager.TwoParamAnalyticsFunc: expected a list of an event name and two"));
}

TEST_F(Loggers, WithoutTheAdManagerTheButtonEventIsSkippedWithOneLine) {
  AddGame();
  gm->FireBaseEvenetClick("Play");
  gm->FireBaseEvenetClick("Garage");
  int lines = 0;
  for (const std::string& t : Console::Texts()) lines += t.find("the ad manager (TwoParamAnalyticsFunc)") != std::string::npos;
  EXPECT_EQ(lines, 1);
}

TEST_F(Loggers, CollectionIsSwitchedOnWhateverTheCheckReportsAndEarlyEventsAreKept) {
  for (DependencyStatus status : {DependencyStatus::Available, DependencyStatus::UnavailableMissing}) {
    SCOPED_TRACE(DependencyStatusName(status));
    TearDown();
    SetUp();
    Analytics& a = Analytics::Install(*engine);
    a.checkResult = status;
    AddAds();
    auto* init = ads->gameObject()->AddComponent<FireBaseInit>();
    ads->TwoParamAnalyticsFunc("Early", "a", "1", "b", "2");  // before the start-up check
    Run(0.05);
    a.WaitForCheck();
    EXPECT_TRUE(a.CollectionEnabled());
    EXPECT_EQ(init->app() != nullptr, status == DependencyStatus::Available);
    ASSERT_EQ(a.Events().size(), 1u);
    EXPECT_TRUE(a.Events()[0].beforeCheck);
    if (status != DependencyStatus::Available) {
      EXPECT_TRUE(Console::Contains("Could not resolve all Firebase dependencies: UnavailableMissing"));
    }
  }
}

}  // namespace
}  // namespace tc
