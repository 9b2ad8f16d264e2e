#pragma once
// What every fuzz target shares: the input as text, a quiet console, and a check that aborts (a
// crash libFuzzer keeps) when a property of an accepted input does not hold.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/core/log.h"
#include "platform/core/math.h"

namespace tc::fuzz {

inline std::string Text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// The console keeps every line for the summary; a fuzz run writes millions of them.
inline void QuietConsole() {
  Console::SetEcho(false);
  Console::SetCapacity(64);
}

[[noreturn]] inline void Fail(std::string_view what, std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz property failed: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A refusal must say why, naming the file it was given.
inline void CheckRefusal(const std::string& error, std::string_view fileName) {
  if (error.empty()) Fail("refused without a message");
  if (error.find(fileName) == std::string::npos) Fail("refusal does not name the file", error);
}

}  // namespace tc::fuzz
