/*
 * Translates between layer numbers, names and mask bits through one array of 32 names. The
 * constructor fills it with defaults, Load replaces it as a whole, and Set changes a single slot.
 * Lookups scan the array, so a duplicate name resolves to its lowest layer.
 */
#include "platform/core/layers.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/core/log.h"

namespace tc {

LayerTable::LayerTable() {
  // Keep in step with content/layers.json.
  const char* defaults[kCount] = {"Default", "TransparentFX", "Ignore Raycast", "", "Water", "UI", "", "",
                                  "Road", "Player", "Traffic", "Obstacle", "Props", "Trigger", "Ground",
                                  "Building", "Wheel", "Effects"};
  // Slots past the last listed name are null, which must not be assigned to a std::string.
  for (int i = 0; i < kCount; ++i) names_[i] = defaults[i] ? defaults[i] : "";
}

bool LayerTable::Load(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    Console::Error(path + ": cannot open the layer table");
    return false;
  }
  // With exceptions turned off, a syntax error yields a discarded value, tested next.
  auto j = nlohmann::json::parse(in, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("layers") || !j["layers"].is_array()) {
    Console::Error(path + ": layers: expected {\"layers\": [names]}");
    return false;
  }
  const auto& arr = j["layers"];
  if (arr.size() > static_cast<size_t>(kCount)) {
    Console::Error(path + ": layers: at most 32 names");
    return false;
  }
  // Filled aside so that a bad entry leaves the current table untouched. A short list blanks the
  // remaining slots.
  std::array<std::string, kCount> names{};
  for (size_t i = 0; i < arr.size(); ++i) {
    if (!arr[i].is_string()) {
      Console::Error(path + ": layers[" + std::to_string(i) + "]: expected a string");
      return false;
    }
    names[i] = arr[i].get<std::string>();
  }
  names_ = names;
  return true;
}

int LayerTable::NameToLayer(std::string_view name) const {
  // Unnamed slots hold "", so an empty name would otherwise match the first of them.
  if (name.empty()) return -1;
  for (int i = 0; i < kCount; ++i)
    if (names_[i] == name) return i;
  return -1;
}

const std::string& LayerTable::LayerToName(int layer) const {
  static const std::string empty;
  return layer >= 0 && layer < kCount ? names_[layer] : empty;
}

LayerMask LayerTable::GetMask(std::initializer_list<std::string_view> names) const {
  LayerMask m = 0;
  // An unknown name gives -1, which MaskOf turns into no bits. In the default table, Water and UI
  // give 16 | 32 = 48.
  for (auto n : names) m |= MaskOf(NameToLayer(n));
  return m;
}

void LayerTable::Set(int layer, std::string name) {
  if (layer >= 0 && layer < kCount) names_[layer] = std::move(name);
}

}  // namespace tc
