// The mission files: every mission of content/ loads, stands in an area of its own far from the
// towns and has a goal reachable on its roads; a bad file is refused naming the place, and a
// mission whose goal cannot be reached is refused by the check.
#include "game/mission_content.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/core/log.h"

namespace tc {
namespace {

// The content folder: $TRUCKCITY_CONTENT when set, else this checkout's.
std::string ContentDir() {
  // getenv gives null for a variable that is not set, so the pointer has to be tested before its
  // first character is read.
  const char* c = std::getenv("TRUCKCITY_CONTENT");
  // A variable that is set but empty counts as unset too; taken as it is, it would turn the
  // mission folder into "/missions" at the root of the disk.
  return c && *c ? c : std::string(TC_SOURCE_DIR) + "/content";
}

// Builds a mission text whose roads and tail the caller supplies. Both are pasted in as they are:
// roads must be a whole JSON value, and extra must begin with a comma. Since nothing is parsed
// here, extra can repeat a key that is already in the text, which the duplicate case below depends
// on. The start at z -80 and the goal around z 80 leave 160 m to cross on a ground reaching 100 m
// each way.
std::string Mission(const std::string& roads, const std::string& extra = "") {
  return R"({"format": "truckcity-mission", "name": "Test", "origin": [5000, 5000], "ground": [200, 200],
             "missionTime": 30, "start": {"position": [0, -80], "heading": 0},
             "goal": {"position": [0, 80], "size": [16, 16]}, "roads": )" +
         roads + extra + "}";
}

class MissionContentTest : public ::testing::Test {
 protected:
  void SetUp() override { Console::SetEcho(false); }
  void TearDown() override { Console::Clear(); }
};

// Distance from the towns is judged along x alone, at the edge nearest the origin: an area 200 m
// wide centred on x = 5000 has that edge at 4900, well past the 1000 asked for.
TEST_F(MissionContentTest, EveryMissionLoadsInAnAreaOfItsOwnWithItsGoalReachable) {
  std::vector<std::string> errors;
  const std::vector<MissionContent> missions = LoadMissionDirectory(ContentDir() + "/missions", errors);
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(errors.empty()) << errors.front();
  // Without a lowest count, an empty list would pass the whole test, as the loop below would have
  // nothing to check.
  ASSERT_GE(missions.size(), 8u);
  for (size_t i = 0; i < missions.size(); ++i) {
    const MissionContent& m = missions[i];
    SCOPED_TRACE(m.file);
    const MissionRoute route = CheckMissionReachable(m, ::testing::TempDir());
    EXPECT_TRUE(route.reachable) << route.why;
    // A goal lying right by the start would be reachable too, so the length of the route is held
    // to a minimum of its own.
    EXPECT_GT(route.length, 150.0f);
    // The towns span about 360 m about the origin.
    EXPECT_GT(std::fabs(m.origin.x) - m.sizeX / 2, 1000.0f);
    // Compares each mission with the ones before it, so a pair is looked at once and no mission
    // meets itself.
    for (size_t j = 0; j < i; ++j) {
      const MissionContent& o = missions[j];
      // Two areas are apart when they are separated on either axis. The centres must differ by
      // more than half of both sizes plus a 50 m margin: for two areas 200 m wide, by more than
      // 250 m.
      const bool apart = std::fabs(m.origin.x - o.origin.x) > (m.sizeX + o.sizeX) / 2 + 50 ||
                         std::fabs(m.origin.z - o.origin.z) > (m.sizeZ + o.sizeZ) / 2 + 50;
      EXPECT_TRUE(apart) << "overlaps " << o.file;
    }
  }
}

TEST_F(MissionContentTest, AGoalThatCannotBeReachedIsRefused) {
  struct Case {
    const char* name;
    std::string text;
    bool reachable;
    // The text expected right after the file name; it is not compared for a mission that is
    // reachable.
    const char* why;
  };
  // Traced against the start at (0, -80) and the goal around (0, 80): the broken road leaves 20 m
  // without road between z -10 and 10; the block is 40 m wide on a 14 m road, so it leaves no way
  // round; the third road turns off to x = 60 at z = 0 and misses the goal; the last one runs
  // along x = 50 and bends back to (0, 90), so it touches the goal area but passes 50 m from the
  // start.
  const Case cases[] = {
      {"one road from start to goal", Mission(R"([{"points": [[0, -90], [0, 90]], "width": 14}])"), true, ""},
      {"the road broken in the middle",
       Mission(R"([{"points": [[0, -90], [0, -10]], "width": 14}, {"points": [[0, 10], [0, 90]], "width": 14}])"), false,
       "goal: no path on the navigation mesh from the start"},
      {"a block across the road",
       Mission(R"([{"points": [[0, -90], [0, 90]], "width": 14}])", R"(, "blocks": [{"center": [0, 0], "size": [40, 5, 6]}])"),
       false, "goal: no path on the navigation mesh from the start"},
      {"the goal off the roads", Mission(R"([{"points": [[0, -90], [0, 0], [60, 0]], "width": 14}])"), false,
       "goal: not on a road"},
      {"the start off the roads", Mission(R"([{"points": [[50, -90], [50, 90], [0, 90]], "width": 14}])"), false,
       "start: not on a road"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MissionContent m;
    std::string error;
    // Each text must load cleanly first, so a refusal below comes from the reachability check and
    // not from the reader.
    ASSERT_TRUE(LoadMissionText(c.text, "test.json", m, error)) << error;
    const MissionRoute route = CheckMissionReachable(m, ::testing::TempDir());
    EXPECT_EQ(route.reachable, c.reachable);
    // The reason has to carry the file name along with the cause. Looking for a part of the text
    // leaves room for details around it.
    if (!c.reachable) EXPECT_NE(route.why.find(std::string("test.json: ") + c.why), std::string::npos) << route.why;
  }
}

TEST_F(MissionContentTest, ABadFileIsRefusedNamingThePlaceAndTheReason) {
  const std::string road = R"([{"points": [[0, -90], [0, 90]], "width": 14}])";
  struct Case {
    std::string text;
    const char* error;
  };
  // Several of these texts also lack required keys, yet the expected message is about a wrong
  // value, so bad values must be reported ahead of missing keys. 3e38 still fits a float, whose
  // limit is about 3.4e38, and is refused all the same, so a test for infinity would not be
  // enough. 18446744073709551615 is 2^64 - 1, which would turn into -1 if it were read as a signed
  // 64-bit number.
  const Case cases[] = {
      {"[1]", "test.json: not a JSON object"},
      {Mission(road, R"(, "missionTime": 60)"), "test.json: missionTime: duplicated key"},
      {Mission(road, R"(, "speed": 3)"), "test.json: speed: unknown key"},
      {Mission("[]"), "test.json: roads: expected a list of roads"},
      {Mission(R"([{"points": [[0, -90]], "width": 14}])"), "test.json: roads[0].points: expected two points or more"},
      {Mission(R"([{"points": [[0, -90], [0, 90]], "width": 3}])"), "test.json: roads[0].width: expected a width of 6 m or more"},
      {Mission(R"([{"points": [[0, -90], [0, 190]], "width": 14}])"), "test.json: roads[0].points[1]: outside the ground"},
      {Mission(road, R"(, "blocks": [{"center": [0, 0], "size": [4, 0, 4]}])"), "test.json: blocks[0].size: expected [x, y, z] above 0"},
      {R"({"format": "truckcity-mission", "name": "T", "origin": [0, 0], "ground": [200, 200], "missionTime": 0})",
       "test.json: missionTime: expected a whole number of seconds above 0"},
      // Numbers beyond what the area can be built from: a float holds them as infinite, and a
      // countdown read into 32 bits would wrap (2^32 + 30 into 30).
      {R"({"format": "truckcity-mission", "name": "T", "origin": [0, 0], "ground": [200, 200], "missionTime": 4294967326})",
       "test.json: missionTime: integer beyond 32 bits"},
      {R"({"format": "truckcity-mission", "name": "T", "origin": [0, 0], "ground": [200, 200], "missionTime": 18446744073709551615})",
       "test.json: missionTime: integer beyond 32 bits"},
      {Mission(R"([{"points": [[0, -90], [0, 90]], "width": 1e300}])"), "test.json: roads[0].width: expected a width of 1000 m or less"},
      {Mission(road, R"(, "blocks": [{"center": [0, 0], "size": [4, 1e39, 4]}])"),
       "test.json: blocks[0].size: expected [x, y, z] of 10 km or less"},
      {Mission(road, R"(, "blocks": [{"center": [0, 0], "size": [4, 4, 4], "heading": 1e300}])"),
       "test.json: blocks[0].heading: expected degrees"},
      {R"({"format": "truckcity-mission", "name": "T", "start": {"position": [0, 0], "heading": -1e39}})",
       "test.json: start.heading: expected degrees"},
      {R"({"format": "truckcity-mission", "name": "T", "origin": [3e38, 0]})", "test.json: origin: expected [x, z]"},
      {R"({"format": "truckcity-mission", "name": "T", "ground": [3e38, 200]})",
       "test.json: ground: expected [x, z] of 20 m or more"},
      {R"({"format": "truckcity-mission", "name": "T", "origin": [0, 0], "ground": [200, 200], "missionTime": 5,
           "start": {"position": [0, 0]}, "roads": [{"points": [[0, 0], [0, 9]], "width": 9}]})",
       "test.json: goal: missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    MissionContent m;
    // A marker to show that a refused load leaves the caller's mission as it was; a reader filling
    // it in step by step would have replaced the name in most of these cases.
    m.name = "untouched";
    std::string error;
    EXPECT_FALSE(LoadMissionText(c.text, "test.json", m, error));
    // The whole message is compared, so a change of wording in the reader has to be made here as
    // well.
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(m.name, "untouched");
  }
  // A file cut short says where it stops.
  MissionContent m;
  std::string error;
  EXPECT_FALSE(LoadMissionText("{\"name\": \"A\",\n \"roads\": ", "cut.json", m, error));
  // rfind with position 0 can match only at the very beginning, so this is a starts-with test; the
  // column is left open.
  EXPECT_EQ(error.rfind("cut.json: not valid JSON at line 2, column ", 0), 0u) << error;
}

}  // namespace
}  // namespace tc
