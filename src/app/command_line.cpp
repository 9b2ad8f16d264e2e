/*
 * Turns the argument list into one AppOptions value, or into a message that names the argument at
 * fault. ParseCommandLine handles the bare flags itself and looks the other options up in a table
 * of small functions, each of which checks its value and stores it. Strict number readers sit
 * underneath, shared by the table and by ParsePrefSeed, which also decides the kind of a
 * preference. Parsing works on local copies, so a caller's output stays unchanged when something
 * is refused.
 */
#include "app/command_line.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <climits>
#include <map>

#include "game/prefs_keys.h"

namespace tc::app {
namespace {

bool ParseNumber(const std::string& text, double& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // The end pointer has to reach the end of the text, so "12abc" fails. An overflow such as
  // "1e999" is caught by errno, while "inf" and "nan" parse without an error and are caught by
  // isfinite.
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool ParseSeed(const std::string& text, uint64_t& out) {
  // The digit test comes first because strtoull accepts a minus sign and wraps: "-1" would become
  // 18446744073709551615. It also keeps out the leading spaces strtoull would skip.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  if (errno != 0) return false;
  out = v;
  return true;
}

// A whole number in decimal that fits 32 bits, nothing before or after it.
bool ParseInt32(const std::string& text, int32_t& out) {
  // Counts the sign, 0 or 1 characters. A text no longer than that has no digits, which refuses
  // both "" and a lone "-".
  const size_t digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (text.size() == digits || text.find_first_not_of("0123456789", digits) != std::string::npos) return false;
  errno = 0;
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  // long long is wider than the target, so 3000000000 parses and is then refused by the range
  // test; errno catches what does not even fit long long.
  if (errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// A finite number that fits a float, written without spaces around it.
bool ParseFloat(const std::string& text, float& out) {
  double v = 0;
  // strtod skips leading spaces, so they are tested here; trailing ones already fail in
  // ParseNumber.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || !ParseNumber(text, v)) return false;
  // This is the largest finite float. The test has to precede the cast, because converting a
  // double outside the float range is undefined.
  if (std::fabs(v) > 3.4028234663852886e38) return false;
  out = static_cast<float>(v);
  return true;
}

// The kind of one of the game's keys; false for a key the game does not know.
bool KnownKeyKind(std::string_view key, PrefSeed::Kind& kind) {
  for (const IntKey& k : PrefKeys::kIntKeys)
    if (k.name == key) return kind = PrefSeed::Kind::Int, true;
  for (const FloatKey& k : PrefKeys::kFloatKeys)
    if (k.name == key) return kind = PrefSeed::Kind::Float, true;
  // One slot per feed screen: the prefix and the screen's number from 0.
  const std::string_view prefix = PrefKeys::IAS_ADSlotPrefix;
  // At least one digit has to follow the prefix and nothing else may. The bare prefix, or one
  // followed by letters, counts as an unknown key.
  if (key.size() > prefix.size() && key.substr(0, prefix.size()) == prefix &&
      key.find_first_not_of("0123456789", prefix.size()) == std::string_view::npos)
    return kind = PrefSeed::Kind::Int, true;
  return false;
}

// One option that takes a value: how to store it, or the reason it is refused.
using ValueOption = std::function<std::string(const std::string& value, AppOptions& o)>;

// The table is built once, on first use. An empty result means accepted. Some entries write into
// the options before they refuse a value, which is harmless because ParseCommandLine drops its
// local options on a refusal.
const std::map<std::string, ValueOption>& ValueOptions() {
  static const std::map<std::string, ValueOption> options{
      {"--seconds",
       [](const std::string& v, AppOptions& o) -> std::string {
         // A day of game time at most: the run must end.
         if (!ParseNumber(v, o.seconds) || o.seconds <= 0 || o.seconds > 86400)
           return "expected a number of seconds above 0 and at most 86400";
         // Lets an explicit "--seconds 20" be told from the default of 20.
         o.secondsSet = true;
         return {};
       }},
      {"--seed",
       [](const std::string& v, AppOptions& o) -> std::string {
         return ParseSeed(v, o.seed) ? std::string() : "expected a whole number from 0 to 18446744073709551615";
       }},
      {"--frame-step",
       [](const std::string& v, AppOptions& o) -> std::string {
         // Longer frames would be cut by the engine's longest frame (1/3 s), and game time
         // would fall behind the simulated seconds.
         if (!ParseNumber(v, o.frameStep) || o.frameStep < 1e-4 || o.frameStep > 0.25)
           return "expected seconds per frame from 0.0001 to 0.25";
         o.frameStepSet = true;
         return {};
       }},
      {"--script",
       [](const std::string& v, AppOptions& o) -> std::string {
         o.scriptPath = v;
         return v.empty() ? "expected a file name" : "";
       }},
      {"--summary",
       [](const std::string& v, AppOptions& o) -> std::string {
         o.summaryPath = v;
         return v.empty() ? "expected a file name" : "";
       }},
      {"--screenshot",
       [](const std::string& v, AppOptions& o) -> std::string {
         o.screenshotPath = v;
         return v.empty() ? "expected a file name" : "";
       }},
      {"--screenshot-at",
       [](const std::string& v, AppOptions& o) -> std::string {
         // Zero is allowed here, unlike for --seconds.
         if (!ParseNumber(v, o.screenshotAt) || o.screenshotAt < 0 || o.screenshotAt > 86400)
           return "expected seconds from 0 to 86400";
         return {};
       }},
      {"--prefs",
       [](const std::string& v, AppOptions& o) -> std::string {
         o.prefs.path = v;
         return v.empty() ? "expected a file name" : "";
       }},
      {"--pref",
       [](const std::string& v, AppOptions& o) -> std::string {
         PrefSeed seed;
         std::string why;
         if (!ParsePrefSeed(v, seed, why)) return why;
         // Each use adds an entry. A key given twice stays twice, in the order of the command
         // line.
         o.prefs.seeds.push_back(std::move(seed));
         return {};
       }},
      {"--web",
       [](const std::string& v, AppOptions& o) -> std::string {
         o.web = v;
         return v == "real" || v == "twin" ? "" : "expected real or twin";
       }},
      {"--feed",
       [](const std::string& v, AppOptions& o) -> std::string {
         o.feedURL = v;
         return v.rfind("http://", 0) == 0 || v.rfind("https://", 0) == 0 ? "" : "expected an http or https address";
       }},
      {"--content",
       [](const std::string& v, AppOptions& o) -> std::string {
         o.contentDir = v;
         return v.empty() ? "expected a folder" : "";
       }},
  };
  return options;
}

}  // namespace

bool ParsePrefSeed(const std::string& text, PrefSeed& out, std::string& why) {
  // The first equals sign splits, so "a=b=c" is key "a" with value "b=c". An empty key is refused,
  // but an empty value is not refused here: an unknown key then holds an empty string.
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) {
    why = "expected KEY=VALUE";
    return false;
  }
  PrefSeed seed;
  seed.key = text.substr(0, eq);
  const std::string value = text.substr(eq + 1);
  PrefSeed::Kind kind;
  // A known key does not fall back to another kind: "2.5" is refused for an int key, though an
  // unknown key would take it as a float.
  if (KnownKeyKind(seed.key, kind)) {
    seed.kind = kind;
    if (kind == PrefSeed::Kind::Int && !ParseInt32(value, seed.intValue)) {
      why = seed.key + " holds an int: expected a whole number from -2147483648 to 2147483647";
      return false;
    }
    if (kind == PrefSeed::Kind::Float && !ParseFloat(value, seed.floatValue)) {
      why = seed.key + " holds a float: expected a number";
      return false;
    }
  } else if (ParseInt32(value, seed.intValue)) {
    // The narrowest kind is tried first, since a whole number would also pass as a float. "7"
    // becomes an int, "7.0" a float, "3000000000" a float because it exceeds 32 bits, and "abc" a
    // string.
    seed.kind = PrefSeed::Kind::Int;
  } else if (ParseFloat(value, seed.floatValue)) {
    seed.kind = PrefSeed::Kind::Float;
  } else {
    seed.kind = PrefSeed::Kind::String;
    seed.stringValue = value;
  }
  out = std::move(seed);
  return true;
}

bool ParseCommandLine(const std::vector<std::string>& args, AppOptions& out, std::string& error) {
  AppOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // Parsing goes on after this, so a bad argument later in the list still fails the call.
    if (arg == "--help" || arg == "-h") {
      o.mode = AppMode::Help;
      continue;
    }
    if (arg == "--headless") {
      // Help wins in either order: it overwrites headless above, and is not overwritten here.
      if (o.mode != AppMode::Help) o.mode = AppMode::Headless;
      continue;
    }
    std::string value;
    bool inlineValue = false;
    // Cuts at the first equals sign, so "--pref=KEY=VALUE" keeps "KEY=VALUE" whole as its value.
    // The flags were compared before the cut, so "--headless=1" ends up as an unknown option.
    if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      inlineValue = true;
    }
    auto it = ValueOptions().find(arg);
    if (it == ValueOptions().end()) {
      error = arg.rfind("-", 0) == 0 ? "unknown option " + arg : "unexpected argument " + arg;
      return false;
    }
    if (!inlineValue) {
      // The next argument is taken as it stands, even when it starts with a dash: "--seconds -5"
      // reaches the range check, and "--script --seed" names a file "--seed".
      if (i + 1 >= args.size()) {
        error = arg + ": missing value";
        return false;
      }
      value = args[++i];
    }
    if (std::string why = it->second(value, o); !why.empty()) {
      error = arg + " " + value + ": " + why;
      return false;
    }
  }
  // The environment is consulted only when --content gave no folder.
  if (o.contentDir.empty()) o.contentDir = ContentDirectory();
  out = o;
  return true;
}

// The defaults are written out by hand, so a changed initial value in AppOptions has to be changed
// here too.
std::string UsageText() {
  return "usage:\n"
         "  truckcity [--script FILE] [--seconds N] [--frame-step DT] [--screenshot FILE [--screenshot-at S]]\n"
         "            [--prefs FILE] [--pref KEY=VALUE]...\n"
         "                                   play in a window (F11 fullscreen, Esc quit)\n"
         "  truckcity --headless [--seconds N] [--seed S] [--script FILE] [--summary FILE]\n"
         "            [--frame-step DT] [--prefs FILE] [--pref KEY=VALUE]...\n"
         "                                   run without a window as fast as possible, write a JSON summary\n"
         "options:\n"
         "  --seconds N       simulated seconds to run (default 20)\n"
         "  --seed S          seed of the game's random source (default 1)\n"
         "  --script FILE     JSON list of timed actions (see the README)\n"
         "  --summary FILE    write the summary there instead of to standard output\n"
         "  --frame-step DT   seconds per frame (default 1/60)\n"
         "  --screenshot FILE save the window's frame as PNG at --screenshot-at seconds (default 0), then quit\n"
         "  --content DIR     authored content folder (default $TRUCKCITY_CONTENT, else content/ of the checkout)\n"
         "  --prefs FILE      keep the preferences in FILE (default: headless a fresh store in memory,\n"
         "                    the window the player's store in the data folder)\n"
         "  --pref KEY=VALUE  start with this preference set (repeatable); the game's keys take their kind\n"
         "  --web real|twin   downloads over the network (libcurl) or from the headless twin, which has no\n"
         "                    answers (default: real in the window, twin headless)\n"
         "  --feed URL        the cross-promotion feed (default: content/promo.json's)\n";
}

std::string ContentDirectory() {
  // A variable that is set but empty counts as unset. The fallback path is fixed when the program
  // is built, not found at run time.
  if (const char* env = std::getenv("TRUCKCITY_CONTENT"); env && *env) return env;
  return std::string(TC_SOURCE_DIR) + "/content";
}

}  // namespace tc::app
