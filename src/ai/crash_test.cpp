#include "ai/crash_test.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "ai/ai_car_equipment.h"
#include "ai/ai_car_handler.h"
#include "platform/core/log.h"
#include "platform/nav/nav_mesh_system.h"
#include "platform/physics/physics.h"
#include "traffic/city_scene.h"
#include "traffic/traffic_simulation.h"

namespace tc {

namespace {

constexpr float kRoomAhead = 30.0f;       // metres of lane ahead of a target, for the rammer
constexpr float kWaitAhead = 9.0f;        // where the rammer stands first: the target stops for it
constexpr float kLaunchAhead = 20.0f;     // where it starts its run
constexpr float kSettleSeconds = 3.0f;    // longest wait for the target to come close
constexpr float kRunSeconds = 3.0f;       // longest run before the ram counts as a miss
constexpr float kClosingWindow = 5.0f;    // a vehicle closing in got nearer over this long
constexpr float kReach = 15.0f;           // within this of its target it counts as there
// A lost vehicle that covered this much ground over the closing window was driving, only not
// gaining on its lane target: it falls behind rather than being stuck.
constexpr float kFallingBehindRun = 20.0f;
constexpr float kTurnBackSlack = 3.0f;    // a waypoint this little behind a vehicle is beside it
const Vector3 kRammerSize{2.4f, 1.8f, 5.0f};

float Horizontal(const Vector3& a, const Vector3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

CrashGapFigures Figures(std::vector<float> gaps) {
  CrashGapFigures f;
  f.vehicles = static_cast<int>(gaps.size());
  if (gaps.empty()) return f;
  std::sort(gaps.begin(), gaps.end());
  const size_t n = gaps.size();
  f.median = n % 2 ? gaps[n / 2] : 0.5f * (gaps[n / 2 - 1] + gaps[n / 2]);
  // Nearest rank.
  f.p90 = gaps[static_cast<size_t>(std::ceil(0.9 * static_cast<double>(n))) - 1];
  return f;
}

// True when a fresh plan sends a vehicle back for a waypoint it has passed: measured along the
// plan (the waypoints joined by straight stretches), the point of the plan nearest the vehicle
// lies more than `slack` beyond waypoint `target`. The destination, the plan's last waypoint,
// does not count: the vehicle heads there whichever way it must. (The caller leaves out waypoints
// within reach, which the follower leaves at once.)
bool HeadsBackOnPlan(const std::vector<Vector3>& wp, int target, const Vector3& p, float slack) {
  if (wp.size() < 2 || target < 0 || static_cast<size_t>(target) + 1 >= wp.size()) return false;
  float along = 0.0f, best = Mathf::MaxValue, at = 0.0f, targetAt = 0.0f;
  for (size_t k = 0; k + 1 < wp.size(); ++k) {
    if (k == static_cast<size_t>(target)) targetAt = along;
    const Vector3 a = wp[k], d{wp[k + 1].x - a.x, 0, wp[k + 1].z - a.z};
    const float len = std::hypot(d.x, d.z);
    const float t = len > 0 ? Mathf::Clamp01(((p.x - a.x) * d.x + (p.z - a.z) * d.z) / (len * len)) : 0.0f;
    const float gap = Horizontal(p, a + d * t);
    if (gap < best) best = gap, at = along + t * len;
    along += len;
  }
  return at > targetAt + slack;
}

// One vehicle knocked off its rails during a ram, followed through the watch.
struct Tracked {
  int vehicle = 0;
  double leftAt = 0;  // game seconds
  int navReturnsBefore = 0;
  int planChecked = -1;  // the plan (PlansPublished) last looked at for a turn back
  bool back = false, destroyed = false, sampled10 = false, sampled30 = false;
  struct Sample {
    double time;
    float gap;
    Vector3 at;
  };
  std::vector<Sample> gaps;  // once a second
};

}  // namespace

const char* HitModeName(ActionWhenHit mode) {
  switch (mode) {
    case ActionWhenHit::NothingIgnoreCollisions: return "NothingIgnoreCollisions";
    case ActionWhenHit::StopBecomePhysical: return "StopBecomePhysical";
    case ActionWhenHit::SmartAIDynamicallyRejoin: return "SmartAIDynamicallyRejoin";
  }
  return "unknown";
}

bool ParseHitMode(const std::string& s, ActionWhenHit& out) {
  if (s == "NothingIgnoreCollisions" || s == "0") out = ActionWhenHit::NothingIgnoreCollisions;
  else if (s == "StopBecomePhysical" || s == "1") out = ActionWhenHit::StopBecomePhysical;
  else if (s == "SmartAIDynamicallyRejoin" || s == "2") out = ActionWhenHit::SmartAIDynamicallyRejoin;
  else return false;
  return true;
}

bool RunCrashTest(const CityData& city, const CrashTestOptions& o, CrashTestReport& report, std::string& error) {
  report = {};
  report.city = city.name;
  report.mode = HitModeName(o.mode);
  report.seed = o.seed;

  TrafficSimOptions so;
  so.vehicles = o.vehicles;
  so.seed = o.seed;
  so.step = o.step;
  so.hitMode = o.mode;
  so.monitors = {city.trafficAnchorStart};
  bool equipped = true;
  so.configure = [&](TrafficLaneManager& m) {
    if (o.obstacleLayer) m.ObstacleLayer = o.obstacleLayer;
    AddTrafficDamageEffects(m.engine(), m);
    for (VehicleTrafficData& t : m.CarTemplates)
      equipped = EquipTrafficVehicleForFreeDriving(m.engine(), t.VehicleObj, o.handler) && equipped;
  };
  TrafficSimulation sim(city, so);
  if (!equipped) {
    error = "the traffic vehicle template could not be equipped for free driving";
    return false;
  }
  if (sim.Spawned() < 1) {
    error = "no traffic vehicle could be spawned";
    return false;
  }
  Engine& e = sim.engine();
  TrafficLaneManager& m = sim.manager();
  report.navMesh = InstallCityNavMesh(e, city, CityNavSettings(), o.navCacheDir);
  NavMesh* nav = NavMeshSystem::Of(e) ? NavMeshSystem::Of(e)->Mesh() : nullptr;

  // The rammer is the player: the traffic's monitored point rides on it.
  GameObject* monitorObj = e.Find("Monitor0");
  Transform* monitor = monitorObj ? monitorObj->transform() : nullptr;
  GameObject* rammer = e.CreateObject("Rammer");
  rammer->SetLayer(std::max(0, e.layers().NameToLayer("Player")));
  auto* body = rammer->AddComponent<Rigidbody>();
  body->SetMass(o.rammerMass);
  body->SetUseGravity(false);
  body->SetKinematic(true);
  rammer->AddComponent<BoxCollider>()->SetSize(kRammerSize);
  rammer->transform()->SetPosition(city.trafficAnchorStart + Vector3{0, 60, 0});

  auto frame = [&] {
    if (monitor) monitor->SetPosition(rammer->transform()->Position());
    sim.Frame();
  };
  auto frames = [&](float seconds) {
    for (int i = 0; i < static_cast<int>(seconds / o.step + 0.5f); ++i) frame();
  };
  auto laneOf = [&](int vehicle, const AIVehicleLaneData*& rec) -> TrafficLaneData* {
    int road = -1, lane = -1;
    if (!sim.Locate(vehicle, road, lane, rec)) return nullptr;
    return &m.ActiveMapTrafficData->RoadData[static_cast<size_t>(road)].Lanes[static_cast<size_t>(lane)];
  };
  auto lanePoint = [&](const TrafficLaneData& lane, float progress) {
    return lane.Bezier.GetPosition(Mathf::Clamp01(progress), true);
  };
  auto length = [](TrafficLaneData& lane) {
    return lane.Bezier.CachedLength > 0 ? lane.Bezier.CachedLength : lane.Bezier.GetLength(10, false);
  };
  // Puts the rammer (kinematic) in the lane `metres` ahead of a vehicle's record, facing it.
  auto standAhead = [&](int vehicle, float metres) -> bool {
    const AIVehicleLaneData* rec = nullptr;
    TrafficLaneData* lane = laneOf(vehicle, rec);
    if (!lane) return false;
    const float L = std::max(length(*lane), 1.0f);
    const Vector3 at = lanePoint(*lane, rec->VehicleProgress + metres / L);
    const Vector3 car = lanePoint(*lane, rec->VehicleProgress);
    Vector3 back = car - at;
    back.y = 0;
    body->SetKinematic(true);
    rammer->transform()->SetPositionAndRotation(at + Vector3{0, kRammerSize.y * 0.5f + 0.1f, 0},
                                                Quaternion::LookRotation(back.Normalized()));
    return true;
  };

  Random rng(o.seed * 2654435761u + 17u);
  frames(2.0f);
  std::vector<float> gaps10, gaps30;
  const size_t n = m.CarObjects.size();
  for (int hit = 0; hit < o.hits; ++hit) {
    // A target on its rails with room ahead of it on its lane.
    int target = -1;
    for (int attempt = 0; attempt < 100 && target < 0; ++attempt) {
      const int v = rng.Range(0, static_cast<int>(n));
      const VehicleTrafficData& V = m.CarObjects[static_cast<size_t>(v)];
      const AIVehicleLaneData* rec = nullptr;
      TrafficLaneData* lane = laneOf(v, rec);
      if (!V.IsOnRoad || !V.CarHandler || V.CarHandler->IsDestroyed || !lane) continue;
      if (rec->VehicleProgress + kRoomAhead / std::max(length(*lane), 1.0f) >= 1.0f) continue;
      target = v;
    }
    ++report.hits;
    if (target < 0) {
      frames(1.0f);
      continue;
    }
    VehicleTrafficData& T = m.CarObjects[static_cast<size_t>(target)];
    // Stand in its lane: it comes close and stops for the player.
    for (int i = 0; i < static_cast<int>(kSettleSeconds / o.step); ++i) {
      if (!standAhead(target, kWaitAhead)) break;
      frame();
      const AIVehicleLaneData* rec = nullptr;
      if (laneOf(target, rec) && rec->CalculationMode == kCalcModeClose && rec->VehicleSpeed == 0.0f &&
          T.VehicleBody->DetectCollisions())
        break;
    }
    // The run: from further up the lane, straight at it.
    std::vector<int> impactsBefore(n), navBefore(n);
    std::vector<bool> onRailsBefore(n);
    for (size_t v = 0; v < n; ++v) {
      const VehicleTrafficData& V = m.CarObjects[v];
      impactsBefore[v] = V.CarHandler ? V.CarHandler->ImpactsAccepted() : 0;
      navBefore[v] = V.CarHandler ? V.CarHandler->NavigationFailureReturns() : 0;
      onRailsBefore[v] = V.IsOnRoad && V.CarHandler && !V.CarHandler->IsDestroyed;
    }
    standAhead(target, kLaunchAhead);
    const Vector3 start = rammer->transform()->Position();
    // At the record's place: the manager puts the car there in this frame.
    Vector3 towards = start;
    if (const AIVehicleLaneData* rec = nullptr; TrafficLaneData* lane = laneOf(target, rec))
      towards = lanePoint(*lane, rec->VehicleProgress) + Vector3{0, kRammerSize.y * 0.5f + 0.1f, 0} - start;
    body->SetKinematic(false);
    body->SetVelocity(towards.Normalized() * rng.Range(o.minRamSpeed, o.maxRamSpeed));
    body->SetAngularVelocity({});
    bool touched = false;
    for (int i = 0; i < static_cast<int>(kRunSeconds / o.step) && !touched; ++i) {
      frame();
      for (size_t v = 0; v < n && !touched; ++v)
        touched = m.CarObjects[v].CarHandler && m.CarObjects[v].CarHandler->ImpactsAccepted() > impactsBefore[v];
    }
    // The player stops beside the road, a little above it, and watches.
    const Vector3 stopAt = rammer->transform()->Position();
    body->SetKinematic(true);
    rammer->transform()->SetPosition(stopAt + rammer->transform()->Right() * 9.0f + Vector3{0, 6, 0});
    if (o.trace) {
      const AIVehicleLaneData* rec = nullptr;
      laneOf(target, rec);
      std::fprintf(stderr, "ram %d: vehicle %d at level %d, %s, %.1f m from the rammer's start\n", hit, target,
                   rec ? rec->CalculationMode : -1, touched ? "hit" : "missed",
                   Vector3::Distance(start, T.VehicleObj->transform()->Position()));
    }
    if (!touched) continue;
    ++report.rammed;

    const bool drivesBack = o.mode == ActionWhenHit::SmartAIDynamicallyRejoin;
    std::vector<Tracked> tracked;
    for (int i = 0; i < static_cast<int>(o.watchSeconds / o.step + 0.5f); ++i) {
      frame();
      const double now = e.time().time();
      for (size_t v = 0; v < n; ++v) {
        const VehicleTrafficData& V = m.CarObjects[v];
        const bool known = std::any_of(tracked.begin(), tracked.end(), [&](const Tracked& t) { return t.vehicle == static_cast<int>(v); });
        if (onRailsBefore[v] && !V.IsOnRoad && !known) {
          Tracked t;
          t.vehicle = static_cast<int>(v);
          t.leftAt = now;
          t.navReturnsBefore = navBefore[v];
          tracked.push_back(t);
          if (o.trace)
            std::fprintf(stderr, "ram %d car %d left its rails %.1f s into the watch\n", hit, t.vehicle,
                         static_cast<double>(i) * o.step);
        }
      }
      for (Tracked& t : tracked) {
        const VehicleTrafficData& V = m.CarObjects[static_cast<size_t>(t.vehicle)];
        if (t.back) continue;
        if (V.CarHandler->IsDestroyed && !t.destroyed) t.destroyed = true;
        if (V.IsOnRoad) {
          t.back = true;
          if (V.CarHandler->NavigationFailureReturns() > t.navReturnsBefore) ++report.backByNavigationFailure;
          else ++report.backBecauseFar;
          continue;
        }
        const float gap = Horizontal(V.VehicleObj->transform()->Position(), V.LastTargetPosition);
        const double age = now - t.leftAt;
        // Each fresh plan, once its first leg is being driven: where does it send the vehicle?
        const AICarHandler& handler = *V.CarHandler;
        if (handler.PlansPublished() != t.planChecked && handler.PathData.HasPathGenerated && handler.PathData.Path) {
          t.planChecked = handler.PlansPublished();
          // A waypoint within reach is left at once: the follower does not drive to it.
          const std::vector<Vector3>& plan = handler.PathData.GeneratedPath;
          const Vector3 at = V.VehicleObj->transform()->Position();
          const int aim = handler.PathData.CurPathId;
          if (aim >= 0 && static_cast<size_t>(aim) < plan.size() &&
              Horizontal(at, plan[static_cast<size_t>(aim)]) > handler.PathData.DistanceToReachWaypoint &&
              HeadsBackOnPlan(plan, aim, at, kTurnBackSlack))
            ++report.turnsBack;
        }
        if (t.gaps.empty() || now - t.gaps.back().time >= 1.0) {
          t.gaps.push_back({now, gap, V.VehicleObj->transform()->Position()});
          if (o.trace) {
            const Vector3 p = V.VehicleObj->transform()->Position();
            const AICarHandler& h = *V.CarHandler;
            std::fprintf(stderr,
                         "ram %d car %d t %5.1f at (%.1f %.1f %.1f) up %.2f gap %.1f mph %.1f throttle %.2f steer %.2f "
                         "reverse %d plan %d waypoint %d/%zu corner %d leg %d rays %.0f %.0f %.0f %.0f brake %.0f rpm %.0f "
                         "slip %.2f grounded %d%d%d%d\n",
                         hit, t.vehicle, age, p.x, p.y, p.z, V.VehicleObj->transform()->Up().y, gap, h.Inputs.Speed,
                         h.Inputs.InputAcceleration, h.Inputs.InputHorizontal, h.Inputs.WantToReverse,
                         h.PathData.HasPathGenerated, h.PathData.CurPathId, h.PathData.GeneratedPath.size(),
                         h.PathData.CornerId,
                         h.PathData.Path ? static_cast<int>(h.PathData.Path->status) : -1,
                         h.RaycastHitDistance.size() > 3 ? h.RaycastHitDistance[0] : -9.0f,
                         h.RaycastHitDistance.size() > 3 ? h.RaycastHitDistance[1] : -9.0f,
                         h.RaycastHitDistance.size() > 3 ? h.RaycastHitDistance[2] : -9.0f,
                         h.RaycastHitDistance.size() > 3 ? h.RaycastHitDistance[3] : -9.0f, h.Inputs.InputBrake,
                         h.Inputs.WantedRPM, h.Config.Slip, h.Config.FrontWheels.size() > 1 && h.Config.FrontWheels[0]->IsGrounded(),
                         h.Config.FrontWheels.size() > 1 && h.Config.FrontWheels[1]->IsGrounded(),
                         h.Config.RearWheels.size() > 1 && h.Config.RearWheels[0]->IsGrounded(),
                         h.Config.RearWheels.size() > 1 && h.Config.RearWheels[1]->IsGrounded());
          }
        }
        // Only the rejoin mode drives back; a wreck of the other modes just lies there.
        if (drivesBack && !t.destroyed && !t.sampled10 && age >= 10.0) gaps10.push_back(gap), t.sampled10 = true;
        if (drivesBack && !t.destroyed && !t.sampled30 && age >= 30.0) gaps30.push_back(gap), t.sampled30 = true;
      }
    }
    for (size_t v = 0; v < n; ++v)
      if (m.CarObjects[v].CarHandler) report.impacts += m.CarObjects[v].CarHandler->ImpactsAccepted() - impactsBefore[v];
    for (const Tracked& t : tracked) {
      ++report.leftRails;
      const VehicleTrafficData& V = m.CarObjects[static_cast<size_t>(t.vehicle)];
      if (t.destroyed) ++report.destroyed;
      if (t.back || t.destroyed) continue;
      // Still off its rails: lost unless it got nearer its target lately.
      const Vector3 p = V.VehicleObj->transform()->Position();
      const float gap = Horizontal(p, V.LastTargetPosition);
      float earlier = gap;
      Vector3 earlierAt = p;
      for (const Tracked::Sample& sample : t.gaps)
        if (e.time().time() - sample.time <= kClosingWindow + 0.5) {
          earlier = sample.gap;
          earlierAt = sample.at;
          break;
        }
      if (gap <= kReach || gap < earlier - 1.0f) continue;
      Vector3 onMesh;
      const char* reason = V.VehicleObj->transform()->Up().y < 0.5f                  ? "flipped"
                           : (nav && !nav->SamplePosition(p, 3.0f, onMesh))          ? "off the mesh"
                           : Horizontal(p, earlierAt) >= kFallingBehindRun ? "falling behind"
                                                                                     : "stuck";
      report.lost.push_back({hit, t.vehicle, reason, p, gap});
    }
  }
  report.after10s = Figures(gaps10);
  report.after30s = Figures(gaps30);
  report.simulatedSeconds = sim.SimulatedSeconds();
  return true;
}

std::string CrashTestReport::Json() const {
  nlohmann::ordered_json j;
  j["city"] = city;
  j["mode"] = mode;
  j["seed"] = seed;
  j["hits"] = hits;
  j["rammed"] = rammed;
  j["impacts"] = impacts;
  j["leftRails"] = leftRails;
  auto gaps = [](const CrashGapFigures& f) {
    return nlohmann::ordered_json{{"vehicles", f.vehicles}, {"median", f.median}, {"p90", f.p90}};
  };
  j["gapAfter10s"] = gaps(after10s);
  j["gapAfter30s"] = gaps(after30s);
  j["backOnRails"] = {{"navigationFailed", backByNavigationFailure}, {"becameFar", backBecauseFar}};
  j["destroyed"] = destroyed;
  j["turnsBack"] = turnsBack;
  j["lost"] = nlohmann::ordered_json::array();
  for (const CrashLostVehicle& l : lost)
    j["lost"].push_back({{"hit", l.hit},
                         {"vehicle", l.vehicle},
                         {"reason", l.reason},
                         {"position", {l.position.x, l.position.y, l.position.z}},
                         {"gap", l.gap}});
  j["simulatedSeconds"] = simulatedSeconds;
  j["navMesh"] = navMesh;
  return j.dump(2);
}

std::string CrashTestReport::Text() const {
  std::string out;
  char line[256];
  auto add = [&](const char* fmt, auto... args) {
    std::snprintf(line, sizeof line, fmt, args...);
    out += line;
  };
  add("city: %s, mode %s, seed %llu\n", city.c_str(), mode.c_str(), static_cast<unsigned long long>(seed));
  add("rams: %d, touching a vehicle: %d, impacts accepted: %d\n", hits, rammed, impacts);
  add("left their rails: %d\n", leftRails);
  add("distance to the lane target after 10 s: %d driving back, median %.1f m, 90th percentile %.1f m\n",
      after10s.vehicles, after10s.median, after10s.p90);
  add("distance to the lane target after 30 s: %d driving back, median %.1f m, 90th percentile %.1f m\n",
      after30s.vehicles, after30s.median, after30s.p90);
  add("back on their rails: %d after a failed navigation query, %d once far\n", backByNavigationFailure,
      backBecauseFar);
  add("destroyed: %d\n", destroyed);
  add("turned back on their own plan: %d\n", turnsBack);
  add("lost: %zu\n", lost.size());
  for (const CrashLostVehicle& l : lost)
    add("  ram %d, vehicle %d: %s at (%.1f, %.1f, %.1f), %.1f m from its lane target\n", l.hit, l.vehicle,
        l.reason.c_str(), l.position.x, l.position.y, l.position.z, l.gap);
  add("simulated: %.1f s%s\n", simulatedSeconds, navMesh ? "" : " (no navigation mesh)");
  return out;
}

}  // namespace tc
