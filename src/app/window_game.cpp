#include "app/window_game.h"

#include <cstdio>
#include <cstdlib>

#include "app/ads_scene.h"
#include "app/prefs_setup.h"
#include "app/promo_scene.h"
#include "app/script.h"
#include "app/script_player.h"
#include "app/scenes.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/prefs/player_prefs.h"
#include "platform/render/render_system.h"
#include "platform/window/game_window.h"
#include "world/render_tuning.h"

namespace tc::app {

namespace {
// A window needs a display, unless a video driver was chosen on purpose (SDL's offscreen driver
// draws without one).
bool DisplayAvailable() {
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
    if (const char* s = std::getenv(v); s && *s) return true;
  return false;
}
}  // namespace

int RunWindowGame(const AppOptions& options) {
  if (!DisplayAvailable()) return kNoWindow;
  Script script;
  if (!options.scriptPath.empty()) {
    std::string error;
    if (!LoadScript(options.scriptPath, script, error)) {
      std::fprintf(stderr, "truckcity: %s\n", error.c_str());
      return 2;
    }
  }
  EngineConfig config;
  config.seed = options.seed;
  if (!options.contentDir.empty()) config.layerTablePath = options.contentDir + "/layers.json";
  Engine engine(config);

  WindowConfig wc;
  wc.frameStep = options.frameStepSet ? options.frameStep : 0;
  wc.quitAfter = options.secondsSet ? options.seconds : 0;
  wc.screenshotPath = options.screenshotPath;
  wc.screenshotAt = options.screenshotAt;
  GameWindow window;
  std::string error;
  if (!window.Open(engine, wc, error)) {
    std::fprintf(stderr, "truckcity: cannot open a window: %s\n", error.c_str());
    return kNoWindow;
  }
  OpenGamePrefs(options, engine);
  // The window is the game as players have it: the network and the data folder's image cache.
  Promo().realWeb = options.web != "twin";
  Promo().feed = options.feedURL;
  Promo().dataFolder = PlayerPrefs::DataFolder();
  // The game itself: the start scene, which moves on to the game scene.
  RegisterScenes(engine);
  SetAdsWatchedByPerson(true);
  engine.LoadScene(0);
  // The quality level for this run (1..4); the game's own choice otherwise.
  if (const char* q = std::getenv("TRUCKCITY_QUALITY"); q && *q) {
    RenderSystem::Install(engine).SetQualityLevel(std::atoi(q));
    QualityAdjustment::ForcedLevel = std::atoi(q);  // and the game's own choice stays out of it
  }

  nlohmann::json snapshots = nlohmann::json::array();
  ScriptPlayer player(engine, script, wc.frameStep > 0 ? wc.frameStep : 1.0 / 60.0);
  // The script's times are the game's seconds, however fast the window draws its frames.
  int result = window.Run([&](long long frame, double seconds) { player.BeforeFrame(frame, snapshots, seconds); });
  char line[300];
  const auto& t = window.LastTiming();
  std::snprintf(line, sizeof line, "Window: %lld frames, %.1f frames per second (per frame: game %.1f ms, drawing %.1f ms, swap %.1f ms, "
                "processor time %.1f ms; last frame %d draw calls, %d triangles)",
                window.FramesRun(), window.MeasuredFps(), t.frameMs, t.drawMs, t.swapMs, t.cpuMs, t.drawCalls, t.triangles);
  Console::Log(line);
  for (const std::string& url : engine.application().OpenedURLs()) Console::Log("Window: opened " + url);
  window.Close();
  return result;
}

}  // namespace tc::app
