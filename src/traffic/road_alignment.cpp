// Road-surface alignment: a traffic vehicle turns towards its lane's heading, takes its height
// from a ground probe (a ray straight down onto the road layer), tilts to the road's normal and
// spins its wheels. Probes are rationed by a per-frame budget that grows with the number of
// vehicles at detail levels 0-2 and by a per-vehicle interval that grows with the level.
#include <algorithm>
#include <cmath>

#include "platform/physics/physics.h"
#include "traffic/traffic_lane_manager.h"

namespace tc {

void TrafficLaneManager::ResetRaycastBudget() {
  RaycastsThisFrame = 0;
  const double factor = CachedGraphicsTier == GraphicsTier::Lowest ? 1.75 : 2.0;
  const int active = CalcMode0Count + CalcMode1Count + CalcMode2Count;
  MaxRaycastsPerFrame = static_cast<int32_t>(std::ceil(active / 5.0 * factor));
}

void TrafficLaneManager::AlignToRoad(VehicleTrafficData& CurCarData, TrafficLaneData& CurLane,
                                     AIVehicleLaneData& CurVehicleLaneData, const Vector3& WantedVehiclePosition,
                                     float DeltaTime, bool ForceRaycast) {
  VehicleTrafficData& V = CurCarData;
  const AIVehicleLaneData& R = CurVehicleLaneData;
  const Vector3& P = WantedVehiclePosition;
  const float dt = DeltaTime;
  const int m = R.CalculationMode;
  Transform* t = V.VehicleObj ? V.VehicleObj->transform() : nullptr;
  float y = P.y;

  if (m != kCalcModeFar) {
    // Heading: eased towards the lane's (stepwise) direction along the shorter arc.
    const float smoothing = std::min(1.0f, dt * 10.0f);
    const float targetHeading = CurLane.Bezier.GetDirection(R.VehicleProgress).Heading();
    const float currentHeading = t ? t->Rotation().Heading() : targetHeading;
    const float newHeading = Mathf::LerpAngle(currentHeading, targetHeading, smoothing);

    if (!NeverRaycast) {
      V.LastYBezierPos = P.y;
      bool probe;
      if (ForceRaycast) {
        probe = true;
      } else if (OnlyRaycastWhenActivated) {
        probe = false;
      } else if (V.TimeSinceLastValidRaycast < static_cast<float>(m + 1) * dt) {
        probe = false;
      } else {
        const float overdue = RaycastsThisFrame == 0 ? 5.0f * dt : 6.0f * dt;
        probe = RaycastsThisFrame < MaxRaycastsPerFrame ||
                (m == kCalcModeClose && RaycastsThisFrame < 2 * MaxRaycastsPerFrame) ||
                V.TimeSinceLastValidRaycast > overdue;
      }

      RaycastHit hit;
      bool hitRoad = false;
      if (probe) {
        ++RaycastsThisFrame;
        ++groundProbes_;
        hitRoad = physics_ && physics_->Raycast(P + Vector3::Up() * 10.0f, Vector3::Down(), 30.0f, hit, RoadLayer);
      }
      if (hitRoad) {
        if (V.IsOnRoad && t) t->SetUp(hit.normal);
        y = ForceRaycast ? hit.point.y : Mathf::Lerp(V.LastYPoint, hit.point.y, smoothing);
        V.TimeSinceLastValidRaycast = 0.0f;
        V.RaycastUpVector = hit.normal;
        V.LastYPoint = y;
        V.RaycastYPoint = hit.point.y;
      } else {
        // Between probes the vehicle keeps its last tilt and settles on the last hit's height.
        V.TimeSinceLastValidRaycast += dt;
        if (V.IsOnRoad && t) t->SetUp(V.RaycastUpVector);
        y = Mathf::Lerp(V.LastYPoint, V.RaycastYPoint, smoothing);
        V.LastYPoint = y;
      }
    }

    if (V.IsOnRoad && t) {
      if (NeverRaycast && ForceRaycast) t->SetUp(Vector3::Up());
      const float headingNow = t->Rotation().Heading();
      t->Rotate(Vector3::Up(), Mathf::DeltaAngle(headingNow, newHeading), Transform::Space::Self);
    }
  }

  if (R.CalculationMode == kCalcModeClose) {
    const float spin = dt * 360.0f * R.VehicleSpeed;
    for (Transform* wheel : V.Wheels)
      if (wheel) wheel->Rotate(Vector3::Right(), spin, Transform::Space::Self);
  }

  V.LastTargetPosition = m == kCalcModeFar ? P : Vector3(P.x, y, P.z);
}

}  // namespace tc
