// content/game.json: the shipped file loads; a showroom or colour number beyond what a float holds
// is refused with the field named, instead of placing the showroom at infinity.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/game_scene.h"
#include "traffic/city_loader.h"

using namespace tc;
using namespace tc::app;

namespace {

// Calls from one process all return the same path, so each case overwrites the one before and the
// caller removes the file. The process id keeps test processes that run side by side apart. The
// stream is a temporary that closes at the end of its statement, so the text is written out before
// the path is returned.
std::string WriteTemp(const std::string& text) {
  const std::string path = ::testing::TempDir() + "game_content_" + std::to_string(getpid()) + ".json";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return path;
}

}  // namespace

TEST(GameContent, ShippedFileLoadsWithAFiniteShowroom) {
  GameContent content;
  std::string error;
  ASSERT_TRUE(LoadGameContent(CityLoader::ContentPath("game.json"), content, error)) << error;
  EXPECT_TRUE(std::isfinite(content.showroomPosition.x) && std::isfinite(content.showroomPosition.y) &&
              std::isfinite(content.showroomPosition.z));
  EXPECT_FALSE(content.truckColors.empty());
}

TEST(GameContent, NumbersBeyondAFloatAreRefused) {
  struct Case {
    const char* text;
    const char* message;  // empty: accepted
  };
  // The largest float is about 3.4e38, so 3e38 passes and 4e38 is refused, although both fit a
  // double. The -1e39 case covers the negative end of the range.
  const Case cases[] = {
      {R"({"showroom": {"position": [0, 3e38, -2500]}})", ""},
      {R"({"showroom": {"position": [0, 4e38, -2500]}})", "showroom.position: unknown or malformed"},
      {R"({"showroom": {"position": [0, 1e300, -2500]}})", "showroom.position: unknown or malformed"},
      {R"({"showroom": {"turnSpeed": -1e39}})", "showroom.turnSpeed: unknown or malformed"},
      {R"({"truckColors": [[1e39, 0, 0]]})", "truckColors[0]: expected three or four numbers from 0 to 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = WriteTemp(c.text);
    GameContent content;
    content.turnSpeed = 7;  // left as it was on failure
    std::string error;
    const bool accepted = LoadGameContent(path, content, error);
    std::remove(path.c_str());
    // An empty message starts with its terminating zero, which marks the case as accepted. For the
    // others the error need only contain the message, and the 7 set above must survive.
    if (*c.message == 0) {
      EXPECT_TRUE(accepted) << error;
      EXPECT_TRUE(std::isfinite(content.showroomPosition.y));
    } else {
      EXPECT_FALSE(accepted);
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
      EXPECT_EQ(content.turnSpeed, 7);
    }
  }
}
