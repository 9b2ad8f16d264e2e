/*
 * Forwards typed keys to PlayerPrefs, where the key's type picks the int or float call and reads
 * pass the key's own default; the ad slot pair first builds its key name from the screen number.
 */
#include "game/prefs_keys.h"

#include "platform/prefs/player_prefs.h"

namespace tc {

// Screen 1 gives "IAS_ADSlot_0"; widening before the subtraction keeps the lowest int from
// overflowing.
std::string PrefKeys::IAS_ADSlot(int screen) {
  // Screens count from 1 but the stored suffix from 0.
  return std::string(IAS_ADSlotPrefix) + std::to_string(static_cast<long long>(screen) - 1);
}

int32_t Read(const IntKey& key) { return PlayerPrefs::GetInt(key.name, key.defaultValue); }
float Read(const FloatKey& key) { return PlayerPrefs::GetFloat(key.name, key.defaultValue); }
void Write(const IntKey& key, int32_t value) { PlayerPrefs::SetInt(key.name, value); }
void Write(const FloatKey& key, float value) { PlayerPrefs::SetFloat(key.name, value); }

int32_t ReadAdSlot(int screen) { return PlayerPrefs::GetInt(PrefKeys::IAS_ADSlot(screen), PrefKeys::IAS_ADSlotDefault); }
void WriteAdSlot(int screen, int32_t value) { PlayerPrefs::SetInt(PrefKeys::IAS_ADSlot(screen), value); }

}  // namespace tc
