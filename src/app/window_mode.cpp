#include "app/window_mode.h"

#include <cstdio>

#include "app/headless_runner.h"

namespace tc::app {

bool WindowBackendAvailable() { return false; }

int RunWindowed(const AppOptions& options) {
  std::fprintf(stderr,
               "truckcity: this build has no window backend yet; running the headless demo instead "
               "(%g s, seed %llu)\n",
               options.seconds, static_cast<unsigned long long>(options.seed));
  return RunHeadlessMain(options);
}

}  // namespace tc::app
