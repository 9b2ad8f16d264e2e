#pragma once
// The game as Home finds it: the app's own scenes in a headless engine, the game scene loaded
// and run a little (so that everything made on first use exists), ready to be loaded again.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "app/command_line.h"
#include "app/scenes.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace tc::app::test {

constexpr float kFrame = 1.0f / 60.0f;

inline std::unique_ptr<Engine> GameAfterFirstVisit() {
  Console::SetEcho(false);
  Console::Clear();
  EngineConfig config;
  config.seed = 3;
  const std::string layers = ContentDirectory() + "/layers.json";
  if (std::filesystem::exists(layers)) config.layerTablePath = layers;
  auto engine = std::make_unique<Engine>(config);
  RegisterScenes(*engine);
  engine->LoadScene("GameScene");
  for (int i = 0; i < 5; ++i) engine->Frame(kFrame);
  return engine;
}

// Home as the game does it: the game scene again, then one frame of it. The random source starts
// each visit from the same seed, so that every visit picks the same traffic and a count that
// changes is a leak, not another mix of vehicles.
inline void Home(Engine& engine) {
  engine.random().Seed(11);
  engine.LoadScene("GameScene");
  engine.Frame(kFrame);
}

// Resident memory of this process in bytes (0 where it cannot be read).
inline size_t ResidentBytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long size = 0, resident = 0;
  const int got = std::fscanf(f, "%lu %lu", &size, &resident);
  std::fclose(f);
  return got == 2 ? resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace tc::app::test
