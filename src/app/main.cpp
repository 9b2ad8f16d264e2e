// truckcity: the game in a window, or headless for scripted runs.
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/headless_runner.h"
#include "app/window_mode.h"

int main(int argc, char** argv) {
  using namespace tc::app;
  // Skips argv[0], the program name, so the parser sees the arguments alone.
  std::vector<std::string> args(argv + 1, argv + argc);
  AppOptions options;
  std::string error;
  // Bad arguments exit with 2, the code a bad script gives in headless mode; requested help goes
  // to standard output and exits with 0.
  if (!ParseCommandLine(args, options, error)) {
    std::fprintf(stderr, "truckcity: %s\n%s", error.c_str(), UsageText().c_str());
    return 2;
  }
  switch (options.mode) {
    case AppMode::Help:
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    case AppMode::Headless:
      return RunHeadlessMain(options);
    case AppMode::Window:
      return RunWindowed(options);
  }
  return 0;
}
