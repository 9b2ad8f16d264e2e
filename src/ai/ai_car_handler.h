#pragma once
// One traffic vehicle's handler. While the vehicle runs on its lane rails the traffic manager
// places it and the handler only keeps its hazard lights and condition up to date; off the rails
// it is a simulated car. The manager calls Setup once at spawn, TrafficAIUpdate in every
// lane-following pass at detail levels 0-2, TrafficAIFixedUpdate every physics step while the
// vehicle is off its rails, SetWheelCollidersActive on every detail-level change and
// ResetVehicle when a vehicle off its rails is put back on them far from the player.
//
// This is the part of the handler the traffic depends on; damage, collision response, the
// free-driving controller and the rejoin path build on it.
#include <string_view>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/math.h"

namespace tc {

class Rigidbody;
class WheelCollider;
struct VehicleTrafficData;

// Driving tuning of one vehicle; the wheel lists come from the vehicle template.
struct AICarVehicleConfig {
  std::vector<WheelCollider*> FrontWheels;  // steered wheels
  std::vector<WheelCollider*> RearWheels;   // driven and braked wheels
  std::vector<Vector3> FrontWheelsInitalRotations;
  std::vector<Vector3> RearWheelsInitialRotations;
  Vector3 CenterOfMass;  // offset added to the body's centre of mass at set-up
};

class AICarHandler : public ComponentT<AICarHandler> {
 public:
  Rigidbody* SelfBody = nullptr;
  VehicleTrafficData* SelfVehicleData = nullptr;
  bool IsHazardsActive = false;
  Transform* HazardsActiveTransform = nullptr;
  Transform* HazardsDisabledTrasform = nullptr;
  bool HazardsCurrentlyActive = false;
  Vector3 HazardsActivePos;
  Vector3 HazardsDisabledPos{0.0f, -10000.0f, 0.0f};
  float TimeSinceHazardsChanged = 0.0f;
  Vector3 LastVelocity;
  Vector3 LastAngularVelocity;
  float TimeSinceLastImpact = 0.0f;
  AICarVehicleConfig Config;
  bool CacheIsWheelColliderActive = true;
  float VehicleHealth = 1.0f;
  // The vehicle is a wreck (not the component's own destruction, which Component tracks).
  bool IsDestroyed = false;

  AICarHandler() = default;
  AICarHandler(const AICarHandler&) = default;

  // Called once by the manager right after the vehicle was created and its mass scaled.
  void Setup(Rigidbody* Body, VehicleTrafficData* VehicleData, Transform* HazardLightsOff, Transform* HazardLightsOn);
  // Once per lane-following pass at detail levels 0-2, on or off the rails.
  void TrafficAIUpdate();
  // Once per physics step while off the rails.
  void TrafficAIFixedUpdate();
  // Enables or disables every wheel collider; nothing when the flag is already in force.
  void SetWheelCollidersActive(bool Active);
  // Makes the vehicle intact again: full health, no wreck, hazard lights off.
  void ResetVehicle();
  void SetHazardsActive(bool Active);
  void UpdateHazards(float DeltaTime);

  void RemapReferences(const CloneMap& map) override;
  bool CallOperation(std::string_view name, const OpArg& arg) override;
  void HashState(StateHasher& h) const override;
};

}  // namespace tc
