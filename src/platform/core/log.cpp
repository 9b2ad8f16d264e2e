/*
 * Stores console lines in one process-wide state and optionally echoes them to stderr. Log,
 * Warning and Error all go through Write. The mutex is not recursive, so code that holds it must
 * not call another Console method.
 */
#include "platform/core/log.h"

#include <cstdio>
#include <deque>
#include <mutex>

namespace tc {
namespace {
struct ConsoleState {
  std::mutex mutex;
  std::deque<LogLine> lines;
  bool echo = true;
  size_t capacity = 100000;
};
// The local static is built on first use, so logging works even during the start-up of other
// globals.
ConsoleState& State() {
  static ConsoleState s;
  return s;
}
}  // namespace

void Console::Log(std::string_view text) { Write(LogLevel::Info, text); }
void Console::Warning(std::string_view text) { Write(LogLevel::Warning, text); }
void Console::Error(std::string_view text) { Write(LogLevel::Error, text); }

void Console::Write(LogLevel level, std::string_view text) {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.lines.push_back({level, std::string(text)});
  // Checked after the push: with a capacity of 3, the fourth line drops the first.
  if (s.capacity > 0 && s.lines.size() > s.capacity) s.lines.pop_front();
  // Echoing under the lock keeps stderr in the same order as the stored lines.
  if (s.echo) {
    const char* prefix = level == LogLevel::Error ? "error: " : (level == LogLevel::Warning ? "warning: " : "");
    // A string_view need not end in a null, so the length is passed as the precision.
    std::fprintf(stderr, "%s%.*s\n", prefix, static_cast<int>(text.size()), text.data());
  }
}

// Returns a copy, which the caller can read without the lock.
std::vector<LogLine> Console::Lines() {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return {s.lines.begin(), s.lines.end()};
}

std::vector<std::string> Console::Texts() {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<std::string> out;
  out.reserve(s.lines.size());
  for (auto& l : s.lines) out.push_back(l.text);
  return out;
}

bool Console::Contains(std::string_view needle) {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto& l : s.lines)
    if (l.text.find(needle) != std::string::npos) return true;
  return false;
}

void Console::Clear() {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.lines.clear();
}

void Console::SetEcho(bool echo) {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.echo = echo;
}

void Console::SetCapacity(size_t lines) {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.capacity = lines;
}

}  // namespace tc
