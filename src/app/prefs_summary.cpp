// The "prefs" section of the headless summary: the game's saved progress and settings as the
// store holds them at the end of the run (and at each snapshot).
//
//   "prefs": {
//     "values": {"TotalDistance": 12.5, "Sound": 1, ..., "IAS_ADSlot_0": 0, ..., "IAS_ADSlot_4": 0},
//     "absent": ["BigAir", ...],      // keys of "values" the store does not hold: shown with their default
//     "others": {"Volume": "loud"}    // keys the store holds that the game does not know
//   }
//
// "values" has every key of the game's key list (prefs_keys.h) and the cross-promotion slots
// "IAS_ADSlot_0" to "IAS_ADSlot_4", each with its stored value, or with its default when absent.
#include <algorithm>
#include <string>

#include "app/summary_sections.h"
#include "game/prefs_keys.h"
#include "platform/prefs/player_prefs.h"

namespace tc::app {
namespace {

using nlohmann::json;

constexpr int kAdSlotsShown = 5;

// The stored value as its own kind.
json StoredValue(PrefsStore& store, const std::string& key) {
  PrefsStore::Kind kind;
  if (!store.KindOf(key, kind)) return nullptr;
  switch (kind) {
    case PrefsStore::Kind::Int: return store.GetInt(key);
    case PrefsStore::Kind::Float: return store.GetFloat(key);
    case PrefsStore::Kind::String: return store.GetString(key);
  }
  return nullptr;
}

}  // namespace

void RegisterPrefsSummary() {
  SummarySections::Add("prefs", [] {
    PrefsStore& store = PlayerPrefs::Store();
    json values = json::object();
    json absent = json::array();
    std::vector<std::string> known;
    // A key of the list that holds another kind is shown as stored: that is what is on disk.
    auto show = [&](const std::string& key, json fallback) {
      known.push_back(key);
      json v = StoredValue(store, key);
      if (v.is_null()) {
        absent.push_back(key);
        v = std::move(fallback);
      }
      values[key] = std::move(v);
    };
    for (const FloatKey& k : PrefKeys::kFloatKeys) show(std::string(k.name), k.defaultValue);
    for (const IntKey& k : PrefKeys::kIntKeys) show(std::string(k.name), k.defaultValue);
    for (int screen = 1; screen <= kAdSlotsShown; ++screen) show(PrefKeys::IAS_ADSlot(screen), PrefKeys::IAS_ADSlotDefault);
    std::sort(absent.begin(), absent.end());
    json others = json::object();
    for (const std::string& key : store.Keys())
      if (std::find(known.begin(), known.end(), key) == known.end()) others[key] = StoredValue(store, key);
    return json{{"values", values}, {"absent", absent}, {"others", others}};
  });
}

}  // namespace tc::app
