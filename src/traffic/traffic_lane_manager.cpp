#include "traffic/traffic_lane_manager.h"

#include <algorithm>
#include <utility>
#include <bit>
#include <cmath>
#include <string>

#include "ai/ai_car_handler.h"
#include "platform/core/log.h"
#include "platform/core/memory.h"
#include "platform/physics/physics.h"
#include "platform/render/particle_system.h"

namespace tc {

TrafficLaneManager* TrafficLaneManager::Instance = nullptr;
TrafficLaneManager::GraphicsTier TrafficLaneManager::DeviceGraphicsTier = TrafficLaneManager::GraphicsTier::Highest;

TrafficLaneManager::~TrafficLaneManager() {
  if (Instance == this) Instance = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Set-up

void TrafficLaneManager::Awake() {
  if (!Instance) Instance = this;
  CachedGraphicsTier = DeviceGraphicsTier;
  CreateSparkPool();
}

void TrafficLaneManager::OnDestroy() {
  // The next game scene's manager must be able to take over.
  if (Instance == this) Instance = nullptr;
}

void TrafficLaneManager::CreateSparkPool() {
  if (!HitParticle) {
    Console::Warning("TrafficLaneManager: no HitParticle template, so hits show no sparks");
    return;
  }
  for (int i = 0; i < 5; ++i) {
    GameObject* copy = engine().Instantiate(HitParticle, Vector3::Zero(), Quaternion::Identity());
    if (copy) SparkPool.emplace_back(copy);
  }
}

void TrafficLaneManager::ActivateSparkAt(const Vector3& InPos) {
  if (SparkPool.empty()) return;
  if (SparkID < 0 || SparkID >= static_cast<int>(SparkPool.size())) SparkID = 0;
  SparkData& spark = SparkPool[static_cast<size_t>(SparkID)];
  if (spark.Obj) spark.Obj->transform()->SetPosition(InPos);
  if (spark.Particle) spark.Particle->Play(true);
  SparkID = SparkID >= 4 ? 0 : SparkID + 1;
}

// ---------------------------------------------------------------------------------------------
// Maps and closures

void TrafficLaneManager::SetActiveMap(int MapID) {
  if (MapID < 0 || MapID >= static_cast<int>(TrafficData.size())) {
    Console::Error("TrafficLaneManager.SetActiveMap: there is no map " + std::to_string(MapID));
    return;
  }
  CachedActiveMap = MapID;
  ActiveMapTrafficData = &TrafficData[static_cast<size_t>(MapID)];
  for (TrafficRoadData& road : ActiveMapTrafficData->RoadData) road.RoadClosed = false;
  ReserveLaneRecords(*ActiveMapTrafficData);
  IndexLanes();
}

TrafficLaneManager::RoadOccupancy TrafficLaneManager::CountOccupancy(const TrafficRoadData& Road) {
  RoadOccupancy o;
  for (const TrafficLaneData& lane : Road.Lanes) {
    const int32_t n = static_cast<int32_t>(lane.ActiveAIVehicles.size());
    o.records += n;
    if (lane.WaitForClearIntersection) o.onWaitingLanes += n;
    if (!lane.DontWaitForThisLane) o.onHoldingLanes += n;
    for (const AIVehicleLaneData& r : lane.ActiveAIVehicles) o.notFar += r.CalculationMode != kCalcModeFar;
  }
  return o;
}

int TrafficLaneManager::FirstVehicleCopyMismatch() const {
  if (!HotKept()) return -1;  // not kept: the pass reads the vehicles
  for (size_t i = 0; i < CarObjects.size(); ++i) {
    const VehicleTrafficData& v = CarObjects[i];
    const VehicleHot& hot = vehicleHot_[i];
    if (hot.onRoad != static_cast<bool>(v.IsOnRoad) || std::bit_cast<uint32_t>(hot.speed) != std::bit_cast<uint32_t>(v.Speed))
      return static_cast<int>(i);
  }
  return -1;
}

void TrafficLaneManager::IndexLanes() {
  roadLaneBase_.clear();
  roadOccupancy_.clear();
  laneIndex_.clear();
  size_t total = 0;
  if (ActiveMapTrafficData)
    for (TrafficRoadData& road : ActiveMapTrafficData->RoadData) {
      roadLaneBase_.push_back(total);
      total += road.Lanes.size();
      roadOccupancy_.push_back(CountOccupancy(road));
      for (TrafficLaneData& lane : road.Lanes) {
        LaneEntry e;
        e.records = lane.TotalActiveAIVehicles;
        e.length = LaneLength(lane);
        e.waits = lane.WaitForClearIntersection;
        e.dontWait = lane.DontWaitForThisLane;
        laneIndex_.push_back(e);
      }
    }
  roadLaneBase_.push_back(total);
}

void TrafficLaneManager::ReserveLaneRecords(MapTrafficData& Map) {
  // Room for a full queue on every lane up front, so that hand-overs never grow a list while
  // the traffic drives. A lane can hold about one vehicle per stopping distance; a lane whose
  // entry does not look at distance (one entered without waiting, or any path through an
  // intersection, where only occupancy counts) can also take in, stacked at its start, the
  // queues of every lane that leads into it.
  const float spacing = std::max(DistanceBetweenVehicles, 1.0f);
  auto ownRoom = [&](TrafficLaneData& lane) {
    const float length = lane.Bezier.GetLength(kLengthAccuracy, false);
    return 8 + static_cast<size_t>(std::min(std::max(length, 0.0f) / spacing, 4096.0f));
  };
  std::vector<std::vector<size_t>> room(Map.RoadData.size());
  for (size_t r = 0; r < Map.RoadData.size(); ++r)
    for (TrafficLaneData& lane : Map.RoadData[r].Lanes) room[r].push_back(ownRoom(lane));
  std::vector<std::vector<size_t>> total = room;
  for (size_t r = 0; r < Map.RoadData.size(); ++r)
    for (size_t l = 0; l < Map.RoadData[r].Lanes.size(); ++l)
      for (const JointLaneData& j : Map.RoadData[r].Lanes[l].JointLanes) {
        const size_t jr = static_cast<size_t>(j.RoadID), jl = static_cast<size_t>(j.LaneID);
        if (jr < Map.RoadData.size() && jl < Map.RoadData[jr].Lanes.size() &&
            (Map.RoadData[jr].Lanes[jl].DontWaitForThisLane || Map.RoadData[jr].IntersectionID >= 0))
          total[jr][jl] += room[r][l];
      }
  for (size_t r = 0; r < Map.RoadData.size(); ++r)
    for (size_t l = 0; l < Map.RoadData[r].Lanes.size(); ++l) {
      TrafficLaneData& lane = Map.RoadData[r].Lanes[l];
      if (lane.ActiveAIVehicles.capacity() < total[r][l]) lane.ActiveAIVehicles.reserve(total[r][l]);
    }
}

void TrafficLaneManager::CloseRoad(int RoadID) {
  if (!ActiveMapTrafficData) return;
  if (RoadID < 0 || RoadID >= static_cast<int>(ActiveMapTrafficData->RoadData.size())) {
    Console::Error("TrafficLaneManager.CloseRoad: there is no road " + std::to_string(RoadID));
    return;
  }
  ActiveMapTrafficData->RoadData[static_cast<size_t>(RoadID)].RoadClosed = true;
}

void TrafficLaneManager::CloseIntersection(int IntersectionID) {
  if (!ActiveMapTrafficData) return;
  for (TrafficRoadData& road : ActiveMapTrafficData->RoadData)
    if (road.IntersectionID == IntersectionID) road.RoadClosed = true;
}

void TrafficLaneManager::ResetAllClosedRoads() {
  if (!ActiveMapTrafficData) return;
  for (TrafficRoadData& road : ActiveMapTrafficData->RoadData) road.RoadClosed = false;
}

// ---------------------------------------------------------------------------------------------
// Monitored points

void TrafficLaneManager::ClearMonitoredTransforms() {
  TrafficMonitoredTransforms.clear();
  monitoredRefs_.clear();
  monitoredPositions_.clear();
  CachedTrafficMonitoredTransformCount = 0;
  SortMonitoredPoints();
}

void TrafficLaneManager::AddMonitoredTransform(Transform* InTransform) {
  if (!InTransform) return;
  // A point registered twice would be tested twice and need two removals; keep one entry.
  if (std::find(TrafficMonitoredTransforms.begin(), TrafficMonitoredTransforms.end(), InTransform) !=
      TrafficMonitoredTransforms.end())
    return;
  TrafficMonitoredTransforms.push_back(InTransform);
  monitoredRefs_.emplace_back(InTransform->gameObject());
  monitoredPositions_.push_back(InTransform->Position());
  ++CachedTrafficMonitoredTransformCount;
  SortMonitoredPoints();
}

void TrafficLaneManager::RemoveMonitoredTransform(Transform* InTransform) {
  for (size_t i = TrafficMonitoredTransforms.size(); i > 0; --i) {
    if (TrafficMonitoredTransforms[i - 1] != InTransform) continue;
    TrafficMonitoredTransforms.erase(TrafficMonitoredTransforms.begin() + static_cast<long>(i - 1));
    monitoredRefs_.erase(monitoredRefs_.begin() + static_cast<long>(i - 1));
    monitoredPositions_.erase(monitoredPositions_.begin() + static_cast<long>(i - 1));
    --CachedTrafficMonitoredTransformCount;
  }
  SortMonitoredPoints();
}

void TrafficLaneManager::RefreshMonitoredPoints() {
  // A monitored object that was destroyed (a removed truck with the anchor on it) stops being
  // monitored instead of being read after it is gone.
  for (size_t i = TrafficMonitoredTransforms.size(); i > 0; --i) {
    if (monitoredRefs_[i - 1].Get()) continue;
    TrafficMonitoredTransforms.erase(TrafficMonitoredTransforms.begin() + static_cast<long>(i - 1));
    monitoredRefs_.erase(monitoredRefs_.begin() + static_cast<long>(i - 1));
    monitoredPositions_.erase(monitoredPositions_.begin() + static_cast<long>(i - 1));
    --CachedTrafficMonitoredTransformCount;
  }
  for (size_t i = 0; i < TrafficMonitoredTransforms.size(); ++i)
    monitoredPositions_[i] = TrafficMonitoredTransforms[i]->Position();
  SortMonitoredPoints();
}

void TrafficLaneManager::SortMonitoredPoints() {
  monitoredByX_.clear();
  if (monitoredPositions_.size() < kSortedNearestFrom) return;
  // A point without a number for x is never the nearest (its distance is no number either).
  for (const Vector3& p : monitoredPositions_)
    if (!std::isnan(p.x)) monitoredByX_.push_back(p);
  std::sort(monitoredByX_.begin(), monitoredByX_.end(), [](const Vector3& a, const Vector3& b) { return a.x < b.x; });
}

// ---------------------------------------------------------------------------------------------
// Spawning

bool TrafficLaneManager::CanSpawnAnyVehicle() const {
  if (despawning_ || !ActiveMapTrafficData || CarTemplates.empty()) return false;
  for (const TrafficRoadData& road : ActiveMapTrafficData->RoadData)
    if (road.IntersectionID < 0 && road.LaneCount > 0 && !road.Lanes.empty()) return true;
  return false;
}

bool TrafficLaneManager::SpawnRandomTrafficVehicle(int ForceRoad, int ForceLane) {
  // The despawn routine still owns the vehicle list and the lane records of the old map.
  if (despawning_ || !ActiveMapTrafficData) return false;
  MapTrafficData& map = *ActiveMapTrafficData;
  Random& rng = engine().random();
  RefreshMonitoredPoints();
  physics_ = PhysicsWorld::Of(engine());

  const int roadCount = std::min(map.RoadCount, static_cast<int>(map.RoadData.size()));
  int roadId = ForceRoad;
  if (roadId < 0) {
    if (roadCount < 1) return false;
    roadId = rng.Range(0, roadCount);
  } else if (roadId >= roadCount) {
    Console::Error("TrafficLaneManager.SpawnRandomTrafficVehicle: there is no road " + std::to_string(roadId));
    return false;
  }
  TrafficRoadData& road = map.RoadData[static_cast<size_t>(roadId)];
  if (road.IntersectionID >= 0) return false;

  const int laneCount = std::min(road.LaneCount, static_cast<int>(road.Lanes.size()));
  int laneId = ForceLane;
  if (laneId < 0) {
    if (laneCount < 1) return false;
    laneId = rng.Range(0, laneCount);
  } else if (laneId >= laneCount) {
    Console::Error("TrafficLaneManager.SpawnRandomTrafficVehicle: road " + std::to_string(roadId) +
                   " has no lane " + std::to_string(laneId));
    return false;
  }
  TrafficLaneData& lane = road.Lanes[static_cast<size_t>(laneId)];

  const float progress = rng.Value();
  const float length = LaneLength(lane);
  // A window from one stopping distance behind the spawn point to one ahead of it.
  if (IsVehicleInProgress(lane, progress - DistanceBetweenVehicles / length, kCalcModeClose, 2.0f) !=
      BlockageType::None)
    return false;

  const Vector3 start = lane.Bezier.GetPosition(0.0f, true);
  for (const Vector3& point : monitoredPositions_)
    if (Vector3::SqrDistance(point, start) < kSpawnClearance * kSpawnClearance) return false;

  if (CarTemplates.empty()) return false;
  const VehicleTrafficData& tmpl = CarTemplates[static_cast<size_t>(rng.Range(0, static_cast<int>(CarTemplates.size())))];
  if (!tmpl.VehicleObj) {
    Console::Error("TrafficLaneManager: a vehicle template has no object");
    return false;
  }

  // Build the whole vehicle before anything records it, so that a template that cannot make a
  // vehicle leaves no lane record or count behind.
  GameObject* obj = engine().Instantiate(tmpl.VehicleObj, start, lane.Bezier.GetDirection(0.0f));
  if (!obj) return false;
  VehicleRefData* refs = obj->GetComponent<VehicleRefData>();
  if (!refs || !refs->Body || !refs->CarHandlerScript) {
    Console::Error("TrafficLaneManager: vehicle template " + tmpl.VehicleObj->Name() +
                   " needs a VehicleRefData, a Rigidbody and an AICarHandler");
    engine().Destroy(obj);
    return false;
  }

  const int32_t vehicleId = static_cast<int32_t>(CarObjects.size());
  VehicleTrafficData& vehicle =
      CarObjects.emplace_back(obj, refs->Wheels, refs->HornAudio, refs->Body, refs->CarHandlerScript, true);
  if (vehicleHot_.size() + 1 == CarObjects.size()) {
    VehicleHot& hot = vehicleHot_.emplace_back();
    vehicle.IsOnRoad.KeepCopyIn(&hot.onRoad, &offRails_);
    hot.speed = vehicle.Speed;
  }
  // Ground probes start from an upright vehicle at its lane's height, so that a first probe
  // that misses does not tilt it towards a zero normal or drop it to height 0.
  const float curveHeight = lane.Bezier.GetPosition(progress, true).y;
  vehicle.RaycastUpVector = Vector3::Up();
  vehicle.LastYPoint = curveHeight;
  vehicle.RaycastYPoint = curveHeight;
  vehicle.LastYBezierPos = curveHeight;

  refs->Body->SetDetectCollisions(false);
  refs->Body->SetMass(refs->Body->Mass() * AveragePlayerMass / 6000.0f);
  refs->CarHandlerScript->Setup(refs->Body, &vehicle, refs->HazardLightsOff, refs->HazardLightsOn);

  lane.ActiveAIVehicles.emplace_back(vehicleId, progress, 1.0f, kCalcModeUnclassified);
  ++lane.TotalActiveAIVehicles;
  ++TotalAIVehicles;
  if (RoadIndexed(static_cast<size_t>(roadId))) CountRecord(static_cast<size_t>(roadId), lane, kCalcModeUnclassified, +1);

  // The delay is dropped, so the first movement step classifies again at the spawn progress.
  UpdateAICalculationMode(lane.ActiveAIVehicles.back(), lane, start);
  return true;
}

int TrafficLaneManager::SpawnTrafficUntil(int total) {
  if (!CanSpawnAnyVehicle()) return TotalAIVehicles;
  const int before = TotalAIVehicles;
  long long attempts = static_cast<long long>(std::max(0, total - TotalAIVehicles)) * kSpawnAttemptsPerVehicle;
  while (TotalAIVehicles < total && attempts-- > 0 && !despawning_) SpawnRandomTrafficVehicle(-1, -1);
  // A large population has just been built in the heap, and every frame's pass reads all of it.
  if (TotalAIVehicles - before >= kHugePagePopulation) MoveHeapToHugePages();
  return TotalAIVehicles;
}

// ---------------------------------------------------------------------------------------------
// Despawning

void TrafficLaneManager::DespawnAllTraffic() {
  if (TotalAIVehicles > 0 && CachedActiveMap >= 0 && ActiveMapTrafficData) StartCoroutine(DoDespawnAllTraffic());
}

Routine TrafficLaneManager::DoDespawnAllTraffic() {
  despawning_ = true;
  // The map of the request: another map may be activated before the routine ends.
  MapTrafficData* map = ActiveMapTrafficData;
  TotalAIVehicles = 0;
  for (size_t i = 0; i < CarObjects.size(); ++i) {
    // Nothing may reach a destroyed car through its record while the rest are still going.
    if (GameObject* obj = std::exchange(CarObjects[i].VehicleObj, nullptr)) engine().Destroy(obj);
    if (i % 20 == 0) co_await NextFrame{};
  }
  CarObjects.clear();
  vehicleHot_.clear();
  offRails_ = 0;
  for (TrafficRoadData& road : map->RoadData)
    for (TrafficLaneData& lane : road.Lanes) {
      lane.ActiveAIVehicles.clear();
      lane.TotalActiveAIVehicles = 0;
      lane.TotalInactiveAIVehicles = 0;
    }
  CalcMode0Count = CalcMode1Count = CalcMode2Count = CalcMode3Count = 0;
  if (map == ActiveMapTrafficData) IndexLanes();
  despawning_ = false;
}

// ---------------------------------------------------------------------------------------------
// Drivers

bool TrafficLaneManager::DriversIdle() const {
  return TotalAIVehicles < 1 || CachedTrafficMonitoredTransformCount < 1 || CachedActiveMap < 0 ||
         !ActiveMapTrafficData;
}

void TrafficLaneManager::Update() { RunFrameDriver(engine().time().deltaTime()); }

void TrafficLaneManager::FixedUpdate() { RunPhysicsDriver(engine().time().fixedDeltaTime); }

namespace {

// A hint to fetch one cache line. GCC deletes loops whose only effect is __builtin_prefetch
// (it counts as no effect at all), which took every hint below out of the optimised build; the
// hint is issued from inline assembly, which the optimiser keeps.
inline void PrefetchLine(const void* p) {
  if (!p) return;
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p);
  asm volatile("" : : "r"(p));
#endif
}

// Every cache line that holds a byte of [from, from + bytes).
void PrefetchLines(const void* from, size_t bytes) {
  if (!from || bytes == 0) return;
  const uintptr_t first = reinterpret_cast<uintptr_t>(from) & ~uintptr_t{63};
  const uintptr_t end = reinterpret_cast<uintptr_t>(from) + bytes;
  for (uintptr_t at = first; at < end; at += 64) PrefetchLine(reinterpret_cast<const void*>(at));
}

// The lane a vehicle at this lane's end waits to enter: only the front record can be there.
bool FrontAtLaneEnd(const TrafficLaneData& lane) {
  return lane.TotalActiveAIVehicles > 0 && lane.JointLaneCount > 0 && lane.ActiveAIVehicles[0].VehicleProgress >= 1.0f;
}

}  // namespace

void TrafficLaneManager::PrefetchAhead(RoadLookahead& Ahead, int Road) const {
  // Roads the pass has reached leave the window; the scan refills it from the index's counts.
  int keep = 0;
  for (int i = 0; i < Ahead.count; ++i)
    if (Ahead.next[i] > Road) Ahead.next[keep++] = Ahead.next[i];
  Ahead.count = keep;
  if (Ahead.scan <= Road) Ahead.scan = Road + 1;
  while (Ahead.count < RoadLookahead::kDepth && Ahead.scan < Ahead.roadCount) {
    if (roadOccupancy_[static_cast<size_t>(Ahead.scan)].notFar > 0) Ahead.next[Ahead.count++] = Ahead.scan;
    ++Ahead.scan;
  }
  const std::vector<TrafficRoadData>& roads = ActiveMapTrafficData->RoadData;
  // Stages, in roads ahead of the one about to be visited.
  constexpr int kHeaders = 10, kRecords = 7, kJointRoads = 6, kVehicles = 4, kLast = 1;
  // Calls f for every lane with records of the road `stage` places ahead.
  auto forLanes = [&](int stage, auto&& f) {
    if (stage >= Ahead.count) return;
    const size_t r = static_cast<size_t>(Ahead.next[stage]);
    const TrafficLaneData* lanes = roads[r].Lanes.data();
    const LaneEntry* entries = laneIndex_.data() + roadLaneBase_[r];
    const size_t n = roadLaneBase_[r + 1] - roadLaneBase_[r];
    for (size_t l = 0; l < n; ++l)
      if (entries[l].records > 0) f(lanes[l]);
  };
  auto jointLane = [&](const JointLaneData& j) -> const TrafficLaneData* {
    const TrafficRoadData& r = roads[static_cast<size_t>(j.RoadID)];
    return static_cast<size_t>(j.LaneID) < r.Lanes.size() ? &r.Lanes[static_cast<size_t>(j.LaneID)] : nullptr;
  };
  auto byIndex = [&](const JointLaneData& j) { return JoinsByIndex(static_cast<size_t>(j.RoadID)); };
  forLanes(kHeaders, [](const TrafficLaneData& lane) { PrefetchLines(&lane, 128); });
  forLanes(kRecords, [](const TrafficLaneData& lane) {
    PrefetchLines(lane.ActiveAIVehicles.data(), sizeof(AIVehicleLaneData) * lane.ActiveAIVehicles.size());
    PrefetchLine(lane.JointLanes.data());
  });
  forLanes(kJointRoads, [&](const TrafficLaneData& lane) {
    if (FrontAtLaneEnd(lane))
      for (const JointLaneData& j : lane.JointLanes) PrefetchLine(&roads[static_cast<size_t>(j.RoadID)]);
  });
  forLanes(kVehicles, [&](const TrafficLaneData& lane) {
    const bool hotKept = HotKept();
    for (const AIVehicleLaneData& rec : lane.ActiveAIVehicles) {
      const size_t id = static_cast<size_t>(rec.VehicleID);
      if (hotKept) PrefetchLine(&vehicleHot_[id]);
      // A far vehicle's own record is read only when its speed changes.
      if (!hotKept || rec.CalculationMode <= kCalcModeDistant) PrefetchLines(&CarObjects[id], 128);
    }
    if (FrontAtLaneEnd(lane))
      for (const JointLaneData& j : lane.JointLanes) {
        const TrafficLaneData* next = jointLane(j);
        if (!next) continue;
        if (byIndex(j)) {
          const size_t r = static_cast<size_t>(j.RoadID);
          PrefetchLine(&laneIndex_[LaneIndex(r, static_cast<size_t>(j.LaneID))]);
          PrefetchLine(&roadOccupancy_[r]);
        } else {
          PrefetchLines(next, 128);
        }
      }
  });
  forLanes(kLast, [&](const TrafficLaneData& lane) {
    if (FrontAtLaneEnd(lane))
      for (const JointLaneData& j : lane.JointLanes)
        if (const TrafficLaneData* next = jointLane(j); next && !byIndex(j) && next->TotalActiveAIVehicles > 0)
          PrefetchLine(next->ActiveAIVehicles.data());
    // Driven vehicles: their handler's update and their pose come next.
    for (const AIVehicleLaneData& rec : lane.ActiveAIVehicles) {
      if (rec.CalculationMode > kCalcModeDistant) continue;
      const VehicleTrafficData& v = CarObjects[static_cast<size_t>(rec.VehicleID)];
      // The handler's update reads its first 64 bytes; the pose is the whole transform.
      if (v.CarHandler) PrefetchLines(v.CarHandler, 64);
      if (v.VehicleObj) PrefetchLines(v.VehicleObj->transform(), sizeof(Transform));
      PrefetchLine(v.VehicleBody);  // placement reaches the pose through the body
    }
  });
}

void TrafficLaneManager::RunFrameDriver(float deltaTime) {
  RefreshMonitoredPoints();
  if (DriversIdle()) return;
  if (roadOccupancy_.size() != ActiveMapTrafficData->RoadData.size()) IndexLanes();
  ResetRaycastBudget();
  if (UpdateMovementOn == UpdateModes::EveryPhysicsStep && UpdateCalculationsOn == UpdateModes::EveryPhysicsStep)
    return;
  physics_ = PhysicsWorld::Of(engine());
  ++passStamp_;
  inPass_ = true;
  MapTrafficData& map = *ActiveMapTrafficData;
  const int roadCount = std::min(map.RoadCount, static_cast<int>(map.RoadData.size()));
  const bool following = UpdateCalculationsOn == UpdateModes::EveryFrame;
  RoadLookahead ahead;
  ahead.roadCount = roadCount;
  for (int r = 0; r < roadCount; ++r) {
    if (roadOccupancy_[static_cast<size_t>(r)].records == 0) continue;  // nothing to move or place
    TrafficRoadData& road = map.RoadData[static_cast<size_t>(r)];
    if (following) {
      if (roadOccupancy_[static_cast<size_t>(r)].notFar > 0) PrefetchAhead(ahead, r);
      UpdateAIMovement(road, deltaTime);
    }
    // Placement passes over far records only.
    if (UpdateMovementOn == UpdateModes::EveryFrame && roadOccupancy_[static_cast<size_t>(r)].notFar > 0)
      PlaceRoadVehicles(road);
  }
  inPass_ = false;
}

void TrafficLaneManager::RunPhysicsDriver(float fixedDeltaTime) {
  RefreshMonitoredPoints();
  if (DriversIdle()) return;
  if (roadOccupancy_.size() != ActiveMapTrafficData->RoadData.size()) IndexLanes();
  physics_ = PhysicsWorld::Of(engine());
  ++passStamp_;
  inPass_ = true;
  MapTrafficData& map = *ActiveMapTrafficData;
  const int roadCount = std::min(map.RoadCount, static_cast<int>(map.RoadData.size()));
  const bool following = UpdateCalculationsOn == UpdateModes::EveryPhysicsStep;
  // The visit places on-rails vehicles only when placement is per physics step; otherwise it is
  // for vehicles off their rails, and with none of them there is nothing to visit.
  // (Asked per road: lane following in this pass may put vehicles back on their rails.)
  auto visitNeeded = [&] { return UpdateMovementOn == UpdateModes::EveryPhysicsStep || !HotKept() || offRails_ > 0; };
  if (!following && !visitNeeded()) {
    inPass_ = false;
    return;
  }
  RoadLookahead ahead;
  ahead.roadCount = roadCount;
  for (int r = 0; r < roadCount; ++r) {
    if (roadOccupancy_[static_cast<size_t>(r)].records == 0) continue;
    TrafficRoadData& road = map.RoadData[static_cast<size_t>(r)];
    if (following) {
      if (roadOccupancy_[static_cast<size_t>(r)].notFar > 0) PrefetchAhead(ahead, r);
      UpdateAIMovement(road, fixedDeltaTime);
    }
    if (roadOccupancy_[static_cast<size_t>(r)].notFar > 0 && visitNeeded()) VisitRoadForPhysics(road);
  }
  inPass_ = false;
}

void TrafficLaneManager::MoveBody(VehicleTrafficData& V, const Vector3& Position) {
  Transform* t = V.VehicleBody ? V.VehicleBody->transform() : (V.VehicleObj ? V.VehicleObj->transform() : nullptr);
  // An unchanged pose is not written, so the body is not teleported for nothing.
  if (t && t->Position() != Position) t->SetPosition(Position);
}

void TrafficLaneManager::PlaceRoadVehicles(TrafficRoadData& CurRoad) {
  const int laneCount = std::min(CurRoad.LaneCount, static_cast<int>(CurRoad.Lanes.size()));
  const LaneEntry* entries = LaneEntriesOf(CurRoad);
  for (int l = 0; l < laneCount; ++l) {
    if (entries && entries[l].records < 1) continue;
    TrafficLaneData& lane = CurRoad.Lanes[static_cast<size_t>(l)];
    const AIVehicleLaneData* records = lane.ActiveAIVehicles.data();
    for (int i = 0; i < lane.TotalActiveAIVehicles; ++i) {
      const AIVehicleLaneData& R = records[i];
      if (R.CalculationMode == kCalcModeFar) {
        if (ShortRoadOptimization) return;
        continue;
      }
      VehicleTrafficData& V = CarObjects[static_cast<size_t>(R.VehicleID)];
      if (V.IsOnRoad) MoveBody(V, V.LastTargetPosition);
    }
  }
}

void TrafficLaneManager::VisitRoadForPhysics(TrafficRoadData& CurRoad) {
  const bool place = UpdateMovementOn == UpdateModes::EveryPhysicsStep;
  const int laneCount = std::min(CurRoad.LaneCount, static_cast<int>(CurRoad.Lanes.size()));
  const LaneEntry* entries = LaneEntriesOf(CurRoad);
  for (int l = 0; l < laneCount; ++l) {
    if (entries && entries[l].records < 1) continue;  // empty, known without reading the lane
    TrafficLaneData& lane = CurRoad.Lanes[static_cast<size_t>(l)];
    for (int i = 0; i < lane.TotalActiveAIVehicles; ++i) {
      const AIVehicleLaneData& R = lane.ActiveAIVehicles[static_cast<size_t>(i)];
      if (R.CalculationMode == kCalcModeFar) {
        if (ShortRoadOptimization) return;
        continue;
      }
      const bool onRoad = VehicleOnRoad(R.VehicleID);
      if (onRoad && !place) continue;  // nothing to do for it in this step
      VehicleTrafficData& V = CarObjects[static_cast<size_t>(R.VehicleID)];
      if (!onRoad) {
        if (V.CarHandler) V.CarHandler->TrafficAIFixedUpdate();
      } else if (!(V.CarHandler && V.CarHandler->IsDestroyed)) {
        MoveBody(V, V.LastTargetPosition);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Operations by name, state

bool TrafficLaneManager::CallOperation(std::string_view name, const OpArg& arg) {
  if (name == "SetActiveMap") SetActiveMap(arg.Int());
  else if (name == "DespawnAllTraffic") DespawnAllTraffic();
  else if (name == "SpawnRandomTrafficVehicle") SpawnRandomTrafficVehicle(-1, -1);
  else if (name == "CloseRoad") CloseRoad(arg.Int());
  else if (name == "CloseIntersection") CloseIntersection(arg.Int());
  else if (name == "ResetAllClosedRoads") ResetAllClosedRoads();
  else if (name == "ClearMonitoredTransforms") ClearMonitoredTransforms();
  else return false;
  return true;
}

uint64_t TrafficLaneManager::TrafficStateHash() const {
  StateHasher h;
  HashState(h);
  return h.Value();
}

void TrafficLaneManager::HashState(StateHasher& h) const {
  h.Add(TotalAIVehicles);
  h.Add(CachedActiveMap);
  h.Add(CalcMode0Count);
  h.Add(CalcMode1Count);
  h.Add(CalcMode2Count);
  h.Add(CalcMode3Count);
  h.Add(RaycastsThisFrame);
  h.Add(SparkID);
  if (ActiveMapTrafficData)
    for (const TrafficRoadData& road : ActiveMapTrafficData->RoadData) {
      h.Add(road.RoadClosed);
      for (const TrafficLaneData& lane : road.Lanes) {
        h.Add(lane.TotalActiveAIVehicles);
        for (const AIVehicleLaneData& r : lane.ActiveAIVehicles) {
          h.Add(r.VehicleID);
          h.Add(r.VehicleProgress);
          h.Add(r.VehicleSpeed);
          h.Add(r.CalculationMode);
          h.Add(r.TimeUntilNextProgressCheck);
          h.Add(r.TimeUntilNextDistanceCheck);
          h.Add(r.TimeUntilHornCanBeUsedAgain);
          h.Add(static_cast<int>(r.LastBlockageReason));
        }
      }
    }
  for (const VehicleTrafficData& v : CarObjects) {
    h.Add(v.IsOnRoad);
    h.Add(v.Speed);
    h.Add(v.LastTargetPosition);
    h.Add(v.LastYPoint);
    h.Add(v.RaycastYPoint);
    h.Add(v.RaycastUpVector);
    h.Add(v.TimeSinceLastValidRaycast);
    // While the despawn routine runs, the objects may already be gone.
    if (!despawning_ && v.VehicleObj) {
      h.Add(v.VehicleObj->transform()->Position());
      h.Add(v.VehicleObj->transform()->Rotation());
    }
  }
}

}  // namespace tc
