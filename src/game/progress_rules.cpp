/*
 * Turns stored counters and flags into decisions on trucks, stunt levels, prompts and rewards. The
 * rules keep no state here: what one call writes, the next reads back from the store.
 */
#include "game/progress_rules.h"

#include <algorithm>
#include <limits>

#include "game/prefs_keys.h"

namespace tc {
namespace {

// Counters saturate instead of wrapping into negative progress.
int32_t PlusOne(int32_t v) { return v == std::numeric_limits<int32_t>::max() ? v : v + 1; }

}  // namespace

bool IsTruckLocked(int truckNo, float totalDistance, int32_t totalWatchedVideos) {
  if (truckNo <= 0) return false;
  // 64-bit so that absurd truck numbers cannot overflow into "unlocked".
  const int64_t n = truckNo;
  // Reaching either threshold opens the truck: truck 2 at 10 km with 20 videos gives true &&
  // false, so it is not locked.
  return totalDistance < static_cast<float>(30 * n) && totalWatchedVideos < 10 * n;
}

bool IsTruckLocked(int truckNo) {
  return IsTruckLocked(truckNo, Read(PrefKeys::TotalDistance), Read(PrefKeys::TotalWatchedVideos));
}

bool IsStuntLevelUnlocked(int level) { return level >= 0 && level <= Read(PrefKeys::SavedGTLevels); }

void UnlockAfterStuntSuccess(int level) {
  const int32_t next = PlusOne(level);
  Write(PrefKeys::CurrentGTLevel, next);
  const int32_t saved = Read(PrefKeys::SavedGTLevels);
  // The outer max keeps a stored value already above the cap: saved 25 after level 30 gives
  // max(25, min(31, 19)) = 25.
  if (next > saved) Write(PrefKeys::SavedGTLevels, std::max(saved, std::min(next, kMaxSavedGTLevels)));
}

void CountRateusOnSuccess() {
  const int32_t v = Read(PrefKeys::rateus);
  if (v != 10) Write(PrefKeys::rateus, PlusOne(v));
}

bool CountLaunchForReview() {
  const int32_t v = Read(PrefKeys::review);
  if (v == 1) return true;
  Write(PrefKeys::review, PlusOne(v));
  return false;
}

// Writes all three flags each time, so one left from an earlier request cannot win the ordered
// tests in ReadPendingReward; None clears them all.
void SetPendingReward(PendingReward reward) {
  Write(PrefKeys::AdForFuel, reward == PendingReward::Fuel ? 1 : 0);
  Write(PrefKeys::AdForCar, reward == PendingReward::Car ? 1 : 0);
  Write(PrefKeys::AdForRevive, reward == PendingReward::Revive ? 1 : 0);
}

PendingReward ReadPendingReward() {
  if (Read(PrefKeys::AdForFuel) == 1) return PendingReward::Fuel;
  if (Read(PrefKeys::AdForCar) == 1) return PendingReward::Car;
  if (Read(PrefKeys::AdForRevive) == 1) return PendingReward::Revive;
  return PendingReward::None;
}

// With the fuel and car flags at 0, a kept AdForRevive of 1 is what ReadPendingReward finds next.
void ResetFlagsOnGameSceneLoad() {
  Write(PrefKeys::GTMODE, 0);
  Write(PrefKeys::AdForFuel, 0);
  Write(PrefKeys::AdForCar, 0);
}

}  // namespace tc
