// GameManager's free drive: the start-up routine behind Play, the fuel tank with its one-second
// tick, the out-of-fuel panel and its refill, the rewarded video that doubles the next tank, and
// the distance counter that every mode runs while a truck exists (the distance driven unlocks
// trucks in the garage).
#include "game/game_manager.h"
#include "game/prefs_keys.h"
#include "game/progress_rules.h"
#include "platform/core/log.h"
#include "platform/vehicle/truck_camera.h"
#include "platform/vehicle/truck_controller.h"
#include "platform/vehicle/vehicle_settings.h"

namespace tc {

using namespace ui_refs;

namespace {
constexpr int kTankTicks = 120;          // one tick a second: about two minutes a tank
constexpr float kGaugeStep = 0.0084f;    // per tick; 120 steps empty the gauge (1.008)
constexpr float kPanelDelay = 0.8f;      // from the empty tick to the fuel panel
constexpr float kRefillSeconds = 5.0f;
}  // namespace

void GameManager::Play() {
  Click(0.7f);
  if (playRoutine_ && IsCoroutineRunning(playRoutine_)) return;  // a second tap while loading
  playRoutine_ = StartCoroutine(Play_Step());
}

Routine GameManager::Play_Step() {
  Show(LoadingPanel);
  Hide(MainMenuPanel);
  ActiveCity();
  co_await WaitSeconds{1.0f};
  VehicleSettings::Global().SelectPreset(HandlingPreset::Fun);
  CreatePlayer(false);
  co_await WaitSeconds{1.0f};
  Show(GamePlay);
  Hide(LoadingPanel);
  FuelConsumption(true);
}

// --- the tank -------------------------------------------------------------------------------------

void GameManager::StartFuelTick() {
  // One tick at a time: a second one would burn the tank twice as fast.
  CancelInvoke("Timer_Start");
  InvokeRepeating("Timer_Start", 1.0f, 1.0f);
}

void GameManager::FuelConsumption(bool Status) {
  if (Status) {
    Show(FuelPanel1);
    Show(FuelPanel2);
    StartFuelTick();
  } else {
    CancelInvoke("Timer_Start");
    Hide(FuelPanel1);
    Hide(FuelPanel2);
  }
}

void GameManager::Timer_Start() {
  if (IsShown(CitySelectionPanel) || IsShown(TruckSelectionPanel)) return;
  if (ExtraFueling) {
    if (count <= 0) {
      // The bonus tank is dry: the main tank, left full by the reward, starts now.
      ExtraFueling = false;
      SetFill(extraFuelFillImg, 0);
      Show(VideoIconFor2xFuel);
      count = kTankTicks;
    } else {
      --count;
      SetFill(extraFuelFillImg, FillOf(extraFuelFillImg) - kGaugeStep);
    }
    return;
  }
  if (count > 0) {
    --count;
    SetFill(fill_Image, FillOf(fill_Image) - kGaugeStep);
    return;
  }
  // The tank is empty.
  if (TruckController* truck = PlayerTruck()) truck->KillEngine();
  SetCameraFollowing(false);
  CancelInvoke("Timer_Start");
  Invoke("CallOtherPanel", kPanelDelay);
  Hide(GamePlay);
  LogEvent("OutOfFuelEnd", {{"Mode", "FuelEnd"}, {"LevelNo", "You're out of fuel"}});
  ResetMainBanners();
}

void GameManager::CallOtherPanel() {
  Show(Fuel_Panel);
  Hide(DriveOnControl());
  SetFill(fill_Image, 0);
  SetFill(fill_img_on_panel, 0);
  Fill_fuel_start = true;
  ShowInterstitial();
}

ObjectRef GameManager::DriveOnControl() const {
  GameObject* panel = Fuel_Panel.Get();
  if (!panel || panel->transform()->ChildCount() == 0) return ObjectRef();
  Transform* box = panel->transform()->GetChild(0);
  if (box->ChildCount() == 0) return ObjectRef();
  return ObjectRef(box->GetChild(0)->gameObject());
}

void GameManager::RefillStep() {
  // Game time: the refill stands still while the game is paused.
  const float fill = FillOf(fill_Image) + engine().time().deltaTime() / kRefillSeconds;
  SetFill(fill_Image, fill);
  SetFill(fill_img_on_panel, FillOf(fill_Image));
  if (FillOf(fill_Image) == 1.0f) fillfuel();
}

void GameManager::fillfuel() {
  Click();
  Show(DriveOnControl());
  Fill_fuel_start = false;
}

void GameManager::OnClickFuelFill() {
  Click();
  SetCameraFollowing(true);
  Show(GamePlay);
  Hide(Fuel_Panel);
  count = kTankTicks;
  StartFuelTick();
  if (TruckController* truck = PlayerTruck()) truck->StartEngine();
  ResetMainBanners();
}

void GameManager::FuelAD() { OnClickFuelFill(); }

void GameManager::WatchVideoAdForFreeFuel() {
  if (ExtraFueling) return;
  SetPendingReward(PendingReward::Fuel);
  ShowRewardBasedVideo();
}

void GameManager::RewardedFuel() {
  SetFill(extraFuelFillImg, 1);
  ExtraFueling = true;
  SetFill(fill_Image, 1);
  count = kTankTicks;
  Hide(VideoIconFor2xFuel);
  Write(PrefKeys::TotalWatchedVideos, Read(PrefKeys::TotalWatchedVideos) + 1);
  RequestRewardedVideo();
}

void GameManager::WarningFuelOff() { Hide(FuelWarn); }

void GameManager::SetCameraFollowing(bool on) {
  if (GameObject* cam = mainCamera.Get())
    if (auto* rig = cam->GetComponent<TruckCamera>()) rig->SetFollowing(on);
}

// --- distance ---------------------------------------------------------------------------------------

void GameManager::DistanceCalculator() {
  TruckController* truck = PlayerTruck();
  Speed = truck ? truck->Speed() : 0.0f;
  // Per rendered frame, as the game has always counted it: the credit depends on the frame rate.
  // A frame with no game time (paused, a menu over the game) credits nothing: the truck's last
  // speed would otherwise keep counting while it stands frozen.
  TotalDistanceTravelled = engine().time().deltaTime() > 0 ? Speed / 500000.0f : 0.0f;
  Write(PrefKeys::TotalDistance, Read(PrefKeys::TotalDistance) + TotalDistanceTravelled);
  SetText(distanceCalculatorText, FormatDistance(Read(PrefKeys::TotalDistance)));
}

bool GameManager::CallFreeDriveOperation(std::string_view name, const OpArg& arg) {
  static const OperationTable table = {
      {"Play", &CallPlain<&GameManager::Play>},
      {"DistanceCalculator", &CallPlain<&GameManager::DistanceCalculator>},
      {"WarningFuelOff", &CallPlain<&GameManager::WarningFuelOff>},
      {"FuelConsumption", [](GameManager& m, const OpArg& a) { m.FuelConsumption(a.Bool()); }},
      {"Timer_Start", &CallPlain<&GameManager::Timer_Start>},
      {"CallOtherPanel", &CallPlain<&GameManager::CallOtherPanel>},
      {"fillfuel", &CallPlain<&GameManager::fillfuel>},
      {"OnClickFuelFill", &CallPlain<&GameManager::OnClickFuelFill>},
      {"FuelAD", &CallPlain<&GameManager::FuelAD>},
      {"WatchVideoAdForFreeFuel", &CallPlain<&GameManager::WatchVideoAdForFreeFuel>},
      {"RewardedFuel", &CallPlain<&GameManager::RewardedFuel>},
  };
  return Dispatch(table, name, arg);
}

}  // namespace tc
