// GameManager's missions: the mission list, the start-up routine that puts the truck in a
// mission area of its own, the one-second countdown, the end of a mission with its stars and
// distance reward, and Next and Restart on the result panels. The countdown, the end and the
// result panels are shared with the stunt levels (stunts.cpp), told apart by the stored GTMODE.
#include <cstdio>
#include <string>

#include "game/game_manager.h"
#include "game/mission_data.h"
#include "game/prefs_keys.h"
#include "game/progress_rules.h"
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/vehicle/truck_controller.h"
#include "platform/vehicle/vehicle_settings.h"
#include "traffic/traffic_lane_manager.h"

namespace tc {

using namespace ui_refs;

namespace {
constexpr int kStuntCountdown = 250;
constexpr float kEndDelay = 2.0f;

MissionData* DataOf(const ObjectRef& mission) {
  GameObject* o = mission.Get();
  return o ? o->GetComponent<MissionData>() : nullptr;
}
}  // namespace

bool GameManager::MissionStarting() const { return missionRoutine_ && IsCoroutineRunning(missionRoutine_); }

void GameManager::MissionsPanelStatus(bool Status) {
  if (Status) {
    // Opened over the driving screen it pauses free drive; from the menus it covers them.
    listFromDriving_ = static_cast<bool>(CurrentPlayer);
    Show(MissionsPanel);
    FuelConsumption(false);
    Hide(citySelectBtn);
    Hide(modeSelection);
    Hide(MainMenuPanel);
    engine().time().timeScale = 0;
  } else {
    Hide(missionBar);
    Hide(MissionsPanel);
    engine().time().timeScale = 1;
    if (listFromDriving_)
      FuelConsumption(true);
    else
      Show(MainMenuPanel);
  }
}

void GameManager::PlayMission(int No) {
  if (No < 0 || No >= MissionCount()) {
    Console::Warning("GameManager.PlayMission: there is no mission " + std::to_string(No) + " (" +
                     std::to_string(MissionCount()) + " missions); skipped");
    return;
  }
  Click();
  Hide(MissionsPanel);
  Show(missionBar);
  engine().time().timeScale = 1;
  CurrentMissionNo = No;
  SetText(missionNo, "MISSON NO " + std::to_string(No + 1));
  missionFlow_ = true;
  // Nothing of free drive survives into a mission: an empty tank's panel on its way or on
  // screen, its refill, a drive still loading, the traffic coming back after a city choice.
  CancelInvoke("CallOtherPanel");
  CancelInvoke("ActiveTraffic");
  Hide(Fuel_Panel);
  Fill_fuel_start = false;
  if (playRoutine_) StopCoroutine(playRoutine_);
  if (missionRoutine_) StopCoroutine(missionRoutine_);
  missionRoutine_ = StartCoroutine(Play_Mission_Step());
}

Routine GameManager::Play_Mission_Step() {
  Show(LoadingPanel);
  Show(MissionField);
  if (TrafficLaneManager* traffic = TrafficLaneManager::Instance;
      traffic && &traffic->engine() == &engine() && !traffic->IsDestroyed())
    traffic->DespawnAllTraffic();
  for (size_t i = 0; i < City.size() && i < 2; ++i) Hide(City[i]);
  FuelConsumption(false);
  if (GameObject* old = CurrentMission.Get()) engine().Destroy(old);
  const GameObject* tpl = Missions[static_cast<size_t>(CurrentMissionNo)];
  CurrentMission = tpl ? ObjectRef(engine().Instantiate(tpl, tpl->transform()->Position(), tpl->transform()->Rotation()))
                       : ObjectRef();
  co_await WaitSeconds{1.0f};
  VehicleSettings::Global().SelectPreset(HandlingPreset::Simulator);
  CreatePlayer(true);
  co_await WaitSeconds{1.0f};
  Hide(TruckSelectionBar);
  if (TruckController* truck = PlayerTruck()) truck->StartEngine();
  SetCameraFollowing(true);
  TimerForMission(true);
  Hide(Missionbtn);
  Show(MissionReplayBtn);
  Show(GamePlay);
  Hide(LoadingPanel);
  MissionCountinue = true;
  Hide(Star1);
  Hide(Star2);
  Hide(Star3);
}

// --- the countdown -----------------------------------------------------------------------------------

void GameManager::TimerForMission(bool Status) {
  if (Status) {
    SetText(TimerText, "00:00");
    Show(TimerBar);
    if (Read(PrefKeys::GTMODE) != 1) {
      MissionData* data = DataOf(CurrentMission);
      CountForMission = data ? data->MissionTime : 0;
    } else {
      CountForMission = kStuntCountdown;
    }
    CancelInvoke("TimeForMission");
    InvokeRepeating("TimeForMission", 1.0f, 1.0f);
  } else {
    Hide(TimerBar);
    CancelInvoke("TimeForMission");
  }
}

void GameManager::TimeForMission() {
  if (CountForMission <= 0) {
    MissionEnd(false);
    return;
  }
  --CountForMission;
  minutes = CountForMission / 60;
  seconds = CountForMission % 60;
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", minutes, seconds);
  niceTime = text;
  SetText(TimerText, niceTime);
}

// --- the end -------------------------------------------------------------------------------------------

void GameManager::MissionEnd(bool check) {
  if (!MissionCountinue) return;  // a mission ends once
  if (MissionStarting()) return;  // a countdown or goal left over from before a restart
  MissionCountinue = false;
  // A revive offer still up when the countdown runs out goes with the level.
  Hide(watchAdPanel);
  if (source) source->PlayOneShot(check ? MC_Sound : MF_Sound, 1.0f);
  SetCameraFollowing(false);
  if (TruckController* truck = PlayerTruck()) truck->KillEngine();
  TimerForMission(false);
  Hide(GamePlay);
  if (Read(PrefKeys::GTMODE) == 0)
    if (MissionData* data = DataOf(CurrentMission)) Show(data->Effects, check);
  if (missionEndRoutine_) StopCoroutine(missionEndRoutine_);
  missionEndRoutine_ = StartCoroutine(Mission_End_Step(check));
}

Routine GameManager::Mission_End_Step(bool check) {
  co_await WaitSeconds{kEndDelay};
  const bool stunt = Read(PrefKeys::GTMODE) != 0;
  if (check) {
    Show(Star1);
    if (CountForMission > 20) {
      Show(Star2);
      Show(Star3);
      WinAmount = 1.5f;
    } else if (CountForMission > 10) {
      Show(Star2);
      WinAmount = 1.0f;
    } else {
      WinAmount = 0.5f;
    }
    Write(PrefKeys::TotalDistance, Read(PrefKeys::TotalDistance) + WinAmount);
    CountRateusOnSuccess();
    Show(missionCompletePanel);
    if (stunt) {
      UnlockAfterStuntSuccess(Read(PrefKeys::CurrentGTLevel));
      LogEvent("MissionCompleteStunts",
               {{"Mode", "MissionCompletedStunts"}, {"LevelNo", std::to_string(Read(PrefKeys::CurrentGTLevel))}});
    } else {
      LogEvent("MissionCompleteLevels",
               {{"Mode", "MissionCompletedLevels"}, {"LevelNo", std::to_string(CurrentMissionNo + 1)}});
    }
  } else {
    Show(MissionEndPanel);
    if (stunt)
      LogEvent("MissionFailedStunts",
               {{"Mode", "MissionFailedStunts"}, {"LevelNo", std::to_string(Read(PrefKeys::CurrentGTLevel))}});
    else
      LogEvent("MissionFailedLevels", {{"Mode", "MissionFailedLevels"}, {"LevelNo", std::to_string(CurrentMissionNo + 1)}});
  }
  ShowNextControls();
  if (GameObject* m = CurrentMission.Get()) engine().Destroy(m);
  CurrentMission = ObjectRef();
  // The truck goes with the ground it stood on: left behind it would fall for as long as the
  // result panel is up, and every metre of the fall would count as distance driven.
  DestroyPlayerCar();
  ShowInterstitial();
}

void GameManager::ShowNextControls() {
  // The last mission has no next one; after the last stunt level the stored level is past the
  // list (Next would go back to the level list).
  const bool last = Read(PrefKeys::GTMODE) == 0 ? CurrentMissionNo + 1 >= MissionCount()
                                                : Read(PrefKeys::CurrentGTLevel) >= StuntLevelCount();
  for (const ObjectRef& b : nextMissionBtns) Show(b, !last);
}

// --- the result panels ------------------------------------------------------------------------------

void GameManager::NextMission() {
  if (source && nextPrev_sound) source->PlayOneShot(nextPrev_sound, 1.0f);
  if (Read(PrefKeys::GTMODE) == 0) {
    if (CurrentMissionNo + 1 >= MissionCount()) {
      // The panel offers no Next here; a call from elsewhere leaves it as it is.
      Console::Warning("GameManager.NextMission: mission " + std::to_string(CurrentMissionNo + 1) +
                       " is the last one; skipped");
      return;
    }
    Hide(MissionEndPanel);
    Hide(missionCompletePanel);
    PlayMission(CurrentMissionNo + 1);
  } else {
    Hide(MissionEndPanel);
    Hide(missionCompletePanel);
    PlayStuntMission(Read(PrefKeys::CurrentGTLevel));
    check1 = false;
    check2 = false;
    deadCounter = 0;
    CallEndFunc = false;
  }
}

void GameManager::Restart(bool keepDeaths) {
  const bool stunt = Read(PrefKeys::GTMODE) != 0;
  if (!stunt && !missionFlow_) {
    // Nothing to restart: no mission was played in this scene (a failed video in free drive).
    Console::Warning("GameManager.RestartMission: no mission has been played; skipped");
    return;
  }
  Click();
  Hide(MissionEndPanel);
  Hide(missionCompletePanel);
  // The old countdown and a pending end must not reach into the new start.
  TimerForMission(false);
  MissionCountinue = false;
  if (missionEndRoutine_) StopCoroutine(missionEndRoutine_);
  if (GameObject* m = CurrentMission.Get()) engine().Destroy(m);
  CurrentMission = ObjectRef();
  if (!stunt) {
    PlayMission(CurrentMissionNo);
    return;
  }
  PlayStuntMission(Read(PrefKeys::CurrentGTLevel));
  if (!keepDeaths) {
    check1 = false;
    check2 = false;
    deadCounter = 0;
  }
  CallEndFunc = false;
}

void GameManager::RestartMission() { Restart(false); }
void GameManager::RestartMissionFirst() { Restart(true); }
void GameManager::WinAd() { NextMission(); }
void GameManager::FailAd() { RestartMission(); }

bool GameManager::CallMissionOperation(std::string_view name, const OpArg& arg) {
  static const OperationTable table = {
      {"MissionsPanelStatus", [](GameManager& m, const OpArg& a) { m.MissionsPanelStatus(a.Bool()); }},
      {"PlayMission", [](GameManager& m, const OpArg& a) { m.PlayMission(a.Int()); }},
      {"TimerForMission", [](GameManager& m, const OpArg& a) { m.TimerForMission(a.Bool()); }},
      {"TimeForMission", &CallPlain<&GameManager::TimeForMission>},
      {"MissionEnd", [](GameManager& m, const OpArg& a) { m.MissionEnd(a.Bool()); }},
      {"NextMission", &CallPlain<&GameManager::NextMission>},
      {"RestartMission", &CallPlain<&GameManager::RestartMission>},
      {"RestartMissionFirst", &CallPlain<&GameManager::RestartMissionFirst>},
      {"WinAd", &CallPlain<&GameManager::WinAd>},
      {"FailAd", &CallPlain<&GameManager::FailAd>},
  };
  return Dispatch(table, name, arg);
}

}  // namespace tc
