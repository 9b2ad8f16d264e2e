#pragma once
// Plays a script (see script.h) into an engine, one frame at a time: the headless runner and the
// windowed game share it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/script.h"
#include "app/summary_sections.h"
#include "platform/adsdk/ad_network.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace tc::app {

// A state hash as 16 hex digits.
std::string HashHex(uint64_t h);

// "Canvas/PausePanel": the first object of that name (active ones first), then down the path.
GameObject* FindByPath(Engine& e, const std::string& path);

// Plays a script into an engine, one frame at a time.
class ScriptPlayer {
  using json = nlohmann::json;

 public:
  ScriptPlayer(Engine& engine, const Script& script, double frameStep)
      : engine_(engine), script_(script), frameStep_(frameStep) {}

  // Before frame k, which starts `seconds` of simulated game into the run (k frames of the
  // player's frame step when not given; a window whose frames follow the clock passes its own):
  // releases that are due, then every action whose time has come.
  void BeforeFrame(long long k, json& snapshots, double seconds = -1) {
    const double t = seconds >= 0 ? seconds : static_cast<double>(k) * frameStep_;
    for (size_t i = 0; i < releases_.size();) {
      if (releases_[i].frame <= k && releases_[i].until <= t + 1e-9) {
        Release(releases_[i]);
        releases_.erase(releases_.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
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
           {"scene", engine_.ActiveSceneName()},
           {"stateHash", HashHex(engine_.StateHash())}};
    SummarySections::WriteAll(engine_, s);
    return s;
  }

 private:
  struct Pending {
    long long frame;  // released before this frame at the earliest,
    double until;     // and once this many seconds have passed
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

  // Holds for at least one frame and `seconds`; a hold of the same key or button already running
  // keeps the later end.
  void HoldFor(long long k, double t, double seconds, KeyCode key, const std::string& button) {
    const long long frame = k + 1;
    const double until = t + std::max(seconds, 0.0);
    for (auto& p : releases_)
      if (p.key == key && (key != KeyCode::None || p.button == button)) {
        p.frame = std::max(p.frame, frame);
        p.until = std::max(p.until, until);
        return;
      }
    releases_.push_back({frame, until, key, button});
  }

  void Apply(const ScriptAction& a, long long k, double t, json& snapshots) {
    Input& in = engine_.input();
    switch (a.kind) {
      case ScriptActionKind::Key:
        in.SetKey(a.key, true);
        HoldFor(k, t, 0, a.key, {});
        break;
      case ScriptActionKind::Hold:
        in.SetKey(a.key, true);
        HoldFor(k, t, a.seconds, a.key, {});
        break;
      case ScriptActionKind::Button:
        in.SetButton(a.name, true);
        HoldFor(k, t, a.seconds, KeyCode::None, a.name);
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
      case ScriptActionKind::Background:
        engine_.Pause(true);
        break;
      case ScriptActionKind::Foreground:
        engine_.Pause(false);
        break;
      case ScriptActionKind::Clock:
        adsdk::AdNetwork::Install(engine_).AdvanceClock(a.seconds);
        break;
      case ScriptActionKind::Network:
        adsdk::AdNetwork::Install(engine_).SetReachable(a.flag);
        break;
      case ScriptActionKind::Ads: {
        adsdk::AdFormat f = adsdk::AdFormat::Banner;
        adsdk::FormatFromName(a.name, f);
        std::string error;
        adsdk::ApplyFormatSettings(a.settings, a.name, adsdk::AdNetwork::Install(engine_).Settings().Of(f), error);
        break;
      }
      case ScriptActionKind::AdClose:
        if (!adsdk::AdNetwork::Install(engine_).Close())
          Console::Log("script: [" + std::to_string(a.entry) + "]: no ad with a close button on screen");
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

}  // namespace tc::app
