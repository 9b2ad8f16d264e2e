// The game in a real window under xvfb: the main menu over the town, the garage's showroom, and a
// drive of three seconds, each checked in its screenshot as a player would see it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/drive_scene.h"
#include <memory>
#include "platform/core/log.h"
#include "platform/render/texture.h"
#include "window_run.h"

namespace tc::app {
namespace {

using window_run::OnPath;
using window_run::Share;



// Runs argv with extra environment entries, the output in `log`; returns the exit code.
int Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, std::string& log) {
  const std::string logPath = testing::TempDir() + "truckcity_window_" + std::to_string(getpid()) + ".log";
  const int code = window_run::Spawn(args, extraEnv, logPath, log);
  std::remove(logPath.c_str());
  return code;
}

bool TruckColoured(Color c) {
  // The body's magenta under any of the scene's light: red and blue well above green.
  return c.r > 0.35f && c.b > 0.3f && c.g < 0.45f * std::min(c.r, c.b);
}

// Runs the game in a window under xvfb with the script, one frame per 1/60 s, and loads the
// screenshot taken at `at` seconds. Null (with a test failure) when anything goes wrong.
// Unless `firstLaunch`, the player has answered the consent screen on an earlier launch.
std::shared_ptr<Texture> Screenshot(const std::string& scriptText, double at, const std::string& tag,
                                    bool firstLaunch = false) {
  const std::string dir = testing::TempDir();
  const std::string script = dir + tag + "_" + std::to_string(getpid()) + ".json";
  const std::string shot = dir + tag + "_" + std::to_string(getpid()) + ".png";
  // A store of its own: the window otherwise plays with the player's saved progress.
  const std::string prefs = dir + tag + "_prefs_" + std::to_string(getpid()) + ".sqlite";
  std::ofstream(script) << scriptText;
  std::string log;
  std::vector<std::string> args{"xvfb-run", "-a", "-s", "-screen 0 1280x720x24", TRUCKCITY_BIN, "--script", script,
                                "--frame-step", "0.0166666", "--screenshot", shot, "--screenshot-at", std::to_string(at),
                                "--prefs", prefs};
  if (!firstLaunch) args.insert(args.end(), {"--pref", "PolicyCheck=1"});
  int code = Spawn(args,
                   // Mesa keeps allocations past exit that the leak checker would count as ours.
                   {"ASAN_OPTIONS=detect_leaks=0", "SDL_AUDIODRIVER=dummy"}, log);
  std::remove(script.c_str());
  const bool keptInItsFile = std::filesystem::exists(prefs);
  for (const char* suffix : {"", "-wal", "-shm", ".journal"}) std::remove((prefs + suffix).c_str());
  EXPECT_EQ(code, 0) << log;
  EXPECT_TRUE(keptInItsFile) << "the window did not open the store --prefs names";
  EXPECT_NE(log.find("Screenshot: " + shot), std::string::npos) << log;
  Console::SetEcho(false);
  auto img = Texture::Load(shot);
  std::remove(shot.c_str());
  EXPECT_TRUE(img) << log;
  if (img) {
    EXPECT_EQ(img->Width(), 1280);
    EXPECT_EQ(img->Height(), 720);
  }
  return img && img->Width() == 1280 && img->Height() == 720 ? img : nullptr;
}


bool Green(Color c) { return c.g > 0.5f && c.g > c.r * 1.4f && c.g > c.b * 1.4f; }
bool Yellow(Color c) { return c.r > 0.85f && c.g > 0.7f && c.b < 0.45f; }
bool Orange(Color c) { return c.r > 0.8f && c.g > 0.4f && c.g < 0.7f && c.b < 0.25f; }
bool White(Color c) { return c.r > 0.85f && c.g > 0.85f && c.b > 0.85f; }

TEST(WindowScreenshot, TheMainMenuOverTheTown) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  auto img = Screenshot("[]", 3.5, "menu");
  ASSERT_TRUE(img);
  // PLAY in green at the centre, GARAGE in orange below it, both with white captions; PLAY has
  // the keyboard's focus, outlined in yellow.
  EXPECT_GT(Share(*img, 470, 315, 810, 385, Green), 0.6);
  EXPECT_GT(Share(*img, 454, 300, 826, 308, Yellow), 0.5);
  EXPECT_GT(Share(*img, 490, 418, 790, 474, Orange), 0.6);
  EXPECT_GT(Share(*img, 570, 330, 710, 372, White), 0.08);
  // The yellow title over the town.
  EXPECT_GT(Share(*img, 350, 140, 930, 210, Yellow), 0.15);
}

TEST(WindowScreenshot, TheFirstLaunchAsksAboutPersonalisedAdsOverTheMenu) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  auto img = Screenshot("[]", 3.5, "consent", /*firstLaunch=*/true);
  ASSERT_TRUE(img);
  // The green CONTINUE button low in the middle, the yellow heading above the two choices, and the
  // orange mark under the preset non-personalised choice; the menu's green PLAY is covered.
  EXPECT_GT(Share(*img, 490, 530, 790, 580, Green), 0.6);
  EXPECT_GT(Share(*img, 400, 145, 880, 180, Yellow), 0.1);
  EXPECT_GT(Share(*img, 672, 328, 968, 334, Orange), 0.6);
  EXPECT_LT(Share(*img, 470, 315, 810, 385, Green), 0.05);
}

TEST(WindowScreenshot, TheGarageShowsTheTruckOnItsTurntable) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  auto img = Screenshot(R"([{"at": 3.0, "action": "call", "object": "GameManager", "operation": "OnClickGarage"}])", 4.0,
                        "garage");
  ASSERT_TRUE(img);
  // The first truck (magenta) in the middle of the showroom, between the stats and the DRIVE button.
  EXPECT_GT(Share(*img, 450, 220, 830, 480, TruckColoured), 0.12);
  EXPECT_LT(Share(*img, 0, 0, 350, 720, TruckColoured), 0.01);
  // DRIVE in green at the bottom: truck 0 is never locked.
  EXPECT_GT(Share(*img, 500, 580, 780, 640, Green), 0.6);
  // The stat bars' orange fills on the left.
  EXPECT_GT(Share(*img, 60, 378, 320, 505, Orange), 0.02);
}

TEST(WindowScreenshot, DriveThreeSecondsThenARealPicture) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  auto img = Screenshot(R"([{"at": 2.5, "action": "call", "object": "GameManager", "operation": "Play"},
                            {"at": 5.0, "action": "axis", "axis": "Vertical", "value": 1}])",
                        8.0, "drive");
  ASSERT_TRUE(img);
  const int w = img->Width(), h = img->Height();

  // Not one colour: a scene has many.
  std::set<uint32_t> colours;
  for (int y = 0; y < h; y += 4)
    for (int x = 0; x < w; x += 4) {
      Color c = img->GetPixel(x, y);
      colours.insert((static_cast<uint32_t>(c.r * 31) << 10) | (static_cast<uint32_t>(c.g * 31) << 5) |
                     static_cast<uint32_t>(c.b * 31));
    }
  EXPECT_GT(colours.size(), 100u);

  // The speed read-out at the bottom centre: light glyphs on a dark plate, nothing like the sky.
  Color sky{0, 0, 0};
  int skyN = 0;
  for (int x = w / 2 - 40; x < w / 2 + 40; ++x) {
    Color c = img->GetPixel(x, 3);
    sky.r += c.r, sky.g += c.g, sky.b += c.b, ++skyN;
  }
  sky = {sky.r / skyN, sky.g / skyN, sky.b / skyN};
  EXPECT_GT(sky.b, sky.r);  // the top of the frame is sky
  int glyph = 0, plate = 0, n = 0;
  for (int y = 612; y < 676; ++y)
    for (int x = 524; x < 756; ++x, ++n) {
      Color c = img->GetPixel(x, y);
      if (c.r > 0.85f && c.g > 0.85f && c.b > 0.85f) ++glyph;
      if (c.r + c.g + c.b < 0.45f) ++plate;
    }
  EXPECT_GT(glyph, 150) << "no text in the speed read-out";
  EXPECT_GT(plate, n / 3) << "the read-out has no plate";

  // The truck: its colour in the middle third of the picture, and hardly anywhere else.
  int inside = 0, outside = 0;
  double sumX = 0, sumY = 0;
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x < w; x += 2)
      if (TruckColoured(img->GetPixel(x, y))) {
        bool centre = x >= w / 3 && x < 2 * w / 3 && y >= h / 3 && y < 2 * h / 3 + h / 6;
        (centre ? inside : outside)++;
        sumX += x, sumY += y;
      }
  ASSERT_GT(inside, 1000) << "the truck is not in the middle";
  EXPECT_LT(outside, inside / 10);
  double cx = sumX / (inside + outside), cy = sumY / (inside + outside);
  EXPECT_GT(cx, w / 3.0);
  EXPECT_LT(cx, 2 * w / 3.0);
  EXPECT_GT(cy, h / 3.0);
  EXPECT_LT(cy, 5 * h / 6.0);
}

}  // namespace
}  // namespace tc::app
