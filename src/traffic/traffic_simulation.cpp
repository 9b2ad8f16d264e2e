/*
 * Runs a city's traffic in an engine of its own at a fixed step and measures how long vehicles
 * stand still. The constructor does the whole set-up, from physics to spawning, so Frame can be
 * called straight after it. Each Frame steps the engine, then compares the lane records with the
 * track kept for the same vehicle id. The standing queries read those tracks, find the live record
 * through Locate and walk the queue ahead to name a cause. The constructor does not call
 * CheckOptions; a caller using allNear has to do that first, as a lattice over the limit yields no
 * points.
 */
#include "traffic/traffic_simulation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/physics/physics.h"
#include "traffic/city_scene.h"
#include "traffic/traffic_setup.h"

namespace tc {
namespace {

// Lattice spacing for "all near": the farthest ground point of a cell is 260/sqrt(2) = 184 units
// from its lattice point, inside the distant level's 200.
constexpr float kNearLattice = 260.0f;

// Starts inside out, so that the first sample sets both sides; the box means nothing while samples
// is 0. y is the sum of the sampled heights until LatticeOver divides it.
struct LatticeBounds {
  float x0 = Mathf::MaxValue, z0 = Mathf::MaxValue, x1 = -Mathf::MaxValue, z1 = -Mathf::MaxValue, y = 0;
  int samples = 0;
  // Cells on each side, counted in doubles: a city thousands of kilometres wide has more than an
  // int holds.
  double CellsX() const { return std::max(1.0, std::ceil((static_cast<double>(x1) - x0) / kNearLattice)); }
  // At least one cell, even for a network with no depth. 1000 units give ceil(1000 / 260) = 4
  // cells of 250, so rounding up only makes cells smaller than the spacing.
  double CellsZ() const { return std::max(1.0, std::ceil((static_cast<double>(z1) - z0) / kNearLattice)); }
};

// Samples each lane at its start, middle and end.
LatticeBounds BoundsOf(const MapTrafficData& map) {
  LatticeBounds b;
  for (const TrafficRoadData& road : map.RoadData)
    for (const TrafficLaneData& lane : road.Lanes)
      for (float t : {0.0f, 0.5f, 1.0f}) {
        Vector3 p = lane.Bezier.GetPosition(t, true);
        b.x0 = std::min(b.x0, p.x), b.x1 = std::max(b.x1, p.x), b.z0 = std::min(b.z0, p.z), b.z1 = std::max(b.z1, p.z);
        b.y += p.y;
        ++b.samples;
      }
  return b;
}

// Places one point at each cell's centre, at the mean sampled height. The result is empty for a
// map without lanes and for one over the limit. The limit is tested on the doubles, before the
// casts to int below, because a count too large for an int cannot be cast.
std::vector<Vector3> LatticeOver(const MapTrafficData& map) {
  const LatticeBounds b = BoundsOf(map);
  std::vector<Vector3> points;
  if (!b.samples || b.CellsX() * b.CellsZ() > static_cast<double>(TrafficSimulation::kMaxNearPoints)) return points;
  const float x0 = b.x0, z0 = b.z0, y = b.y / static_cast<float>(b.samples);
  const int nx = static_cast<int>(b.CellsX()), nz = static_cast<int>(b.CellsZ());
  const float sx = (b.x1 - x0) / nx, sz = (b.z1 - z0) / nz;
  // With x from 0 to 1000 there are 4 cells of 250, and i + 0.5 puts the points at 125, 375, 625
  // and 875.
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < nz; ++j) points.push_back({x0 + sx * (i + 0.5f), y, z0 + sz * (j + 0.5f)});
  return points;
}

}  // namespace

// Uses the same bounds and cell counts as LatticeOver, so the number checked beforehand is the
// number placed.
double TrafficSimulation::NearPointCount(const MapTrafficData& map) {
  const LatticeBounds b = BoundsOf(map);
  return b.samples ? b.CellsX() * b.CellsZ() : 0.0;
}

// Writes error only when it returns false. Without allNear no limit applies, as the caller named
// the points.
bool TrafficSimulation::CheckOptions(const CityData& city, const TrafficSimOptions& options, std::string& error) {
  if (!options.allNear) return true;
  const double points = NearPointCount(city.traffic);
  if (points <= static_cast<double>(kMaxNearPoints)) return true;
  char buf[256];
  // The limit's square root is 64 cells a side; 64 * 260 / 1000 = 16.64, which prints as 17 km.
  std::snprintf(buf, sizeof buf,
                "--all-near would place %.0f monitored points over this city (at most %zu, a city of about %.0f km "
                "across); name the points with --monitor instead",
                points, kMaxNearPoints, std::sqrt(static_cast<double>(kMaxNearPoints)) * kNearLattice / 1000.0);
  error = buf;
  return false;
}

// Keeps copies of the city and the options, so the caller's may go away. The order matters to
// anyone adding a step: the manager is configured before its set-up, the map is made active before
// roads are closed, and the monitored points are registered before the vehicles are spawned.
TrafficSimulation::TrafficSimulation(const CityData& city, const TrafficSimOptions& options)
    : city_(city), options_(options) {
  engine_ = std::make_unique<Engine>(EngineConfig{options_.seed, ""});
  Engine& e = *engine_;
  PhysicsWorld::Install(e);
  BuildCityColliders(e, city_);
  GameObject* car = MakeTrafficVehicleTemplate(e, TrafficVehicleLook{"TrafficCar", {1.8f, 1.4f, 4.2f}, 1200.0f, {}, false});
  manager_ = AddTrafficManager(e, {city_.traffic}, {car}, [&](TrafficLaneManager& m) {
    m.TrafficActionWhenHit = options_.hitMode;
    m.KeepJunctionsClear = options_.keepJunctionsClear;
    // Runs last, so it can override the two values set above.
    if (options_.configure) options_.configure(m);
  });
  manager_->SetActiveMap(0);
  for (int road : options_.closedRoads) manager_->CloseRoad(road);

  monitors_ = options_.monitors;
  if (options_.allNear) {
    std::vector<Vector3> lattice = LatticeOver(city_.traffic);
    monitors_.insert(monitors_.end(), lattice.begin(), lattice.end());
  }
  // Also covers a lattice that came back empty, so there is at least one monitored point.
  if (monitors_.empty()) monitors_.push_back(city_.trafficAnchorStart);
  for (size_t i = 0; i < monitors_.size(); ++i) {
    GameObject* p = e.CreateObject("Monitor" + std::to_string(i));
    p->transform()->SetPosition(monitors_[i]);
    manager_->AddMonitoredTransform(p->transform());
  }
  spawned_ = manager_->SpawnTrafficUntil(options_.vehicles);
  // Indexed by vehicle id.
  tracks_.resize(static_cast<size_t>(spawned_));
}

TrafficSimulation::~TrafficSimulation() = default;

// Tracking follows the engine's step, so it sees the progress that this frame left behind.
void TrafficSimulation::Frame() {
  engine_->Frame(options_.step);
  ++frames_;
  TrackStanding();
}

// Adds one step to a vehicle's standing time for each frame in which its road, lane and progress
// are unchanged: at 1/60 s, 60 such frames make one second. A new track holds -1 values, so the
// first sighting counts as movement. A vehicle without a record in this frame keeps its times as
// they were.
void TrafficSimulation::TrackStanding() {
  const MapTrafficData* map = manager_->ActiveMapTrafficData;
  if (!map) return;
  // Ids are used as indices in the loop, so the tracks must cover the manager's cars first.
  if (tracks_.size() < manager_->CarObjects.size()) tracks_.resize(manager_->CarObjects.size());
  for (size_t r = 0; r < map->RoadData.size(); ++r)
    for (size_t l = 0; l < map->RoadData[r].Lanes.size(); ++l)
      for (const AIVehicleLaneData& rec : map->RoadData[r].Lanes[l].ActiveAIVehicles) {
        Track& t = tracks_[static_cast<size_t>(rec.VehicleID)];
        // The comparison is exact: the smallest progress sets the standing time back to zero,
        // while longest keeps its peak.
        const bool still = t.road == static_cast<int>(r) && t.lane == static_cast<int>(l) && t.progress == rec.VehicleProgress;
        t.standing = still ? t.standing + options_.step : 0.0;
        t.longest = std::max(t.longest, t.standing);
        t.road = static_cast<int>(r);
        t.lane = static_cast<int>(l);
        t.progress = rec.VehicleProgress;
      }
}

// Searches lane by lane and leaves the outputs untouched when it returns false. The record points
// into the manager's live list, so do not keep it across a Frame.
bool TrafficSimulation::Locate(int vehicleId, int& road, int& lane, const AIVehicleLaneData*& record) const {
  const MapTrafficData* map = manager_->ActiveMapTrafficData;
  if (!map) return false;
  for (size_t r = 0; r < map->RoadData.size(); ++r)
    for (size_t l = 0; l < map->RoadData[r].Lanes.size(); ++l)
      for (const AIVehicleLaneData& rec : map->RoadData[r].Lanes[l].ActiveAIVehicles)
        if (rec.VehicleID == vehicleId) {
          road = static_cast<int>(r);
          lane = static_cast<int>(l);
          record = &rec;
          return true;
        }
  return false;
}

// The limit is strict, and a vehicle that has lost its record is left out whatever its time. The
// stable sort keeps equal times in order of vehicle id.
std::vector<TrafficSimulation::Standing> TrafficSimulation::StandingLongerThan(double seconds) const {
  std::vector<Standing> out;
  for (size_t v = 0; v < tracks_.size(); ++v) {
    if (tracks_[v].standing <= seconds) continue;
    int road = -1, lane = -1;
    const AIVehicleLaneData* rec = nullptr;
    if (!Locate(static_cast<int>(v), road, lane, rec)) continue;
    out.push_back({static_cast<int>(v), road, lane, rec->VehicleProgress, rec->LastBlockageReason, tracks_[v].standing,
                   CauseOfStanding(road, lane, rec->VehicleProgress)});
  }
  std::stable_sort(out.begin(), out.end(), [](const Standing& a, const Standing& b) { return a.seconds > b.seconds; });
  return out;
}

// Counts by the peak, so a vehicle that has since moved on is still included.
int TrafficSimulation::EverStoodOverAMinute() const {
  return static_cast<int>(std::count_if(tracks_.begin(), tracks_.end(), [](const Track& t) { return t.longest > 60.0; }));
}

double TrafficSimulation::LongestStanding() const {
  double longest = 0.0;
  for (const Track& t : tracks_) longest = std::max(longest, t.longest);
  return longest;
}

// Each hop moves to the next vehicle ahead, identified by its road, lane and progress. From 0.3 on
// a lane with vehicles at 0.3, 0.5 and 0.9, two hops reach 0.9, and the third looks at the joined
// lanes. The hop limit ends a queue that runs in a circle.
TrafficSimulation::StandingCause TrafficSimulation::CauseOfStanding(int road, int lane, float progress) const {
  const MapTrafficData* map = manager_->ActiveMapTrafficData;
  if (!map) return StandingCause::Traffic;
  // Follow the vehicles ahead, lane by lane, for as long as the queue goes on.
  for (int hop = 0; hop < 256; ++hop) {
    const TrafficRoadData& r = map->RoadData[static_cast<size_t>(road)];
    const TrafficLaneData& l = r.Lanes[static_cast<size_t>(lane)];
    const AIVehicleLaneData* self = nullptr;
    const AIVehicleLaneData* ahead = nullptr;
    for (const AIVehicleLaneData& rec : l.ActiveAIVehicles) {
      // Equality works because the progress passed in is copied from a record unchanged. Of two
      // vehicles at the same progress the first found is taken, and neither is ahead of the other.
      if (rec.VehicleProgress == progress && !self) self = &rec;
      if (rec.VehicleProgress > progress && (!ahead || rec.VehicleProgress < ahead->VehicleProgress)) ahead = &rec;
    }
    // Tested before moving on, so the player is found at whichever vehicle of the queue is blocked
    // by it.
    if (self && self->LastBlockageReason == BlockageType::Player) return StandingCause::Player;
    if (ahead) {
      progress = ahead->VehicleProgress;
      continue;
    }
    // First on its lane: what lies beyond the lane's end.
    if (l.JointLanes.empty()) return StandingCause::DeadEnd;
    const JointLaneData* next = nullptr;
    float lowest = 2.0f;
    for (const JointLaneData& j : l.JointLanes) {
      const TrafficRoadData& into = map->RoadData[static_cast<size_t>(j.RoadID)];
      if (into.RoadClosed) return StandingCause::Closure;
      // A path through a junction that leads only into a closed road.
      const TrafficLaneData& path = into.Lanes[static_cast<size_t>(j.LaneID)];
      // False for a path with no joints; starting from true, the loop would leave it true and
      // report a closure where nothing is closed.
      bool allClosed = !path.JointLanes.empty();
      for (const JointLaneData& after : path.JointLanes)
        allClosed = allClosed && map->RoadData[static_cast<size_t>(after.RoadID)].RoadClosed;
      if (into.IntersectionID >= 0 && allClosed) return StandingCause::Closure;
      for (const AIVehicleLaneData& rec : map->RoadData[static_cast<size_t>(j.RoadID)].Lanes[static_cast<size_t>(j.LaneID)].ActiveAIVehicles)
        if (rec.VehicleProgress < lowest) lowest = rec.VehicleProgress, next = &j;
    }
    if (!next) return StandingCause::Junction;  // its intersection rules, or no room after a path
    // The queue goes on with the vehicle nearest the start of a joined lane.
    road = next->RoadID;
    lane = next->LaneID;
    progress = lowest;
  }
  // Reached only when the hops run out.
  return StandingCause::Traffic;
}

const char* StandingCauseName(TrafficSimulation::StandingCause cause) {
  switch (cause) {
    case TrafficSimulation::StandingCause::Player: return "behind the player";
    case TrafficSimulation::StandingCause::Closure: return "behind a closure";
    case TrafficSimulation::StandingCause::DeadEnd: return "at a dead end";
    case TrafficSimulation::StandingCause::Junction: return "waiting for a junction";
    default: return "in stopped traffic";
  }
}

}  // namespace tc
