#pragma once
// The plain records a traffic vehicle's handler owns: its driving tuning (AICarVehicleConfig),
// the current driving inputs of the free-driving controller (AICarInputs) and the state of the
// way back to its lane (AICarVehicleData).
#include <optional>
#include <vector>

#include "platform/core/math.h"
#include "platform/nav/nav_mesh.h"

namespace tc {

class Transform;
class WheelCollider;

// Driving tuning of one vehicle. The wheel lists and the stiffness come from the vehicle
// template; the rest are the defaults a new record gets unless the template overrides them.
struct AICarVehicleConfig {
  std::vector<Transform*> WheelTransforms;  // visible wheel meshes; 0 and 1 are the steered front wheels
  std::vector<Vector3> FrontWheelsInitalRotations;  // local Euler angles of the front wheel colliders at set-up
  std::vector<Vector3> RearWheelsInitialRotations;
  std::vector<WheelCollider*> FrontWheels;  // steered, driven with half the torque
  std::vector<WheelCollider*> RearWheels;   // driven and braked
  Vector3 CenterOfMass;                     // added to the body's centre of mass at set-up
  float ForwardStiffness = 1.0f;            // divided by Slip
  float SidewaysStiffness = 1.0f;           // divided by Slip
  float BodyDrag = 0.05f;
  float MaxSteer = 20.0f;  // degrees of full lock
  float MaxSpeed = 80.0f;  // miles per hour
  float SpeedPercentLimitSteer = 0.7f;
  float MaxSteerLimit = 0.9f;
  float Slip = 1.0f;  // divisor of the tyre stiffness; low after braking against the motion
  float Drag = 1.0f;  // multiplier of BodyDrag; eases back to 1
  float ForceAmount = 5500.0f;  // drive-torque scale and brake torque
};

// What the free-driving controller asks of the car. All zero and false at creation.
struct AICarInputs {
  float InputAcceleration = 0.0f;  // -1..1, negative backwards
  float InputBrake = 0.0f;         // 0 or 1
  float InputHorizontal = 0.0f;    // -1..1, positive steers right
  bool IsHandbrakeActive = false;
  float Speed = 0.0f;         // mph along the car's own forward axis, smoothed; negative rolling back
  float SpeedPercent = 0.0f;  // Speed / MaxSpeed, clamped to 0..1
  float WantedRPM = 0.0f;     // drive-torque demand
  float RaycastHorizontalAdjustment = 0.0f;
  float RaycastSpeedAdjustment = 0.0f;
  bool WantToReverse = false;
  float WantToReverseTimer = 0.0f;  // seconds
};

// The way back to the lane: the current plan of waypoints and the leg being driven.
struct AICarVehicleData {
  std::optional<NavPath> Path;          // the leg to waypoint CurPathId; empty when one must be computed
  std::vector<Vector3> GeneratedPath;   // waypoints of the current plan, in driving order
  int CurPathId = 0;
  int CornerId = 0;
  bool HasReachedDestination = false;  // the return to the rails is due
  bool HasPathGenerated = false;
  float DistanceToReachWaypoint = 15.0f;
};

}  // namespace tc
