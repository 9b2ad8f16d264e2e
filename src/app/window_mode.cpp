#include "app/window_mode.h"

#include <cstdio>

#include "app/headless_runner.h"
#include "app/window_game.h"

namespace tc::app {

bool WindowBackendAvailable() { return true; }

int RunWindowed(const AppOptions& options) {
  int result = RunWindowGame(options);
  if (result != kNoWindow) return result;
  // No display (a server or CI): the headless demo instead.
  std::fprintf(stderr,
               "truckcity: no window backend can open here (no display); running the headless demo instead "
               "(%g s, seed %llu)\n",
               options.seconds, static_cast<unsigned long long>(options.seed));
  return RunHeadlessMain(options);
}

}  // namespace tc::app
