#include "app/command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

namespace tc::app {
namespace {

bool ParseNumber(const std::string& text, double& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool ParseSeed(const std::string& text, uint64_t& out) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  if (errno != 0) return false;
  out = v;
  return true;
}

// One option that takes a value: how to store it, or the reason it is refused.
using ValueOption = std::function<std::string(const std::string& value, AppOptions& o)>;

const std::map<std::string, ValueOption>& ValueOptions() {
  static const std::map<std::string, ValueOption> options{
      {"--seconds",
       [](const std::string& v, AppOptions& o) -> std::string {
         // A day of game time at most: the run must end.
         if (!ParseNumber(v, o.seconds) || o.seconds <= 0 || o.seconds > 86400)
           return "expected a number of seconds above 0 and at most 86400";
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
         if (!ParseNumber(v, o.screenshotAt) || o.screenshotAt < 0 || o.screenshotAt > 86400)
           return "expected seconds from 0 to 86400";
         return {};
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

bool ParseCommandLine(const std::vector<std::string>& args, AppOptions& out, std::string& error) {
  AppOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (arg == "--help" || arg == "-h") {
      o.mode = AppMode::Help;
      continue;
    }
    if (arg == "--headless") {
      if (o.mode != AppMode::Help) o.mode = AppMode::Headless;
      continue;
    }
    std::string value;
    bool inlineValue = false;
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
  if (o.contentDir.empty()) o.contentDir = ContentDirectory();
  out = o;
  return true;
}

std::string UsageText() {
  return "usage:\n"
         "  truckcity [--script FILE] [--seconds N] [--frame-step DT] [--screenshot FILE [--screenshot-at S]]\n"
         "                                   play in a window (F11 fullscreen, Esc quit)\n"
         "  truckcity --headless [--seconds N] [--seed S] [--script FILE] [--summary FILE]\n"
         "            [--frame-step DT]      run without a window as fast as possible, write a JSON summary\n"
         "options:\n"
         "  --seconds N       simulated seconds to run (default 20)\n"
         "  --seed S          seed of the game's random source (default 1)\n"
         "  --script FILE     JSON list of timed actions (see the README)\n"
         "  --summary FILE    write the summary there instead of to standard output\n"
         "  --frame-step DT   seconds per frame (default 1/60)\n"
         "  --screenshot FILE save the window's frame as PNG at --screenshot-at seconds (default 0), then quit\n"
         "  --content DIR     authored content folder (default $TRUCKCITY_CONTENT, else content/ of the checkout)\n";
}

std::string ContentDirectory() {
  if (const char* env = std::getenv("TRUCKCITY_CONTENT"); env && *env) return env;
  return std::string(TC_SOURCE_DIR) + "/content";
}

}  // namespace tc::app
