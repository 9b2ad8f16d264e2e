#pragma once
// The traffic alone on a city, without a window: the city's colliders, traffic vehicles as
// kinematic bodies, fixed monitored points standing in for the player, and a frame loop at a
// fixed step. The traffic simulator and the long-run tests use it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "traffic/city_data.h"
#include "traffic/traffic_lane_manager.h"

namespace tc {

struct TrafficSimOptions {
  int vehicles = 20;
  uint64_t seed = 1;
  float step = 1.0f / 60.0f;  // seconds per frame
  // Points standing in for the player. None: the city's traffic anchor start.
  std::vector<Vector3> monitors;
  // Monitored points on a lattice over the whole network, so that every vehicle is near one.
  bool allNear = false;
  ActionWhenHit hitMode = ActionWhenHit::NothingIgnoreCollisions;
  std::vector<int> closedRoads;
  bool keepJunctionsClear = false;  // the manager's KeepJunctionsClear
  // Settings applied before the manager's set-up.
  std::function<void(TrafficLaneManager&)> configure;
};

class TrafficSimulation {
 public:
  // The most monitored points the lattice of `allNear` may place (every one is tested against
  // every near vehicle at every frame): a city of about 16 km by 16 km.
  static constexpr size_t kMaxNearPoints = 4096;
  // How many points the lattice of `allNear` would place over the city's network.
  static double NearPointCount(const MapTrafficData& map);
  // False with the reason when the options cannot be run on the city (a lattice too large).
  static bool CheckOptions(const CityData& city, const TrafficSimOptions& options, std::string& error);

  TrafficSimulation(const CityData& city, const TrafficSimOptions& options);
  ~TrafficSimulation();

  Engine& engine() { return *engine_; }
  TrafficLaneManager& manager() { return *manager_; }
  const CityData& city() const { return city_; }
  int Spawned() const { return spawned_; }
  const std::vector<Vector3>& Monitors() const { return monitors_; }

  // One frame of the options' step.
  void Frame();
  double SimulatedSeconds() const { return frames_ * static_cast<double>(options_.step); }
  long long Frames() const { return frames_; }

  // Where a vehicle's record is; false when it has none.
  bool Locate(int vehicleId, int& road, int& lane, const AIVehicleLaneData*& record) const;

  // What a standing vehicle waits for, found by following the queue ahead of it: the player, a
  // closed road, a dead end, a junction that is not clear (its intersection rules), or other
  // traffic all the way round (a queue that leads back into itself, or too far to follow).
  enum class StandingCause { Player, Closure, DeadEnd, Junction, Traffic };
  struct Standing {
    int vehicle, road, lane;
    float progress;
    BlockageType reason;
    double seconds;
    StandingCause cause = StandingCause::Traffic;
  };
  StandingCause CauseOfStanding(int road, int lane, float progress) const;
  // Over the whole run so far: the vehicles that at some time stood for longer than 60 s, and
  // the longest any vehicle stood.
  int EverStoodOverAMinute() const;
  double LongestStanding() const;
  // Vehicles whose record has not moved for longer than `seconds`, longest first.
  std::vector<Standing> StandingLongerThan(double seconds) const;

 private:
  void TrackStanding();

  CityData city_;
  TrafficSimOptions options_;
  std::unique_ptr<Engine> engine_;
  TrafficLaneManager* manager_ = nullptr;
  std::vector<Vector3> monitors_;
  int spawned_ = 0;
  long long frames_ = 0;
  struct Track {
    int road = -1, lane = -1;
    float progress = -1.0f;
    double standing = 0.0;
    double longest = 0.0;
  };
  std::vector<Track> tracks_;
};

const char* StandingCauseName(TrafficSimulation::StandingCause cause);

}  // namespace tc
