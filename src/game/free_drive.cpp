// GameManager's free drive: the start-up routine behind Play, and the distance counter that
// every mode runs while a truck exists (the distance driven unlocks trucks in the garage).
#include "game/game_manager.h"
#include "game/prefs_keys.h"
#include "platform/vehicle/truck_controller.h"
#include "platform/vehicle/vehicle_settings.h"

namespace tc {

using namespace ui_refs;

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
  // The fuel tick (FuelConsumption) comes with free drive's fuel.
  SkipOnce("free drive's fuel (FuelConsumption)");
}

void GameManager::WarningFuelOff() { Hide(FuelWarn); }

void GameManager::DistanceCalculator() {
  TruckController* truck = PlayerTruck();
  Speed = truck ? truck->Speed() : 0.0f;
  // Per rendered frame, as the game has always counted it: the credit depends on the frame rate.
  TotalDistanceTravelled = Speed / 500000.0f;
  Write(PrefKeys::TotalDistance, Read(PrefKeys::TotalDistance) + TotalDistanceTravelled);
  SetText(distanceCalculatorText, FormatDistance(Read(PrefKeys::TotalDistance)));
}

bool GameManager::CallFreeDriveOperation(std::string_view name, const OpArg& arg) {
  static const OperationTable table = {
      {"Play", &CallPlain<&GameManager::Play>},
      {"DistanceCalculator", &CallPlain<&GameManager::DistanceCalculator>},
      {"WarningFuelOff", &CallPlain<&GameManager::WarningFuelOff>},
  };
  return Dispatch(table, name, arg);
}

}  // namespace tc
