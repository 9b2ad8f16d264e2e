#pragma once
// The 32 named layers. The table comes from content/layers.json; a layer mask has bit i set for
// layer i.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tc {

using LayerMask = uint32_t;

class LayerTable {
 public:
  static constexpr int kCount = 32;
  LayerTable();  // the built-in table (same names as content/layers.json)
  // Loads {"layers": ["Default", ...]} (at most 32 names). False with a console line on error.
  bool Load(const std::string& path);
  // -1 when no layer has that name.
  int NameToLayer(std::string_view name) const;
  const std::string& LayerToName(int layer) const;
  LayerMask GetMask(std::initializer_list<std::string_view> names) const;
  void Set(int layer, std::string name);

 private:
  std::array<std::string, kCount> names_;
};

constexpr LayerMask MaskOf(int layer) { return layer >= 0 && layer < 32 ? (1u << layer) : 0u; }
constexpr LayerMask kAllLayers = 0xffffffffu;

}  // namespace tc
