// The truck files: the shipped catalog, and the loader's errors for broken files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "platform/vehicle/truck_settings.h"

using namespace tc;
using nlohmann::json;

namespace {

// A valid truck file, small enough to break one field at a time.
json ValidTruck(int index = 0) {
  // The figures also agree with each other: reverse speed 30 stays under the top speed 110, the
  // high-speed steering angle 10 under the full 32, and the mass centre at -0.5 inside half the
  // body height, 0.6. A test that changes one value therefore meets one fault.
  json j = json::parse(R"({
    "index": 0, "name": "Test Truck",
    "stats": {"speed": 60, "engine": 35, "steer": 10},
    "body": {"mass": 3000, "size": [2.4, 1.2, 4.8], "centerOfMass": [0, -0.5, 0]},
    "engine": {"maxMotorTorque": 9000, "maxSpeed": 110, "reverseSpeed": 30, "brakeTorque": 12000,
               "handbrakeTorque": 16000},
    "steering": {"maxSteerAngle": 32, "highSpeedSteerAngle": 10},
    "wheels": {"radius": 0.8, "width": 0.6, "track": 2.6, "wheelbase": 3.4, "mountHeight": -0.3,
               "suspensionTravel": 0.6, "suspensionStiffness": 14, "suspensionDamping": 0.35, "grip": 1.5,
               "drive": "all"}
  })");
  // Lets the catalog tests write several files that differ in nothing but their truck number.
  j["index"] = index;
  return j;
}

// A folder that lives as long as the object. Its name comes from the running test, so it must be
// created inside a test, and two alive at once in the same test would share one folder; the
// catalog test gives each its own block for that reason.
class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("truckcity-trucks-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short may have left files here, and a stale truck file would be counted
    // in the catalog.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string Path() const { return path_.string(); }
  void Write(const std::string& name, const std::string& text) const {
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // loader opens the file.
    std::ofstream(path_ / name) << text;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace

TEST(TruckCatalog, ShippedTrucksLoadAndGrowWithTheirNumber) {
  std::vector<TruckSettings> trucks;
  std::string error;
  ASSERT_TRUE(LoadTruckCatalog(DefaultTruckDirectory(), trucks, error)) << error;
  // Stops the test here, because the loop below would pass without checking anything on an empty
  // list.
  ASSERT_GE(trucks.size(), 6u);
  for (size_t n = 0; n < trucks.size(); ++n) {
    const TruckSettings& t = trucks[n];
    SCOPED_TRACE(t.source);
    // Position and truck number must match, as callers pick a truck by its place in the list.
    EXPECT_EQ(t.index, static_cast<int>(n));
    EXPECT_FALSE(t.name.empty());
    // The garage's numbers follow the truck number.
    EXPECT_EQ(t.speedStat, 60 + 15 * static_cast<int>(n));
    // Truck 2, for example, must show 35 + 14 = 49 here and 10 + 12 = 22 for steering.
    EXPECT_EQ(t.engineStat, 35 + 7 * static_cast<int>(n));
    EXPECT_EQ(t.steerStat, 10 + 6 * static_cast<int>(n));
    // Monster trucks: heavy, on big wheels with long travel.
    EXPECT_GE(t.mass, 2000);
    EXPECT_GE(t.wheelRadius, 0.8f);
    EXPECT_GE(t.suspensionTravel, 0.5f);
    // The first truck has no smaller neighbour, and n - 1 would wrap around for an unsigned 0.
    if (n == 0) continue;
    const TruckSettings& p = trucks[n - 1];
    EXPECT_GT(t.mass, p.mass);
    // Compares torque per kilogram: since mass rises too, torque has to rise faster than mass for
    // this to hold.
    EXPECT_GT(t.maxMotorTorque / t.mass, p.maxMotorTorque / p.mass);
    EXPECT_GT(t.maxSpeed, p.maxSpeed);
    EXPECT_GT(t.wheelRadius, p.wheelRadius);
    EXPECT_GT(t.suspensionTravel, p.suspensionTravel);
    EXPECT_GT(t.grip, p.grip);
  }
}

TEST(TruckSettingsFile, ReadsEveryField) {
  // Every value differs from the default, so a field the parser drops shows as the default.
  json j = json::parse(R"({
    "index": 3, "name": "Every Field",
    "stats": {"speed": 71, "engine": 42, "steer": 17},
    "body": {"mass": 4321, "size": [2.9, 1.7, 5.3], "centerOfMass": [0.1, -0.4, 0.2], "drag": 0.5,
             "angularDrag": 1.25},
    "engine": {"maxMotorTorque": 9876, "maxSpeed": 123, "reverseSpeed": 27, "brakeTorque": 13579,
               "handbrakeTorque": 17531},
    "steering": {"maxSteerAngle": 35.5, "highSpeedSteerAngle": 12.5},
    "wheels": {"radius": 0.95, "width": 0.65, "track": 2.75, "wheelbase": 3.65, "mountHeight": -0.45,
               "suspensionTravel": 0.7, "suspensionStiffness": 16.5, "suspensionDamping": 0.42, "grip": 1.8,
               "drive": "rear"}
  })");
  TruckSettings s;
  std::string error;
  ASSERT_TRUE(ParseTruckSettings(j.dump(), "t.json", s, error)) << error;
  const TruckSettings defaults;

  // Pointers to members let one loop check a whole table of fields; the name is there to show in
  // the trace which row failed. A new setting needs a row here as well as a value in the JSON
  // above.
  struct IntField {
    const char* name;
    int TruckSettings::*field;
    int expected;
  };
  const IntField ints[] = {
      {"index", &TruckSettings::index, 3},
      {"stats.speed", &TruckSettings::speedStat, 71},
      {"stats.engine", &TruckSettings::engineStat, 42},
      {"stats.steer", &TruckSettings::steerStat, 17},
  };
  for (const IntField& f : ints) {
    SCOPED_TRACE(f.name);
    // Guards the table itself: if a default were changed to the value in the file, the next check
    // would pass even with the field never read.
    EXPECT_NE(defaults.*f.field, f.expected);
    EXPECT_EQ(s.*f.field, f.expected);
  }

  struct FloatField {
    const char* name;
    float TruckSettings::*field;
    float expected;
  };
  const FloatField floats[] = {
      {"body.mass", &TruckSettings::mass, 4321},
      {"body.drag", &TruckSettings::drag, 0.5f},
      {"body.angularDrag", &TruckSettings::angularDrag, 1.25f},
      {"engine.maxMotorTorque", &TruckSettings::maxMotorTorque, 9876},
      {"engine.maxSpeed", &TruckSettings::maxSpeed, 123},
      {"engine.reverseSpeed", &TruckSettings::reverseSpeed, 27},
      {"engine.brakeTorque", &TruckSettings::brakeTorque, 13579},
      {"engine.handbrakeTorque", &TruckSettings::handbrakeTorque, 17531},
      {"steering.maxSteerAngle", &TruckSettings::maxSteerAngle, 35.5f},
      {"steering.highSpeedSteerAngle", &TruckSettings::highSpeedSteerAngle, 12.5f},
      {"wheels.radius", &TruckSettings::wheelRadius, 0.95f},
      {"wheels.width", &TruckSettings::wheelWidth, 0.65f},
      {"wheels.track", &TruckSettings::trackWidth, 2.75f},
      {"wheels.wheelbase", &TruckSettings::wheelbase, 3.65f},
      {"wheels.mountHeight", &TruckSettings::mountHeight, -0.45f},
      {"wheels.suspensionTravel", &TruckSettings::suspensionTravel, 0.7f},
      {"wheels.suspensionStiffness", &TruckSettings::suspensionStiffness, 16.5f},
      {"wheels.suspensionDamping", &TruckSettings::suspensionDamping, 0.42f},
      {"wheels.grip", &TruckSettings::grip, 1.8f},
  };
  for (const FloatField& f : floats) {
    SCOPED_TRACE(f.name);
    EXPECT_NE(defaults.*f.field, f.expected);
    // Allows for rounding of a few last-place units, which decimal values such as 0.95 may pick up
    // on the way to float.
    EXPECT_FLOAT_EQ(s.*f.field, f.expected);
  }

  struct VectorField {
    const char* name;
    Vector3 TruckSettings::*field;
    Vector3 expected;
  };
  const VectorField vectors[] = {
      {"body.size", &TruckSettings::bodySize, Vector3(2.9f, 1.7f, 5.3f)},
      {"body.centerOfMass", &TruckSettings::centerOfMass, Vector3(0.1f, -0.4f, 0.2f)},
  };
  for (const VectorField& f : vectors) {
    SCOPED_TRACE(f.name);
    for (int i = 0; i < 3; ++i) {
      // Checked for each component, since vectors that differ in x alone would hide a dropped y or
      // z.
      EXPECT_NE((defaults.*f.field)[i], f.expected[i]) << "component " << i;
      EXPECT_FLOAT_EQ((s.*f.field)[i], f.expected[i]) << "component " << i;
    }
  }

  EXPECT_NE(defaults.name, "Every Field");
  EXPECT_EQ(s.name, "Every Field");
  EXPECT_NE(defaults.drive, TruckDrive::Rear);
  EXPECT_EQ(s.drive, TruckDrive::Rear);
  // The source is the file name passed to the parser, not a field of the JSON.
  EXPECT_EQ(s.source, "t.json");
}

TEST(TruckSettingsFile, ReadsEachDrive) {
  // "all" is the default; the other two must come from the file.
  const std::pair<const char*, TruckDrive> cases[] = {
      {"front", TruckDrive::Front}, {"rear", TruckDrive::Rear}, {"all", TruckDrive::All}};
  for (auto& [text, drive] : cases) {
    SCOPED_TRACE(text);
    json j = ValidTruck();
    j["wheels"]["drive"] = text;
    TruckSettings s;
    std::string error;
    ASSERT_TRUE(ParseTruckSettings(j.dump(), "t.json", s, error)) << error;
    EXPECT_EQ(s.drive, drive);
  }
}

TEST(TruckSettingsFile, ErrorsNameTheFileThePathAndTheReason) {
  // Each case edits a fresh valid truck through breakIt and gives the start of the error it must
  // cause.
  struct Case {
    const char* what;
    std::function<void(json&)> breakIt;
    const char* expected;
  };
  // The cases on related values work against the figures of ValidTruck: a mass centre at -0.7
  // passes the half height of 0.6, reverse speed 200 passes the top speed 110, and a high-speed
  // angle of 40 passes the full angle 32.
  const Case cases[] = {
      {"missing section", [](json& j) { j.erase("engine"); }, "t.json: engine: missing"},
      {"missing field", [](json& j) { j["wheels"].erase("radius"); }, "t.json: wheels.radius: missing"},
      {"text for a number", [](json& j) { j["body"]["mass"] = "heavy"; }, "t.json: body.mass: expected a number"},
      {"negative mass", [](json& j) { j["body"]["mass"] = -5; }, "t.json: body.mass: must lie between"},
      {"short vector", [](json& j) { j["body"]["size"] = {1, 2}; }, "t.json: body.size: expected three numbers"},
      {"bad vector element", [](json& j) { j["body"]["size"][1] = nullptr; }, "t.json: body.size[1]: expected a number"},
      {"misspelt field", [](json& j) { j["wheels"]["grp"] = 1; }, "t.json: wheels.grp: unknown field"},
      {"unknown drive", [](json& j) { j["wheels"]["drive"] = "six"; }, "t.json: wheels.drive: expected \"front\""},
      {"fractional index", [](json& j) { j["index"] = 1.5; }, "t.json: index: expected a whole number"},
      {"empty name", [](json& j) { j["name"] = ""; }, "t.json: name: expected a non-empty string"},
      {"mass centre outside", [](json& j) { j["body"]["centerOfMass"] = {0, -0.7, 0}; },
       "t.json: body.centerOfMass[1]: lies outside the body"},
      {"reverse faster", [](json& j) { j["engine"]["reverseSpeed"] = 200; }, "t.json: engine.reverseSpeed: exceeds"},
      {"steer widens with speed", [](json& j) { j["steering"]["highSpeedSteerAngle"] = 40; },
       "t.json: steering.highSpeedSteerAngle: exceeds"},
      {"stats not an object", [](json& j) { j["stats"] = 5; }, "t.json: stats: expected an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json j = ValidTruck();
    c.breakIt(j);
    TruckSettings s;
    // A marker put in before the call, so that a parser writing into the caller's struct before it
    // has finished checking would show.
    s.name = "untouched";
    std::string error;
    EXPECT_FALSE(ParseTruckSettings(j.dump(), "t.json", s, error));
    // rfind from position 0 matches only at the start of the text. A case can thus stop early, as
    // "must lie between" does, and leave the rest of the message free.
    EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
    EXPECT_EQ(s.name, "untouched");  // nothing half-read is handed out
  }
}

TEST(TruckSettingsFile, RejectsTextThatIsNotATruckObject) {
  // Here the fault lies in the text as a whole, so the error says (root) in place of a field path.
  // The array is valid JSON and fails for its type, hence the different message from the cut-off
  // and empty texts.
  const std::pair<const char*, const char*> cases[] = {
      {"{ \"index\": ", "t.json: (root): not valid JSON"},
      {"[1, 2]", "t.json: (root): expected an object"},
      {"", "t.json: (root): not valid JSON"},
  };
  for (auto& [text, expected] : cases) {
    TruckSettings s;
    std::string error;
    EXPECT_FALSE(ParseTruckSettings(text, "t.json", s, error));
    EXPECT_EQ(error, expected);
  }
  std::string error;
  TruckSettings s;
  // A file that can't be opened gives an error with its path and the reason, without a (root)
  // part.
  EXPECT_FALSE(LoadTruckSettings("/nonexistent/truck.json", s, error));
  EXPECT_EQ(error, "/nonexistent/truck.json: cannot open the file");
}

TEST(TruckCatalog, OrdersByIndexAndRejectsGapsAndDuplicates) {
  Console::SetEcho(false);
  {
    TempDir dir;
    // The names run against the numbers: b.json holds truck 0 and a.json truck 1, so ordering by
    // file name would fail the checks below.
    dir.Write("b.json", ValidTruck(0).dump());
    dir.Write("a.json", ValidTruck(1).dump());
    // Must be passed over: read as a truck, it would fail the load as invalid JSON.
    dir.Write("notes.txt", "not a truck");
    std::vector<TruckSettings> trucks;
    std::string error;
    ASSERT_TRUE(LoadTruckCatalog(dir.Path(), trucks, error)) << error;
    ASSERT_EQ(trucks.size(), 2u);
    EXPECT_EQ(trucks[0].source, dir.Path() + "/b.json");
    EXPECT_EQ(trucks[1].index, 1);
  }
  {
    TempDir dir;
    dir.Write("a.json", ValidTruck(0).dump());
    // With trucks 0 and 2, the second place expects 1 and finds 2, so the error names the file
    // after the gap.
    dir.Write("b.json", ValidTruck(2).dump());
    std::vector<TruckSettings> trucks;
    std::string error;
    EXPECT_FALSE(LoadTruckCatalog(dir.Path(), trucks, error));
    EXPECT_EQ(error, dir.Path() + "/b.json: index: expected 1 (truck numbers run from 0 without gaps), found 2");
    // The valid truck 0 is not handed out either: a failed catalog leaves the list empty.
    EXPECT_TRUE(trucks.empty());
  }
  {
    TempDir dir;
    dir.Write("a.json", ValidTruck(0).dump());
    dir.Write("b.json", ValidTruck(0).dump());
    std::vector<TruckSettings> trucks;
    std::string error;
    // Drops earlier messages, so the check on the console below can only match one from this load.
    Console::Clear();
    EXPECT_FALSE(LoadTruckCatalog(dir.Path(), trucks, error));
    // Leaves the file names out of the comparison, so the test doesn't depend on which of the two
    // files is read first.
    EXPECT_NE(error.find("index: truck 0 is also defined in"), std::string::npos) << error;
    EXPECT_TRUE(Console::Contains(error));
  }
  {
    TempDir dir;
    dir.Write("a.json", ValidTruck(0).dump());
    // One unreadable file fails the whole catalog, even beside a valid one, and the parser's
    // message arrives with the full path in front.
    dir.Write("broken.json", "{");
    std::vector<TruckSettings> trucks;
    std::string error;
    EXPECT_FALSE(LoadTruckCatalog(dir.Path(), trucks, error));
    EXPECT_EQ(error, dir.Path() + "/broken.json: (root): not valid JSON");
  }
  {
    TempDir dir;
    std::vector<TruckSettings> trucks;
    std::string error;
    // An empty folder is an error, not a catalog of zero trucks, and its message differs from the
    // one for a folder that doesn't exist.
    EXPECT_FALSE(LoadTruckCatalog(dir.Path(), trucks, error));
    EXPECT_EQ(error, dir.Path() + ": no truck files (*.json)");
    EXPECT_FALSE(LoadTruckCatalog(dir.Path() + "/missing", trucks, error));
    EXPECT_EQ(error, dir.Path() + "/missing: no such folder of truck files");
  }
}
