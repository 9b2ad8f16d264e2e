/*
 * Moves the player between walking and driving by switching the camera, the character and the
 * truck's controls together. EnterPlayer starts the routine Act, which calls GetIn and then holds
 * temp for the waiting time; ExitPlayer calls GetOut and clears both flags at once. Awake fills in
 * the camera, character and exit point where none were given. A part that is still absent is
 * reported once, and the other steps go on without it.
 */
#include "world/enter_exit_car.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/camera.h"
#include "platform/vehicle/truck_camera.h"
#include "platform/vehicle/truck_controller.h"
#include "platform/vehicle/vehicle_settings.h"

namespace tc {

namespace {
enum : unsigned { kNoCamera = 1, kNoPlayer = 2, kNoExit = 4, kNoController = 8 };
}

void EnterExitCar::Missing(unsigned bit, const char* what) {
  if (reported_ & bit) return;
  reported_ |= bit;
  Console::Warning(std::string("EnterExitCar on ") + gameObject()->Name() + ": " + what + "; that step is skipped");
}

void EnterExitCar::Awake() {
  // The game's camera: the one tagged as the main camera (the game manager's main camera).
  if (!carCamera.Get())
    if (Camera* main = Camera::Main()) carCamera = ObjectRef(main->gameObject());
  carController = gameObject()->GetComponent<TruckController>();
  // The scene's walker and the truck's own spot beside the driver's door, when none were given.
  if (!player.Get())
    if (GameObject* w = engine().FindAnyByName("Walker")) player = ObjectRef(w);
  if (!getOutPosition.Get())
    if (Transform* spot = transform()->Find("GetOutSpot")) getOutPosition = ObjectRef(spot->gameObject());
}

void EnterExitCar::EnterPlayer() { StartCoroutine(Act()); }

// opened refuses an entry while the player is in, temp during the wait. Both are set before the
// wait, so a second call made meanwhile ends at the first line. GetIn and GetOut leave these flags
// alone when called directly.
Routine EnterExitCar::Act() {
  if (opened || temp) co_return;
  GetIn();
  opened = true;
  temp = true;
  co_await WaitSeconds{waitTime};
  temp = false;
}

void EnterExitCar::ExitPlayer() {
  GetOut();
  opened = false;
  temp = false;
}

void EnterExitCar::GetIn() {
  isPlayerIn = true;
  if (GameObject* cam = carCamera.Get()) {
    cam->SetActive(true);
    if (auto* rig = cam->GetComponent<TruckCamera>()) {
      rig->ResetViewMode();
      rig->SetTarget(carController);
    }
  } else {
    Missing(kNoCamera, "no camera to follow the truck");
  }
  if (GameObject* p = player.Get()) {
    // The local pose is zeroed after parenting, so the hidden character rides at the truck's
    // origin.
    p->transform()->SetParent(transform(), false);
    p->transform()->SetLocalPosition(Vector3::Zero());
    p->transform()->SetLocalRotation(Quaternion::Identity());
    p->SetActive(false);
  } else {
    Missing(kNoPlayer, "no walking character");
  }
  // Comes after the camera and character steps, so those happen even without a controller.
  if (!carController) {
    Missing(kNoController, "no truck controller");
    return;
  }
  carController->SetCanControl(true);
  if (!carController->EngineRunning()) carController->StartEngine();
}

void EnterExitCar::GetOut() {
  isPlayerIn = false;
  if (carController) carController->SetCanControl(false);
  if (GameObject* p = player.Get()) {
    // Keeps the world pose, so without an exit point the character stays where it was in the
    // truck.
    p->transform()->SetParent(nullptr, true);
    if (GameObject* spot = getOutPosition.Get()) {
      p->transform()->SetPositionAndRotation(spot->transform()->Position(), spot->transform()->Rotation());
      // Keeps only the heading. The spot tilts with the truck, and on a slope the character would
      // otherwise lean: a heading of 90 degrees with a roll of 10 becomes a plain 90.
      p->transform()->SetRotation(Quaternion::Euler(0, spot->transform()->Rotation().EulerAngles().y, 0));
    } else {
      Missing(kNoExit, "no exit point");
    }
  } else {
    Missing(kNoPlayer, "no walking character");
  }
  if (GameObject* cam = carCamera.Get())
    cam->SetActive(false);
  else
    Missing(kNoCamera, "no camera to switch off");
  // Shown only after it has been moved, so it does not appear inside the truck first.
  if (GameObject* p = player.Get()) p->SetActive(true);
  if (!carController) return;
  carController->SetCanControl(false);
  if (!settings_) settings_ = &VehicleSettings::Global();
  if (!settings_->KeepEnginesRunning()) carController->KillEngine();
}

bool EnterExitCar::CallOperation(std::string_view name, const OpArg&) {
  if (name == "EnterPlayer") EnterPlayer();
  else if (name == "ExitPlayer") ExitPlayer();
  else return false;
  return true;
}

// A copied truck must control itself, not the truck it was copied from.
void EnterExitCar::RemapReferences(const CloneMap& map) { carController = map.MapAs(carController); }

void EnterExitCar::HashState(StateHasher& h) const {
  h.Add(isPlayerIn);
  h.Add(opened);
  h.Add(temp);
}

}  // namespace tc
