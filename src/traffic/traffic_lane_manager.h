#pragma once
// The traffic singleton: the traffic settings, the lane maps of both cities, the vehicle
// templates and the live vehicles. It spawns vehicles on random lanes, despawns all of them on
// request, keeps the monitored points (the player) from which every distance is measured, and
// drives the traffic once per rendered frame (Update) and once per physics step (FixedUpdate).
//
// The work is split over four files:
//   traffic_lane_manager.cpp  set-up, maps, monitored points, spawning, despawning, closures,
//                             sparks, the two drivers and the placement pass
//   lane_following.cpp        the per-road pass that moves the lane records, blockage queries,
//                             hand-over at lane ends and the intersection rules
//   road_alignment.cpp        heading, height and tilt from ground probes under a per-frame budget
//   detail_levels.cpp         the four detail levels by distance and their body states
//
// Nothing here allocates while the traffic drives: records live in reserved lane lists, vehicles
// in a pooled list, and the lane curves answer from their caches.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/device_facts.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/core/layers.h"
#include "platform/core/math.h"
#include "platform/core/routine.h"
#include "traffic/pooled_list.h"
#include "traffic/traffic_data.h"

namespace tc {

class AudioSource;
class AudioClip;
class Material;
class PhysicsWorld;

class TrafficLaneManager : public ComponentT<TrafficLaneManager> {
 public:
  // The enumerations under the names the traffic code uses.
  using ActionWhenHit = tc::ActionWhenHit;
  using ActionWhenFar = tc::ActionWhenFar;
  using UpdateModes = tc::UpdateModes;
  using BlockageType = tc::BlockageType;

  // The device's graphics tier; the lowest shrinks the detail-level distances and the probe budget.
  // Set-up reads it from the device facts (DeviceFacts::GraphicsTier; tests set it there).
  using GraphicsTier = DeviceGraphicsTier;

  static TrafficLaneManager* Instance;

  // --- settings (authored with the scene) ----------------------------------------------------
  ActionWhenHit TrafficActionWhenHit = ActionWhenHit::NothingIgnoreCollisions;
  ActionWhenFar TrafficActionWhenFar = ActionWhenFar::MoveInactiveUnderground;
  UpdateModes UpdateMovementOn = UpdateModes::EveryFrame;
  UpdateModes UpdateCalculationsOn = UpdateModes::EveryFrame;
  float DistanceBetweenVehicles = 10.0f;  // stopping distance, world units
  float AveragePlayerMass = 1000.0f;      // a spawned body's mass is scaled by this / 6000
  bool StopForOffRoadCars = true;
  // A vehicle enters a path through a junction (a lane of an intersection road, or of a road
  // whose lanes merge) only when the lane after that path has room for it, counting the vehicles
  // already on the junction's paths into that lane; and at a lane end it takes one of the
  // continuations that are free instead of waiting for all of them. So a full exit never holds a
  // junction and a full ring never takes one more car. Off: lane following as it always was.
  bool KeepJunctionsClear = false;
  bool ShortRoadOptimization = false;
  bool OnlyRaycastWhenActivated = false;
  bool NeverRaycast = false;
  bool EditorDebugMode = false;
  std::vector<MapTrafficData> TrafficData;
  std::vector<VehicleTrafficData> CarTemplates;  // only VehicleObj is read
  LayerMask RoadLayer = 0;
  LayerMask PlayerLayer = 0;
  LayerMask AILayer = 0;
  LayerMask ObstacleLayer = 0;
  GameObject* HitParticle = nullptr;
  AudioSource* HitSource = nullptr;
  std::shared_ptr<AudioClip> BigHitSound;
  std::shared_ptr<AudioClip> SmallHitSound;
  std::shared_ptr<Material> BurntMaterial;
  GameObject* SmokeParticlesTemplate = nullptr;
  GameObject* FireParticlesTemplate = nullptr;
  GameObject* ExplosionParticlesTemplate = nullptr;
  std::vector<SparkData> SparkPool;

  // --- running state ------------------------------------------------------------------------
  int32_t MapCount = 0;
  PooledList<VehicleTrafficData> CarObjects;  // index = vehicle id; records never move
  int32_t TotalAIVehicles = 0;                // spawned since the last despawn request
  int32_t SparkID = 0;
  GraphicsTier CachedGraphicsTier = GraphicsTier::Highest;
  Vector3 DespawnCarPosition{0.0f, -10000.0f, 0.0f};
  float LaneWidth = 2.0f;
  int32_t CachedActiveMap = -1;
  MapTrafficData* ActiveMapTrafficData = nullptr;
  std::vector<Transform*> TrafficMonitoredTransforms;
  int32_t CachedTrafficMonitoredTransformCount = 0;
  int32_t RaycastCounterFrame = 0;
  int32_t FrameCounter = 0;
  int32_t CalcMode3Count = 0;
  int32_t CalcMode2Count = 0;
  int32_t CalcMode1Count = 0;
  int32_t CalcMode0Count = 0;
  int32_t RaycastsThisFrame = 0;
  int32_t MaxRaycastsPerFrame = 0;

  // --- fixed values ---------------------------------------------------------------------------
  static constexpr float kLaneTravelPerSecond = 15.0f;  // lane units per second at speed 1.0
  static constexpr int kLengthAccuracy = 10;
  static constexpr float kSpawnClearance = 50.0f;  // no spawn on a lane starting this near a monitored point
  // Declined attempts allowed per missing vehicle by SpawnTrafficUntil.
  static constexpr int kSpawnAttemptsPerVehicle = 200;
  // From this many vehicles spawned at once, SpawnTrafficUntil moves the heap to huge pages: the
  // pass over that many vehicles outgrows the processor's address translation caches.
  static constexpr int kHugePagePopulation = 1000;

  TrafficLaneManager() = default;
  TrafficLaneManager(const TrafficLaneManager&) = default;
  ~TrafficLaneManager() override;

  // --- engine hooks ---------------------------------------------------------------------------
  void Awake() override;        // set-up
  void Update() override;       // frame driver
  void FixedUpdate() override;  // physics driver
  void OnDestroy() override;
  bool CallOperation(std::string_view name, const OpArg& arg) override;
  void HashState(StateHasher& h) const override;

  // --- maps, monitored points, closures -------------------------------------------------------
  void SetActiveMap(int MapID);
  void ClearMonitoredTransforms();
  void AddMonitoredTransform(Transform* InTransform);
  void RemoveMonitoredTransform(Transform* InTransform);
  void CloseRoad(int RoadID);
  void CloseIntersection(int IntersectionID);
  void ResetAllClosedRoads();

  // --- population -----------------------------------------------------------------------------
  // Tries to create one vehicle (negative arguments pick at random); true when one was created.
  bool SpawnRandomTrafficVehicle(int ForceRoad = -1, int ForceLane = -1);
  // Spawns at random until TotalAIVehicles reaches `total`, giving up after
  // kSpawnAttemptsPerVehicle declined attempts per missing vehicle, or at once when the active
  // map has no road that can receive a vehicle. Returns TotalAIVehicles. After spawning
  // kHugePagePopulation or more, it moves the heap to huge pages (MoveHeapToHugePages).
  int SpawnTrafficUntil(int total);
  // True when the active map has an ordinary road with a lane and there is a template.
  bool CanSpawnAnyVehicle() const;
  // Removes every vehicle over the next frames (at most 20 per frame after the first).
  void DespawnAllTraffic();
  bool IsDespawning() const { return despawning_; }
  PooledList<VehicleTrafficData>& GetCarData() { return CarObjects; }

  // --- sparks ---------------------------------------------------------------------------------
  void CreateSparkPool();
  void ActivateSparkAt(const Vector3& InPos);

  // --- drivers --------------------------------------------------------------------------------
  void RunFrameDriver(float deltaTime);
  void RunPhysicsDriver(float fixedDeltaTime);
  // Places the on-rails vehicles of one road at their LastTargetPosition (frame driver form).
  void PlaceRoadVehicles(TrafficRoadData& CurRoad);

  // --- lane following (lane_following.cpp) ----------------------------------------------------
  void UpdateAIMovement(TrafficRoadData& CurRoad, float DeltaTime);
  BlockageType IsVehicleInProgress(TrafficLaneData& SelectedLane, float MinProgress, int CalculationMode,
                                   float DistanceMultiplier);
  BlockageType GetTrafficBlockState(const TrafficLaneData& SelectedLane, float MinProgress, float MaxProgress) const;
  // IsVehicleInProgress for a lane whose length the caller has at hand.
  BlockageType IsVehicleInProgressOfLength(TrafficLaneData& SelectedLane, float Length, float MinProgress,
                                           int CalculationMode, float DistanceMultiplier);
  bool CanJoinLane(TrafficLaneData& NewLane, const AIVehicleLaneData& CurVehicleLaneData);
  // CanJoinLane for the lane a joint reference names. Into an intersection road of the active
  // map it answers from the lane index alone: the rules need only the road's counts and the
  // lane's flags and count, and most vehicles at a lane end wait at an intersection, asking
  // every step about a lane that is nowhere near in memory.
  bool CanJoinJoint(const JointLaneData& Joint, const AIVehicleLaneData& CurVehicleLaneData);
  TrafficLaneData& GetLane(const JointLaneData& LaneData);
  // For KeepJunctionsClear: true unless the lane a joint names is a path through a junction and
  // some lane after it lacks room (or is closed) for one more vehicle than the junction's paths
  // into that lane already hold. Any other lane always has room.
  bool PathExitHasRoom(const JointLaneData& Path);
  // True when the road of the active map counts as a junction for PathExitHasRoom.
  bool IsJunctionRoad(int road) const {
    return road >= 0 && static_cast<size_t>(road) < junctionRoads_.size() && junctionRoads_[static_cast<size_t>(road)];
  }
  // The intersection rules for entering NewLane of an intersection road, by visiting its lanes.
  // On an indexed road, CanJoinLane and CanJoinJoint answer the same from the index's counts
  // (IntersectionRuleByCounts).
  static bool IntersectionRuleByScan(const TrafficRoadData& Road, const TrafficLaneData& NewLane);
  // The lane band test for one monitored position between two progress values of a lane.
  bool IsPointInLaneBand(const TrafficLaneData& Lane, float MinProgress, float MaxProgress,
                         const Vector3& Point) const;

  // --- road alignment (road_alignment.cpp) ----------------------------------------------------
  void AlignToRoad(VehicleTrafficData& CurCarData, TrafficLaneData& CurLane, AIVehicleLaneData& CurVehicleLaneData,
                   const Vector3& WantedVehiclePosition, float DeltaTime, bool ForceRaycast);
  // Start of a rendered frame: RaycastsThisFrame = 0 and the budget from the vehicles at levels 0-2.
  void ResetRaycastBudget();

  // --- detail levels (detail_levels.cpp) ------------------------------------------------------
  // Classifies one record by the distance from Position to the nearest monitored point; returns
  // the seconds until it should be classified again.
  float UpdateAICalculationMode(AIVehicleLaneData& LaneData, TrafficLaneData& CurLane, const Vector3& Position);
  // Smallest squared distance from a position to the monitored points (largest float without any).
  float NearestMonitoredSqrDistance(const Vector3& Position) const;
  // Detail level for a squared distance, with this device's distance scale.
  int CalculationModeForSqrDistance(float SqrDistance) const;

  // --- monitored points -----------------------------------------------------------------------
  // Reads the monitored transforms' positions for the coming work, dropping transforms whose
  // object has been destroyed. The drivers and spawning call it first; direct callers of the
  // queries above call it after moving a monitored transform.
  void RefreshMonitoredPoints();
  const std::vector<Vector3>& MonitoredPositions() const { return monitoredPositions_; }

  // Rebuilds the lane index of the active map and its per-road record counts, with which the
  // drivers skip roads that hold no vehicle. Activating a map does it; call it after changing the
  // active map's lanes or records by hand (tools, tests).
  void IndexLanes();
  // What the index counts on a road: its records, those on lanes with WaitForClearIntersection
  // and those on lanes without DontWaitForThisLane (the intersection rules read the last two).
  struct RoadOccupancy {
    int32_t records = 0;
    int32_t onWaitingLanes = 0;
    int32_t onHoldingLanes = 0;
    int32_t notFar = 0;  // records not at the far level: the ones placement and the physics step visit
    bool operator==(const RoadOccupancy&) const = default;
  };
  // The intersection rules from a road's counts and the entered lane's flags and record count
  // (CanJoinLane and CanJoinJoint on an indexed road).
  static bool IntersectionRuleByCounts(const RoadOccupancy& Road, bool WaitForClearIntersection,
                                       bool DontWaitForThisLane, int32_t LaneRecords);
  // The index's counts for a road of the active map; all -1 when the road is not indexed.
  RoadOccupancy IndexedOccupancy(int road) const {
    return road >= 0 && static_cast<size_t>(road) < roadOccupancy_.size() ? roadOccupancy_[static_cast<size_t>(road)]
                                                                           : RoadOccupancy{-1, -1, -1, -1};
  }
  // The same counted from the lanes' lists.
  static RoadOccupancy CountOccupancy(const TrafficRoadData& Road);
  // The index's record count and length of one lane of the active map; -1 when the lane is
  // not indexed.
  int32_t IndexedLaneRecords(int road, int lane) const {
    const LaneEntry* e = IndexedLane(road, lane);
    return e ? e->records : -1;
  }
  float IndexedLaneLength(int road, int lane) const {
    const LaneEntry* e = IndexedLane(road, lane);
    return e ? e->length : -1.0f;
  }
  // The index's copies of one lane's flags: bit 0 WaitForClearIntersection, bit 1
  // DontWaitForThisLane; -1 when the lane is not indexed.
  int IndexedLaneFlags(int road, int lane) const {
    const LaneEntry* e = IndexedLane(road, lane);
    return e ? (e->waits ? 1 : 0) | (e->dontWait ? 2 : 0) : -1;
  }

  // The first vehicle whose copies kept beside the records (its on-the-rails flag, the speed
  // last given to it) disagree with the vehicle itself; -1 when all agree.
  int FirstVehicleCopyMismatch() const;
  // The vehicles off their rails as the manager counts them; -1 when it keeps no copies.
  int32_t VehiclesOffRails() const { return HotKept() ? offRails_ : -1; }

  // --- statistics -----------------------------------------------------------------------------
  // Records stepped by lane following, ground probes cast, since the manager was created.
  uint64_t VehicleSteps() const { return vehicleSteps_; }
  uint64_t GroundProbes() const { return groundProbes_; }
  // A hash of the maps' occupancy and every vehicle's record and pose.
  uint64_t TrafficStateHash() const;

 private:
  Routine DoDespawnAllTraffic();
  bool DriversIdle() const;
  void VisitRoadForPhysics(TrafficRoadData& CurRoad);
  // The physics state of a body at a detail level (on or off its rails).
  void ApplyBodyState(VehicleTrafficData& V, int Level);
  void MoveBody(VehicleTrafficData& V, const Vector3& Position);
  void ReserveLaneRecords(MapTrafficData& Map);

  // The next roads with near vehicles that a lane-following pass reaches, their memory fetched
  // ahead in stages so that each stage reads only what an earlier one brought in: lane headers
  // ten such roads ahead, then the lanes' records and continuations, the continuations' roads,
  // the vehicles and the continuing lanes (their index entries and road counts when they cross
  // an intersection), and last the records of continuing ordinary lanes (a vehicle at its lane
  // end looks at them every step). Near vehicles reach out to their handlers, bodies
  // and poses all over memory; without this the pass waits on memory for nearly every one. A
  // road of far vehicles only is left to the processor's own prefetching, which keeps up with
  // the pass's walk through the records and costs nothing (the window is advanced, and fetched
  // for, only at roads with near vehicles).
  struct RoadLookahead {
    static constexpr int kDepth = 11;
    int next[kDepth] = {};
    int count = 0;
    int scan = 0;
    int roadCount = 0;
  };
  void PrefetchAhead(RoadLookahead& Ahead, int Road) const;

  // A lane's length as lane following reads it: the cached measure, measured once if missing.
  static float LaneLength(TrafficLaneData& Lane) {
    const float cached = Lane.Bezier.CachedLength;
    return cached > 0.0f ? cached : Lane.Bezier.GetLength(kLengthAccuracy, false);
  }
  size_t LaneIndex(size_t road, size_t lane) const { return roadLaneBase_[road] + lane; }
  // True when the lane index covers this road of the active map as it is now.
  bool RoadIndexed(size_t road) const {
    return road + 1 < roadLaneBase_.size() && road < roadOccupancy_.size() &&
           roadLaneBase_[road + 1] - roadLaneBase_[road] == ActiveMapTrafficData->RoadData[road].Lanes.size();
  }

  bool despawning_ = false;
  // What the index keeps per lane of the active map, side by side for the lanes of a road:
  // - records: the lane's record count, so that a pass skips empty lanes without reading them
  //   (an intersection road has dozens of paths, most of them empty);
  // - arrivals: records handed over during pass `arrivalsPass` to this lane when the same pass
  //   visits it later. They sit at the end of its list; the visit skips them, so that no vehicle
  //   is stepped twice in one pass;
  // - length: the lane's length as lane following reads it, measured when the map was indexed;
  // - waits, dontWait: the lane's WaitForClearIntersection and DontWaitForThisLane, so that a
  //   vehicle at a lane end asks the intersection rules of the lanes ahead without reading them.
  struct LaneEntry {
    int32_t records = 0;
    uint32_t arrivalsPass = 0;
    int32_t arrivals = 0;
    float length = 0.0f;
    bool waits = false;
    bool dontWait = false;
  };
  std::vector<LaneEntry> laneIndex_;
  const LaneEntry* IndexedLane(int road, int lane) const {
    if (road < 0 || !RoadIndexed(static_cast<size_t>(road)) || lane < 0 ||
        static_cast<size_t>(lane) >= roadLaneBase_[static_cast<size_t>(road) + 1] - roadLaneBase_[static_cast<size_t>(road)])
      return nullptr;
    return &laneIndex_[LaneIndex(static_cast<size_t>(road), static_cast<size_t>(lane))];
  }
  std::vector<size_t> roadLaneBase_;    // first lane index of each road, then the lane total
  std::vector<RoadOccupancy> roadOccupancy_;  // per road of the active map
  // Per road of the active map: an intersection road, or one with two lanes into the same lane.
  std::vector<uint8_t> junctionRoads_;
  // Beside each live vehicle (same index as CarObjects): its on-the-rails flag, kept by the
  // flag itself, and the speed last copied to it. A far vehicle's step reads these and leaves
  // the vehicle's own record alone unless its speed changes.
  struct VehicleHot {
    bool onRoad = false;
    float speed = 0.0f;
  };
  PooledList<VehicleHot, 1024> vehicleHot_;
  int32_t offRails_ = 0;  // live vehicles whose flag says off their rails, kept by the flags
  // The index's entries for a road's lanes, or null when the road is not indexed.
  LaneEntry* LaneEntriesOf(const TrafficRoadData& Road) {
    const std::vector<TrafficRoadData>& roads = ActiveMapTrafficData->RoadData;
    const size_t r = static_cast<size_t>(&Road - roads.data());
    return r < roads.size() && RoadIndexed(r) ? laneIndex_.data() + roadLaneBase_[r] : nullptr;
  }
  // The length of a lane reached by a joint reference, from the index when it covers the lane.
  float JointLaneLength(const JointLaneData& Joint, TrafficLaneData& Lane) const {
    const size_t r = static_cast<size_t>(Joint.RoadID);
    return RoadIndexed(r) ? laneIndex_[LaneIndex(r, static_cast<size_t>(Joint.LaneID))].length : LaneLength(Lane);
  }
  // A hand-over into this road of the active map is answered from the index alone: it is an
  // intersection road the index covers (CanJoinJoint).
  bool JoinsByIndex(size_t road) const {
    return ActiveMapTrafficData->RoadData[road].IntersectionID >= 0 && RoadIndexed(road);
  }
  // Every vehicle has its copies beside the records, unless some code filled the vehicle list
  // by hand.
  bool HotKept() const { return vehicleHot_.size() == CarObjects.size(); }
  // Vehicle `id` is on its rails: from the copy when it is kept, else from the vehicle.
  bool VehicleOnRoad(int32_t id) const {
    const size_t i = static_cast<size_t>(id);
    return HotKept() ? vehicleHot_[i].onRoad : static_cast<bool>(CarObjects[i].IsOnRoad);
  }
  void CountRecord(size_t road, const TrafficLaneData& lane, int level, int32_t delta) {
    laneIndex_[LaneIndex(road, static_cast<size_t>(&lane - ActiveMapTrafficData->RoadData[road].Lanes.data()))]
        .records += delta;
    RoadOccupancy& o = roadOccupancy_[road];
    o.records += delta;
    if (level != kCalcModeFar) o.notFar += delta;
    if (lane.WaitForClearIntersection) o.onWaitingLanes += delta;
    if (!lane.DontWaitForThisLane) o.onHoldingLanes += delta;
  }
  uint32_t passStamp_ = 0;
  bool inPass_ = false;  // inside a driver's pass over all roads
  std::vector<ObjectRef> monitoredRefs_;
  std::vector<Vector3> monitoredPositions_;
  // With many monitored points (one per player in a split screen, or a crowd of them in the
  // benchmark), the nearest one is searched for among these, sorted by x, outwards from the
  // position's x until no farther point can be nearer. Empty below kSortedNearestFrom points.
  static constexpr size_t kSortedNearestFrom = 8;
  std::vector<Vector3> monitoredByX_;
  void SortMonitoredPoints();
  PhysicsWorld* physics_ = nullptr;
  uint64_t vehicleSteps_ = 0;
  uint64_t groundProbes_ = 0;
};

}  // namespace tc
