// The look in a real window under xvfb: the driver sits in the cab (in the garage and on the
// road), and the truck casts the sun's shadow on the road when the quality level has shadows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/truck_look.h"
#include "platform/core/log.h"
#include "platform/render/texture.h"

namespace tc::app {
namespace {

bool HaveXvfb() { return std::system("command -v xvfb-run >/dev/null 2>&1") == 0; }

// The game in a window with the script, one frame per 1/60 s, at a quality level; the picture
// taken at `at` seconds (null, with a failure, when anything goes wrong).
std::shared_ptr<Texture> Shot(const std::string& script, double at, int quality, const std::string& tag) {
  const std::string base = testing::TempDir() + "look_" + tag + "_" + std::to_string(getpid());
  std::ofstream(base + ".json") << script;
  std::ostringstream cmd;
  cmd << "SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 TRUCKCITY_QUALITY=" << quality
      << " xvfb-run -a -s '-screen 0 1280x720x24' " << TRUCKCITY_BIN << " --frame-step 0.0166666 --script " << base
      << ".json --prefs " << base << ".sqlite --pref PolicyCheck=1 --screenshot " << base << ".png --screenshot-at " << at
      << " > " << base
      << ".log 2>&1";
  const int code = std::system(cmd.str().c_str());
  std::ifstream logFile(base + ".log");
  std::stringstream log;
  log << logFile.rdbuf();
  EXPECT_EQ(code, 0) << log.str();
  Console::SetEcho(false);
  auto img = Texture::Load(base + ".png");
  for (const char* ext : {".json", ".png", ".log", ".sqlite", ".sqlite-wal", ".sqlite-shm"}) std::remove((base + ext).c_str());
  EXPECT_TRUE(img && img->Width() == 1280 && img->Height() == 720) << log.str();
  return img && img->Width() == 1280 ? img : nullptr;
}

bool Suit(Color c) {
  // The driver's cyan under any of the scene's light: green and blue together well above red.
  return c.g > 0.3f && c.b > 0.3f && c.r < 0.45f * std::min(c.g, c.b) && std::fabs(c.g - c.b) < 0.2f;
}

bool SuitBehindGlass(Color c) {
  // Seen from behind, in the cab's own shade and through the tinted rear window: dark, but still
  // green and blue with next to no red.
  return c.g > 0.12f && c.b > 0.12f && c.r < 0.3f * std::min(c.g, c.b);
}

int Count(const Texture& img, int x0, int y0, int x1, int y1, bool (*pred)(Color)) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += pred(img.GetPixel(x, y));
  return n;
}

float Brightness(const Texture& img, int x0, int y0, int x1, int y1) {
  double sum = 0;
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++n) {
      Color c = img.GetPixel(x, y);
      sum += 0.3 * c.r + 0.59 * c.g + 0.11 * c.b;
    }
  return n ? static_cast<float>(sum / n) : 0;
}

const char* kGarage = R"([{"at": 3.0, "action": "call", "object": "GameManager", "operation": "OnClickGarage"}])";
const char* kDrive = R"([{"at": 2.5, "action": "call", "object": "GameManager", "operation": "Play"},
                         {"at": 5.0, "action": "axis", "axis": "Vertical", "value": 1}])";

TEST(WindowLook, TheDriverSitsInTheCabOnTheTurntable) {
  if (!HaveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  auto img = Shot(kGarage, 4.0, 4, "garage");
  ASSERT_TRUE(img);
  // Behind the windscreen of the first truck, and nowhere else on the screen.
  const int inCab = Count(*img, 540, 200, 740, 320, Suit);
  EXPECT_GT(inCab, 300);
  EXPECT_LT(Count(*img, 0, 0, 1280, 720, Suit) - inCab, inCab / 5);
}

TEST(WindowLook, OnTheRoadTheDriverShowsAndTheTruckCastsAShadow) {
  if (!HaveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  auto shadows = Shot(kDrive, 8.0, 4, "drive4");
  auto plain = Shot(kDrive, 8.0, 1, "drive1");  // the lowest level draws no shadows
  ASSERT_TRUE(shadows && plain);
  // The driver through the rear window of the truck in the middle of the view.
  EXPECT_GT(Count(*shadows, 560, 300, 720, 400, SuitBehindGlass), 40);
  // The sun stands ahead and to the right: the truck's shadow lies on the road behind it to the
  // left. Darker there with shadows than without, while the sunlit road to its right is alike.
  const float shade4 = Brightness(*shadows, 430, 520, 540, 590), shade1 = Brightness(*plain, 430, 520, 540, 590);
  const float sun4 = Brightness(*shadows, 770, 450, 840, 520), sun1 = Brightness(*plain, 770, 450, 840, 520);
  EXPECT_LT(shade4, shade1 * 0.75f) << "no darker patch beside the truck: " << shade4 << " vs " << shade1;
  EXPECT_NEAR(sun4, sun1, 0.12f * sun1);
}

}  // namespace
}  // namespace tc::app
