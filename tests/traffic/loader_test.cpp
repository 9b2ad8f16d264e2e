// The city loader: a small valid city and what it becomes, then one table of bad files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "traffic/city_loader.h"
#include "traffic/traffic_content.h"

using namespace tc;
using nlohmann::json;

namespace {

// Two lanes of a street, joined at both ends by two paths of one intersection group.
json SmallCity() {
  // The lanes form one closed loop, which the joint links spell out: road 0 lane 0 leads to road 1
  // lane 0, that to road 0 lane 1, that to road 1 lane 1, and back to the start. The tests below
  // address roads and lanes by these positions and quote them in expected messages, so reordering
  // or adding entries here shifts what they check. Only one lane states its CachedLength, so both
  // the stored and the measured case are covered.
  return json::parse(R"({
    "format": "truckcity-city", "version": 1, "name": "Loop", "seed": 4,
    "spawn": {"position": [0, 1, 10], "heading": 0},
    "trafficAnchor": {"position": [0, 1, 10]},
    "intersections": [{"name": "Ends", "center": [1.75, 0, 25], "radius": 30}],
    "closures": [{"name": "Works", "roads": [0]}],
    "roads": [
      {"name": "Main", "lanes": [
        {"start": [0, 0, 0], "end": [0, 0, 50], "JointLanes": [{"road": 1, "lane": 0}]},
        {"start": [3.5, 0, 50], "end": [3.5, 0, 0], "JointLanes": [{"road": 1, "lane": 1}], "CachedLength": 50}]},
      {"name": "Turns", "intersection": 0, "lanes": [
        {"start": [0, 0, 50], "end": [3.5, 0, 50], "controlPoints": [[0, 0, 55], [3.5, 0, 55]],
         "JointLanes": [{"road": 0, "lane": 1}], "IsIntersection": true, "WaitForClearIntersection": true},
        {"start": [3.5, 0, 0], "end": [0, 0, 0], "controlPoints": [[1.75, 0, -4]],
         "JointLanes": [{"road": 0, "lane": 0}], "IsIntersection": true, "DontWaitForThisLane": true}]}
    ],
    "meshes": [{"name": "Road", "layer": "Road", "vertices": [-2, 0, -6, -2, 0, 56, 6, 0, 56, 6, 0, -6],
                "indices": [0, 1, 2, 0, 2, 3]}],
    "boxes": [{"name": "Shop", "layer": "Building", "center": [20, 5, 25], "size": [10, 10, 10], "heading": 30}],
    "props": [{"kind": "cone", "position": [8, 0, 25]}]
  })");
}

// Returns a reference into the given city, so an assignment through it edits the document in
// place. The indices must exist: on a mutable document the json library fills a missing key or
// array slot with null instead of failing, and a mistyped index would then spoil the city in
// another way than intended.
json& LaneOf(json& city, int road, int lane) { return city["roads"][road]["lanes"][lane]; }

}  // namespace

// Loads the unspoiled city and compares the records with the numbers in the JSON above. Sizes are
// checked with ASSERT before anything is indexed, because an EXPECT would carry on and read past
// the end of a short vector.
TEST(CityLoader, SmallCityBecomesRecordsWithEveryInvariant) {
  CityData city;
  std::string error;
  ASSERT_TRUE(CityLoader::LoadText(SmallCity().dump(), "loop.json", city, error)) << error;
  const MapTrafficData& map = city.traffic;
  ASSERT_EQ(map.RoadCount, 2);
  ASSERT_EQ(map.RoadData.size(), 2u);
  EXPECT_EQ(map.RoadData[0].IntersectionID, -1);
  EXPECT_EQ(map.RoadData[1].IntersectionID, 0);
  // The IDs and counts stored in the records repeat what the vectors already say, so they have to
  // agree: a lane's RoadID is the index of its road, and LaneCount and JointLaneCount equal the
  // vector sizes.
  for (size_t r = 0; r < map.RoadData.size(); ++r) {
    const TrafficRoadData& road = map.RoadData[r];
    EXPECT_EQ(road.LaneCount, static_cast<int>(road.Lanes.size()));
    // This holds for road 0 too, although the closure "Works" lists it. Loading records a closure
    // in city.closures and leaves the road itself open.
    EXPECT_FALSE(road.RoadClosed);
    for (const TrafficLaneData& lane : road.Lanes) {
      EXPECT_EQ(lane.RoadID, static_cast<int>(r));
      EXPECT_EQ(lane.JointLaneCount, static_cast<int>(lane.JointLanes.size()));
      EXPECT_EQ(lane.TotalActiveAIVehicles, 0);
      EXPECT_GT(lane.Bezier.CachedLength, 0.0f);
      // A loaded curve is plain data at this point and belongs to no game object.
      EXPECT_EQ(lane.Bezier.gameObject(), nullptr);
    }
  }
  // This lane has neither control points nor a CachedLength in the file, so its 50 is measured
  // from the end points (0, 0, 0) and (0, 0, 50). The exact comparison works because that distance
  // has no rounding.
  const TrafficLaneData& straight = map.RoadData[0].Lanes[0];
  EXPECT_EQ(straight.JointLanes[0], (JointLaneData{1, 0}));
  EXPECT_EQ(straight.Bezier.CachedLength, 50.0f);
  EXPECT_EQ(straight.Bezier.BezierPointCount, 0);
  // Orientations computed from the curve: a lane running +z heads 0 degrees, its way back 180.
  EXPECT_NEAR(straight.Bezier.GetDirection(0.5f).Heading(), 0.0f, 1e-3f);
  // The absolute value is taken because 180 and -180 degrees are the same heading, and rounding
  // decides which of the two comes out.
  EXPECT_NEAR(std::fabs(map.RoadData[0].Lanes[1].Bezier.GetDirection(0.5f).Heading()), 180.0f, 1e-3f);
  const TrafficLaneData& uTurn = map.RoadData[1].Lanes[0];
  EXPECT_EQ(uTurn.Bezier.BezierPointCount, 2);
  // Each flag is held twice, on the lane and on its curve, and both copies must carry the value
  // from the file. The two turns set different flags, WaitForClearIntersection here and
  // DontWaitForThisLane on the other, so mixing them up would show.
  EXPECT_TRUE(uTurn.WaitForClearIntersection && uTurn.Bezier.WaitForClearIntersection);
  EXPECT_TRUE(uTurn.Bezier.IsIntersection);
  EXPECT_FALSE(uTurn.DontWaitForThisLane);
  // The turn leaves heading +z and arrives heading -z; its sample at 0.4 (which 0.5 picks) faces
  // along the derivative (5.04, 0, 3.0).
  EXPECT_NEAR(uTurn.Bezier.CachedDir[0].Heading(), 0.0f, 1e-3f);
  // The expected angle is atan2(5.04, 3.0), about 59.237 degrees. The exact middle of this
  // symmetric turn would face 90, so the number also pins down that GetDirection returns a stored
  // sample and does not evaluate the curve at 0.5.
  EXPECT_NEAR(uTurn.Bezier.GetDirection(0.5f).Heading(), 59.237f, 1e-2f);
  // Six orientations are kept per lane, at steps of 0.2 from 0 to 1, so index 5 is the end of the
  // curve.
  EXPECT_NEAR(std::fabs(uTurn.Bezier.CachedDir[5].Heading()), 180.0f, 1e-3f);
  const TrafficLaneData& quad = map.RoadData[1].Lanes[1];
  EXPECT_EQ(quad.Bezier.BezierPointCount, 1);
  EXPECT_TRUE(quad.DontWaitForThisLane && quad.Bezier.DontWaitForThisLane);
  // One control point makes a quadratic curve. At 0.5 the weights are 0.25, 0.5 and 0.25, and z is
  // 0 at both ends and -4 at the control point, which gives 0.5 * -4 = -2. The curve therefore
  // reaches only half way to its control point.
  EXPECT_NEAR(quad.Bezier.GetPosition(0.5f).z, -2.0f, 1e-4f);

  EXPECT_EQ(city.name, "Loop");
  EXPECT_EQ(city.seed, 4u);
  EXPECT_EQ(city.spawnPosition, (Vector3{0, 1, 10}));
  EXPECT_EQ(city.roadNames, (std::vector<std::string>{"Main", "Turns"}));
  ASSERT_EQ(city.meshes.size(), 1u);
  EXPECT_EQ(city.meshes[0].vertices.size(), 4u);
  // The file lists vertices as one flat run of numbers, three to a vertex, so vertex 2 is made of
  // numbers 6 to 8: 6, 0, 56.
  EXPECT_EQ(city.meshes[0].vertices[2], (Vector3{6, 0, 56}));
  ASSERT_EQ(city.boxes.size(), 1u);
  EXPECT_EQ(city.boxes[0].heading, 30.0f);
  ASSERT_EQ(city.props.size(), 1u);
  ASSERT_EQ(city.closures.size(), 1u);
  EXPECT_EQ(city.closures[0].roads, (std::vector<int32_t>{0}));
}

// The lane chosen here runs along +z, for which the loader would compute heading 0. A result of 90
// can therefore only come from the orientations in the file.
TEST(CityLoader, StoredOrientationsAreUsedAsGiven) {
  json j = SmallCity();
  json dirs = json::array();
  // The four numbers are a quaternion in the order x, y, z, w. A turn by 90 degrees about the y
  // axis has the sine and cosine of 45 degrees in y and w, both about 0.7071068. Six are given
  // because the loader refuses another count.
  for (int i = 0; i < 6; ++i) dirs.push_back({0, 0.7071068, 0, 0.7071068});  // heading 90
  LaneOf(j, 0, 0)["CachedDir"] = dirs;
  CityData city;
  std::string error;
  ASSERT_TRUE(CityLoader::LoadText(j.dump(), "f.json", city, error)) << error;
  EXPECT_NEAR(city.traffic.RoadData[0].Lanes[0].Bezier.GetDirection(0.0f).Heading(), 90.0f, 1e-3f);
}

// Each row breaks the small city in one way; the message names the file, the field and the reason.
TEST(CityLoader, BadFilesAreRefusedWithThePlaceAndTheReason) {
  // The field what labels a failing row in the test output, spoil edits a fresh copy of the small
  // city, and message is a piece of text that the error must contain.
  struct Case {
    const char* what;
    std::function<void(json&)> spoil;
    const char* message;
  };
  // Since the city is valid before spoil runs, a refusal comes from the row's own change.
  // Positions in the messages count from 0 in file order, so roads[1].lanes[0] is the first lane
  // of "Turns". Rows that change a length or a limit rely on the numbers in SmallCity, such as the
  // 50 m lanes and the 4 mesh vertices.
  const std::vector<Case> cases = {
      {"a joint lane that does not exist", [](json& j) { LaneOf(j, 1, 0)["JointLanes"][0]["lane"] = 7; },
       "bad.json: roads[1].lanes[0].JointLanes[0]: lane 7 of road 0 does not exist"},
      {"a joint lane on a road that does not exist", [](json& j) { LaneOf(j, 0, 1)["JointLanes"][0]["road"] = 9; },
       "bad.json: roads[0].lanes[1].JointLanes[0]: road 9 does not exist"},
      {"a negative joint lane", [](json& j) { LaneOf(j, 0, 1)["JointLanes"][0]["lane"] = -1; },
       "bad.json: roads[0].lanes[1].JointLanes[0].lane: expected an integer from 0"},
      {"a lane of zero length", [](json& j) { LaneOf(j, 0, 1)["end"] = {3.5, 0, 50}; },
       "bad.json: roads[0].lanes[1]: the lane has zero length"},
      {"a curve whose measured part has no length",
       [](json& j) {
         // Both control points and the end are moved onto the start at (0, 0, 0), so all four
         // points of the cubic coincide. Moving the end alone would still leave a loop with some
         // length if the control points lay elsewhere.
         LaneOf(j, 0, 0)["controlPoints"] = {{0, 0, 0}, {0, 0, 0}};
         LaneOf(j, 0, 0)["end"] = {0, 0, 0};
       },
       "bad.json: roads[0].lanes[0]: the lane has zero length"},
      {"a point of the wrong type", [](json& j) { LaneOf(j, 0, 0)["start"] = "here"; },
       "bad.json: roads[0].lanes[0].start: expected an array of 3 numbers"},
      {"a coordinate of the wrong type", [](json& j) { LaneOf(j, 0, 0)["end"][2] = true; },
       "bad.json: roads[0].lanes[0].end[2]: expected a number"},
      {"a flag of the wrong type", [](json& j) { LaneOf(j, 1, 0)["WaitForClearIntersection"] = 1; },
       "bad.json: roads[1].lanes[0].WaitForClearIntersection: expected true or false"},
      {"no road that can receive spawned vehicles",
       [](json& j) {
         // Main is the only ordinary road, so putting it into the intersection group leaves none
         // that can receive vehicles.
         j["roads"][0]["intersection"] = 0;
         // The lanes have to be marked as well. A lane without IsIntersection on an intersection
         // road is an error of its own, and would be a second fault beside the one this row is
         // about.
         for (auto& l : j["roads"][0]["lanes"]) l["IsIntersection"] = true;
       },
       "bad.json: roads: no road can receive spawned vehicles"},
      {"no roads at all",
       [](json& j) {
         j["roads"] = json::array();
         // The closure refers to road 0, which is gone once the list is empty. Erasing it leaves
         // the missing roads as the only fault.
         j.erase("closures");
       },
       "bad.json: roads: the city has no roads"},
      {"a road without lanes", [](json& j) { j["roads"][0]["lanes"] = json::array(); },
       "bad.json: roads[0].lanes: a road needs at least one lane"},
      {"an intersection group that does not exist", [](json& j) { j["roads"][1]["intersection"] = 3; },
       "bad.json: roads[1].intersection: intersection group 3 does not exist"},
      {"a path on an ordinary road", [](json& j) { LaneOf(j, 0, 0)["IsIntersection"] = true; },
       "bad.json: roads[0].lanes[0].IsIntersection: the lane is a path through an intersection"},
      {"an ordinary lane on an intersection road", [](json& j) { LaneOf(j, 1, 1).erase("IsIntersection"); },
       "bad.json: roads[1].lanes[1].IsIntersection: the lane's road is part of an intersection"},
      {"three control points", [](json& j) { LaneOf(j, 1, 0)["controlPoints"].push_back({1, 0, 56}); },
       "bad.json: roads[1].lanes[0].controlPoints: a lane has at most 2 control points"},
      {"a stored length that does not match", [](json& j) { LaneOf(j, 0, 1)["CachedLength"] = 40; },
       "bad.json: roads[0].lanes[1].CachedLength: 40 does not match the lane's measured length 50"},
      {"five orientations", [](json& j) { LaneOf(j, 0, 0)["CachedDir"] = json::array({{0, 0, 0, 1}}); },
       "bad.json: roads[0].lanes[0].CachedDir: expected 6 orientations"},
      {"an orientation that is no rotation",
       [](json& j) {
         json dirs = json::array();
         // Five entries are the identity rotation (0, 0, 0, 1). Entry 4 is (0, 0, 0, 2), whose
         // length is 2 where a rotation has length 1, and the message must point at that entry and
         // not at the list as a whole.
         for (int i = 0; i < 6; ++i) dirs.push_back({0, 0, 0, i == 4 ? 2 : 1});
         LaneOf(j, 0, 0)["CachedDir"] = dirs;
       },
       "bad.json: roads[0].lanes[0].CachedDir[4]: not a rotation"},
      {"a misspelt field", [](json& j) { LaneOf(j, 1, 0)["WaitForClearIntersecton"] = true; },
       "bad.json: roads[1].lanes[0].WaitForClearIntersecton: unknown field"},
      {"another format version", [](json& j) { j["version"] = 2; },
       "bad.json: version: format version 2 is not supported (this game reads 1)"},
      {"another kind of file", [](json& j) { j["format"] = "truckcity-truck"; },
       "bad.json: format: expected \"truckcity-city\""},
      {"no spawn point", [](json& j) { j.erase("spawn"); }, "bad.json: spawn: missing"},
      {"a mesh on a layer that does not exist", [](json& j) { j["meshes"][0]["layer"] = "Asphalt"; },
       "bad.json: meshes[0].layer: no layer named \"Asphalt\""},
      {"a triangle corner that does not exist", [](json& j) { j["meshes"][0]["indices"][4] = 4; },
       "bad.json: meshes[0].indices[4]: vertex 4 does not exist (the mesh has 4)"},
      {"half a vertex", [](json& j) { j["meshes"][0]["vertices"].push_back(1); },
       "bad.json: meshes[0].vertices: expected x, y, z triples"},
      {"a flat box", [](json& j) { j["boxes"][0]["size"][1] = 0; },
       "bad.json: boxes[0].size: every side must be above 0"},
      {"a closure of a road that does not exist", [](json& j) { j["closures"][0]["roads"][0] = 5; },
       "bad.json: closures[0].roads[0]: road 5 does not exist"},
      {"a number too large to place", [](json& j) { LaneOf(j, 0, 0)["end"][0] = 1e20; },
       "bad.json: roads[0].lanes[0].end[0]: number out of range"},
      // Whole numbers beyond 32 bits would wrap: 2^64 - 1 read as -1 is "no intersection".
      {"an intersection group of 2^64 - 1", [](json& j) { j["roads"][1]["intersection"] = UINT64_MAX; },
       "bad.json: roads[1].intersection: integer beyond 32 bits"},
      {"an intersection group of -2^32 - 1", [](json& j) { j["roads"][1]["intersection"] = -4294967297LL; },
       "bad.json: roads[1].intersection: integer beyond 32 bits"},
      {"a joint lane of 2^32", [](json& j) { LaneOf(j, 0, 1)["JointLanes"][0]["lane"] = 4294967296LL; },
       "bad.json: roads[0].lanes[1].JointLanes[0].lane: integer beyond 32 bits"},
      {"a triangle corner of 2^64 - 1", [](json& j) { j["meshes"][0]["indices"][2] = UINT64_MAX; },
       "bad.json: meshes[0].indices[2]: integer beyond 32 bits"},
      {"a format version of 2^32 + 1", [](json& j) { j["version"] = 4294967297LL; },
       "bad.json: version: integer beyond 32 bits"},
      // A vehicle's step over a lane thousands of kilometres long is below a float's resolution.
      {"a lane of 5000 km", [](json& j) { LaneOf(j, 0, 0)["end"] = {0, 0, 5e6}; },
       "bad.json: roads[0].lanes[0]: the lane is 5e+06 m long, more than the 10000 m a lane may be"},
      {"a lane just over the longest", [](json& j) { LaneOf(j, 0, 0)["end"] = {0, 0, 10001}; },
       "bad.json: roads[0].lanes[0]: the lane is 10001 m long"},
  };
  // The checks in this loop are EXPECT, so one failing row does not hide the results of the rows
  // after it.
  for (const Case& c : cases) {
    json j = SmallCity();
    c.spoil(j);
    CityData city;
    // A marker that a refused load must leave alone. If the loader filled the output while still
    // checking, the name "Loop" would show up here.
    city.name = "untouched";
    std::string error;
    EXPECT_FALSE(CityLoader::LoadText(j.dump(), "bad.json", city, error)) << c.what;
    // The text is searched for anywhere in the error, so a row may quote only the part that
    // matters, as the 10001 m row does by leaving out the limit.
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << "\n  got: " << error;
    // Nothing half-loaded: the output is as it was.
    EXPECT_EQ(city.name, "untouched") << c.what;
    EXPECT_TRUE(city.traffic.RoadData.empty()) << c.what;
  }
}

TEST(CityLoader, TextThatIsNoJsonAndFilesThatCannotBeRead) {
  CityData city;
  std::string error;
  // The text is 11 characters long and stops inside an open array, so the reader fails at the end
  // of input, which counts as column 12.
  EXPECT_FALSE(CityLoader::LoadText("{\"roads\": [", "cut.json", city, error));
  // Searching backwards from position 0 can match only at position 0, so this asks whether the
  // error starts with the text. What follows is the json library's own wording and is left
  // unchecked.
  EXPECT_EQ(error.rfind("cut.json: not valid JSON at line 1, column 12: syntax error", 0), 0u) << error;
  // This is valid JSON of the wrong shape. The fault lies in the document's root, which has no
  // path, so the message says "(top level)" in its place.
  EXPECT_FALSE(CityLoader::LoadText("[1, 2]", "list.json", city, error));
  EXPECT_EQ(error, "list.json: (top level): expected an object");
  EXPECT_FALSE(CityLoader::LoadFile("/nonexistent/city9.json", city, error));
  EXPECT_EQ(error, "/nonexistent/city9.json: cannot open the file");

  Console::SetEcho(false);
  // Emptying the log first makes sure that the message looked for below was written by this Load
  // call and not by an earlier test.
  Console::Clear();
  // The process ID keeps test processes that run at the same time from writing to and removing
  // each other's file.
  std::string path = ::testing::TempDir() + "city_loader_bad_" + std::to_string(getpid()) + ".json";
  {
    json j = SmallCity();
    LaneOf(j, 1, 0)["JointLanes"][0]["lane"] = 7;
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before Load opens it.
    std::ofstream(path) << j.dump();
  }
  // Load has no error parameter as LoadText and LoadFile do. It reports failure by returning null
  // and writes the reason to the console, with the full path in front.
  EXPECT_EQ(CityLoader::Load(path), nullptr);
  EXPECT_TRUE(Console::Contains(path + ": roads[1].lanes[0].JointLanes[0]: lane 7 of road 0 does not exist"));
  std::remove(path.c_str());
}

// Mistakes in the text itself: a syntax error is placed by line and column (of the character the
// reader stopped at), a key given twice in one object is named by its path instead of letting the
// last one win. The same reader serves the traffic's settings and vehicle files.
TEST(CityLoader, SyntaxErrorsArePlacedAndDuplicatedKeysNamed) {
  // The dump has no spaces, and its keys are sorted by name. The search strings in the table
  // depend on both: a joint lane reads {"lane":0,"road":1} here, although SmallCity writes the
  // road first.
  const std::string good = SmallCity().dump();
  // Changes the first match only. Sorting puts road 0 before road 1 inside "roads", so the first
  // {"lane":0,"road":1} is the joint lane of roads[0].lanes[0], the place its row expects. The
  // check on npos reports a search string that no longer occurs, since the unchanged text would
  // load without error.
  auto replaced = [&](const std::string& what, const std::string& with) {
    std::string t = good;
    const size_t at = t.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return at == std::string::npos ? t : t.replace(at, what.size(), with);
  };
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  };
  // Columns count characters from 1, and a tab counts as one. In the first row the two spaces,
  // "version", the colon, a space, the 1 and the first comma take 15 places, so the second comma
  // stands at 16. In the second row the string is still open at the line's end, and the reader
  // stops at the newline in column 11.
  const std::vector<Case> cases = {
      {"a doubled comma on line 3", "{\n  \"format\": \"truckcity-city\",\n  \"version\": 1,,\n}",
       "bad.json: not valid JSON at line 3, column 16: syntax error while parsing object key"},
      {"a missing quote on line 2", "{\n\t\"name: 1}\n",
       "bad.json: not valid JSON at line 2, column 11: syntax error while parsing object key - invalid string"},
      {"a bare word on line 1", "{\"version\": tru}", "bad.json: not valid JSON at line 1, column 16: syntax error"},
      {"text after the city", good + "\n\n  x", "bad.json: not valid JSON at line 3, column 3: syntax error"},
      {"an empty file", "", "bad.json: not valid JSON at line 1, column 1: syntax error"},
      {"the name twice at the top", replaced("\"name\":\"Loop\"", "\"name\":\"Loop\",\"name\":\"Ring\""),
       "bad.json: name: duplicated key"},
      {"a joint lane's lane twice",
       replaced("{\"lane\":0,\"road\":1}", "{\"lane\":0,\"road\":1,\"lane\":5}"),
       "bad.json: roads[0].lanes[0].JointLanes[0].lane: duplicated key"},
      {"a road's intersection twice", replaced("\"intersection\":0", "\"intersection\":0,\"intersection\":-1"),
       "bad.json: roads[1].intersection: duplicated key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CityData city;
    std::string error;
    EXPECT_FALSE(CityLoader::LoadText(c.text, "bad.json", city, error));
    // The error must begin with the message. This is stricter than a search and shows that nothing
    // comes before the file name and the place.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << "got: " << error;
  }
  // The same key in two different objects is no duplicate.
  CityData city;
  std::string error;
  // The city uses "name" in many separate objects. Loading it also proves that the refusals above
  // were caused by the inserted keys and not by the text they were inserted into.
  EXPECT_TRUE(CityLoader::LoadText(good, "good.json", city, error)) << error;

  TrafficSettingsData settings;
  // Neither value would be a proper format name, yet the error is about the repetition, so
  // duplicates are reported ahead of any check on the value.
  EXPECT_FALSE(TrafficContentLoader::LoadSettingsText(R"({"format": "a", "format": "b"})", "settings.json", settings, error));
  EXPECT_EQ(error, "settings.json: format: duplicated key");
}

// The game loads both towns at every return to the main menu: a city parsed before is copied,
// until its file changes; a bad file is never cached and each copy is the caller's own.
TEST(CityLoader, ACachedCityIsACopyUntilTheFileChanges) {
  Console::SetEcho(false);
  const std::string path = ::testing::TempDir() + "city_loader_cached_" + std::to_string(getpid()) + ".json";
  json j = SmallCity();
  j["name"] = "First";
  std::ofstream(path) << j.dump();
  auto a = CityLoader::LoadCached(path);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->name, "First");
  // The first caller alters both a plain field and a vector. If the cache had handed out its own
  // object, or one sharing its road list, the next load would show the changes.
  a->name = "Changed by its owner";
  a->traffic.RoadData.clear();
  auto b = CityLoader::LoadCached(path);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->name, "First");
  EXPECT_FALSE(b->traffic.RoadData.empty());

  // A new file (another size, and another write time) is read again.
  j["name"] = "Second, longer";
  std::ofstream(path, std::ios::trunc) << j.dump();
  // Writes that follow each other closely can get the same time stamp on a file system with coarse
  // times. Moving the time forward by 2 seconds makes the difference certain.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
  auto c = CityLoader::LoadCached(path);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "Second, longer");

  // A file that became bad is refused, not served from the cache.
  LaneOf(j, 1, 0)["JointLanes"][0]["lane"] = 7;
  std::ofstream(path, std::ios::trunc) << j.dump();
  // Replacing lane 1 by lane 7 keeps the file's size, so the write time alone tells the two
  // versions apart. The cached version was already stamped 2 seconds ahead, and 4 seconds puts
  // this one later than that however fast the test runs.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(4));
  EXPECT_EQ(CityLoader::LoadCached(path), nullptr);
  std::remove(path.c_str());
}

// The traffic settings and vehicle templates shipped beside the cities.
TEST(TrafficContent, ShippedFilesLoadAndNameFilesThatExist) {
  TrafficSettingsData s;
  std::string error;
  ASSERT_TRUE(TrafficContentLoader::LoadSettingsFile(CityLoader::ContentPath("traffic/settings.json"), s, error)) << error;
  LayerTable layers;
  EXPECT_EQ(s.TrafficActionWhenHit, ActionWhenHit::SmartAIDynamicallyRejoin);
  // Road and player layers must be exactly one layer each, so the whole mask is compared. The
  // obstacle mask may hold further layers, and only the Building bit is tested in it.
  EXPECT_EQ(s.RoadLayer, MaskOf(layers.NameToLayer("Road")));
  EXPECT_EQ(s.PlayerLayer, MaskOf(layers.NameToLayer("Player")));
  EXPECT_NE(s.ObstacleLayer & MaskOf(layers.NameToLayer("Building")), 0u);
  EXPECT_EQ(s.DistanceBetweenVehicles, 10.0f);
  ASSERT_EQ(s.maps.size(), 2u);
  for (const std::string& m : s.maps) {
    CityData city;
    EXPECT_TRUE(CityLoader::LoadFile(CityLoader::ContentPath(m), city, error)) << error;
  }
  std::vector<TrafficVehicleTemplateData> vehicles;
  ASSERT_TRUE(TrafficContentLoader::LoadVehiclesFile(CityLoader::ContentPath(s.vehicles), vehicles, error)) << error;
  ASSERT_GE(vehicles.size(), 3u);
  for (const TrafficVehicleTemplateData& v : vehicles) {
    EXPECT_EQ(v.wheels.size(), 4u) << v.name;
    int front = 0;
    // Adding up the front flags counts the front wheels, so each template needs two of them among
    // its four.
    for (const TrafficWheelData& w : v.wheels) front += w.front;
    EXPECT_EQ(front, 2) << v.name;
    EXPECT_EQ(v.hazardLamps.size(), 4u) << v.name;
    // The wheels stand on the road under the body's origin.
    for (const TrafficWheelData& w : v.wheels) EXPECT_NEAR(w.position.y, w.radius, 1e-4f) << v.name;
  }
}

// The rows spoil the shipped files, so they lean on their content: there must be at least three
// vehicles and the first must be called "Sedan". Removing two wheels from vehicle 2 leaves 2 of
// its 4, below the minimum of 3.
TEST(TrafficContent, BadValuesAreRefusedWithThePlaceAndTheReason) {
  std::string error;
  // A file that is absent or broken makes the parser throw, which ends this test with a failure
  // before any row runs.
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    return json::parse(in);
  };
  const json settings = read(CityLoader::ContentPath("traffic/settings.json"));
  const json vehicles = read(CityLoader::ContentPath("traffic/vehicles.json"));
  // The flag ofSettings says which of the two documents a row spoils, and with it which loader
  // reads the result and whether the message starts with s.json or v.json.
  struct Case {
    bool ofSettings;
    std::function<void(json&)> spoil;
    const char* message;
  };
  const std::vector<Case> cases = {
      {true, [](json& j) { j["TrafficActionWhenHit"] = "Explode"; },
       "s.json: TrafficActionWhenHit: \"Explode\" is not one of NothingIgnoreCollisions, StopBecomePhysical, "
       "SmartAIDynamicallyRejoin"},
      {true, [](json& j) { j["UpdateMovementOn"] = 1; }, "s.json: UpdateMovementOn: expected a string"},
      {true, [](json& j) { j["DistanceBetweenVehicles"] = 0; }, "s.json: DistanceBetweenVehicles: expected a number from 0.5"},
      {true, [](json& j) { j["RoadLayer"] = json::array({"Tarmac"}); }, "s.json: RoadLayer[0]: no layer named \"Tarmac\""},
      {true, [](json& j) { j["RoadLayer"] = json::array(); }, "s.json: RoadLayer: ground probes need at least one layer"},
      {true, [](json& j) { j["maps"] = json::array(); }, "s.json: maps: the traffic needs at least one city"},
      {true, [](json& j) { j["HitParticle"]["kind"] = "Glitter"; }, "s.json: HitParticle.kind: \"Glitter\" is not one of"},
      {true, [](json& j) { j["BigHitSound"]["hardness"] = 2; }, "s.json: BigHitSound.hardness: expected a number from 0 to 1"},
      {true, [](json& j) { j["BurntMaterial"]["color"] = {1, 1}; }, "s.json: BurntMaterial.color: expected a colour"},
      {true, [](json& j) { j["NeverRaycast"] = "yes"; }, "s.json: NeverRaycast: expected true or false"},
      {true, [](json& j) { j["version"] = 3; }, "s.json: version: format version 3 is not supported"},
      {false, [](json& j) { j["vehicles"] = json::array(); }, "v.json: vehicles: the traffic needs at least one vehicle"},
      {false, [](json& j) { j["vehicles"][1]["name"] = j["vehicles"][0]["name"]; },
       "v.json: vehicles[1].name: a template named \"Sedan\" comes earlier"},
      {false, [](json& j) { j["vehicles"][0]["body"]["size"][2] = -4; }, "v.json: vehicles[0].body.size: every side must be above 0"},
      {false, [](json& j) { j["vehicles"][2]["wheels"].erase(0); j["vehicles"][2]["wheels"].erase(0); },
       "v.json: vehicles[2].wheels: a vehicle stands on at least 3 wheels"},
      {false, [](json& j) { j["vehicles"][0]["wheels"][3]["radius"] = 0; }, "v.json: vehicles[0].wheels[3].radius: expected a number from 0.05"},
      {false, [](json& j) { j["vehicles"][0]["mass"] = 0; }, "v.json: vehicles[0].mass: expected a number from 50"},
      {false, [](json& j) { j["vehicles"][1]["colours"] = json::array(); }, "v.json: vehicles[1].colours: at least one colour"},
      {false, [](json& j) { j["vehicles"][0]["colours"][0][1] = 3; }, "v.json: vehicles[0].colours[0][1]: expected a number from 0 to 1"},
      {false, [](json& j) { j["vehicles"][0]["horn"]["synth"] = "kazoo"; }, "v.json: vehicles[0].horn.synth: \"kazoo\" is not one of hit, horn, tone"},
      {false, [](json& j) { j["vehicles"][0]["AICarHandler"] = 5; }, "v.json: vehicles[0].AICarHandler: expected an object"},
      {false, [](json& j) { j["vehicles"][0]["Wheelz"] = 4; }, "v.json: vehicles[0].Wheelz: unknown field"},
  };
  for (const Case& c : cases) {
    json j = c.ofSettings ? settings : vehicles;
    c.spoil(j);
    if (c.ofSettings) {
      TrafficSettingsData s;
      s.vehicles = "untouched";
      EXPECT_FALSE(TrafficContentLoader::LoadSettingsText(j.dump(), "s.json", s, error)) << c.message;
      EXPECT_EQ(s.vehicles, "untouched");
    } else {
      // One default template serves as the marker. The shipped list has at least three, so a
      // refused load that had written to the output would change the size.
      std::vector<TrafficVehicleTemplateData> v(1);
      EXPECT_FALSE(TrafficContentLoader::LoadVehiclesText(j.dump(), "v.json", v, error)) << c.message;
      EXPECT_EQ(v.size(), 1u);
    }
    EXPECT_NE(error.find(c.message), std::string::npos) << "wanted: " << c.message << "\n  got: " << error;
  }
  // A handler block is kept for the traffic vehicle's own settings loader, with its place.
  json j = vehicles;
  // The block only has to be an object. Its fields are not interpreted by this loader and come
  // back as raw JSON, so the number 60 is still readable under its key.
  j["vehicles"][1]["AICarHandler"] = {{"MaxSpeed", 60}};
  std::vector<TrafficVehicleTemplateData> v;
  ASSERT_TRUE(TrafficContentLoader::LoadVehiclesText(j.dump(), "v.json", v, error)) << error;
  EXPECT_EQ(v[1].AICarHandler["MaxSpeed"], 60);
  // The path is stored next to the block so that a later reader of it can still say where in the
  // vehicle file a value stands.
  EXPECT_EQ(v[1].aiPath, "vehicles[1].AICarHandler");
  // A template without the block gets a null value and not an empty object, which lets a reader
  // tell the two apart.
  EXPECT_TRUE(v[0].AICarHandler.is_null());
}
