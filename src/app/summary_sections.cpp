/*
 * Keeps one process-wide table of named callbacks and turns it into JSON fields on request. Add
 * checks a name and stores its callback, and WriteAll later runs the stored callbacks against the
 * engine it is handed, in name order because the table is a sorted map. Nothing here takes a lock,
 * so calls must not overlap across threads.
 */
#include "app/summary_sections.h"

#include <algorithm>
#include <exception>
#include <map>

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace tc::app {
namespace {
// Built on the first call, so a section can be added even during static initialisation. The
// transparent std::less<> lets Remove look up a string_view without making a string.
std::map<std::string, SummarySections::Section, std::less<>>& Registry() {
  static std::map<std::string, SummarySections::Section, std::less<>> sections;
  return sections;
}
}  // namespace

bool SummarySections::IsReserved(std::string_view name) {
  static const char* const kOwn[] = {"frames", "simulatedSeconds", "gameSeconds", "wallSeconds", "seed",
                                     "frameStep", "scene", "stateHash", "log", "logLines", "snapshots",
                                     "quit", "openedURLs", "label", "time", "frame"};
  return std::any_of(std::begin(kOwn), std::end(kOwn), [&](const char* s) { return name == s; });
}

bool SummarySections::Add(std::string name, Section section) {
  if (name.empty() || IsReserved(name) || !section) {
    Console::Error("SummarySections: cannot add a section named \"" + name + "\"");
    return false;
  }
  // Assignment through operator[] replaces an existing section, where emplace would keep the old
  // one.
  Registry()[std::move(name)] = std::move(section);
  return true;
}

void SummarySections::Remove(std::string_view name) {
  auto it = Registry().find(name);
  if (it != Registry().end()) Registry().erase(it);
}

void SummarySections::Clear() { Registry().clear(); }

std::vector<std::string> SummarySections::Names() {
  std::vector<std::string> names;
  for (auto& [name, fn] : Registry()) names.push_back(name);
  return names;
}

void SummarySections::WriteAll(Engine& engine, nlohmann::json& out) {
  // A section may add or remove sections while it runs; work on a copy.
  auto sections = Registry();
  for (auto& [name, fn] : sections) {
    try {
      out[name] = fn(engine);
    } catch (const std::exception& e) {
      out[name] = nlohmann::json{{"error", e.what()}};
    } catch (...) {
      out[name] = nlohmann::json{{"error", "unknown"}};
    }
  }
}

}  // namespace tc::app
