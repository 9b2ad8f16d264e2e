#pragma once
// The crash test: a city with its traffic, its navigation mesh and hit vehicles that smoke, burn
// and drive back, rammed one vehicle after another by a scripted heavy body at random speeds.
// Each ram is watched for a while from where it happened (the rammer stops beside the road, as a
// player would), and the figures say how the hit mode coped: how many vehicles left their rails,
// how far the ones driving back stayed from their place in the lane, how they got back on their
// rails, how many ended as wrecks, and which were lost (flipped, off the mesh, stuck or falling
// behind: neither on their rails nor closing in at the end of the watch), and how often a
// vehicle driving back turned back on its own plan. truckcity-sim crash-test runs it.
#include <cstdint>
#include <string>
#include <vector>

#include "ai/ai_car_settings.h"
#include "platform/core/layers.h"
#include "traffic/city_data.h"
#include "traffic/traffic_data.h"

namespace tc {

struct CrashTestOptions {
  int hits = 10;
  ActionWhenHit mode = ActionWhenHit::SmartAIDynamicallyRejoin;
  uint64_t seed = 1;
  int vehicles = 20;
  float step = 1.0f / 60.0f;        // seconds per frame
  float watchSeconds = 60.0f;       // after each ram
  float minRamSpeed = 8.0f;         // m/s
  float maxRamSpeed = 32.0f;
  float rammerMass = 3000.0f;       // kg: a monster truck
  std::string navCacheDir;          // empty: the default cache folder
  bool trace = false;               // a line per second per vehicle driving back, on stderr
  AICarHandlerSettings handler;     // the traffic vehicles' tuning
  // What the obstacle rays see; 0 keeps the traffic set-up's own mask. The game's settings
  // file gives the scene's value.
  LayerMask obstacleLayer = 0;
};

struct CrashGapFigures {
  int vehicles = 0;  // vehicles still driving back at that time
  float median = 0.0f, p90 = 0.0f;  // horizontal distance to the lane target, metres
};

struct CrashLostVehicle {
  int hit = 0;
  int vehicle = 0;
  // "flipped", "off the mesh", "falling behind" (driving, but not gaining on its moving lane
  // target) or "stuck"
  std::string reason;
  Vector3 position;
  float gap = 0.0f;    // to its lane target at the end of the watch
};

struct CrashTestReport {
  std::string city;
  std::string mode;
  uint64_t seed = 0;
  int hits = 0;         // rams made
  int rammed = 0;       // rams that touched a vehicle
  int impacts = 0;      // impacts the vehicles accepted
  int leftRails = 0;    // vehicles knocked off their rails
  CrashGapFigures after10s, after30s;
  int backByNavigationFailure = 0;  // a navigation query failed
  int backBecauseFar = 0;           // lane following put it back, far from the player
  int destroyed = 0;
  // Fresh plans that sent a vehicle driving back to a waypoint (other than the destination) that,
  // measured along the plan, lay behind the point of the plan nearest the vehicle: it turned back
  // on its own plan.
  int turnsBack = 0;
  std::vector<CrashLostVehicle> lost;
  double simulatedSeconds = 0.0;
  bool navMesh = false;

  std::string Json() const;  // the figures as JSON, the lost vehicles as a list
  std::string Text() const;
};

const char* HitModeName(ActionWhenHit mode);
bool ParseHitMode(const std::string& text, ActionWhenHit& out);

// Runs the whole test; deterministic for a seed. False with `error` when the city cannot be
// set up (no vehicle could be spawned).
bool RunCrashTest(const CityData& city, const CrashTestOptions& options, CrashTestReport& report, std::string& error);

}  // namespace tc
