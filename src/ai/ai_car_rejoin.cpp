// The way back to the lane: a planner that turns the shortest path on the navigation mesh into
// waypoints a quarter or three quarters of the way across the street, spread over frames, and a
// follower that drives from waypoint to waypoint, each leg routed over the mesh again.
#include <cmath>
#include <limits>

#include "ai/ai_car_handler.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/nav/nav_mesh_system.h"
#include "platform/physics/physics.h"
#include "traffic/traffic_data.h"
#include "traffic/traffic_lane_manager.h"

namespace tc {

namespace {
constexpr float kSplitLength = 20.0f;    // longest stretch of the raw path between two subdivision points
constexpr float kFollowerSample = 150.0f;
constexpr int kProbeStepDegrees = 30;    // 12 probes around a border point
constexpr float kProbeRadius = 2.0f;

NavMesh* ActiveMesh(Engine& engine) {
  NavMeshSystem* system = NavMeshSystem::Of(engine);
  return system ? system->Mesh() : nullptr;
}

LayerMask RoadMask() {
  const TrafficLaneManager* manager = TrafficLaneManager::Instance;
  return manager ? manager->RoadLayer : 0u;
}
}  // namespace

bool AICarHandler::IsRejoinPlannerRunning() const { return rejoinRoutine_ != 0 && IsCoroutineRunning(rejoinRoutine_); }

void AICarHandler::StopRejoinPlanner() {
  if (rejoinRoutine_ != 0) StopCoroutine(rejoinRoutine_);
  rejoinRoutine_ = 0;
}

void AICarHandler::ClearRejoinState() {
  StopRejoinPlanner();
  const float reach = PathData.DistanceToReachWaypoint;  // a template value, not episode state
  DropLeg();
  PathData = AICarVehicleData{};
  PathData.DistanceToReachWaypoint = reach;
}

void AICarHandler::GenerateRejoinPath() {
  if (!SelfVehicleData) return;
  // One chain per vehicle: a new run replaces whatever run or delay the vehicle had.
  StopRejoinPlanner();
  rejoinRoutine_ = StartCoroutine(GeneratePath(SelfVehicleData->LastTargetPosition));
}

Routine AICarHandler::GeneratePath(Vector3 Destination) {
  const PlannerRoutineAlive alive(activeRuns_);
  ++runsStarted_;
  PhysicsWorld* physics = PhysicsWorld::Of(engine());
  NavMesh* nav = ActiveMesh(engine());
  if (!physics || !nav) co_return;
  RaycastHit hit;

  // 1-2. Where the vehicle and the destination touch the mesh.
  Vector3 StartPointHitNav, EndPointHitNav;
  if (!physics->Raycast(transform()->Position() + Vector3::Up() * 5.0f, Vector3::Down(), 100.0f, hit)) co_return;
  if (!nav->SamplePosition(hit.point, 100.0f, StartPointHitNav)) co_return;
  co_await NextFrame{};
  if (!(nav = ActiveMesh(engine()))) co_return;
  if (!physics->Raycast(Destination + Vector3::Up() * 5.0f, Vector3::Down(), 100.0f, hit)) co_return;
  if (!nav->SamplePosition(hit.point, 100.0f, EndPointHitNav)) co_return;
  co_await NextFrame{};
  if (!(nav = ActiveMesh(engine()))) co_return;

  // 3. The raw path.
  NavPath TemporaryPath;
  if (nav->CalculatePath(StartPointHitNav, EndPointHitNav, TemporaryPath) == NavPathStatus::Invalid ||
      TemporaryPath.corners.empty())
    co_return;
  co_await NextFrame{};

  // 4. Subdivision: points at most 20 apart from each segment's start, on the road below.
  std::vector<Vector3> FinalPaths;
  Vector3 LastPos = TemporaryPath.corners[0];
  for (size_t i = 1; i < TemporaryPath.corners.size(); ++i) {
    const Vector3 corner = TemporaryPath.corners[i];
    const int WantedSplits = Mathf::CeilToInt(Vector3::Distance(LastPos, corner) / kSplitLength);
    float LastY = std::numeric_limits<float>::lowest();  // no height known yet
    for (int Split = 0; Split < WantedSplits; ++Split) {
      if (!(nav = ActiveMesh(engine()))) co_return;
      const float t = Mathf::Clamp01(static_cast<float>(Split) / static_cast<float>(WantedSplits));
      Vector3 point{Mathf::LerpUnclamped(LastPos.x, corner.x, t),
                    LastY == std::numeric_limits<float>::lowest() ? Mathf::LerpUnclamped(LastPos.y, corner.y, t) : LastY,
                    Mathf::LerpUnclamped(LastPos.z, corner.z, t)};
      if (physics->Raycast(point, Vector3::Down(), 50.0f, hit, RoadMask()) ||
          physics->Raycast(point, Vector3::Up(), 50.0f, hit, RoadMask()))
        point = hit.point;
      Vector3 onMesh;
      if (nav->SamplePosition(point, 50.0f, onMesh)) {
        FinalPaths.push_back(onMesh);
        LastY = onMesh.y;
      } else {
        Console::Error("Failed to SamplePosition D:");
      }
      co_await NextFrame{};
    }
    LastPos = corner;
  }

  // 5. A waypoint across the street from each subdivision point.
  std::vector<Vector3> PathTempStorage;
  for (const Vector3& P : FinalPaths) {
    if (!(nav = ActiveMesh(engine()))) co_return;
    NavEdgeHit border;
    Vector3 ClosestEdge;
    if (!nav->FindClosestEdge(P, border) || !nav->SamplePosition(border.position, 10.0f, ClosestEdge)) continue;
    const Vector3 ForwardComparedToPrevious = PathTempStorage.empty()
                                                  ? -transform()->Forward()
                                                  : (PathTempStorage.back() - ClosestEdge).Normalized();
    // Which way is off the mesh around the border point.
    int WantedSplits = 0;  // off-mesh probes
    float LastY = 0.0f;    // sum of their angles
    Vector3 OffMeshPositions;
    for (int Split = 0; Split < 360; Split += kProbeStepDegrees) {
      if (!(nav = ActiveMesh(engine()))) co_return;
      const Vector3 probe = ClosestEdge +
                            Quaternion::AngleAxis(static_cast<float>(Split), Vector3::Up()) * ForwardComparedToPrevious *
                                kProbeRadius +
                            Vector3::Up() * 5.0f;
      if (physics->Raycast(probe, Vector3::Down(), 50.0f, hit)) {
        Vector3 unused;
        if (!nav->SamplePosition(hit.point, 1.0f, unused)) {
          OffMeshPositions += hit.point;
          LastY += static_cast<float>(Split);
          ++WantedSplits;
        }
      } else {
        Console::Error("Failed to hit ground alignment raycast!");
      }
      co_await NextFrame{};
    }
    if (!(nav = ActiveMesh(engine()))) co_return;
    // With every probe on the mesh there is no way across: the point adds no waypoint (and the
    // mean angle, a division by that count, is not taken).
    if (WantedSplits > 0) {
      const float MedianAngle = LastY / static_cast<float>(WantedSplits);
      const Vector3 mean = OffMeshPositions / static_cast<float>(WantedSplits);
      const Vector3 DirToOtherEdge = Vector3{ClosestEdge.x - mean.x, 0.0f, ClosestEdge.z - mean.z}.Normalized();
      // Probes that cancel out leave no direction across either.
      bool DiffEdgeFound = false;
      for (int Step = 1; Step <= 4 && !DiffEdgeFound && DirToOtherEdge != Vector3::Zero(); ++Step) {
        Vector3 across;
        if (!nav->SamplePosition(ClosestEdge + DirToOtherEdge * (5.0f * static_cast<float>(Step)), 5.0f, across))
          continue;
        NavEdgeHit otherBorder;
        if (!nav->FindClosestEdge(across, otherBorder)) continue;
        Vector3 E;
        if (!nav->SamplePosition(otherBorder.position, 10.0f, E)) continue;
        if (Vector3::Distance(E, ClosestEdge) < 5.0f) continue;  // the same border again
        DiffEdgeFound = true;
        const float f = MedianAngle < 180.0f ? 0.25f : 0.75f;
        Vector3 waypoint;
        if (nav->SamplePosition(ClosestEdge + (E - ClosestEdge) * f, 15.0f, waypoint)) {
          PathTempStorage.push_back(waypoint);
          co_await NextFrame{};
        }
      }
    }
    co_await NextFrame{};
  }

  // 6. The destination itself, on whatever is below it.
  if (physics->Raycast(Destination + Vector3::Up() * 3.0f, Vector3::Down(), 50.0f, hit))
    PathTempStorage.push_back(hit.point);
  else
    Console::Error("Failed to raycast final point. Final point not added to path list!");

  // 7. Publish.
  PathData.GeneratedPath = std::move(PathTempStorage);
  PathData.HasPathGenerated = true;
  PathData.CurPathId = FirstWaypointAhead();
  DropLeg();
  if (PathData.GeneratedPath.empty()) {
    // Nothing to drive to: like a failed navigation query, the vehicle goes back on its rails.
    PathData.HasReachedDestination = true;
    co_return;
  }
  ++plansPublished_;

  // 8. The next run, towards where the lane record is by then.
  if (SelfVehicleData && !SelfVehicleData->IsOnRoad && !IsDestroyed) GenerateRejoinPath();
}

int AICarHandler::FirstWaypointAhead() const {
  // The plan was made from where the vehicle stood when the run began; it has driven on since.
  // It starts after the stretch of the plan (from one waypoint to the next) nearest to where the
  // vehicle is now, so that it never turns back for a waypoint it has passed, however the
  // waypoints bunch up at a junction. On a tie the later stretch wins.
  return FirstWaypointAfterNearestStretch(PathData.GeneratedPath, transform()->Position());
}

int AICarHandler::FirstWaypointAfterNearestStretch(const std::vector<Vector3>& wp, const Vector3& here) {
  if (wp.size() < 2) return 0;
  size_t best = 0;
  float bestSqr = Mathf::MaxValue;
  for (size_t k = 0; k + 1 < wp.size(); ++k) {
    const float ax = wp[k].x, az = wp[k].z;
    const float dx = wp[k + 1].x - ax, dz = wp[k + 1].z - az;
    const float len2 = dx * dx + dz * dz;
    float t = len2 > 0.0f ? ((here.x - ax) * dx + (here.z - az) * dz) / len2 : 0.0f;
    t = Mathf::Clamp01(t);
    const float ex = ax + dx * t - here.x, ez = az + dz * t - here.z;
    const float sqr = ex * ex + ez * ez;
    if (sqr <= bestSqr) {
      bestSqr = sqr;
      best = k;
    }
  }
  // Nor does it aim at a waypoint it has already gone past, as the plan runs into that waypoint
  // (a car that ran wide round a corner is past the corner's waypoint though nearest its stretch).
  size_t first = best + 1;
  auto past = [&](size_t c) {
    const float dx = wp[c].x - wp[c - 1].x, dz = wp[c].z - wp[c - 1].z;
    return (here.x - wp[c].x) * dx + (here.z - wp[c].z) * dz > 0.0f;
  };
  while (first + 1 < wp.size() && past(first)) ++first;
  return static_cast<int>(first);
}

void AICarHandler::FailNavigation() { PathData.HasReachedDestination = true; }

void AICarHandler::ReturnToRails() {
  if (SelfBody) {
    SelfBody->SetUseGravity(true);
    SelfBody->SetKinematic(true);
  }
  if (SelfVehicleData) SelfVehicleData->IsOnRoad = true;
  SetHazardsActive(false);
  SetWheelCollidersActive(false);
  // The whole episode's state goes, not only the plan: a later episode starts from nothing.
  ClearRejoinState();
  // A new impact is accepted at once.
  TimeSinceLastImpact = 0.1f;
  ++navFailureReturns_;
}

void AICarHandler::UpdateAIInputs() {
  if (!PathData.HasPathGenerated) return;
  if (PathData.HasReachedDestination) {
    ReturnToRails();
    return;
  }
  NavMesh* nav = ActiveMesh(engine());
  if (!PathData.Path) {
    PathData.Path.emplace(std::move(spareLeg_));
    const int waypoints = static_cast<int>(PathData.GeneratedPath.size());
    Vector3 from, to;
    if (!nav || !SelfBody || PathData.CurPathId < 0 || PathData.CurPathId >= waypoints ||
        !nav->SamplePosition(SelfBody->Position(), kFollowerSample, from) ||
        !nav->SamplePosition(PathData.GeneratedPath[static_cast<size_t>(PathData.CurPathId)], kFollowerSample, to) ||
        from.x == Mathf::Infinity || to.x == Mathf::Infinity) {
      FailNavigation();
      return;
    }
    // A leg needs a corner 1 to drive to; a single-corner leg counts as a failed query.
    if (nav->CalculatePath(from, to, *PathData.Path) == NavPathStatus::Invalid || PathData.Path->corners.size() < 2)
      FailNavigation();
    else
      PathData.CornerId = 1;
    return;
  }
  const NavPath& leg = *PathData.Path;
  if (leg.status != NavPathStatus::Complete) return;
  if (!SelfBody || PathData.CornerId < 0 || PathData.CornerId >= static_cast<int>(leg.corners.size())) return;
  float distance = 0.0f;
  AIInputCalculation(SelfBody->Position(), leg.corners[static_cast<size_t>(PathData.CornerId)], distance);
  // At the last waypoint the vehicle keeps heading for its corner until the next plan.
  if (PathData.CurPathId >= static_cast<int>(PathData.GeneratedPath.size()) - 1) return;
  if (distance <= PathData.DistanceToReachWaypoint) {
    ++PathData.CornerId;
    if (PathData.CornerId >= static_cast<int>(leg.corners.size())) UpdateDestination();
  }
}

void AICarHandler::UpdateDestination() {
  ++PathData.CurPathId;
  DropLeg();
}

void AICarHandler::DropLeg() {
  if (PathData.Path) spareLeg_ = std::move(*PathData.Path);
  PathData.Path.reset();
}

}  // namespace tc
