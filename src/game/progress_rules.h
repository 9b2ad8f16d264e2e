#pragma once
// The small rules over stored progress that several screens share. Each reads and writes the
// store itself, so callers need no copies of the values.
#include <cstdint>

namespace tc {

// Truck N (from 0) is locked while both the distance driven is under 30·N km and the videos
// watched are under 10·N. Truck 0 is never locked.
bool IsTruckLocked(int truckNo, float totalDistance, int32_t totalWatchedVideos);
bool IsTruckLocked(int truckNo);  // with the stored TotalDistance and TotalWatchedVideos

// Stunt levels: level 0 is always open; level i+1 opens when SavedGTLevels > i.
inline constexpr int32_t kMaxSavedGTLevels = 19;
bool IsStuntLevelUnlocked(int level);
// After completing stunt level `level`: CurrentGTLevel becomes level+1 (no upper bound) and, when
// that is beyond SavedGTLevels, SavedGTLevels becomes min(level+1, 19). Progress never shrinks.
void UnlockAfterStuntSuccess(int level);

// Successful missions and stunt levels count rateus up by one unless it is exactly 10. The in-game
// rate button stores 20, from which it keeps counting; nothing decides anything on it.
void CountRateusOnSuccess();

// The start scene's launch count: returns true when the rating prompt is due at this launch
// (review is exactly 1, left unchanged); otherwise counts review up by one and returns false.
// The first launch stores 1, so the prompt first shows at the second launch; 5 and above only
// count on, so the prompt never returns.
bool CountLaunchForReview();

// The reward a rewarded video will grant when it completes. Asking for a video sets exactly one
// of AdForFuel, AdForCar, AdForRevive to 1 and the other two to 0; the dispatcher grants the
// first that is 1 in the order fuel, car, revive.
enum class PendingReward { None, Fuel, Car, Revive };
void SetPendingReward(PendingReward reward);
PendingReward ReadPendingReward();

// Every load of the game scene clears GTMODE, AdForFuel and AdForCar; AdForRevive keeps its value
// (a revive video may still be completing across the reload).
void ResetFlagsOnGameSceneLoad();

}  // namespace tc
