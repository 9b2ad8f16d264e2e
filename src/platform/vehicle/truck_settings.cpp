/*
 * Turns truck descriptions in JSON into TruckSettings, refusing one with a missing, misspelt or
 * out-of-range field. LoadTruckCatalog lists a folder and passes its files in turn to
 * LoadTruckSettings, which reads the text and hands it to ParseTruckSettings, where a Reader
 * checks field after field. An error travels back up as one line of text that starts with the file
 * or folder concerned; only the catalog load also writes it to the console. At each level the
 * caller's result is assigned last, so a failed load leaves it as it was.
 */
#include "platform/vehicle/truck_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>

#include "platform/core/log.h"

namespace tc {
namespace {

using nlohmann::json;

// Walks one file and keeps the first error with its place.
class Reader {
 public:
  explicit Reader(std::string source) : source_(std::move(source)) {}

  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }

  // Later calls change nothing, so the checks can run on after an error without hiding its cause.
  // A missing mass in a.json reads "a.json: body.mass: missing".
  void Fail(const std::string& path, const std::string& reason) {
    if (error_.empty()) error_ = source_ + ": " + (path.empty() ? std::string("(root)") : path) + ": " + reason;
  }

  // The object at `key` of `parent`, or null (with an error) when it is missing or not an object.
  const json* Object(const json& parent, const std::string& parentPath, const char* key) {
    std::string path = Join(parentPath, key);
    auto it = parent.find(key);
    if (it == parent.end()) {
      Fail(path, "missing");
      return nullptr;
    }
    if (!it->is_object()) {
      Fail(path, "expected an object");
      return nullptr;
    }
    // Points into `parent`, so it is valid only while the parsed document lives and is not
    // changed.
    return &*it;
  }

  // Only the listed keys may appear: a misspelt key would otherwise be silently ignored.
  void OnlyKeys(const json& obj, const std::string& path, std::initializer_list<std::string_view> keys) {
    for (auto it = obj.begin(); it != obj.end(); ++it)
      if (std::find(keys.begin(), keys.end(), it.key()) == keys.end()) Fail(Join(path, it.key()), "unknown field");
  }

  // Writes `out` only when the value passes. An absent optional field is no error and leaves the
  // default that `out` already holds.
  void Number(const json& obj, const std::string& objPath, const char* key, float lo, float hi, float& out,
              bool required = true) {
    std::string path = Join(objPath, key);
    auto it = obj.find(key);
    if (it == obj.end()) {
      if (required) Fail(path, "missing");
      return;
    }
    if (!it->is_number()) {
      Fail(path, "expected a number");
      return;
    }
    // Checked as a double, before narrowing to float. NaN needs its own test because both range
    // comparisons are false for it.
    double v = it->get<double>();
    if (!std::isfinite(v) || v < lo || v > hi) {
      std::ostringstream s;
      s << "must lie between " << lo << " and " << hi << " (found " << v << ")";
      Fail(path, s.str());
      return;
    }
    out = static_cast<float>(v);
  }

  void Integer(const json& obj, const std::string& objPath, const char* key, int lo, int hi, int& out) {
    std::string path = Join(objPath, key);
    auto it = obj.find(key);
    if (it == obj.end()) {
      Fail(path, "missing");
      return;
    }
    // The JSON type counts, not the value: 3 passes, while 3.0 is stored as a floating-point
    // number and is refused.
    if (!it->is_number_integer()) {
      Fail(path, "expected a whole number");
      return;
    }
    // The range is tested in 64 bits, before the cast to int: 4294967297 cut down to 32 bits first
    // would become 1 and pass.
    long long v = it->get<long long>();
    if (v < lo || v > hi) {
      Fail(path, "must lie between " + std::to_string(lo) + " and " + std::to_string(hi) + " (found " +
                     std::to_string(v) + ")");
      return;
    }
    out = static_cast<int>(v);
  }

  void Vector(const json& obj, const std::string& objPath, const char* key, float lo, float hi, Vector3& out) {
    std::string path = Join(objPath, key);
    auto it = obj.find(key);
    if (it == obj.end()) {
      Fail(path, "missing");
      return;
    }
    if (!it->is_array() || it->size() != 3) {
      Fail(path, "expected three numbers [x, y, z]");
      return;
    }
    // Filled aside and copied once all three numbers pass, so a bad third element cannot leave
    // `out` half written. The error names the element, such as "body.size[2]".
    Vector3 v;
    for (int i = 0; i < 3; ++i) {
      const json& e = (*it)[static_cast<size_t>(i)];
      std::string ep = path + "[" + std::to_string(i) + "]";
      if (!e.is_number()) {
        Fail(ep, "expected a number");
        return;
      }
      double d = e.get<double>();
      if (!std::isfinite(d) || d < lo || d > hi) {
        std::ostringstream s;
        s << "must lie between " << lo << " and " << hi << " (found " << d << ")";
        Fail(ep, s.str());
        return;
      }
      v[i] = static_cast<float>(d);
    }
    out = v;
  }

  void String(const json& obj, const std::string& objPath, const char* key, std::string& out) {
    std::string path = Join(objPath, key);
    auto it = obj.find(key);
    if (it == obj.end()) {
      Fail(path, "missing");
      return;
    }
    if (!it->is_string() || it->get<std::string>().empty()) {
      Fail(path, "expected a non-empty string");
      return;
    }
    out = it->get<std::string>();
  }

  // Builds the dotted path used in errors: "body" and "mass" give "body.mass", while a key of the
  // root, whose path is empty, stands alone.
  static std::string Join(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
  }

 private:
  std::string source_;
  // Empty means no error so far; Failed() relies on this, and the text Fail builds is never empty.
  std::string error_;
};

}  // namespace

bool ParseTruckSettings(const std::string& text, const std::string& source, TruckSettings& out,
                        std::string& error) {
  // No callback, and no exceptions: malformed text comes back as a discarded value, which must be
  // tested before anything is read from it.
  json root = json::parse(text, nullptr, false);
  Reader r(source);
  if (root.is_discarded()) {
    r.Fail("", "not valid JSON");
    error = r.Error();
    return false;
  }
  if (!root.is_object()) {
    r.Fail("", "expected an object");
    error = r.Error();
    return false;
  }

  // Starts from the defaults of TruckSettings, which fields that are not read keep.
  TruckSettings s;
  s.source = source;
  r.OnlyKeys(root, "", {"index", "name", "stats", "body", "engine", "steering", "wheels"});
  r.Integer(root, "", "index", 0, 999, s.index);
  r.String(root, "", "name", s.name);

  if (const json* stats = r.Object(root, "", "stats")) {
    r.OnlyKeys(*stats, "stats", {"speed", "engine", "steer"});
    r.Integer(*stats, "stats", "speed", 0, 10000, s.speedStat);
    r.Integer(*stats, "stats", "engine", 0, 10000, s.engineStat);
    r.Integer(*stats, "stats", "steer", 0, 10000, s.steerStat);
  }
  if (const json* body = r.Object(root, "", "body")) {
    r.OnlyKeys(*body, "body", {"mass", "size", "centerOfMass", "drag", "angularDrag"});
    r.Number(*body, "body", "mass", 200, 50000, s.mass);
    r.Vector(*body, "body", "size", 0.2f, 20, s.bodySize);
    r.Vector(*body, "body", "centerOfMass", -10, 10, s.centerOfMass);
    // The two drags are the only optional fields; one that is present must still be a number in
    // range.
    r.Number(*body, "body", "drag", 0, 5, s.drag, false);
    r.Number(*body, "body", "angularDrag", 0, 20, s.angularDrag, false);
    // The comparison needs both vectors from the file; after an error, either may still hold its
    // default. The limit is half the size to each side: a body 2 high allows a centre from -1 to
    // 1.
    if (!r.Failed()) {
      for (int i = 0; i < 3; ++i)
        if (std::fabs(s.centerOfMass[i]) > s.bodySize[i] * 0.5f) {
          r.Fail("body.centerOfMass[" + std::to_string(i) + "]", "lies outside the body");
          break;
        }
    }
  }
  if (const json* engine = r.Object(root, "", "engine")) {
    r.OnlyKeys(*engine, "engine", {"maxMotorTorque", "maxSpeed", "reverseSpeed", "brakeTorque", "handbrakeTorque"});
    r.Number(*engine, "engine", "maxMotorTorque", 100, 1e6f, s.maxMotorTorque);
    r.Number(*engine, "engine", "maxSpeed", 10, 400, s.maxSpeed);
    r.Number(*engine, "engine", "reverseSpeed", 1, 400, s.reverseSpeed);
    r.Number(*engine, "engine", "brakeTorque", 100, 1e6f, s.brakeTorque);
    r.Number(*engine, "engine", "handbrakeTorque", 100, 1e6f, s.handbrakeTorque);
    // Equal speeds are accepted; only a reverse speed above the top speed fails.
    if (!r.Failed() && s.reverseSpeed > s.maxSpeed) r.Fail("engine.reverseSpeed", "exceeds engine.maxSpeed");
  }
  if (const json* steering = r.Object(root, "", "steering")) {
    r.OnlyKeys(*steering, "steering", {"maxSteerAngle", "highSpeedSteerAngle"});
    r.Number(*steering, "steering", "maxSteerAngle", 1, 60, s.maxSteerAngle);
    r.Number(*steering, "steering", "highSpeedSteerAngle", 0, 60, s.highSpeedSteerAngle);
    if (!r.Failed() && s.highSpeedSteerAngle > s.maxSteerAngle)
      r.Fail("steering.highSpeedSteerAngle", "exceeds steering.maxSteerAngle");
  }
  if (const json* wheels = r.Object(root, "", "wheels")) {
    r.OnlyKeys(*wheels, "wheels",
               {"radius", "width", "track", "wheelbase", "mountHeight", "suspensionTravel", "suspensionStiffness",
                "suspensionDamping", "grip", "drive"});
    r.Number(*wheels, "wheels", "radius", 0.1f, 3, s.wheelRadius);
    r.Number(*wheels, "wheels", "width", 0.05f, 3, s.wheelWidth);
    r.Number(*wheels, "wheels", "track", 0.5f, 10, s.trackWidth);
    r.Number(*wheels, "wheels", "wheelbase", 0.5f, 15, s.wheelbase);
    r.Number(*wheels, "wheels", "mountHeight", -10, 10, s.mountHeight);
    r.Number(*wheels, "wheels", "suspensionTravel", 0.05f, 3, s.suspensionTravel);
    r.Number(*wheels, "wheels", "suspensionStiffness", 1, 200, s.suspensionStiffness);
    r.Number(*wheels, "wheels", "suspensionDamping", 0.01f, 2, s.suspensionDamping);
    r.Number(*wheels, "wheels", "grip", 0.1f, 10, s.grip);
    std::string drive;
    r.String(*wheels, "wheels", "drive", drive);
    // The names are matched exactly, so "Front" is refused with the text that was found.
    if (!r.Failed()) {
      if (drive == "front")
        s.drive = TruckDrive::Front;
      else if (drive == "rear")
        s.drive = TruckDrive::Rear;
      else if (drive == "all")
        s.drive = TruckDrive::All;
      else
        r.Fail("wheels.drive", "expected \"front\", \"rear\" or \"all\" (found \"" + drive + "\")");
    }
  }

  if (r.Failed()) {
    error = r.Error();
    return false;
  }
  out = std::move(s);
  return true;
}

bool LoadTruckSettings(const std::string& path, TruckSettings& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open the file";
    return false;
  }
  std::stringstream ss;
  // An empty file adds no characters, so the parser gets empty text and reports it as not valid
  // JSON.
  ss << in.rdbuf();
  return ParseTruckSettings(ss.str(), path, out, error);
}

bool LoadTruckCatalog(const std::string& directory, std::vector<TruckSettings>& out, std::string& error) {
  namespace fs = std::filesystem;
  // Returns false so that a failing check can report and leave in one statement.
  auto fail = [&](std::string message) {
    error = std::move(message);
    Console::Error(error);
    return false;
  };
  std::error_code ec;
  if (!fs::is_directory(directory, ec)) return fail(directory + ": no such folder of truck files");
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(directory, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path().string());
  // A folder that cannot be opened gives an iterator already at its end, so the loop adds nothing;
  // this test keeps that case apart from an empty folder.
  if (ec) return fail(directory + ": cannot list the folder: " + ec.message());
  // Directory order is unspecified; sorting makes the same bad file the one reported on each run.
  std::sort(files.begin(), files.end());
  if (files.empty()) return fail(directory + ": no truck files (*.json)");

  std::vector<TruckSettings> trucks;
  for (const auto& f : files) {
    TruckSettings s;
    std::string e;
    // One bad file fails the whole catalog; the files after it are not read.
    if (!LoadTruckSettings(f, s, e)) return fail(e);
    trucks.push_back(std::move(s));
  }
  // Brings equal numbers next to each other and puts each truck where its number says, which the
  // loop below verifies.
  std::sort(trucks.begin(), trucks.end(), [](const TruckSettings& a, const TruckSettings& b) {
    return a.index < b.index;
  });
  for (size_t i = 0; i < trucks.size(); ++i) {
    // Tested before the gap check, which would otherwise report a duplicate misleadingly: with 0,
    // 1, 1 it would say "expected 2, found 1".
    if (i > 0 && trucks[i].index == trucks[i - 1].index)
      return fail(trucks[i].source + ": index: truck " + std::to_string(trucks[i].index) + " is also defined in " +
                  trucks[i - 1].source);
    // With 0, 1, 3 this stops at position 2. Once the loop is through, a truck's index is also its
    // position in the vector.
    if (trucks[i].index != static_cast<int>(i))
      return fail(trucks[i].source + ": index: expected " + std::to_string(i) +
                  " (truck numbers run from 0 without gaps), found " + std::to_string(trucks[i].index));
  }
  out = std::move(trucks);
  return true;
}

std::string DefaultTruckDirectory() {
  // A variable that is set but empty counts as unset. "/data" gives "/data/trucks"; whether the
  // folder exists is not checked here.
  if (const char* env = std::getenv("TRUCKCITY_CONTENT"); env && *env) return std::string(env) + "/trucks";
  return std::string(TC_SOURCE_DIR) + "/content/trucks";
}

}  // namespace tc
