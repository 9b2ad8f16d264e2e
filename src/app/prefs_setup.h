#pragma once
// The preferences store a run plays with, opened before its first scene loads.
//
//   headless: a fresh store in memory each run (never the player's file), unless --prefs names one
//   window:   the player's store in the data folder, unless --prefs names one
//
// A store in a file is made durable at the end of every frame, so two runs sharing a file act as
// two launches of the game. The --pref seeds are written after opening, in order.
#include "app/command_line.h"

namespace tc {
class Engine;
}

namespace tc::app {

// `playersFile`: without a path, open the player's store (the window) instead of one in memory.
void OpenGamePrefs(const PrefsOptions& prefs, bool playersFile, Engine& engine);
// As the mode of `options` asks: the window uses the player's file by default.
void OpenGamePrefs(const AppOptions& options, Engine& engine);

}  // namespace tc::app
