// The ad network's screen as widgets: the banner strip at its anchor, a full-screen ad that takes
// every press and key, its close button after the delay (or the back key then), and a rewarded
// video's countdown and progress.
#include <gtest/gtest.h>

#include "ads/admob_manager.h"
#include "app/ad_overlay.h"
#include "app/ads_scene.h"
#include "platform/adsdk/ad_network.h"
#include "platform/core/log.h"
#include "platform/prefs/player_prefs.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_layout.h"

namespace tc::app {
namespace {

constexpr float kFrame = 1.0f / 60.0f;

class Overlay : public ::testing::Test {
 protected:
  void SetUp() override {
    Console::SetEcho(false);
    PlayerPrefs::OpenInMemory();
    ResetAdsForLaunch();
    SetAdsWatchedByPerson(true);
    engine = std::make_unique<Engine>();
    // A menu button under everything, filling the screen.
    UILayout menu;
    std::string error;
    ASSERT_TRUE(UILayout::LoadText(R"({"canvas": {"name": "Menu"}, "widgets": [{"name": "Under", "type": "button",
        "stretch": 0, "operation": "Press", "object": "Menu"}]})", "menu", menu, error)) << error;
    menu.Build(*engine, nullptr);
    BuildAdManager(*engine);
    ui = &UISystem::Install(*engine);
    net = adsdk::AdNetwork::Of(*engine);
  }
  void TearDown() override {
    engine.reset();
    SetAdsWatchedByPerson(false);
    ResetAdsForLaunch();
  }
  void Step(double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 60 + 0.5); ++i) engine->Frame(kFrame);
  }
  std::unique_ptr<Engine> engine;
  UISystem* ui = nullptr;
  adsdk::AdNetwork* net = nullptr;
};

TEST_F(Overlay, AFullScreenAdTakesThePressesAndClosesOnlyByItsButtonAfterTheDelay) {
  Step(2);
  AdmobManager::instance->RequestBanner();
  Step(1.5);
  EXPECT_TRUE(ui->IsShown("AdBanner"));
  AdmobManager::instance->interstitial0->Show();
  Step(0.1);
  EXPECT_TRUE(ui->IsShown("AdFullScreen"));
  EXPECT_FALSE(ui->IsShown("AdCloseButton"));
  EXPECT_EQ(ui->TextOf("AdCloseWait"), "Close in 2 s");
  EXPECT_FALSE(ui->IsShown("AdProgressBar")) << "an interstitial is no video with a reward at its end";
  // A press anywhere lands on the ad, never on the menu under it; nor does the keyboard focus.
  EXPECT_EQ(ui->ButtonAt(640, 360), nullptr);
  EXPECT_EQ(ui->ButtonAt(20, 700), nullptr);
  for (Button* b : ui->NavigableButtons()) EXPECT_NE(b->gameObject()->Name(), "Under");
  EXPECT_FALSE(ui->Click("AdCloseButton"));
  Step(2.5);  // the close button's delay has passed; a person watches on
  EXPECT_TRUE(ui->IsShown("AdCloseButton"));
  EXPECT_EQ(ui->TextOf("AdCloseWait"), "");
  Step(10);
  EXPECT_TRUE(ui->IsShown("AdFullScreen"));
  EXPECT_TRUE(ui->Click("AdCloseButton"));
  Step(0.1);
  EXPECT_FALSE(ui->IsShown("AdFullScreen"));
  EXPECT_EQ(net->OnScreen(), nullptr);
  ASSERT_NE(ui->ButtonAt(640, 360), nullptr);
  EXPECT_EQ(ui->ButtonAt(640, 360)->gameObject()->Name(), "Under");
}

TEST_F(Overlay, ARewardedVideoCountsDownAndOffersItsCloseButtonAtOnce) {
  Step(2);
  AdmobManager::instance->rewardBasedVideo0->Show();
  Step(1.05);
  EXPECT_TRUE(ui->IsShown("AdCloseButton"));
  EXPECT_EQ(ui->TextOf("AdTitle"), "Rewarded video");
  EXPECT_EQ(ui->TextOf("AdCountdown"), "Reward in 5 s");
  EXPECT_TRUE(ui->IsShown("AdProgressBar"));
  GameObject* progress = engine->FindAnyByName("AdProgress");
  ASSERT_NE(progress, nullptr);
  EXPECT_NEAR(progress->GetComponent<Image>()->FillAmount(), 1.0 / 6, 0.02);  // a sixth of six seconds
  Step(6);
  EXPECT_EQ(ui->TextOf("AdCountdown"), "Reward earned - close the ad");
  EXPECT_FLOAT_EQ(progress->GetComponent<Image>()->FillAmount(), 1.0f);
}

TEST_F(Overlay, TheBackKeyClosesTheAdOnceItsCloseButtonIsThereAndNeverReachesTheGame) {
  Step(2);
  AdmobManager::instance->interstitial0->Show();
  Input& in = engine->input();
  auto back = [&] {
    in.SetKey(KeyCode::Escape, true);
    const bool gameSaw = in.GetKeyDown(KeyCode::Escape);
    Step(1.0 / 60);
    in.SetKey(KeyCode::Escape, false);
    Step(0.1);
    return gameSaw;
  };
  Step(1);
  EXPECT_TRUE(in.Blocked());
  EXPECT_FALSE(back());
  EXPECT_TRUE(ui->IsShown("AdFullScreen")) << "closed before its close button was there";
  Step(1.5);
  EXPECT_FALSE(back());
  EXPECT_FALSE(ui->IsShown("AdFullScreen"));
  EXPECT_EQ(net->OnScreen(), nullptr);
  EXPECT_FALSE(in.Blocked());
  in.SetKey(KeyCode::Escape, true);
  EXPECT_TRUE(in.GetKeyDown(KeyCode::Escape)) << "with the ad gone the game has the back key again";
}

}  // namespace
}  // namespace tc::app
