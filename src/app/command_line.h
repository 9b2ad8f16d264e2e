#pragma once
// The game's command line: the window mode (no arguments) and the headless runner.
#include <cstdint>
#include <string>
#include <vector>

namespace tc::app {

enum class AppMode { Window, Headless, Help };

struct AppOptions {
  AppMode mode = AppMode::Window;
  double seconds = 20.0;                 // how long the headless run lasts, in simulated seconds
  uint64_t seed = 1;                     // seeds the engine's random source
  std::string scriptPath;                // timed actions (JSON); empty: none
  std::string summaryPath;               // where the JSON summary goes; empty: standard output
  double frameStep = 1.0 / 60.0;         // real seconds per frame of the headless run
  std::string contentDir;                // authored content; empty: the default (see ContentDirectory)
  bool secondsSet = false;               // --seconds given: the window quits after that long
  bool frameStepSet = false;             // --frame-step given: the window steps the game by it
  std::string screenshotPath;            // window: save the frame at screenshotAt seconds, then quit
  double screenshotAt = 0;
};

// Parses the arguments after the program name. False with a message naming the bad argument.
bool ParseCommandLine(const std::vector<std::string>& args, AppOptions& out, std::string& error);
std::string UsageText();

// $TRUCKCITY_CONTENT when set, else the content folder of this checkout.
std::string ContentDirectory();

}  // namespace tc::app
