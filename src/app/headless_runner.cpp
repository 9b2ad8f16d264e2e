#include "app/headless_runner.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/scenes.h"
#include "app/summary_sections.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace tc::app {
namespace {

using nlohmann::json;

std::string HashHex(uint64_t h) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

// "Canvas/PausePanel": the first object of that name (active ones first), then down the path.
GameObject* FindByPath(Engine& e, const std::string& path) {
  auto slash = path.find('/');
  std::string head = path.substr(0, slash);
  GameObject* root = e.Find(head);
  if (!root) root = e.FindAnyByName(head);
  if (!root || slash == std::string::npos) return root;
  Transform* t = root->transform()->Find(path.substr(slash + 1));
  return t ? t->gameObject() : nullptr;
}

// Plays a script into an engine, one frame at a time.
class ScriptPlayer {
 public:
  ScriptPlayer(Engine& engine, const Script& script, double frameStep)
      : engine_(engine), script_(script), frameStep_(frameStep) {}

  // Before frame k: releases that are due, then every action whose time has come.
  void BeforeFrame(long long k, json& snapshots) {
    for (size_t i = 0; i < releases_.size();) {
      if (releases_[i].frame <= k) {
        Release(releases_[i]);
        releases_.erase(releases_.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
    const double t = static_cast<double>(k) * frameStep_;
    while (next_ < script_.actions.size() && script_.actions[next_].at <= t + 1e-9)
      Apply(script_.actions[next_++], k, t, snapshots);
  }

  // After the last frame: snapshots due at the very end are taken; anything later is reported.
  void AtEnd(long long frames, json& snapshots) {
    const double t = static_cast<double>(frames) * frameStep_;
    for (; next_ < script_.actions.size(); ++next_) {
      const ScriptAction& a = script_.actions[next_];
      if (a.kind == ScriptActionKind::Snapshot && a.at <= t + 1e-9) {
        snapshots.push_back(Snapshot(a, frames, t));
      } else {
        Console::Warning("script: [" + std::to_string(a.entry) + "] at " + FormatSeconds(a.at) +
                         " s comes after the end of the run; not done");
      }
    }
  }

  json Snapshot(const ScriptAction& a, long long k, double t) {
    json s{{"label", a.name},
           {"time", t},
           {"frame", k},
           {"gameSeconds", engine_.time().time()},
           {"stateHash", HashHex(engine_.StateHash())}};
    SummarySections::WriteAll(engine_, s);
    return s;
  }

 private:
  struct Pending {
    long long frame;  // released before this frame
    KeyCode key;      // None: a button
    std::string button;
  };

  static std::string FormatSeconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", s);
    return buf;
  }

  void Release(const Pending& p) {
    if (p.key != KeyCode::None)
      engine_.input().SetKey(p.key, false);
    else
      engine_.input().SetButton(p.button, false);
  }

  // Holds until `frame`; a hold of the same key or button already running keeps the later end.
  void HoldUntil(long long frame, KeyCode key, const std::string& button) {
    for (auto& p : releases_)
      if (p.key == key && (key != KeyCode::None || p.button == button)) {
        p.frame = std::max(p.frame, frame);
        return;
      }
    releases_.push_back({frame, key, button});
  }

  long long FramesFor(double seconds) const {
    return std::max(1LL, static_cast<long long>(std::ceil(seconds / frameStep_ - 1e-9)));
  }

  void Apply(const ScriptAction& a, long long k, double t, json& snapshots) {
    Input& in = engine_.input();
    switch (a.kind) {
      case ScriptActionKind::Key:
        in.SetKey(a.key, true);
        HoldUntil(k + 1, a.key, {});
        break;
      case ScriptActionKind::Hold:
        in.SetKey(a.key, true);
        HoldUntil(k + FramesFor(a.seconds), a.key, {});
        break;
      case ScriptActionKind::Button:
        in.SetButton(a.name, true);
        HoldUntil(k + FramesFor(a.seconds), KeyCode::None, a.name);
        break;
      case ScriptActionKind::Axis:
        in.SetAxis(a.name, a.value);
        break;
      case ScriptActionKind::Snapshot:
        snapshots.push_back(Snapshot(a, k, t));
        break;
      case ScriptActionKind::Call:
        Call(a);
        break;
    }
  }

  // A call that finds nothing to call is a console line, and the run goes on.
  void Call(const ScriptAction& a) {
    const std::string where = "script: [" + std::to_string(a.entry) + "]: ";
    GameObject* obj = FindByPath(engine_, a.object);
    if (!obj) {
      Console::Error(where + "no object named " + a.object);
      return;
    }
    if (!a.component.empty()) {
      Component* c = obj->GetComponentByTypeName(a.component);
      if (!c) {
        Console::Error(where + a.object + " has no component " + a.component);
      } else if (!c->CallOperation(a.operation, a.arg)) {
        Console::Error(where + a.component + " on " + a.object + " has no operation " + a.operation);
      }
      return;
    }
    // No component named: the first one that has the operation.
    for (size_t i = 0; i < obj->Components().size(); ++i) {
      Component* c = obj->Components()[i].get();
      if (!c->IsDestroyed() && c->CallOperation(a.operation, a.arg)) return;
    }
    Console::Error(where + "no component on " + a.object + " has an operation " + a.operation);
  }

  Engine& engine_;
  const Script& script_;
  double frameStep_;
  size_t next_ = 0;
  std::vector<Pending> releases_;
};

const char* LevelPrefix(LogLevel l) {
  switch (l) {
    case LogLevel::Warning: return "warning: ";
    case LogLevel::Error: return "error: ";
    case LogLevel::Info: break;
  }
  return "";
}

}  // namespace

json RunHeadless(const RunOptions& o, const Script& script, const SceneSetup& setup) {
  Console::Clear();
  EngineConfig config;
  config.seed = o.seed;
  if (!o.contentDir.empty()) {
    std::string layers = o.contentDir + "/layers.json";
    if (std::filesystem::exists(layers))
      config.layerTablePath = layers;
    else
      Console::Warning(layers + ": missing; using the built-in layer table");
  }
  Engine engine(config);
  if (setup)
    setup(engine);
  else
    RegisterScenes(engine);
  engine.LoadScene(o.startScene);

  const double dt = o.frameStep;
  const long long frames = std::max(0LL, static_cast<long long>(std::ceil(o.seconds / dt - 1e-9)));
  ScriptPlayer player(engine, script, dt);
  json snapshots = json::array();
  bool quit = false;
  long long k = 0;
  const auto wallStart = std::chrono::steady_clock::now();
  while (k < frames) {
    player.BeforeFrame(k, snapshots);
    engine.Frame(static_cast<float>(dt));
    ++k;
    if (engine.application().QuitRequested()) {
      quit = true;
      break;
    }
  }
  player.AtEnd(k, snapshots);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

  json summary{{"frames", k},
               {"simulatedSeconds", static_cast<double>(k) * dt},
               {"gameSeconds", engine.time().time()},
               {"wallSeconds", wall},
               {"seed", o.seed},
               {"frameStep", dt},
               {"scene", engine.ActiveSceneName()},
               {"stateHash", HashHex(engine.StateHash())},
               {"quit", quit},
               {"snapshots", snapshots}};
  SummarySections::WriteAll(engine, summary);
  // The log last, so that lines written by the sections are in it too.
  auto lines = Console::Lines();
  json log = json::array();
  size_t first = lines.size() > kSummaryLogLines ? lines.size() - kSummaryLogLines : 0;
  for (size_t i = first; i < lines.size(); ++i) log.push_back(LevelPrefix(lines[i].level) + lines[i].text);
  summary["logLines"] = lines.size();
  summary["log"] = std::move(log);
  return summary;
}

int RunHeadlessMain(const AppOptions& o) {
  Script script;
  if (!o.scriptPath.empty()) {
    std::string error;
    if (!LoadScript(o.scriptPath, script, error)) {
      std::fprintf(stderr, "truckcity: %s\n", error.c_str());
      return 2;
    }
  }
  RunOptions run;
  run.seconds = o.seconds;
  run.seed = o.seed;
  run.frameStep = o.frameStep;
  run.contentDir = o.contentDir;
  json summary = RunHeadless(run, script);
  const std::string text = summary.dump(2) + "\n";
  if (o.summaryPath.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return 0;
  }
  std::ofstream out(o.summaryPath, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "truckcity: %s: cannot write the summary\n", o.summaryPath.c_str());
    return 1;
  }
  std::fprintf(stderr, "truckcity: %lld frames, %.2f s simulated in %.2f s; summary in %s\n",
               summary["frames"].get<long long>(), summary["simulatedSeconds"].get<double>(),
               summary["wallSeconds"].get<double>(), o.summaryPath.c_str());
  return 0;
}

}  // namespace tc::app
