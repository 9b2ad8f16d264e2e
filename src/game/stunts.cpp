// GameManager's stunt levels: the level list, the start-up routines that put the truck on a
// course (from its start or from a revive point), the death rule and checkpoints the truck's
// Booster reports, and the revive offer with its rewarded video. The countdown, the end and the
// result panels are the missions' (missions.cpp), run with GTMODE = 1.
#include <string>

#include "game/game_manager.h"
#include "game/mission_data.h"
#include "game/prefs_keys.h"
#include "game/progress_rules.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "platform/vehicle/truck_camera.h"
#include "platform/vehicle/truck_controller.h"
#include "platform/vehicle/vehicle_settings.h"
#include "traffic/traffic_lane_manager.h"

namespace tc {

using namespace ui_refs;

namespace {
// Takes a stunt level from the list to play and back again after a death. Choosing a level stores
// its index and GTMODE in the prefs, and a coroutine then places the truck behind the loading
// panel and opens play. Restarts and revives come in through StartStunt, which stops the old timer
// and routines before it starts that coroutine again. MissionCountinue is the gate: it turns true
// at the end of the start-up, and deaths and revive rewards are ignored while it is false.
// PassCheckpoint records where a later revive puts the truck.
constexpr float kNormalCameraHeight = 1.7f;
const Vector3 kNormalGravity{0, -9.81f, 0};
constexpr float kReviveBrakeDrag = 10.0f;
}  // namespace

// Static because it has to outlive the manager: BackToStuntList sets it just before the scene load
// that destroys this object.
bool GameManager::openStuntListOnStart = false;

// --- the level list ------------------------------------------------------------------------------

void GameManager::StuntLevelsPanelStatus(bool Status) {
  Click();
  Show(StuntLevelsPanel, Status);
  if (Status) {
    Hide(modeSelection);
    Hide(MainMenuPanel);
  } else {
    // Closing leads back to the main menu, even though opening hid the mode selection too.
    Show(MainMenuPanel);
  }
}

// Returns the zero-based index from the prefs, or -1 when it is out of range, so callers must test
// for a negative before indexing. With twenty levels 0 to 19 pass, and a stored 20 warns and gives
// -1.
int GameManager::StoredStuntLevel(const char* who) const {
  const int level = Read(PrefKeys::CurrentGTLevel);
  if (level >= 0 && level < StuntLevelCount()) return level;
  Console::Warning(std::string("GameManager.") + who + ": stored stunt level " + std::to_string(level) + " is not one of the " +
                   std::to_string(StuntLevelCount()) + " levels; back to the level list");
  return -1;
}

void GameManager::BackToStuntList() {
  // On the next frame: the caller (Next, Restart) still finishes its work on this manager, which
  // the scene load destroys.
  Invoke("BackToStuntList", 0, [this] {
    openStuntListOnStart = true;
    engine().LoadScene("GameScene");
  });
}

// Both checks come before any write, so a refused choice leaves the prefs and the running routines
// alone. `Value` is zero-based; only the messages and the display add 1.
void GameManager::GTModeLevel(int Value) {
  if (Value < 0 || Value >= StuntLevelCount()) {
    Console::Warning("GameManager.GTModeLevel: there is no stunt level " + std::to_string(Value) + " (" +
                     std::to_string(StuntLevelCount()) + " levels); skipped");
    return;
  }
  if (!IsStuntLevelUnlocked(Value)) {
    Console::Warning("GameManager.GTModeLevel: stunt level " + std::to_string(Value + 1) + " is locked; skipped");
    return;
  }
  Click();
  Write(PrefKeys::CurrentGTLevel, Value);
  Write(PrefKeys::GTMODE, 1);
  Hide(StuntLevelsPanel);
  Hide(modeSelection);
  Hide(MainMenuPanel);
  // The start-up waits on game time: a paused game would never get there.
  engine().time().timeScale = 1;
  // Nothing of free drive survives into a level (as into a mission).
  CancelInvoke("CallOtherPanel");
  CancelInvoke("ActiveTraffic");
  Hide(Fuel_Panel);
  Fill_fuel_start = false;
  // An older start-up still waiting would otherwise wake later and place a truck of its own.
  if (playRoutine_) StopCoroutine(playRoutine_);
  if (missionRoutine_) StopCoroutine(missionRoutine_);
  missionRoutine_ = StartCoroutine(Play_Stunt_Step());
}

// --- the start-up ----------------------------------------------------------------------------------

void GameManager::StartStunt(bool revive) {
  Click();
  Hide(MissionsPanel);
  Hide(missionBar);
  engine().time().timeScale = 1;
  if (TruckController* truck = PlayerTruck()) truck->KillEngine();
  // The old countdown, a pending end and the revive offer must not reach into the new start.
  TimerForMission(false);
  // Closes the gate for the whole start-up: until Stunt_Step sets it again, StuntDeath and
  // RewardForRevive do nothing.
  MissionCountinue = false;
  Hide(watchAdPanel);
  if (missionEndRoutine_) StopCoroutine(missionEndRoutine_);
  if (missionRoutine_) StopCoroutine(missionRoutine_);
  // Cleared here because the early return below starts no new routine, and a stale handle would be
  // left behind.
  missionRoutine_ = 0;
  if (StoredStuntLevel(revive ? "PlayStuntMissionRevive" : "PlayStuntMission") < 0) {
    BackToStuntList();
    return;
  }
  missionRoutine_ = StartCoroutine(revive ? Play_Stunt_StepRevive() : Play_Stunt_Step());
}

// The argument is ignored here and in the revive version: the level comes from CurrentGTLevel, so
// a caller that wants another level must store it first.
void GameManager::PlayStuntMission(int) { StartStunt(false); }
void GameManager::PlayStuntMissionRevive(int) { StartStunt(true); }

Routine GameManager::Play_Stunt_Step() { return Stunt_Step(false); }
Routine GameManager::Play_Stunt_StepRevive() { return Stunt_Step(true); }

// Runs in two waits of game time: the truck is placed after about 1 s, and the engine, camera and
// countdown start after about 2 s. The loading panel covers both waits.
Routine GameManager::Stunt_Step(bool revive) {
  Show(LoadingPanel);
  Hide(MissionField);
  // Instance is shared by the whole process, so it is used only if it belongs to this engine and
  // has not been destroyed.
  if (TrafficLaneManager* traffic = TrafficLaneManager::Instance;
      traffic && &traffic->engine() == &engine() && !traffic->IsDestroyed())
    traffic->DespawnAllTraffic();
  for (size_t i = 0; i < City.size() && i < 2; ++i) Hide(City[i]);
  FuelConsumption(false);
  co_await WaitSeconds{1.0f};
  VehicleSettings::Global().SelectPreset(HandlingPreset::SemiArcade);
  if (revive)
    CallStuntLevelFuncForRevive();
  else
    CallStuntLevelFunc();
  co_await WaitSeconds{1.0f};
  Hide(TruckSelectionBar);
  if (TruckController* truck = PlayerTruck()) truck->StartEngine();
  SetCameraFollowing(true);
  TimerForMission(true);
  Hide(Missionbtn);
  Show(GamePlay);
  Hide(LoadingPanel);
  // Set after the truck is placed and the countdown is running, so a fall during the wait above
  // does not count as a death when StartStunt had closed the gate.
  MissionCountinue = true;
  Hide(Star1);
  Hide(Star2);
  Hide(Star3);
}

void GameManager::SetStuntDisplay() {
  const int level = Read(PrefKeys::CurrentGTLevel);
  SetText(missionNoStunt, "STUNT LEVEL " + std::to_string(level + 1));
  Write(PrefKeys::MRMODE, 0);
  Show(ModeGT);
  Show(gotoHome);
  Show(resetPlayerStunt);
  Hide(Jumpss);
  Show(LevelBar);
  Hide(cityBtn);
  Hide(resetBtn);
  Hide(kmBar);
  for (size_t i = 0; i < City.size() && i < 2; ++i) Hide(City[i]);
  Hide(MissionField);
  // Hides every course, so a caller must show its own level after this call, not before.
  for (const ObjectRef& l : GTLevels) Hide(l);
}

void GameManager::CallStuntLevelFunc() {
  const int level = StoredStuntLevel("CallStuntLevelFunc");
  if (level < 0) return;
  // Outside GTMODE the course is not shown, but CallPosition below still places the truck.
  if (Read(PrefKeys::GTMODE) == 1) {
    SetStuntDisplay();
    Show(GTLevels[static_cast<size_t>(level)]);
    currentStuntMission = level;
  }
  CallPosition();
}

void GameManager::CallStuntLevelFuncForRevive() {
  if (Read(PrefKeys::GTMODE) == 1) SetStuntDisplay();
  CallPositionForRevive();
}

// The garage and camera are switched even when no truck was spawned; the sky changes only when
// there is one.
void GameManager::FinishStuntPlacement(TruckController* truck) {
  Hide(GarageObj);
  Show(mainCamera);
  if (!truck) return;
  if (RenderSystem* rs = RenderSystem::Of(engine()); rs && stuntSkyBox) rs->SetSkyMaterial(stuntSkyBox);
}

void GameManager::CallPosition() {
  // The old truck goes first, so a missing start point or template leaves the scene without a
  // truck.
  DestroyPlayerCar();
  const int level = StoredStuntLevel("CallPosition");
  GameObject* at = level >= 0 ? positionForStunt[static_cast<size_t>(level)].Get() : nullptr;
  if (!at || PlayerTemplates.empty()) {
    Console::Warning("GameManager.CallPosition: no start point or no truck template; skipped");
    return;
  }
  stuntSpawn_ = "start";
  FinishStuntPlacement(SpawnPlayerAt(at, /*carryTraffic=*/false));
}

void GameManager::CallPositionForRevive() {
  DestroyPlayerCar();
  const int level = StoredStuntLevel("CallPositionForRevive");
  if (level < 0 || PlayerTemplates.empty()) return;
  GameObject* course = GTLevels[static_cast<size_t>(level)].Get();
  GameObject* at = nullptr;
  std::string point = "start";
  // The first level has no choice of revive point and goes back to its start. On a later level,
  // passing "c2" gives which = 2 and spawn name "revive2"; flags recorded on another level give 0.
  if (level > 0) {
    // The revive points of this level; a flag counts only when it was set on this level in
    // this scene.
    const int which = checkpointLevel_ == level ? (check1 ? 1 : check2 ? 2 : 0) : 0;
    PlayerPosAfterRevive* points = course ? course->GetComponent<PlayerPosAfterRevive>() : nullptr;
    // The size test keeps `which`, at most 2, inside the list.
    if (points && points->RevivePos.size() >= 3) at = points->RevivePos[static_cast<size_t>(which)].Get();
    if (at)
      point = "revive" + std::to_string(which);
    else
      Console::Warning("GameManager.CallPositionForRevive: stunt level " + std::to_string(level + 1) +
                       " has no revive point " + std::to_string(which) + "; the truck starts at the level's start");
  }
  if (!at) at = positionForStunt[static_cast<size_t>(level)].Get();
  if (!at) {
    Console::Warning("GameManager.CallPositionForRevive: stunt level " + std::to_string(level + 1) +
                     " has no start point; skipped");
    return;
  }
  stuntSpawn_ = point;
  TruckController* truck = SpawnPlayerAt(at, /*carryTraffic=*/false);
  // The reference is emptied along with the object, so nothing later reaches a destroyed mission
  // through it.
  if (GameObject* m = CurrentMission.Get()) engine().Destroy(m);
  CurrentMission = ObjectRef();
  Show(course);
  currentStuntMission = level;
  FinishStuntPlacement(truck);
}

// --- what the truck reports --------------------------------------------------------------------------

void GameManager::StuntDeath() {
  // Only a level being played: a truck rolling on after the end, or one dropped during the
  // start-up, restarts nothing.
  if (!MissionCountinue || Read(PrefKeys::GTMODE) != 1) return;
  // The first death restarts the level without asking; once deadCounter is set, later deaths bring
  // up the revive offer instead.
  if (deadCounter != 0) {
    Show(watchAdPanel);
    Hide(LoadingPanel);
  } else {
    deadCounter = 1;
    RestartMissionFirst();
  }
}

// Only the latest checkpoint counts: driving back through "c1" after "c2" moves the revive point
// back to 1. The level is stored with it so that the flags do not apply to another level.
void GameManager::PassCheckpoint(int which) {
  check1 = which == 1;
  check2 = which == 2;
  checkpointLevel_ = Read(PrefKeys::CurrentGTLevel);
}

// Undoes both effects of a reversed-gravity section, the world's gravity and the camera height.
// Each is skipped on its own if its object is missing.
void GameManager::RestoreNormalGravity() {
  if (PhysicsWorld* world = PhysicsWorld::Of(engine())) world->SetGravity(kNormalGravity);
  if (GameObject* cam = mainCamera.Get())
    if (auto* rig = cam->GetComponent<TruckCamera>()) rig->SetThirdPersonHeight(kNormalCameraHeight);
}

// --- the revive offer ---------------------------------------------------------------------------------

void GameManager::WatchVideoAdForRevive() {
  Click();
  Write(PrefKeys::AdForCar, 0);
  Write(PrefKeys::AdForFuel, 0);
  // Exactly one of the three flags is 1 when the shared video call is made, which tells this
  // reward from the car and fuel ones.
  Write(PrefKeys::AdForRevive, 1);
  ShowRewardBasedVideo();
}

void GameManager::RewardForRevive() {
  // The video may end after the level did (the countdown ran out meanwhile): a failed or
  // finished level is not revived.
  if (!MissionCountinue || Read(PrefKeys::GTMODE) != 1) {
    Console::Warning("GameManager.RewardForRevive: no stunt level is being played; skipped");
    Hide(watchAdPanel);
    return;
  }
  // This closes the MissionCountinue gate again, so a second reward arriving during the new
  // start-up is skipped.
  RestartMissionForRevive();
  Hide(watchAdPanel);
  // Rearms CancelRevive, which does nothing while this flag is true.
  CallEndFunc = false;
}

void GameManager::RestartMissionForRevive() {
  Click();
  Hide(MissionEndPanel);
  Hide(missionCompletePanel);
  PlayStuntMissionRevive(Read(PrefKeys::CurrentGTLevel));
}

void GameManager::CancelRevive() {
  // A latch: the first cancel ends the mission as failed, and repeated presses must not end it
  // twice.
  if (CallEndFunc) return;
  Hide(watchAdPanel);
  if (GameManager* gm = Instance) gm->MissionEnd(false);
  CallEndFunc = true;
}

// Brakes the truck by raising its drag and killing its engine; it does not move the truck or
// restart the level.
void GameManager::ReviveFunction() {
  TruckController* truck = PlayerTruck();
  if (!truck) return;
  if (Rigidbody* body = truck->Body()) body->SetDrag(kReviveBrakeDrag);
  truck->KillEngine();
}

// Lets these methods be called by name. The table is built once on the first call; a new operation
// needs an entry here, with a lambda when it takes an argument.
bool GameManager::CallStuntOperation(std::string_view name, const OpArg& arg) {
  static const OperationTable table = {
      {"StuntLevelsPanelStatus", [](GameManager& m, const OpArg& a) { m.StuntLevelsPanelStatus(a.Bool()); }},
      {"GTModeLevel", [](GameManager& m, const OpArg& a) { m.GTModeLevel(a.Int()); }},
      {"PlayStuntMission", [](GameManager& m, const OpArg& a) { m.PlayStuntMission(a.Int()); }},
      {"PlayStuntMissionRevive", [](GameManager& m, const OpArg& a) { m.PlayStuntMissionRevive(a.Int()); }},
      {"CallStuntLevelFunc", &CallPlain<&GameManager::CallStuntLevelFunc>},
      {"CallStuntLevelFuncForRevive", &CallPlain<&GameManager::CallStuntLevelFuncForRevive>},
      {"CallPosition", &CallPlain<&GameManager::CallPosition>},
      {"CallPositionForRevive", &CallPlain<&GameManager::CallPositionForRevive>},
      {"WatchVideoAdForRevive", &CallPlain<&GameManager::WatchVideoAdForRevive>},
      {"RewardForRevive", &CallPlain<&GameManager::RewardForRevive>},
      {"RestartMissionForRevive", &CallPlain<&GameManager::RestartMissionForRevive>},
      {"CancelRevive", &CallPlain<&GameManager::CancelRevive>},
      {"ReviveFunction", &CallPlain<&GameManager::ReviveFunction>},
  };
  return Dispatch(table, name, arg);
}

}  // namespace tc
