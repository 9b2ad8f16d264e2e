#pragma once
// Running the real game of content/ headless with a script, for the free-drive and mission
// scenario tests: the store seeded first, a probe in the game scene for states that need a
// shortcut (an object shown, the tank drained), and helpers that write script lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>
#include <string>
#include <variant>
#include <vector>

#include "app/command_line.h"
#include "app/game_scene.h"
#include "app/headless_runner.h"
#include "app/scenes.h"
#include "app/summary_sections.h"
#include "game/game_manager.h"
#include "game/mission_data.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/prefs/player_prefs.h"
#include "platform/vehicle/truck_controller.h"

namespace tc::app::run {

using nlohmann::json;

// "Show"/"Hide" an object by name; "SetFuelCount" sets the ticks left in the tank (the tests
// that need an empty tank soon, not after two minutes); "PlaceTruck" "x y z" puts the player's
// truck there at rest (into a course's trigger, its goal); "SetMissionCount" sets the countdown's
// seconds left; "ClearRevivePoints" takes every stunt level's revive points away.
class Probe : public ComponentT<Probe> {
 public:
  bool CallOperation(std::string_view name, const OpArg& arg) override {
    if (name == "Show" || name == "Hide") {
      if (GameObject* o = engine().FindAnyByName(arg.String())) o->SetActive(name == "Show");
      return true;
    }
    if (name == "SetFuelCount") {
      if (GameManager::Instance) GameManager::Instance->count = arg.Int();
      return true;
    }
    if (name == "SetMissionCount") {
      if (GameManager::Instance) GameManager::Instance->CountForMission = arg.Int();
      return true;
    }
    if (name == "ClearRevivePoints") {
      if (GameManager::Instance)
        for (const ObjectRef& level : GameManager::Instance->GTLevels)
          if (auto* points = level.Get() ? level->GetComponent<PlayerPosAfterRevive>() : nullptr) points->RevivePos.clear();
      return true;
    }
    if (name == "PlaceTruck") {
      Vector3 p;
      std::istringstream(arg.String()) >> p.x >> p.y >> p.z;
      if (TruckController* t = GameManager::Instance ? GameManager::Instance->PlayerTruck() : nullptr)
        if (Rigidbody* body = t->Body()) {
          body->SetPosition(p);
          body->SetVelocity(Vector3::Zero());
          body->SetAngularVelocity(Vector3::Zero());
        }
      return true;
    }
    return false;
  }
};

using Seed = std::variant<int, float>;
using Seeds = std::map<std::string, Seed>;
using SceneExtra = std::function<void(Engine&)>;

inline json RunGame(const std::string& scriptText, double seconds, const Seeds& seeds = {}, const SceneExtra& extra = {},
                uint64_t seed = 1) {
  tc::app::Script script;
  std::string error;
  EXPECT_TRUE(ParseScriptText(scriptText, "test", script, error)) << error;
  RunOptions o;
  o.seconds = seconds;
  o.seed = seed;
  o.contentDir = ContentDirectory();
  auto setup = [seeds, extra](Engine& e) {
    RegisterScenes(e);
    e.RegisterScene(1, "GameScene", [extra](Engine& en) {
      BuildGameScene(en);
      en.CreateObject("Probe")->AddComponent<Probe>();
      if (extra) extra(en);
    });
    for (const auto& [key, value] : seeds) {
      if (const int* i = std::get_if<int>(&value))
        PlayerPrefs::SetInt(key, *i);
      else
        PlayerPrefs::SetFloat(key, std::get<float>(value));
    }
  };
  return RunHeadless(o, script, setup);
}

inline const json& Snap(const json& summary, const std::string& label) {
  for (const json& s : summary["snapshots"])
    if (s["label"] == label) return s;
  ADD_FAILURE() << "no snapshot " << label;
  static const json none;
  return none;
}
inline bool Logged(const json& summary, const std::string& part) {
  for (const json& line : summary["log"])
    if (line.get<std::string>().find(part) != std::string::npos) return true;
  return false;
}

inline std::string Call(double at, const std::string& op, const std::string& arg = "") {
  std::string s = R"({"at": )" + std::to_string(at) +
                  R"(, "action": "call", "object": "GameManager", "component": "GameManager", "operation": ")" + op + "\"";
  if (!arg.empty()) s += R"(, "arg": )" + arg;
  return s + "}";
}
inline std::string CallOn(double at, const std::string& object, const std::string& op, const std::string& arg = "") {
  std::string s = R"({"at": )" + std::to_string(at) + R"(, "action": "call", "object": ")" + object +
                  R"(", "operation": ")" + op + "\"";
  if (!arg.empty()) s += R"(, "arg": )" + arg;
  return s + "}";
}
inline std::string Hold(double at, const std::string& key, double seconds) {
  return R"({"at": )" + std::to_string(at) + R"(, "action": "hold", "key": ")" + key + R"(", "seconds": )" +
         std::to_string(seconds) + "}";
}
inline std::string Key(double at, const std::string& key) {
  return R"({"at": )" + std::to_string(at) + R"(, "action": "key", "key": ")" + key + "\"}";
}
inline std::string Snapshot(double at, const std::string& label) {
  return R"({"at": )" + std::to_string(at) + R"(, "action": "snapshot", "label": ")" + label + "\"}";
}
inline std::string Lines(const std::vector<std::string>& actions) {
  std::string s = "[";
  for (const std::string& a : actions) s += (s.size() > 1 ? ",\n" : "") + a;
  return s + "]";
}

inline bool Has(const json& list, const std::string& name) {
  return std::find(list.begin(), list.end(), json(name)) != list.end();
}

// The game's content with a stunt folder of its own: every entry of the real content folder but
// "stunts" linked into a temporary folder, and `levels` copies of the test course
// (tests/game/data/stunt_fixture.json) as level01.json ... For as long as it lives the game reads
// its content there (TRUCKCITY_CONTENT).
class StuntContent {
 public:
  explicit StuntContent(int levels) : previous_(ContentDirectory()) {
    namespace fs = std::filesystem;
    // Of this process alone: tests run side by side.
    dir_ = fs::path(::testing::TempDir()) / ("stunt_content_" + std::to_string(getpid()) + "_" + std::to_string(levels));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "stunts");
    for (const auto& entry : fs::directory_iterator(previous_))
      if (entry.path().filename() != "stunts") fs::create_symlink(fs::absolute(entry.path()), dir_ / entry.path().filename());
    std::ifstream in(std::string(TC_SOURCE_DIR) + "/tests/game/data/stunt_fixture.json");
    json course = json::parse(in);
    for (int i = 1; i <= levels; ++i) {
      course["level"] = i;
      course["name"] = "Test Strip " + std::to_string(i);
      char file[32];
      std::snprintf(file, sizeof file, "level%02d.json", i);
      std::ofstream(dir_ / "stunts" / file) << course.dump(1);
    }
    setenv("TRUCKCITY_CONTENT", dir_.c_str(), 1);
  }
  ~StuntContent() {
    setenv("TRUCKCITY_CONTENT", previous_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  StuntContent(const StuntContent&) = delete;
  StuntContent& operator=(const StuntContent&) = delete;
  std::string Dir() const { return dir_.string(); }

 private:
  std::string previous_;
  std::filesystem::path dir_;
};

}  // namespace tc::app::run
