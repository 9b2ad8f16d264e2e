#pragma once
// The player's truck: a Rigidbody chassis on raycast wheels, with an engine, brakes, steering
// and the handling preset that was selected when it was spawned. Lives on the truck's root
// object, next to its Rigidbody; its wheels are TruckWheel components on child objects.
//
// Each physics step the controller turns the driver's input (bound TruckControls, or input
// set by a script) into wheel forces, brakes and steer angles; the wheels themselves are
// simulated inside the physics step, together with the body.
#include <memory>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/vehicle/truck_input.h"
#include "platform/vehicle/truck_settings.h"
#include "platform/vehicle/vehicle_settings.h"

namespace tc {

class Rigidbody;
class TruckControls;
class TruckWheel;

class TruckController : public ComponentT<TruckController> {
 public:
  TruckController();
  explicit TruckController(TruckSettings settings);
  TruckController(const TruckController& o);
  ~TruckController() override;

  // --- spawning ------------------------------------------------------------------------------
  // Copies a truck template (see BuildTruckTemplate) at a pose; null with a console line when
  // the template is missing or carries no controller.
  static TruckController* Spawn(const GameObject* truckTemplate, const Vector3& position,
                                const Quaternion& rotation);
  // Removes a spawned truck (its whole object) at the end of the frame.
  static void Remove(GameObject* truck);

  const TruckSettings& Settings() const { return settings_; }
  // The handling this truck drives with: the preset selected when it was spawned.
  HandlingPreset Preset() const { return preset_; }
  const HandlingValues& Handling() const { return HandlingFor(preset_); }

  // --- engine --------------------------------------------------------------------------------
  void StartEngine();
  void KillEngine();
  bool EngineRunning() const { return engineRunning_; }
  void SetEngineRunning(bool running) { running ? StartEngine() : KillEngine(); }
  // A spawned truck starts with its engine running unless this is cleared on the template.
  bool runEngineAtAwake = true;

  // --- control -------------------------------------------------------------------------------
  // The truck answers its driver only while this is set; otherwise it rolls with no input.
  bool CanControl() const { return canControl_; }
  void SetCanControl(bool can) { canControl_ = can; }
  // Input for trucks without bound controls (scripts, tests); clamped to the valid ranges.
  void SetInput(const TruckInput& input) { scriptInput_ = input.Clamped(); }
  // What drives the truck in the coming step: the bound controls, else the script's input,
  // nothing while control is off.
  TruckInput CurrentInput() const;
  TruckControls* BoundControls() const;

  // --- readings ------------------------------------------------------------------------------
  // Speed of the body, km/h, never negative.
  float Speed() const;
  // Speed along the truck's forward axis, m/s; negative when rolling backwards.
  float ForwardSpeed() const;
  // The velocity the body moved with in the last physics step, m/s. (Its Rigidbody velocity
  // also holds the push the suspension gives for the next step, about 0.2 m/s upwards on a
  // standing truck.)
  Vector3 MovingVelocity() const;
  // The steering as the wheels follow it (smoothed), -1 left .. 1 right.
  float SteerInput() const { return steer_; }
  bool IsGrounded() const;  // some wheel touches the ground
  int GroundedWheelCount() const;
  TruckWheel* FrontLeftWheel() const;
  const std::vector<TruckWheel*>& Wheels() const { return wheels_; }
  Rigidbody* Body() const { return body_; }
  // True once the wheels are in the physics world (after the first physics step).
  bool IsSimulated() const;

  // Stands the truck upright (no pitch or roll), turns its heading 10 degrees further clockwise,
  // lifts it 2 m and stops it.
  void ResetTruck();
  // How many times ResetTruck has run on this truck.
  int ResetCount() const { return resets_; }

  // --- component hooks -----------------------------------------------------------------------
  void Awake() override;
  void OnDisable() override;
  void OnDestroy() override;
  void FixedUpdate() override;
  void Update() override;
  // "StartEngine", "KillEngine", "ResetTruck", "SetCanControl" (bool).
  bool CallOperation(std::string_view name, const OpArg& arg) override;
  void HashState(StateHasher& h) const override;

  struct Sim;  // the Bullet side, built when the body is in the world

 private:
  friend class TruckControls;
  friend struct Sim;
  void FindParts();
  bool EnsureSim();
  void DropSim();
  void ApplyDrive(float dt);
  void ApplyBodyForces();
  // Called inside the physics step: simulates the wheels and copies their state back.
  void StepWheels(float dt);
  void PlaceWheelObjects();

  TruckSettings settings_;
  HandlingPreset preset_ = HandlingPreset::Fun;
  bool engineRunning_ = false;
  bool canControl_ = true;
  int resets_ = 0;
  TruckInput scriptInput_;
  ObjectRef controls_;

  // Running state.
  float steer_ = 0;
  Vector3 motion_;
  bool hasMotion_ = false;
  Rigidbody* body_ = nullptr;
  std::vector<TruckWheel*> wheels_;
  std::unique_ptr<Sim> sim_;
};

}  // namespace tc
