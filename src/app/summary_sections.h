#pragma once
// Sections that subsystems add to the headless run's summary (and to each snapshot):
//
//   SummarySections::Add("traffic", [](Engine& e) { return nlohmann::json{{"vehicles", 20}}; });
//   SummarySections::Add("fuel", [] { return nlohmann::json(0.5); });
//
// A section is written under its name; adding a name again replaces the section. Sections are
// called after the last frame (and at each snapshot) on the main thread; they must only read.
#include <concepts>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tc {
class Engine;
}

namespace tc::app {

class SummarySections {
 public:
  using Section = std::function<nlohmann::json(Engine&)>;

  // False (with a console line) when the name is empty or one of the summary's own fields.
  static bool Add(std::string name, Section section);
  template <class F>
    requires std::invocable<F&>
  static bool Add(std::string name, F section) {
    return Add(std::move(name), Section([f = std::move(section)](Engine&) mutable { return nlohmann::json(f()); }));
  }
  static void Remove(std::string_view name);
  static void Clear();
  static std::vector<std::string> Names();

  // Writes every section into `out` under its name. A section that throws is written as
  // {"error": reason} and does not stop the others.
  static void WriteAll(Engine& engine, nlohmann::json& out);

  // The summary's own fields, which no section may take.
  static bool IsReserved(std::string_view name);
};

// Adds the "prefs" section: the game's saved progress and settings (prefs_summary.cpp).
void RegisterPrefsSummary();

}  // namespace tc::app
