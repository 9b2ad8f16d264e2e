#pragma once
// The game's command line: the window mode (no arguments) and the headless runner.
#include <cstdint>
#include <string>
#include <vector>

namespace tc::app {

enum class AppMode { Window, Headless, Help };

// A preference the run starts with (--pref KEY=VALUE), of the kind the key holds.
struct PrefSeed {
  enum class Kind { Int, Float, String };
  std::string key;
  Kind kind = Kind::Int;
  int32_t intValue = 0;
  float floatValue = 0;
  std::string stringValue;
};

// Where the run keeps its preferences and what it seeds them with.
struct PrefsOptions {
  std::string path;              // --prefs FILE; empty: headless in memory, the window the player's file
  std::vector<PrefSeed> seeds;   // written in order before the first scene loads
};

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
  PrefsOptions prefs;
  std::string web;                       // "real" (libcurl) or "twin"; empty: real in the window, twin headless
  std::string feedURL;                   // the cross-promotion feed's address instead of content/promo.json's
};

// Reads "KEY=VALUE" as --pref does. The game's own keys (and the "IAS_ADSlot_" family) take their
// kind: a value that does not fit it is refused. Any other key is an int when the value is a
// whole number that fits 32 bits, else a float when it is a number, else a string. False with the
// reason when refused.
bool ParsePrefSeed(const std::string& text, PrefSeed& out, std::string& why);

// Parses the arguments after the program name. False with a message naming the bad argument.
bool ParseCommandLine(const std::vector<std::string>& args, AppOptions& out, std::string& error);
std::string UsageText();

// $TRUCKCITY_CONTENT when set, else the content folder of this checkout.
std::string ContentDirectory();

}  // namespace tc::app
