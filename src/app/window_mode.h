#pragma once
// Playing in a window. The window backend plugs in here; a build without one says so and runs
// the headless demo instead.
#include "app/command_line.h"

namespace tc::app {

bool WindowBackendAvailable();
int RunWindowed(const AppOptions& options);

}  // namespace tc::app
