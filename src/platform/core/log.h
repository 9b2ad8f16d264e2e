#pragma once
// The console: plain lines, colour tags such as <color=red> kept as text.
// Every line is kept so that tests and the headless summary can read it back.
// Safe to call from any thread.
#include <string>
#include <string_view>
#include <vector>

namespace tc {

enum class LogLevel { Info, Warning, Error };

struct LogLine {
  LogLevel level;
  std::string text;
};

class Console {
 public:
  static void Log(std::string_view text);
  static void Warning(std::string_view text);
  static void Error(std::string_view text);
  static void Write(LogLevel level, std::string_view text);

  // All lines written since the last Clear().
  static std::vector<LogLine> Lines();
  static std::vector<std::string> Texts();
  // True when some line written since the last Clear() contains `needle`.
  static bool Contains(std::string_view needle);
  static void Clear();
  // Echo lines to stderr as they are written (on by default; tests and the headless runner turn it off).
  static void SetEcho(bool echo);
  // Keep at most this many lines (oldest dropped); 0 keeps all.
  static void SetCapacity(size_t lines);
};

}  // namespace tc
