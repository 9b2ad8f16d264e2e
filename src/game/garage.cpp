// GameManager's garage: the showroom with one truck model shown at a time, Next and Previous
// wrapping round, the three stats as bars, and the unlock rules (distance driven or videos
// watched). A locked truck can never become the player's truck, by the button or any other way.
#include <algorithm>
#include <string>

#include "game/game_manager.h"
#include "game/prefs_keys.h"
#include "game/progress_rules.h"
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/vehicle/vehicle_settings.h"

namespace tc {

using namespace ui_refs;

namespace {
// Keeps browsing and choosing apart: PlayerToSelect is the truck on show, and SelectPlayer is
// where it becomes the stored PlayerNo. Opening the garage, Next, Previous and a watched video all
// go through OpenTruckSelection, which redraws number, stats, model and lock from the index and
// the stored progress. CloseTruckSelection leaves the garage and ends in SelectPlayer, which
// stores the choice and calls for a new player truck. Both test the lock afresh, as each can be
// called by name through CallGarageOperation.
void ShowAt(const std::vector<ObjectRef>& list, int i, bool shown) {
  // An index outside the list is passed over in silence, so callers may hand in No - 1 or a
  // PlayerToSelect that no longer fits.
  if (i >= 0 && i < static_cast<int>(list.size())) Show(list[static_cast<size_t>(i)], shown);
}
}  // namespace

void GameManager::OnClickGarage() {
  Click();
  ShowAt(DummyTruck, 0, false);
  OnClickGarage2();
}

void GameManager::OnClickGarage2() {
  if (DummyTruck.empty()) {
    Console::Warning("GameManager: the garage has no trucks; skipped");
    return;
  }
  int no = Read(PrefKeys::PlayerNo);
  if (no < 0 || no >= TruckCount()) {
    Console::Warning("GameManager: stored PlayerNo " + std::to_string(no) + " is not a truck; the garage opens on truck 0");
    // Just the local copy is corrected; the stored PlayerNo keeps its odd value until a truck is
    // chosen.
    no = 0;
  }
  OpenTruckSelection(no);
  Show(GarageObj);
  Hide(mainCamera);
  Hide(MainMenuPanel);
  Hide(GamePlay);
}

void GameManager::OpenTruckSelection(int No) {
  if (No < 0 || No >= TruckCount()) {
    Console::Warning("GameManager.OpenTruckSelection: there is no truck " + std::to_string(No) + "; skipped");
    return;
  }
  // Everything shown follows from the index. Truck 2 appears as number 3 with speed 90, engine 49
  // and steering 22, and its speed bar is 90 / 280 = 0.32. At truck 15 engine and steering reach
  // exactly 1, while speed is 285 / 280, just past it.
  SetText(TruckNoText, std::to_string(No + 1));
  SetText(SpeedStat, std::to_string(60 + 15 * No));
  SetText(EngineStat, std::to_string(35 + 7 * No));
  SetText(SteerStat, std::to_string(10 + 6 * No));
  SetFill(SpeedStatImg, static_cast<float>(60 + 15 * No) / 280.0f);
  SetFill(EngineStatImg, static_cast<float>(35 + 7 * No) / 140.0f);
  SetFill(SteerStatImg, static_cast<float>(10 + 6 * No) / 100.0f);
  // Set before the lock is looked at, so a locked truck can be the one on show; this index alone
  // gives no right to drive it.
  PlayerToSelect = No;
  // Exactly one model on the turntable, however the garage was reached.
  for (int i = 0; i < TruckCount(); ++i) ShowAt(DummyTruck, i, i == No);
  for (const ObjectRef& p : buycars) Hide(p);
  const int videos = Read(PrefKeys::TotalWatchedVideos);
  const bool locked = IsTruckLocked(No, Read(PrefKeys::TotalDistance), videos);
  Show(lockObj, locked);
  Show(TruckSelectionPanel);
  if (locked) {
    Hide(playBtn);
    SetText(PriceTxt, "Drive " + std::to_string(30 * No) + " km to unlock");
    // Truck 0 has no entry in buycars, so truck 1 uses entry 0.
    ShowAt(buycars, No - 1, true);
    SetText(PriceVideosText, std::to_string(No) + "0");
    SetText(TotalVodesWatched, std::to_string(videos) + "/" + std::to_string(No) + "0");
    // The target is ten videos for each step of No, written above by putting a 0 after the number.
    // The fill is therefore videos / (10 * No): truck 3 with 12 videos shows 12/30 and fills 0.333
    // * 12 * 0.1 = 0.4.
    ValueForVideoFillBar = 1.0f / static_cast<float>(No);
    SetFill(VideosFillImg, ValueForVideoFillBar * static_cast<float>(videos) * 0.1f);
  } else {
    Show(playBtn);
    SetText(PriceTxt, "");
    for (const ObjectRef& p : buycars) Hide(p);
  }
}

void GameManager::Next() {
  if (TruckCount() == 0) return;
  if (source && nextPrev_sound) source->PlayOneShot(nextPrev_sound);
  ShowAt(DummyTruck, PlayerToSelect, false);
  const int last = TruckCount() - 1;
  // With five trucks, 3 goes to 4 and 4 goes to 0. An index beyond the list also comes back to 0.
  OpenTruckSelection(PlayerToSelect >= last ? 0 : PlayerToSelect + 1);
}

void GameManager::Previous() {
  if (TruckCount() == 0) return;
  if (source && nextPrev_sound) source->PlayOneShot(nextPrev_sound);
  ShowAt(DummyTruck, PlayerToSelect, false);
  const int last = TruckCount() - 1;
  // 0 or less wraps to the last truck. The min catches an index beyond the list: 9 with five
  // trucks gives min(8, 4) = 4.
  OpenTruckSelection(PlayerToSelect <= 0 ? last : std::min(PlayerToSelect - 1, last));
}

void GameManager::CloseTruckSelection() {
  // The Play control is hidden for a locked truck; a script or a stale call gets no further.
  if (PlayerToSelect < 0 || PlayerToSelect >= TruckCount() || IsTruckLocked(PlayerToSelect)) {
    Console::Warning("GameManager.CloseTruckSelection: truck " + std::to_string(PlayerToSelect) +
                     " is locked; the garage stays open and PlayerNo stays " +
                     std::to_string(Read(PrefKeys::PlayerNo)));
    return;
  }
  Hide(TruckSelectionPanel);
  ShowAt(DummyTruck, PlayerToSelect, false);
  for (const ObjectRef& p : buycars) Hide(p);
  SoundStatus();
  Hide(GarageObj);
  Show(mainCamera);
  Show(GamePlay);
  Hide(modeSelection);
  SelectPlayer();
}

void GameManager::SelectPlayer() {
  Click(0.7f);
  // Tested before anything is written, so a refused truck leaves PlayerNo and the present player
  // as they were.
  if (PlayerToSelect < 0 || PlayerToSelect >= TruckCount() || IsTruckLocked(PlayerToSelect)) {
    Console::Warning("GameManager.SelectPlayer: truck " + std::to_string(PlayerToSelect) + " is locked; skipped");
    return;
  }
  Write(PrefKeys::PlayerNo, PlayerToSelect);
  // Free drive uses the Fun preset; a mission's start-up switches to Simulator before its own
  // CreatePlayer.
  VehicleSettings::Global().SelectPreset(HandlingPreset::Fun);
  CreatePlayer(false);
  SetText(PriceTxt, "");
}

void GameManager::WatchVideoAdForFreeCar() {
  // The kind of reward is recorded before the video is asked for, so that it is in place however
  // soon the result comes.
  SetPendingReward(PendingReward::Car);
  ShowRewardBasedVideo();
}

// The count is one total shared by all trucks, not a count for the truck on show. Redrawing the
// same truck afterwards moves its bar and, if this video lifted the lock, brings up Play at once.
void GameManager::RewardForCar() {
  Write(PrefKeys::TotalWatchedVideos, Read(PrefKeys::TotalWatchedVideos) + 1);
  OpenTruckSelection(PlayerToSelect);
  RequestRewardedVideo();
}

void GameManager::WarningGarageOff() { Hide(garageWarn); }

bool GameManager::CallGarageOperation(std::string_view name, const OpArg& arg) {
  static const OperationTable table = {
      {"SelectPlayer", &CallPlain<&GameManager::SelectPlayer>},
      {"OnClickGarage", &CallPlain<&GameManager::OnClickGarage>},
      {"OnClickGarage2", &CallPlain<&GameManager::OnClickGarage2>},
      {"OpenTruckSelection", [](GameManager& m, const OpArg& a) { m.OpenTruckSelection(a.Int()); }},
      {"Next", &CallPlain<&GameManager::Next>},
      {"Previous", &CallPlain<&GameManager::Previous>},
      {"CloseTruckSelection", &CallPlain<&GameManager::CloseTruckSelection>},
      {"WatchVideoAdForFreeCar", &CallPlain<&GameManager::WatchVideoAdForFreeCar>},
      {"RewardForCar", &CallPlain<&GameManager::RewardForCar>},
      {"WarningGarageOff", &CallPlain<&GameManager::WarningGarageOff>},
  };
  return Dispatch(table, name, arg);
}

}  // namespace tc
