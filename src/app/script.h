#pragma once
// A headless run's script: a JSON list of timed actions.
//
//   [
//     {"at": 0.5, "action": "key",      "key": "Escape"},                 press for one frame
//     {"at": 1.0, "action": "hold",     "key": "W", "seconds": 2},        hold, then release
//     {"at": 1.0, "action": "axis",     "axis": "Vertical", "value": 1},  stays until set again
//     {"at": 2.0, "action": "button",   "button": "Boost", "seconds": 1}, an on-screen button
//     {"at": 3.0, "action": "call",     "object": "GameManager", "component": "GameManager",
//                                       "operation": "Home", "arg": 1},   arg and component optional
//     {"at": 4.0, "action": "snapshot", "label": "after home"}
//     {"at": 5.0, "action": "background"},                              the app leaves the screen
//     {"at": 6.0, "action": "foreground"},                              ... and comes back
//     {"at": 5.5, "action": "clock", "hours": 4},                       the wall clock moves on
//     {"at": 1.0, "action": "network", "reachable": false},             the device goes offline
//     {"at": 1.0, "action": "ads", "format": "rewarded", "fill": 0},    ad network settings of a
//                                       format (fill, latency, offline, failToShow, viewer, ...)
//     {"at": 7.0, "action": "adclose"}                                  the close button of the ad
//   ]
//
// "at" counts simulated seconds from the start of the run (frames times the frame step headless;
// in the window, the seconds its frames have advanced the game, however fast they come), so a
// script can act while the game is paused.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/input.h"

namespace tc::app {

enum class ScriptActionKind { Call, Key, Hold, Axis, Button, Snapshot, Background, Foreground, Clock, Network, Ads, AdClose };

struct ScriptAction {
  int entry = 0;  // index in the script file, for messages
  double at = 0;
  ScriptActionKind kind = ScriptActionKind::Snapshot;
  // call
  std::string object, component, operation;
  OpArg arg;
  // key, hold
  KeyCode key = KeyCode::None;
  // axis name, button name or snapshot label
  std::string name;
  float value = 0;       // axis
  double seconds = 0;    // hold, button; clock (the seconds it moves on)
  bool flag = false;     // network: reachable
  nlohmann::json settings;  // ads: the format's settings to change ("format" names it)
};

struct Script {
  std::vector<ScriptAction> actions;  // in order of time; entries with equal times in file order
};

// Validates the whole script; on the first fault, false with "<source>: [i].field: reason".
bool ParseScript(const nlohmann::json& j, std::string_view source, Script& out, std::string& error);
bool ParseScriptText(std::string_view text, std::string_view source, Script& out, std::string& error);
bool LoadScript(const std::string& path, Script& out, std::string& error);

}  // namespace tc::app
