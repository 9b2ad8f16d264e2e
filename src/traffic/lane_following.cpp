// Lane following: the per-road pass that slides every lane record along its lane, keeps one
// stopping distance behind the vehicle ahead, stops and honks in front of the player, hands a
// vehicle to a following lane only when every continuation is free, and obeys closed roads and
// the intersection rules.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "ai/ai_car_handler.h"
#include "platform/audio/audio_source.h"
#include "platform/physics/physics.h"
#include "traffic/traffic_lane_manager.h"

namespace tc {
namespace {

// Continuations of one lane end looked at with the junctions kept clear.
constexpr int kMaxKeptJoints = 16;

bool IsDrivenLevel(int level) { return level >= kCalcModeClose && level <= kCalcModeDistant; }

// Pause of the blockage query for a vehicle standing at its lane end, by detail level.
float LaneEndPause(int level) {
  switch (level) {
    case kCalcModeClose: return 0.1f;
    case kCalcModeNear: return 0.25f;
    case kCalcModeDistant: return 0.5f;
    default: return 1.5f;
  }
}

// Sign of the dot product of an axis with a difference vector, both on the ground plane. The
// difference counts as normalised: one shorter than the normalising threshold is the zero vector
// and passes either test.
float FlatDirDot(const Vector3& axis, const Vector3& diff) {
  const float dx = diff.x, dz = diff.z;
  if (dx * dx + dz * dz <= 1e-10f) return 0.0f;
  return axis.x * dx + axis.z * dz;
}

}  // namespace

TrafficLaneData& TrafficLaneManager::GetLane(const JointLaneData& LaneData) {
  return ActiveMapTrafficData->RoadData[static_cast<size_t>(LaneData.RoadID)]
      .Lanes[static_cast<size_t>(LaneData.LaneID)];
}

BlockageType TrafficLaneManager::GetTrafficBlockState(const TrafficLaneData& SelectedLane, float MinProgress,
                                                      float MaxProgress) const {
  const AIVehicleLaneData* records = SelectedLane.ActiveAIVehicles.data();
  const int count = SelectedLane.TotalActiveAIVehicles;
  for (int i = 0; i < count; ++i) {
    const AIVehicleLaneData& r = records[i];
    if (!(r.VehicleProgress > MinProgress && r.VehicleProgress < MaxProgress)) continue;
    if (!StopForOffRoadCars && !VehicleOnRoad(r.VehicleID)) continue;
    // A vehicle held up by the player passes that on to the queue behind it.
    return r.LastBlockageReason == BlockageType::Player ? BlockageType::Player : BlockageType::AI;
  }
  return BlockageType::None;
}

bool TrafficLaneManager::IsPointInLaneBand(const TrafficLaneData& Lane, float MinProgress, float MaxProgress,
                                           const Vector3& Point) const {
  const LaneBezierHandler& curve = Lane.Bezier;
  const Vector3 a = curve.GetPosition(MinProgress, true);
  const Vector3 b = curve.GetPosition(MaxProgress, true);
  const Quaternion& qa = curve.GetDirection(MinProgress);
  const Quaternion& qb = curve.GetDirection(MaxProgress);
  const Vector3 forwardA = qa * Vector3::Forward();
  const Vector3 forwardB = qb * Vector3::Forward();
  if (FlatDirDot(forwardA, Point - a) < 0.0f) return false;  // behind the start of the window
  if (FlatDirDot(forwardB, Point - b) > 0.0f) return false;  // past its end
  const float w = LaneWidth;
  const Vector3 rightA = qa * Vector3::Right();
  if (FlatDirDot(rightA, Point - (a - rightA * w)) >= 0.0f && FlatDirDot(rightA, Point - (a + rightA * w)) <= 0.0f)
    return true;
  const Vector3 rightB = qb * Vector3::Right();
  return FlatDirDot(rightB, Point - (b - rightB * w)) >= 0.0f && FlatDirDot(rightB, Point - (b + rightB * w)) <= 0.0f;
}

BlockageType TrafficLaneManager::IsVehicleInProgress(TrafficLaneData& SelectedLane, float MinProgress,
                                                     int CalculationMode, float DistanceMultiplier) {
  return IsVehicleInProgressOfLength(SelectedLane, LaneLength(SelectedLane), MinProgress, CalculationMode,
                                     DistanceMultiplier);
}

BlockageType TrafficLaneManager::IsVehicleInProgressOfLength(TrafficLaneData& SelectedLane, float length,
                                                             float MinProgress, int CalculationMode,
                                                             float DistanceMultiplier) {
  const float maxProgress = MinProgress + DistanceBetweenVehicles / length * DistanceMultiplier;
  BlockageType state = GetTrafficBlockState(SelectedLane, MinProgress, maxProgress);
  if (state != BlockageType::None) return state;
  if (CalculationMode >= kCalcModeDistant) return BlockageType::None;
  if (CachedTrafficMonitoredTransformCount >= 1) {
    if (maxProgress >= 1.0f) {
      // However little of the window runs past the end, one whole stopping distance of every
      // continuation is looked at.
      const int joints = std::min(SelectedLane.JointLaneCount, static_cast<int>(SelectedLane.JointLanes.size()));
      for (int j = 0; j < joints; ++j) {
        const JointLaneData& joint = SelectedLane.JointLanes[static_cast<size_t>(j)];
        TrafficLaneData& next = GetLane(joint);
        state = GetTrafficBlockState(next, -1.0f, DistanceBetweenVehicles / JointLaneLength(joint, next));
        if (state != BlockageType::None) return state;
      }
    }
    if (CalculationMode == kCalcModeClose)
      for (const Vector3& point : monitoredPositions_)
        if (IsPointInLaneBand(SelectedLane, MinProgress, maxProgress, point)) return BlockageType::Player;
  }
  return BlockageType::None;
}

bool TrafficLaneManager::CanJoinLane(TrafficLaneData& NewLane, const AIVehicleLaneData& /*CurVehicleLaneData*/) {
  TrafficRoadData& road = ActiveMapTrafficData->RoadData[static_cast<size_t>(NewLane.RoadID)];
  if (road.RoadClosed) return false;
  if (road.IntersectionID < 0) {
    const JointLaneData self(NewLane.RoadID, static_cast<int32_t>(&NewLane - road.Lanes.data()));
    return IsVehicleInProgressOfLength(NewLane, JointLaneLength(self, NewLane), 0.0f, kCalcModeClose, 1.0f) ==
           BlockageType::None;
  }

  // Through an intersection only occupancy counts, not distance. The index keeps the road's
  // counts; the lane scan is the same rule for a road the index does not cover.
  const size_t roadId = static_cast<size_t>(NewLane.RoadID);
  if (RoadIndexed(roadId))
    return IntersectionRuleByCounts(roadOccupancy_[roadId], NewLane.WaitForClearIntersection,
                                    NewLane.DontWaitForThisLane, NewLane.TotalActiveAIVehicles);
  return IntersectionRuleByScan(road, NewLane);
}

bool TrafficLaneManager::CanJoinJoint(const JointLaneData& Joint, const AIVehicleLaneData& CurVehicleLaneData) {
  const size_t roadId = static_cast<size_t>(Joint.RoadID);
  if (JoinsByIndex(roadId)) {
    if (ActiveMapTrafficData->RoadData[roadId].RoadClosed) return false;
    const LaneEntry& e = laneIndex_[LaneIndex(roadId, static_cast<size_t>(Joint.LaneID))];
    return IntersectionRuleByCounts(roadOccupancy_[roadId], e.waits, e.dontWait, e.records);
  }
  return CanJoinLane(GetLane(Joint), CurVehicleLaneData);
}

bool TrafficLaneManager::PathExitHasRoom(const JointLaneData& Path) {
  if (!IsJunctionRoad(Path.RoadID)) return true;
  TrafficRoadData& road = ActiveMapTrafficData->RoadData[static_cast<size_t>(Path.RoadID)];
  const TrafficLaneData& path = road.Lanes[static_cast<size_t>(Path.LaneID)];
  const float spacing = DistanceBetweenVehicles;
  const int joints = std::min(path.JointLaneCount, static_cast<int>(path.JointLanes.size()));
  for (int j = 0; j < joints; ++j) {
    const JointLaneData& exit = path.JointLanes[static_cast<size_t>(j)];
    if (ActiveMapTrafficData->RoadData[static_cast<size_t>(exit.RoadID)].RoadClosed) return false;
    // The vehicles already on the junction's paths into this exit will queue on it first.
    int committed = 0;
    for (const TrafficLaneData& other : road.Lanes) {
      if (other.TotalActiveAIVehicles < 1) continue;
      for (const JointLaneData& o : other.JointLanes)
        if (o == exit) {
          committed += other.TotalActiveAIVehicles;
          break;
        }
    }
    TrafficLaneData& lane = GetLane(exit);
    const float length = JointLaneLength(exit, lane);
    if (lane.TotalActiveAIVehicles < 1) {
      // An empty exit shorter than the room asked for still takes the first vehicle.
      if (committed == 0) continue;
      if (length >= static_cast<float>(committed + 1) * spacing) continue;
      return false;
    }
    float last = 1.0f;
    for (int i = 0; i < lane.TotalActiveAIVehicles; ++i)
      last = std::min(last, lane.ActiveAIVehicles[static_cast<size_t>(i)].VehicleProgress);
    if (last * length < static_cast<float>(committed + 1) * spacing) return false;
  }
  return true;
}

bool TrafficLaneManager::IntersectionRuleByCounts(const RoadOccupancy& Road, bool WaitForClearIntersection,
                                                  bool DontWaitForThisLane, int32_t LaneRecords) {
  // A waiting lane needs every other lane that holds (one without DontWaitForThisLane) empty.
  if (WaitForClearIntersection) return Road.onHoldingLanes - (DontWaitForThisLane ? 0 : LaneRecords) == 0;
  if (DontWaitForThisLane) return true;
  return Road.onWaitingLanes == 0;
}

bool TrafficLaneManager::IntersectionRuleByScan(const TrafficRoadData& Road, const TrafficLaneData& NewLane) {
  const int laneCount = std::min(Road.LaneCount, static_cast<int>(Road.Lanes.size()));
  if (NewLane.WaitForClearIntersection) {
    for (int l = 0; l < laneCount; ++l) {
      const TrafficLaneData& other = Road.Lanes[static_cast<size_t>(l)];
      if (&other == &NewLane || other.DontWaitForThisLane) continue;
      if (other.TotalActiveAIVehicles > 0) return false;
    }
    return true;
  }
  if (NewLane.DontWaitForThisLane) return true;
  for (int l = 0; l < laneCount; ++l) {
    const TrafficLaneData& other = Road.Lanes[static_cast<size_t>(l)];
    if (other.WaitForClearIntersection && other.TotalActiveAIVehicles > 0) return false;
  }
  return true;
}

void TrafficLaneManager::UpdateAIMovement(TrafficRoadData& CurRoad, float DeltaTime) {
  if (CurRoad.LaneCount < 1 || !ActiveMapTrafficData) return;
  // Called on its own (not from a driver), one road is a pass of its own.
  if (!inPass_) ++passStamp_;
  const float dt = DeltaTime;
  const bool rejoinMode = TrafficActionWhenHit == ActionWhenHit::SmartAIDynamicallyRejoin;
  Random& rng = engine().random();
  const int laneCount = std::min(CurRoad.LaneCount, static_cast<int>(CurRoad.Lanes.size()));
  // The road's place in the active map, for telling which lanes this pass visits later.
  const MapTrafficData& map = *ActiveMapTrafficData;
  const size_t roadIndex = static_cast<size_t>(&CurRoad - map.RoadData.data());
  const bool indexed = roadIndex < map.RoadData.size() && RoadIndexed(roadIndex);

  LaneEntry* entries = LaneEntriesOf(CurRoad);
  // Without the copies, each vehicle's own record is read.
  const bool hotKept = HotKept();
  for (int l = 0; l < laneCount; ++l) {
    // The index knows an empty lane without reading it.
    if (entries && entries[l].records < 1) continue;
    TrafficLaneData& lane = CurRoad.Lanes[static_cast<size_t>(l)];
    if (lane.TotalActiveAIVehicles < 1) continue;
    const float length = entries ? entries[l].length : LaneLength(lane);
    const float progressPerSpeed = dt * kLaneTravelPerSecond / length;
    int arrived = 0;
    if (entries && entries[l].arrivalsPass == passStamp_) arrived = entries[l].arrivals;

    // Last to first, so that a record leaving the lane does not disturb the visit. Records that
    // arrived from a lane visited earlier in this pass are at the end and have had their step.
    for (int i = lane.TotalActiveAIVehicles - 1 - arrived; i >= 0; --i) {
      AIVehicleLaneData& R = lane.ActiveAIVehicles[static_cast<size_t>(i)];
      ++vehicleSteps_;
      // Only the address: a far vehicle on its rails is not read unless its speed changes.
      VehicleTrafficData& V = CarObjects[static_cast<size_t>(R.VehicleID)];
      VehicleHot* hot = hotKept ? &vehicleHot_[static_cast<size_t>(R.VehicleID)] : nullptr;

      // a. The handler's own update: hazard lights, burning, driving by itself off the rails.
      if (IsDrivenLevel(R.CalculationMode) && V.CarHandler) V.CarHandler->TrafficAIUpdate();

      // b. Off the rails: classify from where the vehicle really is; far means back on the rails.
      if (!(hot ? hot->onRoad : static_cast<bool>(V.IsOnRoad))) {
        if (R.TimeUntilNextDistanceCheck > 0.0f) {
          R.TimeUntilNextDistanceCheck -= dt;
        } else {
          Transform* body = V.CarHandler ? V.CarHandler->transform() : V.VehicleObj->transform();
          const float delay = UpdateAICalculationMode(R, lane, body->Position());
          if (R.CalculationMode == kCalcModeFar) {
            V.IsOnRoad = true;
            V.IsAllowedOffRoadMovement = false;
            if (V.CarHandler) V.CarHandler->ResetVehicle();
            if (V.VehicleBody) {
              V.VehicleBody->SetKinematic(true);
              V.VehicleBody->SetUseGravity(false);
            }
          } else {
            R.TimeUntilNextDistanceCheck = delay;
          }
        }
        // Only in the rejoin mode does the record keep driving for the vehicle to chase.
        if (!rejoinMode) continue;
      }

      // c.
      if (!hot) {
        V.Speed = R.VehicleSpeed;
      } else if (std::bit_cast<uint32_t>(hot->speed) != std::bit_cast<uint32_t>(R.VehicleSpeed)) {
        V.Speed = R.VehicleSpeed;
        hot->speed = R.VehicleSpeed;
      }

      // d. Far records are placed on the straight line between the lane's ends, and only when
      // their distance is due to be checked.
      Vector3 P;
      if (IsDrivenLevel(R.CalculationMode) || R.TimeUntilNextDistanceCheck <= 0.0f)
        P = lane.Bezier.GetPosition(R.VehicleProgress, R.CalculationMode != kCalcModeFar);

      // e.
      if ((hot ? hot->onRoad : static_cast<bool>(V.IsOnRoad)) && R.TimeUntilNextDistanceCheck <= 0.0f)
        R.TimeUntilNextDistanceCheck = UpdateAICalculationMode(R, lane, P);

      // f. Blockage.
      if (R.TimeUntilNextProgressCheck <= 0.0f) {
        const BlockageType Q = IsVehicleInProgressOfLength(lane, length, R.VehicleProgress, R.CalculationMode, 1.0f);
        if (Q == BlockageType::None && R.VehicleProgress < 1.0f) {
          // Not clamped: a speed that ends a little above 1 stays there.
          if (R.VehicleSpeed < 1.0f) R.VehicleSpeed += dt;
        } else {
          if ((R.CalculationMode == kCalcModeClose || R.CalculationMode == kCalcModeNear) &&
              Q == BlockageType::Player && R.TimeUntilHornCanBeUsedAgain <= 0.0f) {
            R.TimeUntilHornCanBeUsedAgain = rng.Range(1.0f, 5.0f);
            const float pitch = rng.Range(0.9f, 1.1f);
            if (V.HornAudio) {
              V.HornAudio->SetPitch(pitch);
              V.HornAudio->Play();
            }
          }
          if (R.VehicleProgress >= 1.0f) {
            if (R.VehicleSpeed <= 0.0f) R.TimeUntilNextProgressCheck = LaneEndPause(R.CalculationMode);
          } else {
            R.VehicleSpeed = 0.0f;  // blocked: stops at once
          }
        }
        R.LastBlockageReason = Q;
      }

      // g.
      if (IsDrivenLevel(R.CalculationMode) && R.VehicleSpeed > 0.0f) AlignToRoad(V, lane, R, P, dt, false);

      // h.
      if (R.VehicleSpeed > 0.0f)
        R.VehicleProgress = Mathf::MoveTowards(R.VehicleProgress, 1.0f, R.VehicleSpeed * progressPerSpeed);

      // i. Lane end: a dead end holds the vehicle; otherwise it waits until every continuation
      // is free, though it takes only one of them.
      if (R.VehicleProgress >= 1.0f) {
        R.VehicleProgress = 1.0f;
        if (lane.JointLaneCount < 1) {
          R.VehicleSpeed = 0.0f;
          R.TimeUntilNextProgressCheck = 10.0f;
        } else {
          const int joints = std::min(lane.JointLaneCount, static_cast<int>(lane.JointLanes.size()));
          bool allFree = true;
          JointLaneData pick;
          if (KeepJunctionsClear) {
            // Any free continuation will do, and a path through a junction is free only while
            // the lane after it has room.
            int free = 0;
            JointLaneData freeJoints[kMaxKeptJoints];
            for (int j = 0; j < joints && j < kMaxKeptJoints; ++j) {
              const JointLaneData& joint = lane.JointLanes[static_cast<size_t>(j)];
              if (CanJoinJoint(joint, R) && PathExitHasRoom(joint)) freeJoints[free++] = joint;
            }
            allFree = free > 0;
            if (allFree) pick = freeJoints[free == 1 ? 0 : rng.Range(0, free)];
          } else {
            for (int j = 0; j < joints && allFree; ++j)
              allFree = CanJoinJoint(lane.JointLanes[static_cast<size_t>(j)], R);
            if (allFree) pick = lane.JointLanes[static_cast<size_t>(rng.Range(0, joints))];
          }
          if (allFree) {
            const AIVehicleLaneData moved(R.VehicleID, 0.0f, R.VehicleSpeed, R.CalculationMode);
            lane.ActiveAIVehicles.erase(lane.ActiveAIVehicles.begin() + i);
            --lane.TotalActiveAIVehicles;
            TrafficLaneData& target = GetLane(pick);
            target.ActiveAIVehicles.push_back(moved);
            ++target.TotalActiveAIVehicles;
            const size_t toRoad = static_cast<size_t>(pick.RoadID), toLane = static_cast<size_t>(pick.LaneID);
            if (indexed && RoadIndexed(toRoad)) {
              CountRecord(roadIndex, lane, moved.CalculationMode, -1);
              CountRecord(toRoad, target, moved.CalculationMode, +1);
              if (toRoad > roadIndex || (toRoad == roadIndex && toLane > static_cast<size_t>(l))) {
                LaneEntry& a = laneIndex_[LaneIndex(toRoad, toLane)];
                if (a.arrivalsPass != passStamp_) {
                  a.arrivalsPass = passStamp_;
                  a.arrivals = 0;
                }
                ++a.arrivals;
              }
            } else {
              IndexLanes();  // the map changed shape under the index
              entries = LaneEntriesOf(CurRoad);
            }
            continue;  // the dropped record's timers do not matter; the new one keeps fresh ones
          }
          R.VehicleSpeed = 0.0f;
          if (R.CalculationMode == kCalcModeFar) R.TimeUntilNextProgressCheck = 1.0f;
          else if (R.CalculationMode == kCalcModeDistant) R.TimeUntilNextProgressCheck = 0.5f;
        }
      }

      // j.
      R.TimeUntilNextProgressCheck -= dt;
      R.TimeUntilNextDistanceCheck -= dt;
      R.TimeUntilHornCanBeUsedAgain -= dt;
    }
  }
}

}  // namespace tc
