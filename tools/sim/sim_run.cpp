// truckcity-sim run CITY --vehicles N --seconds T --seed S [--step DT] [--monitor X,Y,Z]...
//   [--all-near] [--hit-mode MODE] [--close-road R]... [--no-keep-clear] [--json] [--png FILE]
// The traffic alone on a city: throughput, detail levels, vehicles standing for over a minute
// (and why) and a state hash; with --json every lane record at the end; with --png the vehicles
// drawn on the network picture. The junctions are kept clear unless --no-keep-clear; without
// --monitor (or --all-near) the one monitored point stands off the lanes, nearest the city's
// traffic anchor start, and the run says where.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/crash_test.h"
#include "commands.h"
#include "network_picture.h"
#include "platform/core/log.h"
#include "traffic/city_loader.h"
#include "traffic/city_scene.h"
#include "traffic/traffic_simulation.h"

namespace tc::sim {
namespace {

// Runs the traffic of one city for a fixed number of frames, times it, and reads the results from
// the simulation and its lane manager. Arguments are checked first, then the city is loaded, then
// the options are held against it, so the frame loop starts only on a set-up that passed. The
// figures are taken once after the loop, and the text and JSON reports print the same ones. The
// picture is saved before either report, so a failed save leaves no report. Exit code 2 means a
// bad command line, 1 any other failure.
const char* ReasonName(BlockageType b) {
  switch (b) {
    case BlockageType::Player: return "Player";
    case BlockageType::AI: return "AI";
    case BlockageType::PlayerSiren: return "PlayerSiren";
    default: return "None";
  }
}

// Returns the exit code so that a caller can print and leave in one statement.
int Fail(const char* message) {
  std::fprintf(stderr, "truckcity-sim run: %s\n", message);
  return 2;
}

}  // namespace

int Run(const Args& args) {
  std::string path, png;
  TrafficSimOptions options;
  options.keepJunctionsClear = true;
  double seconds = -1;
  bool haveVehicles = false, haveSeed = false, json = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    // Reads counts as well as fractions, so "1e3" passes as 1000. "nan" is a number to strtod but
    // fails both range comparisons and is refused.
    auto number = [&](double lo, double hi, double& out) {
      if (!hasValue) return false;
      char* end = nullptr;
      out = std::strtod(args[++i].c_str(), &end);
      return end && !*end && out >= lo && out <= hi;
    };
    double v = 0;
    if (a == "--vehicles") {
      // The range is tested before the cast, so the cast never meets a value too large for an int.
      // Comparing with the cast value refuses fractions: 12.5 becomes 12 and differs.
      if (!number(0, 1e6, v) || v != static_cast<int>(v)) return Fail("--vehicles takes a count from 0 to 1000000");
      options.vehicles = static_cast<int>(v);
      haveVehicles = true;
    } else if (a == "--seconds") {
      // Written straight into seconds, whose starting value of -1 means "not given"; the smallest
      // accepted value is 0.001.
      if (!number(1e-3, 1e7, seconds)) return Fail("--seconds takes a positive number of seconds");
    } else if (a == "--seed") {
      if (!hasValue) return Fail("--seed takes a number");
      char* end = nullptr;
      // Not read through number(): a double holds whole numbers exactly only up to 2^53, so a
      // large 64-bit seed would be changed on the way.
      options.seed = std::strtoull(args[++i].c_str(), &end, 10);
      if (!end || *end) return Fail("--seed takes a whole number");
      haveSeed = true;
    } else if (a == "--step") {
      if (!number(1e-4, 1.0, v)) return Fail("--step takes seconds per frame, above 0 and at most 1");
      options.step = static_cast<float>(v);
    } else if (a == "--monitor") {
      Vector3 p;
      if (!hasValue || std::sscanf(args[++i].c_str(), "%f,%f,%f", &p.x, &p.y, &p.z) != 3)
        return Fail("--monitor takes X,Y,Z");
      // Each --monitor adds a point, and --close-road likewise adds a road.
      options.monitors.push_back(p);
    } else if (a == "--all-near") {
      options.allNear = true;
    } else if (a == "--hit-mode") {
      if (!hasValue || !ParseHitMode(args[++i], options.hitMode))
        return Fail("--hit-mode takes NothingIgnoreCollisions, StopBecomePhysical or SmartAIDynamicallyRejoin");
    } else if (a == "--close-road") {
      if (!number(0, 1e9, v) || v != static_cast<int>(v)) return Fail("--close-road takes a road id");
      options.closedRoads.push_back(static_cast<int>(v));
    } else if (a == "--no-keep-clear") {
      options.keepJunctionsClear = false;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--png") {
      if (!hasValue) return Fail("--png takes a file name");
      png = args[++i];
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "truckcity-sim run: unknown option '%s'\n", a.c_str());
      return 2;
    } else if (path.empty()) {
      path = a;
    } else {
      return Fail("one city file only");
    }
  }
  if (path.empty() || !haveVehicles || seconds < 0 || !haveSeed)
    return Fail("usage: run CITY --vehicles N --seconds T --seed S [options]");
  // "0" and "1" name the game's two cities.
  if (path == "0" || path == "1") path = CityLoader::ContentPath("cities/city" + path + ".json");

  Console::SetEcho(false);
  CityData city;
  std::string error;
  if (!CityLoader::LoadFile(path, city, error)) {
    std::fprintf(stderr, "truckcity-sim run: %s\n", error.c_str());
    return 1;
  }
  // Needs the loaded city for its road count. Ids start at 0, so the count itself is already out
  // of range. This is still a command line error, hence exit code 2.
  for (int road : options.closedRoads)
    if (road >= city.traffic.RoadCount) return Fail("--close-road names a road the city does not have");

  // The town goes on without a player in the way: the default point stands off the lanes.
  if (options.monitors.empty() && !options.allNear) options.monitors.push_back(OffLaneAnchor(city));
  // Comes after the default monitor is added, so the options checked are the ones the simulation
  // is built with.
  if (!TrafficSimulation::CheckOptions(city, options, error)) {
    std::fprintf(stderr, "truckcity-sim run: %s\n", error.c_str());
    return 1;
  }

  // Built before the clock starts, so set-up time stays out of the throughput figures.
  TrafficSimulation sim(city, options);
  TrafficLaneManager& m = sim.manager();
  // Rounded, not cut off, because the step is a float: 10 s at 0.1 divides to just under 100, and
  // cutting would lose a frame. With 1 s at 0.3 the result is 3 frames, which is why the reports
  // give the simulated seconds and not the ones asked for.
  const long long frames = std::llround(seconds / options.step);
  // The counter is read before and after the loop, so steps counted before the first timed frame
  // are left out.
  const uint64_t steps0 = m.VehicleSteps();
  const auto t0 = std::chrono::steady_clock::now();
  for (long long f = 0; f < frames; ++f) sim.Frame();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double steps = static_cast<double>(m.VehicleSteps() - steps0);
  // Both rates guard against dividing by zero; a run much shorter than its step rounds to 0 frames
  // and makes no steps. For example, 3,000,000 steps in 1.5 s give 2,000,000 per second and 500 ns
  // each.
  const double perSecond = wall > 0 ? steps / wall : 0.0;
  const double nsPerStep = steps > 0 ? wall * 1e9 / steps : 0.0;
  // Holds the vehicles still standing at the end. One that stood for over a minute and then moved
  // on shows only in EverStoodOverAMinute.
  const auto standing = sim.StandingLongerThan(60.0);
  char hash[17];
  // Sixteen hex digits and the terminator fill the 17 characters. Leading zeros are kept, so
  // hashes of two runs can be compared as plain text.
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(m.TrafficStateHash()));
  const int levels[4] = {m.CalcMode0Count, m.CalcMode1Count, m.CalcMode2Count, m.CalcMode3Count};

  if (!png.empty()) {
    NetworkPicture picture(city);
    picture.DrawCity(std::set<int32_t>(options.closedRoads.begin(), options.closedRoads.end()));
    // One colour for each detail level from 0 to 3, and white for a value above them.
    static const uint8_t kLevelColour[5][3] = {{230, 40, 40}, {245, 150, 30}, {235, 215, 40}, {150, 150, 150}, {255, 255, 255}};
    for (size_t v = 0; v < m.CarObjects.size(); ++v) {
      int road = -1, lane = -1;
      const AIVehicleLaneData* rec = nullptr;
      // rec starts as null and is read only after Locate has succeeded; a vehicle it cannot place
      // is left out of the picture.
      if (!sim.Locate(static_cast<int>(v), road, lane, rec)) continue;
      const TrafficLaneData& l = m.ActiveMapTrafficData->RoadData[static_cast<size_t>(road)].Lanes[static_cast<size_t>(lane)];
      // Far vehicles are parked out of sight; draw every vehicle where its lane record is.
      const Vector3 at = l.Bezier.GetPosition(rec->VehicleProgress, true);
      // Keeps the index inside the table: -1 is drawn in the colour of level 0, and 7 in the white
      // of row 4.
      const uint8_t* c = kLevelColour[std::min(std::max(rec->CalculationMode, 0), 4)];
      picture.DrawVehicle(at, l.Bezier.GetDirection(rec->VehicleProgress).Heading(), c[0], c[1], c[2]);
    }
    // A monitored point has no direction, so its blue marker gets heading 0.
    for (const Vector3& p : sim.Monitors()) picture.DrawVehicle(p, 0.0f, 40, 90, 255);
    if (!picture.SavePng(png, error)) {
      std::fprintf(stderr, "truckcity-sim run: %s\n", error.c_str());
      return 1;
    }
  }

  if (json) {
    // The ordered kind keeps keys in the order they are added here; the plain json type would sort
    // them by name.
    nlohmann::ordered_json out;
    out["city"] = path;
    out["name"] = city.name;
    out["vehiclesAsked"] = options.vehicles;
    out["vehicles"] = sim.Spawned();
    out["seconds"] = sim.SimulatedSeconds();
    out["step"] = options.step;
    out["seed"] = options.seed;
    // A double, as the rates need it, so it is written with a decimal point, such as 1200.0.
    out["vehicleSteps"] = steps;
    out["wallSeconds"] = wall;
    out["vehicleStepsPerSecond"] = perSecond;
    out["nsPerVehicleStep"] = nsPerStep;
    out["levels"] = {levels[0], levels[1], levels[2], levels[3]};
    out["keepJunctionsClear"] = options.keepJunctionsClear;
    out["monitors"] = nlohmann::ordered_json::array();
    for (const Vector3& p : sim.Monitors()) out["monitors"].push_back({p.x, p.y, p.z});
    out["everStoodOverAMinute"] = sim.EverStoodOverAMinute();
    out["longestStanding"] = sim.LongestStanding();
    // Set up front so that a run with nothing standing still writes the key with an empty list.
    // The monitors and records lists are started the same way.
    out["standing"] = nlohmann::ordered_json::array();
    // Each inner pair begins with a string, so the library builds an object from them; the three
    // bare numbers of a monitor become an array.
    for (const auto& s : standing)
      out["standing"].push_back({{"vehicle", s.vehicle}, {"road", s.road}, {"lane", s.lane}, {"progress", s.progress},
                                 {"reason", ReasonName(s.reason)}, {"why", StandingCauseName(s.cause)},
                                 {"seconds", s.seconds}});
    // Kept as text because many JSON readers hold numbers as doubles and would round a 64-bit
    // hash.
    out["stateHash"] = hash;
    out["records"] = nlohmann::ordered_json::array();
    const MapTrafficData& map = *m.ActiveMapTrafficData;
    // Records come out by road, then lane, then in the lane's own order, not by vehicle id; a
    // reader comparing vehicles between runs has to match them on "vehicle".
    for (size_t r = 0; r < map.RoadData.size(); ++r)
      for (size_t l = 0; l < map.RoadData[r].Lanes.size(); ++l)
        for (const AIVehicleLaneData& rec : map.RoadData[r].Lanes[l].ActiveAIVehicles)
          out["records"].push_back({{"vehicle", rec.VehicleID}, {"road", r}, {"lane", l},
                                    {"progress", rec.VehicleProgress}, {"speed", rec.VehicleSpeed},
                                    {"level", rec.CalculationMode}, {"reason", ReasonName(rec.LastBlockageReason)}});
    std::printf("%s\n", out.dump(2).c_str());
    // Leaves before the text report, so the output stays a single JSON document.
    return 0;
  }

  std::printf("city: %s (%s)\n", path.c_str(), city.name.c_str());
  // The vehicles spawned are printed beside the number asked for, so a shortfall shows.
  std::printf("vehicles: %d of %d asked, %.1f s simulated at %.4f s per frame, seed %llu\n", sim.Spawned(),
              options.vehicles, sim.SimulatedSeconds(), options.step, static_cast<unsigned long long>(options.seed));
  std::printf("vehicle-steps: %.0f in %.3f s: %.0f vehicle-steps per second, %.0f ns per vehicle-step\n", steps, wall,
              perSecond, nsPerStep);
  std::printf("junctions kept clear: %s\n", options.keepJunctionsClear ? "yes" : "no");
  // Up to four points are listed one by one; beyond that only their number is given, to keep the
  // report short.
  if (sim.Monitors().size() <= 4)
    for (const Vector3& p : sim.Monitors()) std::printf("monitored point: %.1f, %.1f, %.1f\n", p.x, p.y, p.z);
  else
    std::printf("monitored points: %zu\n", sim.Monitors().size());
  std::printf("detail levels: 0 close %d, 1 near %d, 2 distant %d, 3 far %d\n", levels[0], levels[1], levels[2],
              levels[3]);
  std::printf("standing for over 60 s at the end: %zu (during the run: %d vehicles, longest %.1f s)\n",
              standing.size(), sim.EverStoodOverAMinute(), sim.LongestStanding());
  for (const auto& s : standing)
    std::printf("  vehicle %d on road %d lane %d at progress %.3f, %s, %s, for %.1f s\n", s.vehicle, s.road, s.lane,
                s.progress, ReasonName(s.reason), StandingCauseName(s.cause), s.seconds);
  std::printf("state hash: %s\n", hash);
  return 0;
}

}  // namespace tc::sim
