// The cross-promotion as a player meets it, in a real window under xvfb: a local server serves
// the feed and two banners, the main menu shows them in their slots, and a click on one hands its
// address to the desktop's opener.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/log.h"
#include "platform/render/texture.h"
#include "platform/web/local_http_server.h"
#include "window_run.h"

namespace tc::app {
namespace {

namespace fs = std::filesystem;
using window_run::OnPath;
using window_run::Share;
using window_run::Slurp;





TEST(PromoWindow, TheMainMenuShowsTheFeedsBannersAndAClickOpensTheAddress) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  const fs::path dir = fs::path(testing::TempDir()) / ("tc_promo_window_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "bin");
  // The desktop's opener, standing in for the browser: it writes down what it was asked to open.
  {
    std::ofstream opener(dir / "bin" / "xdg-open");
    opener << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (dir / "opened.txt").string() << "'\n";
  }
  fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);

  test::LocalHttpServer server;
  server.Set("/img/red.png", test::MakePng(300, 150, 230, 20, 20), 200, "image/png");
  server.Set("/img/blue.png", test::MakePng(300, 150, 20, 40, 230), 200, "image/png");
  const std::string red = "https://play.google.com/store/apps/details?id=com.ordwin.red";
  const std::string blue = "https://play.google.com/store/apps/details?id=com.kelvo.blue";
  // Read last first: screen 1 (red), then screen 2 (blue).
  server.Set("/ad/1.json", R"({"slots": [{"slotid": "w21", "adurl": ")" + blue + R"(", "imgurl": ")" +
                               server.Url("/img/blue.png") + R"(?1"}, {"slotid": "w11", "adurl": ")" + red +
                               R"(", "imgurl": ")" + server.Url("/img/red.png") + R"(?1"}]})");
  std::ofstream(dir / "click.json") << R"([{"at": 3.5, "action": "call", "object": "MenuPromoBanner1", "operation": "Click"}])";

  std::string log;
  const char* path = std::getenv("PATH");
  const int code = window_run::Spawn({"xvfb-run", "-a", "-s", "-screen 0 1280x720x24", TRUCKCITY_BIN, "--script", (dir / "click.json").string(),
                          "--frame-step", "0.0166666", "--screenshot", (dir / "menu.png").string(), "--screenshot-at", "4",
                          "--prefs", (dir / "prefs.sqlite").string(), "--pref", "PolicyCheck=1", "--feed", server.Url("/ad/1.json")},
                         {"PATH=" + (dir / "bin").string() + ":" + (path ? path : ""), "TRUCKCITY_DATA_DIR=" + (dir / "data").string(),
                          "ASAN_OPTIONS=detect_leaks=0", "SDL_AUDIODRIVER=dummy"},
                         (dir / "window.log").string(), log);
  ASSERT_EQ(code, 0) << log;
  Console::SetEcho(false);
  auto img = Texture::Load((dir / "menu.png").string());
  ASSERT_TRUE(img) << log;
  // The main menu's banner slots: screen 1 on the left, screen 2 on the right.
  auto redish = [](Color c) { return c.r > 0.75f && c.g < 0.25f && c.b < 0.25f; };
  auto blueish = [](Color c) { return c.b > 0.75f && c.r < 0.25f && c.g < 0.3f; };
  EXPECT_GT(Share(*img, 50, 335, 330, 465, redish), 0.9);
  EXPECT_GT(Share(*img, 950, 335, 1230, 465, blueish), 0.9);
  EXPECT_NE(log.find("MenuPromoBanner1: I am clicked."), std::string::npos) << log;
  EXPECT_NE(log.find("Window: opened " + red), std::string::npos) << log;
  EXPECT_EQ(Slurp((dir / "opened.txt").string()), red + "\n");
  EXPECT_EQ(server.Hits("/img/red.png"), 1);
  EXPECT_EQ(fs::exists(dir / "data" / "ias_cache") ? std::distance(fs::directory_iterator(dir / "data" / "ias_cache"), {}) : 0, 2);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tc::app
