// The cross-promotion in the headless game: the manager made at the start scene and kept across
// the load of the game scene, the main menu's slots filled from the feed, the game's calls to
// ResetMainBanners moving the rotation on, and a click on a slot opening its address.
#include "app/promo_scene.h"
#include "game_run.h"
#include "platform/web/headless_web.h"
#include "platform/web/local_http_server.h"
#include "platform/web/web.h"
#include "traffic/city_loader.h"

namespace tc::app {
namespace {

using namespace run;

const std::string kFarm = "https://play.google.com/store/apps/details?id=com.ordwin.farm";
const std::string kRacer = "https://play.google.com/store/apps/details?id=com.ordwin.racer";
const std::string kBikes = "https://play.google.com/store/apps/details?id=com.kelvo.bikes";

class PromoFlow : public GameRunTest {
 protected:
  void SetUp() override {
    GameRunTest::SetUp();
    std::string error;
    ASSERT_TRUE(LoadPromoContent(CityLoader::ContentPath("promo.json"), content, error)) << error;
  }

  // Runs the game headless with the twin answering the content's feed.
  json Run(const std::string& scriptText, double seconds) {
    const std::string feed = content.feed;
    auto web = [feed](Engine& e) {
      HeadlessWebBackend* twin = WebSystem::Install(e).Twin();
      // Read last first: screen 1 has the farm and the racer, screen 2 the bikes.
      twin->Answer(feed, {200, R"({"slots": [)"
                                R"({"slotid": "g21", "adurl": ")" + kBikes + R"(", "imgurl": "http://cdn.test/bikes.png?3"},)"
                                R"({"slotid": "g12", "adurl": ")" + kRacer + R"(", "imgurl": "http://cdn.test/racer.png?3"},)"
                                R"({"slotid": "g11", "adurl": ")" + kFarm + R"(", "imgurl": "http://cdn.test/farm.png?3"}]})",
                          2});
      for (const char* name : {"bikes", "racer", "farm"})
        twin->Answer(std::string("http://cdn.test/") + name + ".png?3", {200, test::MakePng(30, 15, 200, 10, 10), 1});
    };
    return RunGame(scriptText, seconds, {}, {}, 1, web);
  }
  static bool Visible(const json& promo, const std::string& slot) {
    for (const json& s : promo["slots"])
      if (s["name"] == slot) return s["visible"].get<bool>();
    return false;
  }

  PromoContent content;
};

TEST_F(PromoFlow, TheMenuShowsTheBannersThePauseScreenMovesTheRotationOnAndAClickOpensTheAddress) {
  // Interstitials never fill here: the pause screen shows no ad cover over its banner.
  const json s = Run(Lines({R"({"at": 0, "action": "ads", "format": "interstitial", "fill": 0})", Snapshot(1.0, "start"),
                            Snapshot(3.0, "menu"), CallOn(3.2, "MenuPromoBanner1", "Click"), Call(3.4, "Play"),
                            Call(6.0, "Pause_Resume"), Snapshot(6.2, "paused"), Call(6.5, "Pause_Resume"),
                            Snapshot(7.0, "after pause")}),
                     7.2);
  const json& start = Snap(s, "start")["promo"];
  EXPECT_EQ(start["web"], "twin");
  EXPECT_EQ(start["main"].size(), 2u) << "the start scene's manager already has the set";

  const json& menu = Snap(s, "menu")["promo"];
  ASSERT_TRUE(menu["mainReady"].get<bool>()) << s["log"];
  EXPECT_TRUE(Visible(menu, "MenuPromoBanner1"));
  EXPECT_TRUE(Visible(menu, "MenuPromoBanner2"));
  // The game scene's set-up rebuilt the set once: screen 1 moved on from the racer to the farm.
  EXPECT_EQ(menu["main"], (json{kFarm, kBikes}));
  EXPECT_EQ(s["openedURLs"], json{kFarm});

  const json& paused = Snap(s, "paused")["promo"];
  const json& after = Snap(s, "after pause")["promo"];
  EXPECT_EQ(Snap(s, "paused")["game"]["shown"], json{"PausePanel"});
  EXPECT_EQ(after["mainRebuilds"].get<int>(), paused["mainRebuilds"].get<int>() + 1) << "closing the pause screen rebuilds";
  EXPECT_EQ(after["main"][0], kRacer);
  EXPECT_EQ(s["prefs"]["values"]["IAS_ADSlot_0"], 1);
}

TEST_F(PromoFlow, TheContentNamesEveryScreenSlotOfTheLayouts) {
  // Each slot of the content must find its widget; a renamed widget would leave a slot unbound.
  const json s = Run(Lines({Snapshot(3.0, "menu")}), 3.1);
  for (const json& line : s["log"]) EXPECT_EQ(line.get<std::string>().find("no raw image"), std::string::npos) << line;
  EXPECT_EQ(content.slots.size(), 6u);
}

}  // namespace
}  // namespace tc::app
