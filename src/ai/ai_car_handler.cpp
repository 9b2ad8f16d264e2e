#include "ai/ai_car_handler.h"

#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "traffic/traffic_data.h"
#include "traffic/traffic_lane_manager.h"

namespace tc {

void AICarHandler::Setup(Rigidbody* Body, VehicleTrafficData* VehicleData, Transform* HazardLightsOff,
                         Transform* HazardLightsOn) {
  SelfBody = Body;
  SelfVehicleData = VehicleData;
  HazardsActiveTransform = HazardLightsOn;
  HazardsDisabledTrasform = HazardLightsOff;
  if (HazardLightsOff) HazardsActivePos = HazardLightsOff->LocalPosition();
  TimeSinceLastImpact = 0.0f;
  Config.FrontWheelsInitalRotations.clear();
  for (WheelCollider* w : Config.FrontWheels)
    Config.FrontWheelsInitalRotations.push_back(w ? w->transform()->LocalEulerAngles() : Vector3{});
  Config.RearWheelsInitialRotations.clear();
  for (WheelCollider* w : Config.RearWheels)
    Config.RearWheelsInitialRotations.push_back(w ? w->transform()->LocalEulerAngles() : Vector3{});
  if (SelfBody) SelfBody->SetCenterOfMass(SelfBody->CenterOfMass() + Config.CenterOfMass);
}

void AICarHandler::TrafficAIUpdate() {
  if (IsDestroyed) return;
  float dt = engine().time().deltaTime();
  TimeSinceLastImpact += dt;
  UpdateHazards(dt);
}

void AICarHandler::TrafficAIFixedUpdate() {
  const TrafficLaneManager* manager = TrafficLaneManager::Instance;
  if (!manager || manager->TrafficActionWhenHit != ActionWhenHit::SmartAIDynamicallyRejoin || !SelfBody) return;
  LastVelocity = SelfBody->Velocity();
  LastAngularVelocity = SelfBody->AngularVelocity();
}

void AICarHandler::SetWheelCollidersActive(bool Active) {
  if (Active == CacheIsWheelColliderActive) return;
  CacheIsWheelColliderActive = Active;
  for (WheelCollider* w : Config.FrontWheels)
    if (w) w->SetEnabled(Active);
  for (WheelCollider* w : Config.RearWheels)
    if (w) w->SetEnabled(Active);
}

void AICarHandler::ResetVehicle() {
  VehicleHealth = 1.0f;
  IsDestroyed = false;
  SetHazardsActive(false);
}

void AICarHandler::SetHazardsActive(bool Active) {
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
    if (TimeSinceHazardsChanged >= 1.0f) {
      TimeSinceHazardsChanged = 0.0f;
      HazardsCurrentlyActive = !HazardsCurrentlyActive;
      showPhase(HazardsCurrentlyActive);
    } else {
      TimeSinceHazardsChanged += DeltaTime;
    }
  } else if (HazardsCurrentlyActive) {
    HazardsCurrentlyActive = false;
    showPhase(false);
  }
}

void AICarHandler::RemapReferences(const CloneMap& map) {
  SelfBody = map.MapAs(SelfBody);
  HazardsActiveTransform = map.Map(HazardsActiveTransform);
  HazardsDisabledTrasform = map.Map(HazardsDisabledTrasform);
  for (WheelCollider*& w : Config.FrontWheels) w = map.MapAs(w);
  for (WheelCollider*& w : Config.RearWheels) w = map.MapAs(w);
  // A copy belongs to no vehicle record until the manager sets it up.
  SelfVehicleData = nullptr;
}

bool AICarHandler::CallOperation(std::string_view name, const OpArg& arg) {
  if (name == "SetHazardsActive") {
    SetHazardsActive(arg.Bool());
    return true;
  }
  if (name == "ResetVehicle") {
    ResetVehicle();
    return true;
  }
  return false;
}

void AICarHandler::HashState(StateHasher& h) const {
  h.Add(VehicleHealth);
  h.Add(IsDestroyed);
  h.Add(IsHazardsActive);
  h.Add(HazardsCurrentlyActive);
  h.Add(CacheIsWheelColliderActive);
}

}  // namespace tc
