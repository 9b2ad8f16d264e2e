// GameManager: set-up, the frame work, the player's truck and the traffic, the table of
// operations that buttons and scripts call by name.
#include "game/game_manager.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "game/prefs_keys.h"
#include "game/progress_rules.h"
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/ui/ui.h"
#include "platform/vehicle/truck_camera.h"
#include "platform/vehicle/truck_controller.h"
#include "platform/vehicle/truck_controls.h"
#include "promo/ias_manager.h"
#include "traffic/traffic_lane_manager.h"

namespace tc {

GameManager* GameManager::Instance = nullptr;
int GameManager::deadCounter = 0;
bool GameManager::check1 = false;
bool GameManager::check2 = false;

namespace {
constexpr int kTrafficVehicles = 20;

// The traffic manager of this engine, or null.
TrafficLaneManager* Traffic(Engine& e) {
  TrafficLaneManager* m = TrafficLaneManager::Instance;
  return m && &m->engine() == &e && !m->IsDestroyed() ? m : nullptr;
}
}  // namespace

// --- widget helpers --------------------------------------------------------------------------------

namespace ui_refs {
void Show(const ObjectRef& w, bool shown) {
  if (GameObject* o = w.Get()) o->SetActive(shown);
}
bool IsShown(const ObjectRef& w) {
  GameObject* o = w.Get();
  return o && o->ActiveInHierarchy();
}
void SetText(const ObjectRef& w, const std::string& text) {
  if (GameObject* o = w.Get())
    if (auto* t = o->GetComponent<Text>()) t->SetText(text);
}
std::string TextOf(const ObjectRef& w) {
  if (GameObject* o = w.Get())
    if (auto* t = o->GetComponent<Text>()) return t->GetText();
  return {};
}
void SetFill(const ObjectRef& w, float fill) {
  if (GameObject* o = w.Get())
    if (auto* i = o->GetComponent<Image>()) i->SetFillAmount(fill);
}
float FillOf(const ObjectRef& w) {
  if (GameObject* o = w.Get())
    if (auto* i = o->GetComponent<Image>()) return i->FillAmount();
  return -1;
}
ObjectRef ChildOf(const ObjectRef& w, int i) {
  GameObject* o = w.Get();
  if (!o || i < 0 || o->transform()->ChildCount() <= i) return {};
  return ObjectRef(o->transform()->GetChild(i)->gameObject());
}
}  // namespace ui_refs

using namespace ui_refs;

std::string FormatDistance(float km) {
  if (!std::isfinite(km)) km = 0;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%05.2f", static_cast<double>(km));
  return buf;
}

// --- lifecycle -------------------------------------------------------------------------------------

void GameManager::Awake() {
  Instance = this;
  engine().application().SetKeepScreenOn(true);
  engine().time().timeScale = 1;
  if (!source) source = gameObject()->GetComponent<AudioSource>();
}

void GameManager::OnDestroy() {
  if (Instance == this) Instance = nullptr;
}

void GameManager::Start() {
  // 1-2: the main menu only.
  Write(PrefKeys::GTMODE, 0);
  Hide(PausePanel);
  Hide(GamePlay);
  count = 120;
  Hide(Quit_panel);
  Show(MainMenuPanel);
  // 3: the countdown text is on the first child of the timer bar.
  if (ObjectRef text = ChildOf(TimerBar, 0)) TimerText = text;
  // 4
  SetText(distanceCalculatorText, FormatDistance(Read(PrefKeys::TotalDistance)));
  // 5
  Hide(PausePanel);
  Hide(Fuel_Panel);
  // 6: traffic on the first city's lanes, whichever city is stored.
  if (TrafficLaneManager* traffic = Traffic(engine())) traffic->SetActiveMap(0);
  ActiveTraffic();
  // 7-8
  Write(PrefKeys::AdForFuel, 0);
  Write(PrefKeys::AdForCar, 0);
  SoundStatus();
  // 9: the first SavedGTLevels level locks come off (a stored value past the list is cut).
  int saved = Read(PrefKeys::SavedGTLevels);
  if (saved > static_cast<int>(LevelLocksGt.size())) {
    Console::Warning("GameManager: SavedGTLevels " + std::to_string(saved) + " is beyond the " +
                     std::to_string(LevelLocksGt.size()) + " level locks; the extra ones are ignored");
    saved = static_cast<int>(LevelLocksGt.size());
  }
  for (int i = 0; i < saved; ++i) Hide(LevelLocksGt[static_cast<size_t>(i)]);
  // 10
  ResetMainBanners();
  // A reversed-gravity zone left behind by the last scene's truck does not reach into this one.
  RestoreNormalGravity();
  if (openStuntListOnStart) {
    openStuntListOnStart = false;
    Show(StuntLevelsPanel);
    Hide(MainMenuPanel);
  }
}

void GameManager::Update() {
  // 1. The back key. The covers come first: under the ad cover, the loading cover, the fuel
  // panel or a result panel it does nothing, even while the pause panel is shown.
  if (engine().input().GetKeyDown(KeyCode::Escape)) {
    const bool covered = IsShown(Fuel_Panel) || IsShown(loading_advert_panel) || IsShown(LoadingPanel) ||
                         IsShown(MissionEndPanel) || IsShown(missionCompletePanel);
    if (!covered) {
      if (IsShown(PausePanel))
        Pause_Resume();
      else
        Quit();
    }
  }
  // 2
  if (Fill_fuel_start) RefillStep();
  // 3
  if (CurrentPlayer) DistanceCalculator();
}

void GameManager::HashState(StateHasher& h) const {
  h.Add(count);
  h.Add(PlayerToSelect);
  h.Add(cityNo);
  h.Add(Speed);
  h.Add(static_cast<bool>(CurrentPlayer));
  h.Add(quitTimeScale_);
  h.Add(ExtraFueling);
  h.Add(Fill_fuel_start);
  h.Add(CountForMission);
  h.Add(CurrentMissionNo);
  h.Add(MissionCountinue);
  h.Add(WinAmount);
  h.Add(currentStuntMission);
  h.Add(deadCounter);
  h.Add(check1);
  h.Add(check2);
  h.Add(CallEndFunc);
  h.Add(static_cast<int>(askedEvents_.size()));
}

// --- the truck and the traffic ---------------------------------------------------------------------------

void GameManager::ActiveTraffic() {
  TrafficLaneManager* traffic = Traffic(engine());
  if (!traffic) {
    SkipOnce("the traffic (no traffic manager in this scene)");
    return;
  }
  if (GameObject* anchor = transformForTraffic.Get()) traffic->AddMonitoredTransform(anchor->transform());
  // Spawning may be declined (despawn running, no road with room): the attempts are bounded.
  const int got = traffic->SpawnTrafficUntil(kTrafficVehicles);
  if (got < kTrafficVehicles)
    Console::Warning("GameManager.ActiveTraffic: " + std::to_string(got) + " of " + std::to_string(kTrafficVehicles) +
                     " traffic vehicles" + (traffic->IsDespawning() ? " (the old traffic is still leaving)" : ""));
}

int GameManager::ValidPlayerNo() {
  int no = Read(PrefKeys::PlayerNo);
  const int trucks = static_cast<int>(PlayerTemplates.size());
  if (no < 0 || no >= trucks) {
    Console::Warning("GameManager: stored PlayerNo " + std::to_string(no) + " is not a truck (0.." +
                     std::to_string(trucks - 1) + "); truck 0 is used");
    return 0;
  }
  if (IsTruckLocked(no)) {
    Console::Warning("GameManager: stored PlayerNo " + std::to_string(no) + " is a locked truck; truck 0 is used");
    return 0;
  }
  return no;
}

void GameManager::CreatePlayer(bool ForFun) {
  GameObject* spawnAt = nullptr;
  if (ForFun) {
    GameObject* mission = CurrentMission.Get();
    Transform* start = mission ? mission->transform()->Find("PositionToStart") : nullptr;
    if (!start) {
      Console::Warning("GameManager.CreatePlayer: no current mission to start from; skipped");
      return;
    }
    spawnAt = start->gameObject();
  } else {
    spawnAt = transformForPlayer.Get();
  }
  if (PlayerTemplates.empty() || !spawnAt) {
    Console::Warning("GameManager.CreatePlayer: no truck template or no spawn point; skipped");
    return;
  }
  SpawnPlayerAt(spawnAt, /*carryTraffic=*/true);
}

TruckController* GameManager::SpawnPlayerAt(GameObject* spawnAt, bool carryTraffic) {
  DestroyPlayerCar();
  const int no = ValidPlayerNo();
  TruckController* truck = TruckController::Spawn(PlayerTemplates[static_cast<size_t>(no)],
                                                  spawnAt->transform()->Position(), spawnAt->transform()->Rotation());
  if (!truck) return nullptr;  // the controller has said why
  CurrentPlayer = ObjectRef(truck->gameObject());
  if (GameObject* c = DrivingControls.Get())
    if (auto* controls = c->GetComponent<TruckControls>()) controls->Bind(truck);
  if (carryTraffic)
    if (GameObject* anchor = transformForTraffic.Get()) anchor->transform()->AttachTo(truck->transform());
  if (GameObject* cam = mainCamera.Get())
    if (auto* rig = cam->GetComponent<TruckCamera>()) {
      rig->SetWallClipProtection(true);
      rig->SetFollowing(true);
      rig->SetTarget(truck);
    }
  return truck;
}

void GameManager::DestroyPlayerCar() {
  GameObject* truck = CurrentPlayer.Get();
  if (!truck) return;
  if (GameObject* cam = mainCamera.Get())
    if (auto* rig = cam->GetComponent<TruckCamera>()) {
      rig->SetWallClipProtection(false);
      rig->SetTarget(nullptr);
    }
  // The anchor stays in the world, off the lanes so that the traffic does not queue behind it.
  if (GameObject* anchor = transformForTraffic.Get())
    if (anchor->transform()->IsChildOf(truck->transform())) {
      anchor->transform()->Detach();
      if (cityNo >= 0 && cityNo < static_cast<int>(trafficAnchorRest.size()))
        anchor->transform()->SetPosition(trafficAnchorRest[static_cast<size_t>(cityNo)]);
    }
  if (GameObject* c = DrivingControls.Get())
    if (auto* controls = c->GetComponent<TruckControls>()) controls->Bind(nullptr);
  TruckController::Remove(truck);
  CurrentPlayer = ObjectRef();
  Speed = 0;
  // Only a gravity zone changes these, and a truck removed inside one never leaves it.
  RestoreNormalGravity();
}

TruckController* GameManager::PlayerTruck() const {
  GameObject* o = CurrentPlayer.Get();
  return o ? o->GetComponent<TruckController>() : nullptr;
}

void GameManager::ChangeCamera() {
  Click();
  GameObject* cam = mainCamera.Get();
  auto* rig = cam ? cam->GetComponent<TruckCamera>() : nullptr;
  if (!rig || !PlayerTruck()) {
    Console::Warning("GameManager.ChangeCamera: no truck to look at; skipped");
    return;
  }
  rig->ChangeCamera();
}

void GameManager::Reset_player() {
  Click();
  TruckController* truck = PlayerTruck();
  if (!truck) {
    Console::Warning("GameManager.Reset_player: no truck; skipped");
    return;
  }
  truck->ResetTruck();
}

// --- calls to subsystems that are not in this build ------------------------------------------------

void GameManager::SkipOnce(const std::string& what) {
  if (skipped_.insert(what).second) Console::Log("GameManager: " + what + " is not in this build; skipped");
}
void GameManager::ResetMainBanners() {
  IAS_Manager* promo = IAS_Manager::Instance;
  if (promo && &promo->engine() == &engine()) promo->ResetMainBanners();
  else SkipOnce("cross-promotion (ResetMainBanners)");
}
// The ad manager lives on an object of its own that outlives the scene; it is reached by that
// object's name and its operations by theirs, and skipped while it is absent.
bool GameManager::CallAdManager(std::string_view op, const OpArg& arg) {
  GameObject* o = engine().FindAnyByName("AdmobManager");
  Component* ads = o && !o->IsDestroyed() ? o->GetComponentByTypeName("AdmobManager") : nullptr;
  if (ads && ads->CallOperation(op, arg)) return true;
  SkipOnce("the ad manager (" + std::string(op) + ")");
  return false;
}
void GameManager::ShowInterstitial() { CallAdManager("ShowInterstitial"); }
void GameManager::ShowRewardBasedVideo() { CallAdManager("ShowRewardBasedVideo"); }
void GameManager::RequestRewardedVideo() { CallAdManager("RequestRewardedVideo"); }
void GameManager::TwoParamAnalyticsFunc(const std::string& EventName, const std::string& param1,
                                        const std::string& param1Value, const std::string& param2,
                                        const std::string& param2Value) {
  // By name the five texts travel as one JSON list.
  const nlohmann::json texts = {EventName, param1, param1Value, param2, param2Value};
  CallAdManager("TwoParamAnalyticsFunc", texts.dump());
}
void GameManager::FireBaseEvenetClick(const std::string& name) {
  TwoParamAnalyticsFunc("ButtonPressed", "ScreenName", "Gameplay", "ButtonClicked", name);
}

void GameManager::LogEvent(const std::string& name, std::vector<std::pair<std::string, std::string>> params) {
  askedEvents_.push_back({name, params});
  // By name the texts travel as one JSON list: the event's name, then each pair's name and value.
  nlohmann::json texts = nlohmann::json::array({name});
  for (const auto& [key, value] : params) {
    texts.push_back(key);
    texts.push_back(value);
  }
  CallAdManager("LogEvent", texts.dump());
}

void GameManager::Click(float volume) {
  if (source && button_sound) source->PlayOneShot(button_sound, volume);
}

void GameManager::SetListenerVolume(float v) { AudioSystem::Install(engine()).SetListenerVolume(v); }
float GameManager::ListenerVolume() const { return AudioSystem::Install(engine()).ListenerVolume(); }

// --- operations by name ---------------------------------------------------------------------------------

bool GameManager::CallOperation(std::string_view name, const OpArg& arg) {
  // Each part of the manager answers for its own operations.
  return CallTruckOperation(name, arg) || CallMenuOperation(name, arg) || CallGarageOperation(name, arg) ||
         CallFreeDriveOperation(name, arg) || CallMissionOperation(name, arg) || CallStuntOperation(name, arg);
}

bool GameManager::CallTruckOperation(std::string_view name, const OpArg& arg) {
  static const OperationTable table = {
      {"ActiveTraffic", &CallPlain<&GameManager::ActiveTraffic>},
      {"DestroyPlayerCar", &CallPlain<&GameManager::DestroyPlayerCar>},
      {"ChangeCamera", &CallPlain<&GameManager::ChangeCamera>},
      {"Reset_player", &CallPlain<&GameManager::Reset_player>},
      {"CreatePlayer", [](GameManager& m, const OpArg& a) { m.CreatePlayer(a.Bool()); }},
      {"FireBaseEvenetClick", [](GameManager& m, const OpArg& a) { m.FireBaseEvenetClick(a.String()); }},
  };
  return Dispatch(table, name, arg);
}

bool GameManager::Dispatch(const OperationTable& table, std::string_view name, const OpArg& arg) {
  for (const auto& [opName, op] : table)
    if (name == opName) {
      op(*this, arg);
      return true;
    }
  return false;
}

}  // namespace tc
