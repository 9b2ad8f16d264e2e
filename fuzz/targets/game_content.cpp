// content/game.json. Its loader reads a path, so each input is written to a file of this process's
// own first.
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "app/game_scene.h"
#include "fuzz_support.h"

namespace {
// Set once before the first input and then rewritten on disk for each one. It is a global because
// the exit handler, a lambda without captures, must still reach it to delete the file.
std::string g_path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tc::fuzz::QuietConsole();
  const char* dir = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp; the process id keeps fuzzers running side by side
  // off each other's file.
  g_path = std::string(dir && *dir ? dir : "/tmp") + "/truckcity-fuzz-game-" + std::to_string(getpid()) + ".json";
  std::atexit([] { std::remove(g_path.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    // Truncation drops the tail of a longer earlier input, and the closing brace flushes the
    // stream before the loader opens the file.
    std::ofstream out(g_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  tc::app::GameContent content;
  std::string error;
  if (!tc::app::LoadGameContent(g_path, content, error)) {
    tc::fuzz::CheckRefusal(error, g_path);
    return 0;
  }
  const tc::Vector3& p = content.showroomPosition;
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(content.turnSpeed))
    tc::fuzz::Fail("game content accepted a showroom that is not finite");
  for (const tc::Color& c : content.truckColors)
    if (!(c.r >= 0 && c.r <= 1 && c.g >= 0 && c.g <= 1 && c.b >= 0 && c.b <= 1 && c.a >= 0 && c.a <= 1))
      tc::fuzz::Fail("game content accepted a truck colour outside 0..1");
  return 0;
}
