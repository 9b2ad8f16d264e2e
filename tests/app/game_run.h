#pragma once
// Running the real game of content/ headless with a script, for the free-drive and mission
// scenario tests: the store seeded first, a probe in the game scene for states that need a
// shortcut (an object shown, the tank drained), and helpers that write script lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "app/command_line.h"
#include "app/game_scene.h"
#include "app/headless_runner.h"
#include "app/scenes.h"
#include "app/summary_sections.h"
#include "game/game_manager.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/prefs/player_prefs.h"

namespace tc::app::run {

using nlohmann::json;

// "Show"/"Hide" an object by name; "SetFuelCount" sets the ticks left in the tank (the tests
// that need an empty tank soon, not after two minutes).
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
    return false;
  }
};

// The scenario tests' fixture: a quiet console, and no summary section left over from another test.
class GameRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Console::SetEcho(false);
    SummarySections::Clear();
  }
  void TearDown() override {
    SummarySections::Clear();
    Console::Clear();
  }
};

using Seed = std::variant<int, float>;
using Seeds = std::map<std::string, Seed>;
using SceneExtra = std::function<void(Engine&)>;

// `extra` runs in the game scene after it is built; `launch` once before the first scene (the
// services the whole run needs, such as the web's twin and its answers).
inline json RunGame(const std::string& scriptText, double seconds, const Seeds& seeds = {}, const SceneExtra& extra = {},
                uint64_t seed = 1, const SceneExtra& launch = {}) {
  tc::app::Script script;
  std::string error;
  EXPECT_TRUE(ParseScriptText(scriptText, "test", script, error)) << error;
  RunOptions o;
  o.seconds = seconds;
  o.seed = seed;
  o.contentDir = ContentDirectory();
  auto setup = [seeds, extra, launch](Engine& e) {
    RegisterScenes(e);
    if (launch) launch(e);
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

}  // namespace tc::app::run
