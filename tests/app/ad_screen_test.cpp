// What a full-screen ad does to the game under it, headless: it takes the back key and the
// driving controls until it has closed, and the back key closes it once its close button is
// there. And the congratulation panels, shown for their real-time while and hidden again.
#include "game_run.h"

namespace tc::app {
namespace {

using namespace run;

using AdScreen = GameRunTest;

constexpr double kPlay = 3.0;
const Seeds kConsented{{"PolicyCheck", 1}};

std::string Axis(double at, const std::string& axis, float value) {
  return R"({"at": )" + std::to_string(at) + R"(, "action": "axis", "axis": ")" + axis + R"(", "value": )" +
         std::to_string(value) + "}";
}

double Speed(const json& snap) { return snap["game"]["truck"]["speed"].get<double>(); }

TEST_F(AdScreen, ARewardedVideoOverFreeDriveKeepsTheTruckFromTheControlsUntilItCloses) {
  // The video opens at 5.5 and plays six seconds; the headless viewer watches it to the end,
  // so it closes at 11.75. The controls are pressed while it plays and again after.
  struct Case {
    const char* name;
    std::vector<std::string> pressed;
  };
  const Case cases[] = {
      {"keys", {Hold(6.0, "W", 5.0), Hold(12.2, "W", 3.0)}},
      {"stick", {Axis(6.0, "Vertical", 1)}},  // held through the video and after it
      {"pedal held from before", {CallOn(5.2, "DrivingControls", "Gas", "true")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The script puts its actions in order of time.
    std::vector<std::string> script{Call(kPlay, "Play"), CallOn(5.5, "AdmobManager", "ShowRewardBasedVideo"),
                                    Snapshot(5.6, "opened"), Snapshot(10.9, "under the ad"),
                                    Snapshot(11.9, "closed"), Snapshot(15.1, "driven")};
    script.insert(script.end(), c.pressed.begin(), c.pressed.end());
    const json s = RunGame(Lines(script), 15.2, kConsented);
    ASSERT_EQ(Snap(s, "opened")["ads"]["onScreen"]["format"], "rewarded") << s["log"];
    EXPECT_EQ(Snap(s, "under the ad")["ads"]["onScreen"]["format"], "rewarded");
    EXPECT_LT(Speed(Snap(s, "under the ad")), 1.0);
    EXPECT_TRUE(Snap(s, "closed")["ads"]["onScreen"].is_null());
    EXPECT_GT(Speed(Snap(s, "driven")), 10.0);
  }
}

TEST_F(AdScreen, ThePauseScreensInterstitialTakesTheBackKeyWhichClosesItOnceItsCloseButtonIsThere) {
  // Paused at 6: the cover until 8, the ad from 8 (its close button from 10), the cover gone at
  // 9, the viewer's own close at 12.25.
  struct Case {
    const char* name;
    double backAt;
    bool closesTheAd;
  };
  const Case cases[] = {{"before the close button", 9.5, false}, {"with the close button", 10.5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json s = RunGame(Lines({Call(kPlay, "Play"), Call(6.0, "Pause_Resume"), Snapshot(9.2, "cover gone"),
                                  Key(c.backAt, "Escape"), Snapshot(c.backAt + 0.3, "back pressed"),
                                  Key(12.6, "Escape"), Snapshot(12.9, "after")}),
                           13, kConsented);
    const json& gone = Snap(s, "cover gone");
    ASSERT_EQ(gone["ads"]["onScreen"]["format"], "interstitial") << s["log"];
    ASSERT_FALSE(Has(gone["game"]["shown"], "loading_advert_panel"));
    const json& back = Snap(s, "back pressed");
    EXPECT_EQ(back["game"]["shown"], (json{"PausePanel"})) << "the back key reached the game under the ad";
    EXPECT_EQ(back["game"]["timeScale"], 0.0);
    EXPECT_EQ(back["ads"]["onScreen"].is_null(), c.closesTheAd);
    // Once the ad has gone, the back key is the game's again: it resumes.
    EXPECT_EQ(Snap(s, "after")["game"]["shown"], (json{"GamePlay"}));
    EXPECT_EQ(Snap(s, "after")["game"]["timeScale"], 1.0);
  }
}

TEST_F(AdScreen, TheCongratulationPanelsShowForTheirRealTimeWhileAndHideAgain) {
  struct Case {
    const char* routine;
    const char* panel;
    double seconds;
    bool paused;  // game time stands still meanwhile: the wait counts real time
  };
  const Case cases[] = {{"RwardCongratesPanel", "RewardcongratesPanel", 6, false},
                        {"CongratesPanel", "congratesPanel", 4, false},
                        {"RwardCongratesPanel", "RewardcongratesPanel", 6, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.routine) + (c.paused ? " paused" : ""));
    const double at = 6.0;
    std::vector<std::string> script{Call(kPlay, "Play"), Snapshot(at - 0.1, "before"),
                                    CallOn(at, "AdmobManager", c.routine), Snapshot(at + 0.1, "shown"),
                                    Snapshot(at + c.seconds - 0.2, "still shown"), Snapshot(at + c.seconds + 0.2, "hidden")};
    if (c.paused) {
      // No interstitial fills, so the pause screen shows no ad over the panel.
      script.push_back(R"({"at": 0, "action": "ads", "format": "interstitial", "fill": 0})");
      script.push_back(Call(at + 0.05, "Pause_Resume"));
    }
    const json s = RunGame(Lines(script), at + c.seconds + 0.4, kConsented);
    auto shown = [&](const char* label) { return Snap(s, label)["ads"]["congratulation"][c.panel].get<bool>(); };
    EXPECT_FALSE(shown("before"));
    EXPECT_TRUE(shown("shown"));
    EXPECT_TRUE(shown("still shown"));
    EXPECT_FALSE(shown("hidden"));
    if (c.paused) {
      EXPECT_EQ(Snap(s, "hidden")["game"]["timeScale"], 0.0);
    }
    for (const json& line : s["log"]) EXPECT_EQ(line.get<std::string>().find("no widget"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace tc::app
