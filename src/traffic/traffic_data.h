#pragma once
// The traffic's records: the lane network of each city (maps, roads, lanes, joint lanes), the
// population (one VehicleTrafficData per vehicle, one AIVehicleLaneData per vehicle on its lane),
// the traffic enumerations, the template reference holder and the pooled spark.
//
// Storage: every list is a std::vector, so a map's roads, a road's lanes and a lane's presence
// records sit in contiguous memory. A lane holds its curve (LaneBezierHandler) by value, so the
// lane-following pass reads a lane's cached points, orientations and length from the same place
// as its counts and records, and no lane needs a scene object. Presence records are appended at
// the back and leave by index (erase keeps the order of arrival); with capacity reserved up front
// neither allocates.
#include <cstdint>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/math.h"
#include "traffic/lane_bezier_handler.h"

namespace tc {

class Rigidbody;
class AudioSource;
class ParticleSystem;
class AICarHandler;

// How a hit traffic vehicle reacts (the manager's TrafficActionWhenHit).
enum class ActionWhenHit : int32_t { NothingIgnoreCollisions = 0, StopBecomePhysical = 1, SmartAIDynamicallyRejoin = 2 };
// What happens to a vehicle that becomes far (the manager's TrafficActionWhenFar).
enum class ActionWhenFar : int32_t { MoveInactiveUnderground = 0, DisableObject = 1 };
// Which driver runs a piece of traffic work (UpdateMovementOn, UpdateCalculationsOn).
enum class UpdateModes : int32_t { EveryFrame = 0, EveryPhysicsStep = 1 };
// Result of a blockage query. PlayerSiren is declared but never produced.
enum class BlockageType : int32_t { Player = 0, AI = 1, PlayerSiren = 2, None = 3 };

// Detail levels (AIVehicleLaneData::CalculationMode): 0 close, 1 near, 2 distant, 3 far,
// 4 made by spawning and not yet classified.
constexpr int kCalcModeClose = 0;
constexpr int kCalcModeNear = 1;
constexpr int kCalcModeDistant = 2;
constexpr int kCalcModeFar = 3;
constexpr int kCalcModeUnclassified = 4;

// A lane a vehicle may continue onto: (road id, lane id) in the same map.
struct JointLaneData {
  int32_t RoadID = 0;
  int32_t LaneID = 0;
  JointLaneData() = default;
  JointLaneData(int32_t InRoadID, int32_t InLaneID) : RoadID(InRoadID), LaneID(InLaneID) {}
  bool operator==(const JointLaneData&) const = default;
};

// One vehicle's presence on its lane.
struct AIVehicleLaneData {
  int32_t VehicleID = 0;          // index in the manager's CarObjects
  float VehicleProgress = 0.0f;   // curve parameter, 0 start .. 1 end (not a fraction of length)
  float VehicleSpeed = 0.0f;      // factor: 1.0 = 15 units of lane length per second
  int32_t CalculationMode = kCalcModeUnclassified;
  float TimeUntilNextProgressCheck = 0.0f;   // seconds
  float TimeUntilNextDistanceCheck = 0.0f;   // seconds
  float TimeUntilHornCanBeUsedAgain = 0.0f;  // seconds
  BlockageType LastBlockageReason = BlockageType::None;

  AIVehicleLaneData() = default;
  AIVehicleLaneData(int32_t InVehicleID, float InVehicleProgress, float InSpeed, int32_t InCalculationMode)
      : VehicleID(InVehicleID), VehicleProgress(InVehicleProgress), VehicleSpeed(InSpeed),
        CalculationMode(InCalculationMode) {}
};

// One lane of a road. What lane following reads of every lane it visits (the counts, the
// flags, the two lists and, at the head of the curve, its length) lies in the first 128 bytes,
// and every lane starts a 128-byte block: one visit is one memory fetch.
struct alignas(128) TrafficLaneData {
  int32_t JointLaneCount = 0;  // 0: dead end
  int32_t RoadID = 0;          // index of the owning road
  bool WaitForClearIntersection = false;
  bool DontWaitForThisLane = false;
  int32_t TotalActiveAIVehicles = 0;  // always ActiveAIVehicles.size()
  int32_t TotalInactiveAIVehicles = 0;
  std::vector<AIVehicleLaneData> ActiveAIVehicles;  // order of arrival
  std::vector<JointLaneData> JointLanes;
  LaneBezierHandler Bezier;  // by value: see the storage note at the top
  // Authoring references; not read while the game runs (null for lanes loaded from content).
  Transform* StartLane = nullptr;
  Transform* EndLane = nullptr;
};

// One road, or the set of paths through one intersection.
struct TrafficRoadData {
  GameObject* RoadObj = nullptr;  // authoring reference
  int32_t LaneCount = 0;          // always Lanes.size()
  int32_t IntersectionID = -1;    // -1 ordinary road; 0+ paths through that intersection
  bool RoadClosed = false;
  std::vector<TrafficLaneData> Lanes;
};

// One city's lane network; a road's position in RoadData is its road id.
struct MapTrafficData {
  int32_t RoadCount = 0;  // always RoadData.size()
  std::vector<TrafficRoadData> RoadData;
};

// One live traffic vehicle (or, in the manager's CarTemplates, a template: only VehicleObj).
// A vehicle's on-the-rails flag, read and assigned like a bool. The traffic manager keeps a copy
// of every live vehicle's flag beside the lane records, so that its pass over thousands of far
// vehicles need not fetch each vehicle's record, and counts the vehicles off their rails, so that
// a physics step with none of them skips the pass that looks for them; assigning the flag keeps
// both right. A copied flag is nobody's.
class OnRoadFlag {
 public:
  OnRoadFlag() = default;
  OnRoadFlag(bool value) : value_(value) {}  // NOLINT: used as a bool
  OnRoadFlag(const OnRoadFlag& o) : value_(o.value_) {}
  OnRoadFlag& operator=(const OnRoadFlag& o) { return *this = o.value_; }
  OnRoadFlag& operator=(bool value) {
    if (offRails_ && value != value_) *offRails_ += value ? -1 : 1;
    value_ = value;
    if (copy_) *copy_ = value;
    return *this;
  }
  operator bool() const { return value_; }  // NOLINT: used as a bool
  // The manager's copy of this flag, from now on kept equal to it, and the manager's count of
  // vehicles off their rails, from now on counting this one while it is off.
  void KeepCopyIn(bool* copy, int32_t* offRails) {
    copy_ = copy;
    offRails_ = offRails;
    if (copy_) *copy_ = value_;
    if (offRails_ && !value_) ++*offRails_;
  }

 private:
  bool value_ = false;
  bool* copy_ = nullptr;
  int32_t* offRails_ = nullptr;
};

// Lane following reads Speed, IsOnRoad and CarHandler of every vehicle in every step: they sit
// in the record's first cache line, and every record starts one.
struct alignas(64) VehicleTrafficData {
  GameObject* VehicleObj = nullptr;
  Rigidbody* VehicleBody = nullptr;
  AICarHandler* CarHandler = nullptr;
  AudioSource* HornAudio = nullptr;
  float Speed = 0.0f;  // copy of the lane record's VehicleSpeed
  bool IsChangingLane = false;            // nothing sets it
  bool IsAllowedOffRoadMovement = false;  // nothing sets it
  OnRoadFlag IsOnRoad = false;
  float FleeWhenHitChance = 0.0f;
  float TimeSinceLastValidRaycast = 0.0f;  // seconds
  Vector3 RaycastUpVector{};
  float LastYPoint = 0.0f;
  float RaycastYPoint = 0.0f;
  float LastYBezierPos = 0.0f;
  Vector3 LastTargetPosition{};
  Vector3 LaneChangePositionOffset{};  // lane-change blend; nothing sets it
  std::vector<Transform*> Wheels;  // wheel visuals, spun at detail level 0

  VehicleTrafficData() = default;
  explicit VehicleTrafficData(GameObject* InVehicleObj) : VehicleObj(InVehicleObj) {}
  VehicleTrafficData(GameObject* InVehicleObj, std::vector<Transform*> InWheels, AudioSource* InHornAudio,
                     Rigidbody* InVehicleBody, AICarHandler* InCarHandler, bool InIsOnRoad = true)
      : VehicleObj(InVehicleObj), VehicleBody(InVehicleBody), CarHandler(InCarHandler), HornAudio(InHornAudio),
        IsOnRoad(InIsOnRoad), Wheels(std::move(InWheels)) {}
  // A record in the manager's list is moved nowhere; a copy starts without the manager's copy.
  VehicleTrafficData(const VehicleTrafficData&) = default;
  VehicleTrafficData& operator=(const VehicleTrafficData&) = default;
};

// On every traffic vehicle template: what the manager needs to build a vehicle's
// VehicleTrafficData without searching the object. The four filled references are set as soon
// as a copy of the template comes into existence (construction), before spawning reads them.
class VehicleRefData : public ComponentT<VehicleRefData> {
 public:
  // Authored.
  std::vector<Transform*> Wheels;
  Transform* HazardLightsOff = nullptr;
  Transform* HazardLightsOn = nullptr;
  // Filled at construction.
  AudioSource* HornAudio = nullptr;        // the object's own audio source
  GameObject* ColliderObj = nullptr;       // the object's first child
  AICarHandler* CarHandlerScript = nullptr;
  Rigidbody* Body = nullptr;

  void Awake() override;
  void RemapReferences(const CloneMap& map) override;
};

// One spark of the manager's pool of five.
struct SparkData {
  GameObject* Obj = nullptr;
  ParticleSystem* Particle = nullptr;
  // Finds the effect on the object and stops it, child effects included.
  explicit SparkData(GameObject* InObj);
};

}  // namespace tc
