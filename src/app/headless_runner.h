#pragma once
// The headless runner: the game's scenes without a window, at a fixed frame step, as fast as the
// machine allows, driven by a script; the result is a JSON summary.
//
// Summary fields: frames, simulatedSeconds, gameSeconds, wallSeconds, seed, frameStep, scene,
// stateHash (hex), quit, openedURLs (addresses the game opened), logLines, log (the last lines, "warning: " / "error: " prefixed),
// snapshots (one per snapshot action), and one field per summary section (SummarySections).
// Two runs with the same seed and script give the same summary apart from wallSeconds.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "app/command_line.h"
#include "app/script.h"

namespace tc {
class Engine;
}

namespace tc::app {

struct RunOptions {
  double seconds = 20.0;
  uint64_t seed = 1;
  double frameStep = 1.0 / 60.0;
  std::string contentDir;  // layers.json is read from here; empty: the built-in layer table
  int startScene = 0;
  // The run's preferences: a fresh store in memory unless a file is named (OpenGamePrefs); a
  // store in a file is closed when the run ends, one in memory is left for the caller to read.
  PrefsOptions prefs;
};

// Registers the scenes to run; the default is the game's own (RegisterScenes).
using SceneSetup = std::function<void(Engine&)>;

// Runs in this process. Clears the console first: the summary's log is this run's.
nlohmann::json RunHeadless(const RunOptions& options, const Script& script, const SceneSetup& setup = {});

// The command-line mode: loads the script (a bad one: message on stderr, exit code 2, nothing
// runs), runs, writes the summary to the file or standard output (exit code 1 if that fails).
int RunHeadlessMain(const AppOptions& options);

// At most this many of the last console lines go into the summary.
constexpr size_t kSummaryLogLines = 2000;

}  // namespace tc::app
