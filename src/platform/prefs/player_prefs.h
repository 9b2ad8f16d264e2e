#pragma once
// PlayerPrefs: the game's one preferences store, reached directly from any component.
//
//   PlayerPrefs::OpenDefault();            // at start-up: <data folder>/prefs.sqlite
//   PlayerPrefs::Install(engine);          // each frame's writes are made durable at its end
//   float km = PlayerPrefs::GetFloat("TotalDistance");
//   PlayerPrefs::SetFloat("TotalDistance", km + 0.1f);
//
// Reads and writes are served from memory; the end of each frame makes that frame's writes
// durable together. Before anything is opened the calls use a store in memory, so tests and tools
// that never open a file keep working (and never touch the player's progress).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/prefs/prefs_store.h"

namespace tc {

class Engine;
class PrefsSystem;

class PlayerPrefs {
 public:
  // Replaces the current store (flushing it first). See PrefsStore::OpenFile for failures.
  static PrefsStore& Open(const std::string& path);
  static PrefsStore& OpenDefault();  // DefaultPath()
  static PrefsStore& OpenInMemory();
  // Flushes and drops the store; later calls get a fresh one in memory.
  static void Close();
  static PrefsStore& Store();

  static int32_t GetInt(std::string_view key, int32_t defaultValue = 0) { return Store().GetInt(key, defaultValue); }
  static float GetFloat(std::string_view key, float defaultValue = 0.0f) { return Store().GetFloat(key, defaultValue); }
  static std::string GetString(std::string_view key, std::string_view defaultValue = {}) {
    return Store().GetString(key, defaultValue);
  }
  static void SetInt(std::string_view key, int32_t value) { Store().SetInt(key, value); }
  static void SetFloat(std::string_view key, float value) { Store().SetFloat(key, value); }
  static void SetString(std::string_view key, std::string_view value) { Store().SetString(key, value); }
  static bool HasKey(std::string_view key) { return Store().HasKey(key); }
  // Makes the writes so far durable now; the engine does this at the end of every frame once
  // Install has run.
  static bool Flush() { return Store().Flush(); }
  // Folds the journal into the store file now (PrefsStore::Fold).
  static bool Fold() { return Store().Fold(); }

  // The game's persistent data folder: $TRUCKCITY_DATA_DIR if set, else $XDG_DATA_HOME/truckcity
  // (when absolute), else ~/.local/share/truckcity. Empty when there is no home folder either.
  static std::string DataFolder();
  static std::string DefaultPath();

  // Adds the end-of-frame flush and the periodic fold to the engine (once; later calls return the
  // same system).
  static PrefsSystem& Install(Engine& engine);
};

}  // namespace tc
