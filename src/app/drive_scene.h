#pragma once
// The drive scene shown in the window: a ground with roads, blocks of buildings, the player's
// truck with its chase camera, a HUD with the speed and a button that cycles the camera view,
// and the back key (Escape) opening a quit confirmation whose Yes ends the game.
#include <string>

#include "platform/core/game_object.h"
#include "platform/vehicle/truck_settings.h"

namespace tc {
class Engine;
class TruckController;
}

namespace tc::app {

// The truck's body colour: a magenta that nothing else in the scene uses, so that a picture of
// the frame shows where the truck is.
constexpr Color kTruckBodyColor{0.85f, 0.1f, 0.75f, 1};

// The help line of the driving HUD, naming the keys as they act (S brakes, and reverses once
// the truck stands; Space is the handbrake; R or the pad's Y puts the truck back on its wheels).
inline constexpr const char* kDriveHelpText =
    "W/Up gas, S/Down brake and reverse, A/D steer, Space handbrake, R reset, C view, H horn, Esc quit";

// Builds the scene into `engine` (installs physics, rendering, widgets and audio).
void BuildDriveScene(Engine& engine);

// The parts of the drive scene that other scenes share: the services with the sky and the sun;
// the player's truck of the fun handling with its driving controls (null, with a console line,
// when no truck file loads); the chase camera and the HUD for a truck.
void InstallDriveServices(Engine& engine);
TruckController* SpawnPlayerTruck(Engine& engine, const Vector3& position, const Quaternion& rotation);
void BuildDriveHud(Engine& engine, TruckController* truck);

// The look of a truck on its template (body, cab, windscreen, bumper, lamps, a tyre on each of
// the wheel objects "WheelFL" .. "WheelRR"), with its engine and crash sounds when `sounds`.
void BuildTruckLook(Engine& engine, GameObject* truck, const TruckSettings& settings, Color bodyColor, bool sounds);
// A truck to look at and nothing else (no body, no wheels that move): the garage's showroom.
GameObject* BuildTruckModel(Engine& engine, const TruckSettings& settings, Color bodyColor, Transform* parent);

// The HUD and the back-key handling of the drive scene.
class DriveHud : public ComponentT<DriveHud> {
 public:
  ObjectRef truck;
  ObjectRef camera;
  ObjectRef quitPanel;
  ObjectRef speedText;
  ObjectRef hudPanel;

  void Update() override;
  // "ChangeCamera", "Quit" (open or close the confirmation), "Quit_Yes", "Horn".
  bool CallOperation(std::string_view name, const OpArg& arg) override;

  void ChangeCamera();
  void Quit();
  void Quit_Yes();
  void Horn();

 private:
  void Click();
};

// Engine hum that follows the truck's speed, the horn on H, and crash sounds.
class TruckSounds : public ComponentT<TruckSounds> {
 public:
  void Start() override;
  void Update() override;
  void OnCollisionEnter(const Collision& c) override;
};

}  // namespace tc::app
