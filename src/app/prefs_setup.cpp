/*
 * Chooses one preferences store, by path first and then by mode, and installs it on the engine.
 * The seeds then overwrite what the store holds, and the flush comes last so that it covers them.
 */
#include "app/prefs_setup.h"

#include "app/ads_scene.h"
#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"

namespace tc::app {

void OpenGamePrefs(const PrefsOptions& prefs, bool playersFile, Engine& engine) {
  if (!prefs.path.empty())
    PlayerPrefs::Open(prefs.path);
  else if (playersFile)
    PlayerPrefs::OpenDefault();
  else
    PlayerPrefs::OpenInMemory();
  PlayerPrefs::Install(engine);
  for (const PrefSeed& s : prefs.seeds) switch (s.kind) {
      case PrefSeed::Kind::Int: PlayerPrefs::SetInt(s.key, s.intValue); break;
      case PrefSeed::Kind::Float: PlayerPrefs::SetFloat(s.key, s.floatValue); break;
      case PrefSeed::Kind::String: PlayerPrefs::SetString(s.key, s.stringValue); break;
    }
  // Repeats the order of choice used above, so the analytics path follows the store that was just
  // opened.
  OpenAnalyticsFile(engine, !prefs.path.empty() ? prefs.path : playersFile ? PlayerPrefs::DefaultPath() : "");
  // The seeds are durable before the first frame, as if an earlier launch had written them.
  PlayerPrefs::Flush();
}

void OpenGamePrefs(const AppOptions& options, Engine& engine) {
  OpenGamePrefs(options.prefs, options.mode == AppMode::Window, engine);
}

}  // namespace tc::app
