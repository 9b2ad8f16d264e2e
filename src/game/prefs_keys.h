#pragma once
// Every key the game keeps in the preferences store, with its kind and the value a read returns
// when the key is absent (a first run has no keys at all). Code reads and writes progress only
// through these constants, so a key is spelled (case-sensitively) in exactly one place:
//
//   float km = Read(PrefKeys::TotalDistance);
//   Write(PrefKeys::TotalDistance, km + speedKmh / 500000.0f);
//
// The vehicle controller's on-screen controls keep their layout choice under keys of their own;
// the game does not touch those.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tc {

struct IntKey {
  std::string_view name;
  int32_t defaultValue;
};

struct FloatKey {
  std::string_view name;
  float defaultValue;
};

namespace PrefKeys {

// Progress.
inline constexpr FloatKey TotalDistance{"TotalDistance", 0.0f};  // km driven; unlocks trucks
inline constexpr IntKey TotalWatchedVideos{"TotalWatchedVideos", 0};  // rewarded videos for fuel or a truck
inline constexpr IntKey PlayerNo{"PlayerNo", 0};  // chosen truck template
inline constexpr IntKey CityNo{"CityNo", 0};  // 0 first city, anything else the second
inline constexpr IntKey CurrentGTLevel{"CurrentGTLevel", 0};  // current stunt level, from 0, unbounded
inline constexpr IntKey SavedGTLevels{"SavedGTLevels", 0};  // stunt levels unlocked beyond level 0, at most 19
inline constexpr FloatKey BigAir{"BigAir", 0.0f};  // best height reached in the air, metres
inline constexpr FloatKey HighJump{"HighJump", 0.0f};  // best air-time score

// Settings.
inline constexpr IntKey Sound{"Sound", 1};  // 1 sound on, 0 muted
inline constexpr IntKey npa{"npa", 1};  // 1 non-personalised ads, 0 personalised
inline constexpr IntKey PolicyCheck{"PolicyCheck", 0};  // 1 once the consent screen was confirmed
inline constexpr IntKey yesprivacy{"yesprivacy", 0};  // 1 once consent was confirmed (banner at start-up)
inline constexpr IntKey Start{"Start", 0};  // 1 once the first-run quality level was chosen

// Rating prompts.
inline constexpr IntKey review{"review", 0};  // start-scene prompt state: 1 due, 0 later, >= 5 never
inline constexpr IntKey rateus{"rateus", 0};  // in-game success counter, stops at exactly 10

// Carried from one component to another within a run.
inline constexpr IntKey GTMODE{"GTMODE", 0};  // 1 while in stunt levels
inline constexpr IntKey MRMODE{"MRMODE", 0};  // written 0 at stunt set-up, read by nothing
inline constexpr IntKey AdForFuel{"AdForFuel", 0};  // pending rewarded-ad reward, tested first
inline constexpr IntKey AdForCar{"AdForCar", 0};  // ... second
inline constexpr IntKey AdForRevive{"AdForRevive", 0};  // ... third; survives scene loads

// Cross-promotion rotation: one integer per feed screen s (from 1), under "IAS_ADSlot_" followed
// by s - 1 in decimal.
inline constexpr std::string_view IAS_ADSlotPrefix = "IAS_ADSlot_";
inline constexpr int32_t IAS_ADSlotDefault = 0;
std::string IAS_ADSlot(int screen);

inline constexpr std::array<IntKey, 17> kIntKeys{
    TotalWatchedVideos, PlayerNo, CityNo, CurrentGTLevel, SavedGTLevels, Sound, npa, PolicyCheck, yesprivacy,
    Start, review, rateus, GTMODE, MRMODE, AdForFuel, AdForCar, AdForRevive};
inline constexpr std::array<FloatKey, 3> kFloatKeys{TotalDistance, BigAir, HighJump};

}  // namespace PrefKeys

// Typed access to the game's store (PlayerPrefs); reads return the key's default when absent.
int32_t Read(const IntKey& key);
float Read(const FloatKey& key);
void Write(const IntKey& key, int32_t value);
void Write(const FloatKey& key, float value);

int32_t ReadAdSlot(int screen);
void WriteAdSlot(int screen, int32_t value);

}  // namespace tc
