/*
 * Runs the game's scenes for a set number of equal steps and gathers the outcome as JSON.
 * RunHeadlessMain turns command-line options into RunOptions and a Script, fills in the shared
 * Promo() settings, then calls RunHeadless, which also accepts another scene setup. There the
 * console is cleared first, the preferences open before scenes are registered, and the script
 * player acts before each engine frame and once after the last. The summary is put together while
 * the engine still exists, since its fields and sections read from it.
 */
#include "app/headless_runner.h"

#include "app/promo_scene.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/prefs_setup.h"
#include "app/scenes.h"
#include "app/script_player.h"
#include "app/summary_sections.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/prefs/player_prefs.h"

namespace tc::app {
namespace {

using nlohmann::json;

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
  // Lets go of a store file once the engine (and its end-of-frame flush) is gone.
  struct CloseFileStore {
    bool file;
    ~CloseFileStore() {
      if (file) PlayerPrefs::Close();
    }
  } closeFileStore{!o.prefs.path.empty()};
  // Must stay declared after closeFileStore: locals are destroyed in reverse order, so the engine
  // goes first and the store closes after it.
  Engine engine(config);
  OpenGamePrefs(o.prefs, /*playersFile=*/false, engine);
  if (setup)
    setup(engine);
  else
    RegisterScenes(engine);
  engine.LoadScene(o.startScene);

  const double dt = o.frameStep;
  // A partial step counts as a whole frame: 1 s at a 0.4 s step is 2.5, so 3 frames. The 1e-9
  // keeps rounding noise in the division from adding a frame to an exact multiple, and negative
  // seconds give 0.
  const long long frames = std::max(0LL, static_cast<long long>(std::ceil(o.seconds / dt - 1e-9)));
  ScriptPlayer player(engine, script, dt);
  json snapshots = json::array();
  bool quit = false;
  long long k = 0;
  const auto wallStart = std::chrono::steady_clock::now();
  while (k < frames) {
    player.BeforeFrame(k, snapshots);
    engine.Frame(static_cast<float>(dt));
    // Counted before the quit check, so the frame that asked to quit is included in "frames" and
    // in what AtEnd receives.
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
               {"openedURLs", engine.application().OpenedURLs()},
               {"snapshots", snapshots}};
  SummarySections::WriteAll(engine, summary);
  // The log last, so that lines written by the sections are in it too.
  auto lines = Console::Lines();
  json log = json::array();
  // Keeps the tail: with 2500 lines and a limit of 2000, copying starts at index 500, while
  // "logLines" still reports 2500.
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
  run.prefs = o.prefs;
  // Headless runs stay off the network unless asked, and never write the player's files.
  Promo().realWeb = o.web == "real";
  Promo().feed = o.feedURL;
  Promo().dataFolder.clear();
  json summary = RunHeadless(run, script);
  const std::string text = summary.dump(2) + "\n";
  // With no file named, standard output carries the JSON alone; messages go to stderr, so the
  // output can be piped to a parser.
  if (o.summaryPath.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return 0;
  }
  std::ofstream out(o.summaryPath, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  // Tested after close(), which flushes the buffer, so this catches a failed open as well as a
  // late write error.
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
