// truckcity-sim check CITY: validates a city file and reports on its lane network.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "commands.h"
#include "traffic/city_loader.h"
#include "traffic/network_check.h"

namespace tc::sim {
namespace {

// Gives the count, then up to show lanes as road/lane: two lanes read "2: 3/0 7/1". With ten lanes
// the first eight are listed and dots follow, while the count still says 10.
std::string Lanes(const std::vector<LaneRef>& lanes, size_t show = 8) {
  if (lanes.empty()) return "none";
  std::string s = std::to_string(lanes.size()) + ":";
  for (size_t i = 0; i < lanes.size() && i < show; ++i)
    s.append(" ").append(std::to_string(lanes[i].road)).append("/").append(std::to_string(lanes[i].lane));
  if (lanes.size() > show) s += " ...";
  return s;
}

}  // namespace

// Returns 0 for a valid network, 1 when the file cannot be loaded or the check finds errors, and 2
// for a wrong command line.
int Check(const Args& args) {
  std::string path;
  NetworkCheckOptions options;
  bool listShort = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--stopping-distance" && i + 1 < args.size()) {
      char* end = nullptr;
      options.stoppingDistance = std::strtof(args[++i].c_str(), &end);
      // Refuses a tail after the number, as in 5m. Written as not above zero, the test also
      // refuses a value that is not a number, which would pass a plain "<= 0".
      if (!end || *end || !(options.stoppingDistance > 0)) {
        std::fprintf(stderr, "truckcity-sim check: --stopping-distance needs a number above 0\n");
        return 2;
      }
    } else if (a == "--allow-dead-ends") {
      options.allowDeadEnds = true;
    } else if (a == "--list-short") {
      listShort = true;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "truckcity-sim check: unknown option '%s'\n", a.c_str());
      return 2;
    } else if (path.empty()) {
      // The first word that is not an option is the city file, wherever it stands among the
      // options. A second one is refused.
      path = a;
    } else {
      std::fprintf(stderr, "truckcity-sim check: one city file only\n");
      return 2;
    }
  }
  if (path.empty()) {
    std::fprintf(stderr,
                 "usage: truckcity-sim check CITY [--stopping-distance D] [--allow-dead-ends] [--list-short]\n");
    return 2;
  }

  CityData city;
  std::string error;
  if (!CityLoader::LoadFile(path, city, error)) {
    std::printf("error: %s\ninvalid: the file cannot be loaded\n", error.c_str());
    return 1;
  }
  const MapTrafficData& map = city.traffic;
  NetworkReport rep = CheckNetwork(map, options);

  int ordinaryLanes = 0, pathLanes = 0, shortPaths = 0;
  // Adds each road's lanes to one of two counters. An IntersectionID of 0 or more marks a road
  // whose lanes are paths through an intersection.
  for (const TrafficRoadData& road : map.RoadData) (road.IntersectionID >= 0 ? pathLanes : ordinaryLanes) += road.LaneCount;
  // The report lists short lanes of both kinds together, so those at intersections are counted out
  // here for the summary line.
  for (const LaneRef& l : rep.shortLanes)
    if (map.RoadData[static_cast<size_t>(l.road)].IntersectionID >= 0) ++shortPaths;

  std::printf("%s: %s (format %d, seed %llu)\n", path.c_str(), city.name.c_str(), CityData::kFormatVersion,
              static_cast<unsigned long long>(city.seed));
  std::printf("  roads          %d (%d ordinary, %d at %d intersections)\n", rep.roads, rep.ordinaryRoads,
              rep.intersectionRoads, rep.intersections);
  std::printf("  lanes          %d (%d on ordinary roads, %d intersection paths), %d forks, %d merges\n", rep.lanes,
              ordinaryLanes, pathLanes, rep.forks, rep.merges);
  std::printf("  dead ends      %s\n", Lanes(rep.deadEnds).c_str());
  std::printf("  unreachable    %s\n", Lanes(rep.unreachable).c_str());
  std::printf("  no way back    %s\n", Lanes(rep.noReturn).c_str());
  std::printf("  gaps           %s\n", Lanes(rep.gaps).c_str());
  std::printf("  short lanes    %zu shorter than the stopping distance %g (%d of them intersection paths)\n",
              rep.shortLanes.size(), options.stoppingDistance, shortPaths);
  if (listShort)
    for (const LaneRef& l : rep.shortLanes) {
      LaneBezierHandler c = map.RoadData[static_cast<size_t>(l.road)].Lanes[static_cast<size_t>(l.lane)].Bezier;
      std::printf("    road %d lane %d: %.2f m\n", l.road, l.lane, c.GetLength(10, false));
    }
  std::printf("  deadlock forks %s\n", Lanes(rep.deadlockForks).c_str());
  std::printf("  self-blocking  %s\n", Lanes(rep.selfBlocking).c_str());
  std::printf("  main network   %d of %d lanes in %d component%s%s\n", rep.mainNetworkLanes, rep.lanes, rep.components,
              rep.components == 1 ? "" : "s", rep.components == 1 ? " (every lane reaches every other)" : "");
  // Each closure is looked at alone, as if the others were open. It only informs and has no say in
  // whether the city is valid.
  for (const CityClosure& c : city.closures) {
    std::set<int32_t> closed(c.roads.begin(), c.roads.end());
    int held = 0;
    for (const TrafficRoadData& road : map.RoadData)
      for (const TrafficLaneData& lane : road.Lanes) {
        // Lanes on the closed roads themselves are not counted, only those that lead into them
        // from outside.
        if (closed.count(lane.RoadID)) continue;
        for (const JointLaneData& j : lane.JointLanes)
          if (closed.count(j.RoadID)) {
            // A lane counts as soon as one of the lanes it joins is on a closed road, even if
            // others stay open. The break keeps it at one: a lane leading to two closed roads adds
            // 1, not 2.
            ++held;
            break;
          }
      }
    std::printf("  closure        \"%s\" (%zu road%s): vehicles wait at the end of %d lane%s while it is closed\n",
                c.name.c_str(), c.roads.size(), c.roads.size() == 1 ? "" : "s", held, held == 1 ? "" : "s");
  }
  if (rep.Valid()) {
    std::printf("valid\n");
    return 0;
  }
  // The error texts come after the full report, so the lists above are printed for an invalid city
  // as well.
  for (const std::string& e : rep.errorTexts) std::printf("error: %s\n", e.c_str());
  std::printf("invalid: %zu error%s\n", rep.errorTexts.size(), rep.errorTexts.size() == 1 ? "" : "s");
  return 1;
}

}  // namespace tc::sim
