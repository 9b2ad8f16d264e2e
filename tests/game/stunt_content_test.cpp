// The stunt course files: the test course loads with every part in place, a folder is read in
// file-name order with bad files left out, and each kind of bad file is refused naming the field.
#include "game/stunt_content.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "traffic/content_reader.h"

namespace tc {
namespace {

using nlohmann::json;

const std::string kFixture = std::string(TC_SOURCE_DIR) + "/tests/game/data/stunt_fixture.json";

// Parses the file anew at each call, so a case can edit its copy freely without touching the next
// one.
json Fixture() {
  std::string text, error;
  // ASSERT cannot be used in a function that returns a value, so a failed read is only recorded
  // here; the parse of the empty text then throws and ends the test.
  EXPECT_TRUE(content::ReadFile(kFixture, text, error)) << error;
  return json::parse(text);
}

TEST(StuntContentTest, TheTestCourseLoadsWithEveryPart) {
  StuntCourse c;
  std::string error;
  ASSERT_TRUE(LoadStuntCourseFile(kFixture, c, error)) << error;
  EXPECT_EQ(c.file, kFixture);
  EXPECT_EQ(c.level, 1);
  EXPECT_EQ(c.name, "Test Strip");
  EXPECT_EQ(c.missionTime, 250);
  EXPECT_FLOAT_EQ(c.start.position.z, 3000);
  // The size checks are ASSERTs because the lines after them index into the lists, which must not
  // happen when a list came out too short.
  ASSERT_EQ(c.revive.size(), 3u);
  EXPECT_FLOAT_EQ(c.revive[2].position.z, 3076);
  EXPECT_FLOAT_EQ(c.goalSize.x, 10);
  ASSERT_EQ(c.solids.size(), 4u);
  EXPECT_EQ(c.solids[1].kind, "ramp");
  EXPECT_FLOAT_EQ(c.solids[3].rotation.x, 0);  // no rotation given: none
  ASSERT_EQ(c.triggers.size(), 7u);
  EXPECT_EQ(c.triggers[3].tag, "GravityTrigger");
  ASSERT_EQ(c.path.size(), 2u);
  EXPECT_FLOAT_EQ(c.path[1].speed, 10);
}

TEST(StuntContentTest, ABadFileIsRefusedNamingTheField) {
  struct Case {
    const char* what;
    // Puts one fault into a parsed copy of the test course. Editing the parsed form keeps the text
    // valid JSON, so the refusal comes from the checks on fields.
    std::function<void(json&)> edit;
    // The beginning of the expected message after the file name; the real one may go on, as with
    // the allowed range of the countdown.
    const char* message;
  };
  // The edits refer to parts by position, such as solids[2], triggers[4] and path[1], so the test
  // course must keep at least that many of each. It has three revive points: removing one gives
  // the 2 named in the message, and adding a copy of the first gives the 4.
  const Case cases[] = {
      {"wrong format", [](json& j) { j["format"] = "truckcity-mission"; }, "format: expected \"truckcity-stunt-course\""},
      {"no format", [](json& j) { j.erase("format"); }, "format: missing"},
      {"no goal", [](json& j) { j.erase("goal"); }, "goal: missing"},
      {"no path", [](json& j) { j.erase("path"); }, "path: missing"},
      {"empty path", [](json& j) { j["path"] = json::array(); }, "path: expected the centre line"},
      {"two revive points", [](json& j) { j["revive"].erase(2); }, "revive: expected exactly three revive points, found 2"},
      {"four revive points", [](json& j) { j["revive"].push_back(j["revive"][0]); }, "revive: expected exactly three revive points, found 4"},
      {"unknown kind", [](json& j) { j["solids"][2]["kind"] = "loop"; }, "solids[2].kind: unknown solid kind \"loop\""},
      {"unknown tag", [](json& j) { j["triggers"][4]["tag"] = "Finish"; }, "triggers[4].tag: unknown trigger tag \"Finish\""},
      {"zero size", [](json& j) { j["solids"][0]["size"][1] = 0; }, "solids[0].size[1]: expected a size above 0"},
      {"negative trigger size", [](json& j) { j["triggers"][0]["size"][2] = -1; }, "triggers[0].size[2]: expected a size above 0"},
      {"negative goal size", [](json& j) { j["goal"]["size"][0] = -4; }, "goal.size[0]: expected a size above 0"},
      {"huge number", [](json& j) { j["start"]["position"][0] = 1e300; }, "start.position[0]: number out of range"},
      {"text for a number", [](json& j) { j["path"][1]["speed"] = "fast"; }, "path[1].speed: expected a number"},
      {"a typo", [](json& j) { j["solids"][0]["rotaton"] = json::array({0, 0, 0}); }, "solids[0].rotaton: unknown field"},
      {"no solids", [](json& j) { j["solids"] = json::array(); }, "solids: expected at least one solid"},
      {"zero countdown", [](json& j) { j["missionTime"] = 0; }, "missionTime: expected an integer from 1"},
      {"no level", [](json& j) { j.erase("level"); }, "level: missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json j = Fixture();
    c.edit(j);
    StuntCourse out;
    out.name = "untouched";
    std::string error;
    // dump writes the keys in alphabetical order and not in that of the file. With one fault to a
    // case, the order in which the reader meets the fields does not change the result.
    EXPECT_FALSE(LoadStuntCourseText(j.dump(), "bad.json", out, error));
    EXPECT_NE(error.find(std::string("bad.json: ") + c.message), std::string::npos) << error;
    EXPECT_EQ(out.name, "untouched");  // a refused file leaves nothing behind
  }
  StuntCourse out;
  std::string error;
  // This text is written by hand because a parsed JSON value cannot be dumped half finished.
  EXPECT_FALSE(LoadStuntCourseText("{\"format\": ", "cut.json", out, error));
  // Position 0 makes rfind a starts-with test, leaving the exact column open.
  EXPECT_EQ(error.rfind("cut.json: not valid JSON at line 1, column ", 0), 0u) << error;
  // A key given twice is refused by its place, not settled by the last one.
  EXPECT_FALSE(LoadStuntCourseText(R"({"format": "truckcity-stunt-course",
      "start": {"position": [0, 0, 0], "heading": 0, "heading": 90}})", "twice.json", out, error));
  // A parsed object holds a key once, so this fault needs raw text too. The text also lacks most
  // of the required parts, yet the duplicate is what must be reported.
  EXPECT_EQ(error, "twice.json: start.heading: duplicated key");
  // The non-finite numbers JSON can carry reach the reader as too large to be a float.
  json j = Fixture();
  // 1e39 is an ordinary number as a double but beyond the float limit of about 3.4e38. An infinity
  // could not be used here, since dump would write it as null.
  j["triggers"][1]["center"][1] = 1e39;
  EXPECT_FALSE(LoadStuntCourseText(j.dump(), "big.json", out, error));
  EXPECT_NE(error.find("triggers[1].center[1]"), std::string::npos) << error;
}

TEST(StuntContentTest, AFolderIsReadInNameOrderAndABadFileIsLeftOut) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "stunt_dir_test";
  // Clears what an interrupted run may have left, as an extra file would change both the courses
  // and the errors counted below.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  json j = Fixture();
  // Written in the order 3, 1, 2, so a reader that took the files as they were created would give
  // another order than by name.
  for (int level : {3, 1, 2}) {
    j["level"] = level;
    j["name"] = "Level " + std::to_string(level);
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before the folder is read.
    std::ofstream(dir / ("level0" + std::to_string(level) + ".json")) << j.dump();
  }
  // It sorts before the good files and has the right format but nothing else, so the test also
  // shows that a bad first file does not stop the reading.
  std::ofstream(dir / "level00.json") << R"({"format": "truckcity-stunt-course"})";
  std::ofstream(dir / "notes.txt") << "not a course";
  std::vector<std::string> errors;
  const std::vector<StuntCourse> courses = LoadStuntCourseDirectory(dir.string(), errors);
  // Four course files less the bad one. The ASSERT protects the indexing below.
  ASSERT_EQ(courses.size(), 3u);
  EXPECT_EQ(courses[0].name, "Level 1");
  EXPECT_EQ(courses[1].name, "Level 2");
  EXPECT_EQ(courses[2].name, "Level 3");
  // One error, not two: notes.txt is passed over without being reported as a bad course.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("level00.json: "), std::string::npos) << errors[0];

  // Emptied so that the check below sees only what the second call adds.
  errors.clear();
  EXPECT_TRUE(LoadStuntCourseDirectory((dir / "missing").string(), errors).empty());
  EXPECT_TRUE(errors.empty());  // no folder is no levels, not a fault
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tc
