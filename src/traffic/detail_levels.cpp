// Detail levels by distance to the nearest monitored point: 0 close (a full obstacle with smooth
// motion and spinning wheels), 1 near (an obstacle without smoothing), 2 distant (passes through
// everything), 3 far (switched off, usually parked out of sight; only its lane record moves).
// Distances are compared squared.
#include <algorithm>
#include <cmath>

#include "ai/ai_car_handler.h"
#include "platform/physics/physics.h"
#include "traffic/traffic_lane_manager.h"

namespace tc {
namespace {

constexpr float kFarSqr = 40000.0f;      // 200 units
constexpr float kDistantSqr = 20000.0f;  // about 141.4 units
constexpr float kNearSqr = 1000.0f;      // about 31.6 units

// Seconds until the next classification.
float DelayFor(int level, bool onRails) {
  switch (level) {
    case kCalcModeClose: return 5.0f;
    case kCalcModeNear: return onRails ? 0.05f : 3.0f;
    case kCalcModeDistant: return onRails ? 0.2f : 3.0f;
    default: return 0.5f;
  }
}

}  // namespace

float TrafficLaneManager::NearestMonitoredSqrDistance(const Vector3& Position) const {
  float best = Mathf::MaxValue;
  if (monitoredByX_.empty() || std::isnan(Position.x)) {
    for (const Vector3& point : monitoredPositions_) best = std::min(best, Vector3::SqrDistance(Position, point));
    return best;
  }
  // The same minimum: a point whose x alone lies farther than the best distance found cannot be
  // nearer (a squared distance is never below its x term, rounding included), and neither can
  // any point beyond it in x.
  const Vector3* points = monitoredByX_.data();
  const size_t n = monitoredByX_.size();
  const size_t start = static_cast<size_t>(
      std::lower_bound(points, points + n, Position.x, [](const Vector3& p, float x) { return p.x < x; }) - points);
  for (size_t i = start; i < n; ++i) {
    const float dx = points[i].x - Position.x;
    if (dx * dx > best) break;
    best = std::min(best, Vector3::SqrDistance(Position, points[i]));
  }
  for (size_t i = start; i > 0; --i) {
    const float dx = Position.x - points[i - 1].x;
    if (dx * dx > best) break;
    best = std::min(best, Vector3::SqrDistance(Position, points[i - 1]));
  }
  return best;
}

int TrafficLaneManager::CalculationModeForSqrDistance(float SqrDistance) const {
  const float s = CachedGraphicsTier == GraphicsTier::Lowest ? 0.333f : 1.0f;
  if (SqrDistance >= kFarSqr * s) return kCalcModeFar;
  if (SqrDistance >= kDistantSqr * s) return kCalcModeDistant;
  if (SqrDistance >= kNearSqr * s) return kCalcModeNear;
  return kCalcModeClose;
}

void TrafficLaneManager::ApplyBodyState(VehicleTrafficData& V, int Level) {
  const bool far = Level == kCalcModeFar;
  const bool simulated = !far && !V.IsOnRoad;
  if (Rigidbody* body = V.VehicleBody) {
    body->SetInterpolation(Level == kCalcModeClose);
    body->SetKinematic(!simulated);
    body->SetUseGravity(simulated);
    body->SetDetectCollisions(simulated || Level == kCalcModeClose || Level == kCalcModeNear);
  }
  if (V.CarHandler) V.CarHandler->SetWheelCollidersActive(simulated);
}

float TrafficLaneManager::UpdateAICalculationMode(AIVehicleLaneData& LaneData, TrafficLaneData& CurLane,
                                                  const Vector3& Position) {
  const int level = CalculationModeForSqrDistance(NearestMonitoredSqrDistance(Position));
  const int old = LaneData.CalculationMode;
  if (level == old) {
    // Unchanged: only a distant vehicle on its rails is snapped to the road again. (A far one's
    // flag is read from the copy beside the records, not from the vehicle.)
    const bool onRails = VehicleOnRoad(LaneData.VehicleID);
    if (level == kCalcModeDistant && onRails)
      AlignToRoad(CarObjects[static_cast<size_t>(LaneData.VehicleID)], CurLane, LaneData, Position, 1.0f, false);
    return DelayFor(level, onRails);
  }

  VehicleTrafficData& V = CarObjects[static_cast<size_t>(LaneData.VehicleID)];

  int32_t* counts[4] = {&CalcMode0Count, &CalcMode1Count, &CalcMode2Count, &CalcMode3Count};
  if (old >= kCalcModeClose && old <= kCalcModeFar) --*counts[old];
  ++*counts[level];
  LaneData.CalculationMode = level;
  const size_t road = static_cast<size_t>(CurLane.RoadID);
  if ((old == kCalcModeFar) != (level == kCalcModeFar) && RoadIndexed(road))
    roadOccupancy_[road].notFar += level == kCalcModeFar ? -1 : 1;

  switch (level) {
    case kCalcModeFar:
      ApplyBodyState(V, level);
      if (TrafficActionWhenFar == ActionWhenFar::MoveInactiveUnderground) MoveBody(V, DespawnCarPosition);
      break;
    case kCalcModeDistant:
    case kCalcModeNear:
      ApplyBodyState(V, level);
      if (V.IsOnRoad) {
        // A step time of 1 jumps heading and height straight to their targets.
        AlignToRoad(V, CurLane, LaneData, Position, 1.0f, true);
        MoveBody(V, V.LastTargetPosition);
      }
      break;
    default:
      if (V.IsOnRoad) {
        AlignToRoad(V, CurLane, LaneData, Position, 1.0f, true);
        MoveBody(V, V.LastTargetPosition);
      }
      ApplyBodyState(V, level);
      break;
  }
  return DelayFor(level, V.IsOnRoad);
}

}  // namespace tc
