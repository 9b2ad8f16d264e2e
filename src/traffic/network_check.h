#pragma once
// Checks of a lane network as a whole: dead ends, lanes that traffic cannot reach or cannot
// leave, gaps at lane hand-overs, lanes shorter than the stopping distance, and forks whose
// continuations can hold each other up for good.
//
// Reachability is judged against the main network, the largest set of lanes that all reach each
// other. A network is sound when that set holds every lane.
//
// Deadlock: a vehicle at a fork waits until every continuation is free. A continuation can hold
// a waiting vehicle for good only while the vehicle inside it is itself waiting at its end within
// the window being tested: on a lane shorter than the stopping distance (the test looks at its
// whole length and on into its own continuations) or on a path through an intersection (where
// any vehicle on the path counts). A loop made only of such lanes can fill up and never move, so
// a fork with a continuation on such a loop is reported.
//
// Self-blocking loops: before a vehicle at a lane's end moves on it looks one stopping distance
// into the lanes ahead, and through a continuation shorter than that into the lanes after it. A
// lane shorter than the stopping distance that leads back into itself, directly or through one
// such short ordinary lane, shows the vehicle its own record there: it waits for itself for ever,
// fork or no fork.
#include <cstdint>
#include <string>
#include <vector>

#include "traffic/traffic_data.h"

namespace tc {

struct LaneRef {
  int32_t road = 0;
  int32_t lane = 0;
  bool operator==(const LaneRef&) const = default;
};

struct NetworkReport {
  int roads = 0;
  int lanes = 0;
  int ordinaryRoads = 0;
  int intersectionRoads = 0;
  int intersections = 0;  // distinct intersection numbers in use
  int forks = 0;          // lanes with two or more continuations
  int merges = 0;         // lanes entered from two or more lanes
  int components = 0;     // sets of lanes that all reach each other
  int mainNetworkLanes = 0;
  std::vector<LaneRef> deadEnds;
  std::vector<LaneRef> unreachable;  // the main network never leads there
  std::vector<LaneRef> noReturn;     // traffic that gets there never gets back to the main network
  std::vector<LaneRef> gaps;         // a continuation starts away from the lane's end (vehicles would jump)
  std::vector<LaneRef> shortLanes;   // shorter than the stopping distance (allowed; listed for authors)
  std::vector<LaneRef> deadlockForks;
  std::vector<LaneRef> selfBlocking;  // a vehicle at its end sees its own record ahead
  std::vector<std::string> errorTexts;  // one line per fault, in a fixed order

  bool Valid() const { return errorTexts.empty(); }
};

struct NetworkCheckOptions {
  float stoppingDistance = 10.0f;  // the traffic's DistanceBetweenVehicles
  float maxGap = 0.5f;             // metres between a lane's end and a continuation's start
  bool allowDeadEnds = false;
};

NetworkReport CheckNetwork(const MapTrafficData& map, const NetworkCheckOptions& options = {});

}  // namespace tc
