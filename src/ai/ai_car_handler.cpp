/*
 * Carries a traffic car from update to update and keeps the state that its collision, damage and
 * driving code share. Setup binds the body, the vehicle record and the lights; without the first
 * two the car does not drive itself. TrafficAIUpdate ages the timers, blinks the hazards, burns
 * health down and, off the rails in the rejoin mode, turns the inputs into a wheel demand, which
 * TrafficAIFixedUpdate hands to the wheel colliders. Copying takes two steps: the constructor
 * duplicates the values, then RemapReferences points them at the copy's own parts.
 */
#include "ai/ai_car_handler.h"

#include "platform/audio/audio_source.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/particle_system.h"
#include "traffic/traffic_data.h"
#include "traffic/traffic_lane_manager.h"

namespace tc {

// Until RemapReferences has run, the copied pointers still name the original's body, wheels,
// lights and sound. A new field must be added to this list by hand, or the copy silently starts
// with its default.
AICarHandler::AICarHandler(const AICarHandler& o)
    : ComponentT<AICarHandler>(o),
      SelfBody(o.SelfBody),
      SelfVehicleData(nullptr),
      VehicleHealth(o.VehicleHealth),
      IsDestroyed(o.IsDestroyed),
      IsHazardsActive(o.IsHazardsActive),
      HazardsCurrentlyActive(o.HazardsCurrentlyActive),
      TimeSinceLastImpact(o.TimeSinceLastImpact),
      TimeSinceHazardsChanged(o.TimeSinceHazardsChanged),
      HazardsActiveTransform(o.HazardsActiveTransform),
      HazardsDisabledTrasform(o.HazardsDisabledTrasform),
      HazardsActivePos(o.HazardsActivePos),
      HazardsDisabledPos(o.HazardsDisabledPos),
      LastVelocity(o.LastVelocity),
      LastAngularVelocity(o.LastAngularVelocity),
      Config(o.Config),
      Inputs(o.Inputs),
      RaycastHitDistance(o.RaycastHitDistance),
      RaycastHitPlayer(o.RaycastHitPlayer),
      CurRaycastId(o.CurRaycastId),
      CacheIsWheelColliderActive(o.CacheIsWheelColliderActive),
      BurningAudioSource(o.BurningAudioSource),
      VehicleBodyRenderer(o.VehicleBodyRenderer),
      VehicleBodyMaterials(o.VehicleBodyMaterials),
      VisionAngle(o.VisionAngle),
      AngleInc(o.AngleInc) {
  // Effects, the plan and the planner belong to the original's own vehicle; the reach distance
  // is the template's tuning and comes along.
  PathData.DistanceToReachWaypoint = o.PathData.DistanceToReachWaypoint;
}

float AICarHandler::DeltaTime() const {
  // Read once per vehicle and frame: the clock is kept at hand instead of reached through the
  // object and its engine each time.
  if (!time_) time_ = &engine().time();
  return time_->deltaTime();
}

// ---------------------------------------------------------------------------------------------
// Set-up and the manager's per-update entries

void AICarHandler::Setup(Rigidbody* Body, VehicleTrafficData* VehicleData, Transform* HazardLightsOff,
                         Transform* HazardLightsOn) {
  SelfBody = Body;
  SelfVehicleData = VehicleData;
  // The off object comes first in the call, the on object second.
  HazardsActiveTransform = HazardLightsOn;
  // Both light objects share one visible place, taken from where the off object rests at set-up.
  // Swapping them is then only a matter of moving one there and the other to HazardsDisabledPos.
  HazardsDisabledTrasform = HazardLightsOff;
  if (HazardLightsOff) HazardsActivePos = HazardLightsOff->LocalPosition();
  TimeSinceLastImpact = 0.0f;
  // UpdateVehicle uses the front entries by index as the straight-ahead yaw of the steered meshes.
  // A null wheel still gets a zero entry, so that the indices of the wheels after it do not shift.
  Config.FrontWheelsInitalRotations.clear();
  for (WheelCollider* w : Config.FrontWheels)
    Config.FrontWheelsInitalRotations.push_back(w ? w->transform()->LocalEulerAngles() : Vector3{});
  Config.RearWheelsInitialRotations.clear();
  for (WheelCollider* w : Config.RearWheels)
    Config.RearWheelsInitialRotations.push_back(w ? w->transform()->LocalEulerAngles() : Vector3{});
  // The configured value is an offset added to the body's present centre of mass, so running Setup
  // again on the same body would add it again.
  if (SelfBody) SelfBody->SetCenterOfMass(SelfBody->CenterOfMass() + Config.CenterOfMass);
  // Saved before the status update below, which can already swap in the burnt material when health
  // starts at -0.5 or less. ResetVehicle puts this saved set back.
  if (VehicleBodyRenderer) VehicleBodyMaterials = VehicleBodyRenderer->Materials();
  UpdateVehicleStatus();
}

void AICarHandler::TrafficAIUpdate() {
  if (IsDestroyed) {
    // A wreck stands still whatever its last inputs were.
    Inputs.InputAcceleration = 0.0f;
    // Together with the handbrake flag this locks only the rear: UpdateFrontWheels gives no brake
    // torque under the handbrake, while UpdateRearWheels applies the full ForceAmount.
    Inputs.InputBrake = 1.0f;
    Inputs.InputHorizontal = 0.0f;
    Inputs.IsHandbrakeActive = true;
    Inputs.WantedRPM = 0.0f;
    Inputs.Speed = 0.0f;
    Inputs.SpeedPercent = 0.0f;
    return;
  }
  const float dt = DeltaTime();
  TimeSinceLastImpact += dt;
  UpdateHazards(dt);
  // A car at exactly 0 burns for 10 seconds before it reaches -0.5; one hit down to -0.3 has 4
  // seconds left. Each pass also refreshes the smoke, fire and burning volume, which grow as
  // health falls.
  if (VehicleHealth <= 0.0f) {
    // Burning: 0.05 of health per second until the explosion at -0.5.
    VehicleHealth -= dt / 20.0f;
    UpdateVehicleStatus();
  }
  const TrafficLaneManager* manager = TrafficLaneManager::Instance;
  if (manager && manager->TrafficActionWhenHit == ActionWhenHit::SmartAIDynamicallyRejoin && SelfVehicleData &&
      !SelfVehicleData->IsOnRoad) {
    // UpdateVehicle reads the steering and throttle, so the inputs come first. UpdateRaycasts
    // casts a single ray per call, and its result counts from the next update on: with a
    // VisionAngle of 90 and an AngleInc of 15 a full sweep takes 6 updates.
    UpdateAIInputs();
    UpdateVehicle();
    UpdateRaycasts();
  }
}

void AICarHandler::TrafficAIFixedUpdate() {
  const TrafficLaneManager* manager = TrafficLaneManager::Instance;
  if (!manager || manager->TrafficActionWhenHit != ActionWhenHit::SmartAIDynamicallyRejoin || !SelfBody) return;
  // Kept from every fixed step so that RestoreAIVelocity can give the body back the motion it had
  // at the latest one.
  LastVelocity = SelfBody->Velocity();
  LastAngularVelocity = SelfBody->AngularVelocity();
  // Front before rear matters: UpdateRearWheels multiplies WantedRPM by 1 - InputBrake and eases
  // Slip back. Under full brake the demand is 0 after the first rear wheel, so in the other order
  // the front wheels would get no drive torque.
  UpdateFrontWheels();
  UpdateRearWheels();
}

// ---------------------------------------------------------------------------------------------
// Wheel physics switch

void AICarHandler::SetWheelCollidersActive(bool Active) {
  // Callers may repeat the same request freely. The flag is taken as the truth, so a collider
  // enabled or disabled elsewhere is not corrected until the requested state changes.
  if (Active == CacheIsWheelColliderActive) return;
  CacheIsWheelColliderActive = Active;
  for (WheelCollider* w : Config.FrontWheels)
    if (w) w->SetEnabled(Active);
  for (WheelCollider* w : Config.RearWheels)
    if (w) w->SetEnabled(Active);
}

// ---------------------------------------------------------------------------------------------
// Hazard lights: the shown object sits at HazardsActivePos, the hidden one far below.

void AICarHandler::SetHazardsActive(bool Active) {
  // The flag lets UpdateHazards blink from now on, while the objects below are moved at once
  // without waiting for the next phase. A vehicle lacking either light object just skips that
  // move.
  IsHazardsActive = Active;
  Transform* shown = Active ? HazardsActiveTransform : HazardsDisabledTrasform;
  Transform* hidden = Active ? HazardsDisabledTrasform : HazardsActiveTransform;
  if (shown) shown->SetLocalPosition(HazardsActivePos);
  if (hidden) hidden->SetLocalPosition(HazardsDisabledPos);
}

void AICarHandler::UpdateHazards(float DeltaTime) {
  auto showPhase = [&](bool lit) {
    if (HazardsActiveTransform) HazardsActiveTransform->SetLocalPosition(lit ? HazardsActivePos : HazardsDisabledPos);
    if (HazardsDisabledTrasform)
      HazardsDisabledTrasform->SetLocalPosition(lit ? HazardsDisabledPos : HazardsActivePos);
  };
  if (IsHazardsActive) {
    // The flipping update adds no time of its own. At 0.25 seconds per update, four updates fill
    // the timer to 1.0 and the fifth flips the lights.
    if (TimeSinceHazardsChanged >= 1.0f) {
      TimeSinceHazardsChanged = 0.0f;
      HazardsCurrentlyActive = !HazardsCurrentlyActive;
      showPhase(HazardsCurrentlyActive);
    } else {
      TimeSinceHazardsChanged += DeltaTime;
    }
  } else if (HazardsCurrentlyActive) {
    // Reached when the hazards are switched off during a lit phase. Clearing the flag makes this
    // run once, so the lights are not moved again on every later update.
    HazardsCurrentlyActive = false;
    showPhase(false);
  }
}

// ---------------------------------------------------------------------------------------------
// Copying, operations by name, state

void AICarHandler::RemapReferences(const CloneMap& map) {
  // Without this step a copy would push the original's body, turn its wheels and move its lights.
  // Any new pointer to a part of the vehicle needs a line here as well as in the copy constructor.
  SelfBody = map.MapAs(SelfBody);
  HazardsActiveTransform = map.Map(HazardsActiveTransform);
  HazardsDisabledTrasform = map.Map(HazardsDisabledTrasform);
  for (WheelCollider*& w : Config.FrontWheels) w = map.MapAs(w);
  for (WheelCollider*& w : Config.RearWheels) w = map.MapAs(w);
  for (Transform*& t : Config.WheelTransforms) t = map.Map(t);
  BurningAudioSource = map.MapAs(BurningAudioSource);
  VehicleBodyRenderer = map.MapAs(VehicleBodyRenderer);
  // A copy belongs to no vehicle record until the manager sets it up.
  SelfVehicleData = nullptr;
}

// The names are matched exactly, case included. True means the name was known, not that the
// operation changed anything: OnWeaponAttack on a wreck, for instance, returns early and still
// gives true.
bool AICarHandler::CallOperation(std::string_view name, const OpArg& arg) {
  if (name == "SetHazardsActive") SetHazardsActive(arg.Bool());
  else if (name == "ResetVehicle") ResetVehicle();
  else if (name == "DebugBringOffRoad") DebugBringOffRoad();
  else if (name == "DamageVehicle") DamageVehicle(arg.Float());
  else if (name == "OnWeaponAttack") OnWeaponAttack(arg.Float());
  else if (name == "RestoreAIVelocity") RestoreAIVelocity();
  else if (name == "RestorePlayerVelocity") RestorePlayerVelocity();
  else if (name == "SetWheelCollidersActive") SetWheelCollidersActive(arg.Bool());
  else return false;
  return true;
}

void AICarHandler::HashState(StateHasher& h) const {
  h.Add(VehicleHealth);
  h.Add(IsDestroyed);
  h.Add(IsHazardsActive);
  h.Add(HazardsCurrentlyActive);
  h.Add(TimeSinceHazardsChanged);
  h.Add(TimeSinceLastImpact);
  h.Add(CacheIsWheelColliderActive);
  h.Add(Inputs.InputAcceleration);
  h.Add(Inputs.InputBrake);
  h.Add(Inputs.InputHorizontal);
  h.Add(Inputs.Speed);
  h.Add(Inputs.WantedRPM);
  h.Add(Inputs.WantToReverse);
  h.Add(Inputs.WantToReverseTimer);
  h.Add(Config.Slip);
  h.Add(Config.Drag);
  h.Add(CurRaycastId);
  for (float d : RaycastHitDistance) h.Add(d);
  h.Add(PathData.HasPathGenerated);
  h.Add(PathData.HasReachedDestination);
  h.Add(PathData.CurPathId);
  h.Add(PathData.CornerId);
  for (const Vector3& p : PathData.GeneratedPath) h.Add(p);
  // Effects count only as present or absent, since their addresses would differ between otherwise
  // identical runs.
  h.Add(SmokeParticles != nullptr);
  h.Add(FireParticles != nullptr);
  h.Add(Explosion != nullptr);
}

}  // namespace tc
