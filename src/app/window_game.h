#pragma once
// The game in a window: the drive scene, scripts and screenshots for tests and docs.
#include "app/command_line.h"

namespace tc::app {

// What RunWindowGame returns when no window could be opened (no display).
constexpr int kNoWindow = 3;

// 0 on a normal end; 1 when a requested screenshot failed; 2 on a bad script; kNoWindow.
int RunWindowGame(const AppOptions& options);

}  // namespace tc::app
