/*
 * Numbers every lane of a map as a node of one graph and looks for places where traffic would get
 * stuck, be cut off or have to jump. CheckNetwork builds three edge lists over those numbers: all
 * joints, the same joints reversed, and only the joints into lanes that can hold a vehicle up.
 * Components runs on the first to find the main network and on the third to find loops that can
 * lock; Reach runs on the first two, starting from the main network. Apart from broken joints,
 * error texts are written from the collected lists at the end.
 */
#include "traffic/network_check.h"

#include <algorithm>
#include <cstdio>

namespace tc {
namespace {

// Strongly connected components (Tarjan, without recursion: city networks have tens of
// thousands of lanes). Returns the component of every node.
std::vector<int> Components(const std::vector<std::vector<int>>& out, int& count) {
  const int n = static_cast<int>(out.size());
  // index is the order of first visit, -1 until then; low is the smallest visit number found
  // reachable through nodes still on the stack. Each entry of call holds a node and its next edge
  // to follow, in place of a recursive frame.
  std::vector<int> index(n, -1), low(n, 0), comp(n, -1), stack;
  std::vector<char> onStack(n, 0);
  std::vector<std::pair<int, size_t>> call;
  int next = 0;
  count = 0;
  for (int s = 0; s < n; ++s) {
    if (index[s] >= 0) continue;
    call.push_back({s, 0});
    while (!call.empty()) {
      // v and edge refer into call, so a push_back may leave them dangling. The edge is therefore
      // advanced before the push, and the loop starts over straight after it.
      auto& [v, edge] = call.back();
      if (edge == 0 && index[v] < 0) {
        index[v] = low[v] = next++;
        stack.push_back(v);
        onStack[v] = 1;
      }
      if (edge < out[v].size()) {
        int w = out[v][edge++];
        if (index[w] < 0) {
          call.push_back({w, 0});
        } else if (onStack[w]) {
          // A visited node that has left the stack belongs to a finished component and must not
          // lower low, or two components joined one way would be merged.
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      // Nothing below v leads to an earlier open node, so v and all above it on the stack form one
      // component. For 0 -> 1 -> 2 -> 1, node 1 closes {1, 2} as component 0, then node 0 closes
      // alone as component 1.
      if (low[v] == index[v]) {
        int w;
        do {
          w = stack.back();
          stack.pop_back();
          onStack[w] = 0;
          comp[w] = count;
        } while (w != v);
        ++count;
      }
      int done = v;
      call.pop_back();
      if (!call.empty()) low[call.back().first] = std::min(low[call.back().first], low[done]);
    }
  }
  return comp;
}

// The start nodes count as reached. A node is marked when it is queued, not when it is taken out,
// so loops come to an end. Given reversed edges, this finds the nodes that can get to the start
// set.
std::vector<char> Reach(const std::vector<std::vector<int>>& out, const std::vector<int>& from) {
  std::vector<char> seen(out.size(), 0);
  std::vector<int> todo = from;
  for (int v : from) seen[v] = 1;
  while (!todo.empty()) {
    int v = todo.back();
    todo.pop_back();
    for (int w : out[v])
      if (!seen[w]) seen[w] = 1, todo.push_back(w);
  }
  return seen;
}

std::string Where(const LaneRef& l) { return "road " + std::to_string(l.road) + " lane " + std::to_string(l.lane); }

}  // namespace

NetworkReport CheckNetwork(const MapTrafficData& map, const NetworkCheckOptions& options) {
  NetworkReport rep;
  rep.roads = static_cast<int>(map.RoadData.size());
  std::vector<int> first(map.RoadData.size() + 1, 0);
  std::vector<LaneRef> refs;
  std::vector<int> intersectionIds;
  for (size_t r = 0; r < map.RoadData.size(); ++r) {
    const TrafficRoadData& road = map.RoadData[r];
    // A lane's node number is first[road] + lane. Roads with 2, 0 and 3 lanes give first = 0, 2,
    // 2, so lane 1 of road 2 is node 3.
    first[r] = static_cast<int>(refs.size());
    for (size_t l = 0; l < road.Lanes.size(); ++l) refs.push_back({static_cast<int32_t>(r), static_cast<int32_t>(l)});
    if (road.IntersectionID >= 0) {
      ++rep.intersectionRoads;
      intersectionIds.push_back(road.IntersectionID);
    } else {
      ++rep.ordinaryRoads;
    }
  }
  first[map.RoadData.size()] = static_cast<int>(refs.size());
  std::sort(intersectionIds.begin(), intersectionIds.end());
  rep.intersections =
      static_cast<int>(std::unique(intersectionIds.begin(), intersectionIds.end()) - intersectionIds.begin());
  const int n = static_cast<int>(refs.size());
  rep.lanes = n;

  auto laneOf = [&](int i) -> const TrafficLaneData& {
    return map.RoadData[static_cast<size_t>(refs[i].road)].Lanes[static_cast<size_t>(refs[i].lane)];
  };
  auto nodeOf = [&](const JointLaneData& j) -> int {
    if (j.RoadID < 0 || static_cast<size_t>(j.RoadID) >= map.RoadData.size()) return -1;
    if (j.LaneID < 0 || j.LaneID >= static_cast<int32_t>(map.RoadData[static_cast<size_t>(j.RoadID)].Lanes.size()))
      return -1;
    return first[static_cast<size_t>(j.RoadID)] + j.LaneID;
  };

  std::vector<std::vector<int>> out(n), back(n), hold(n);
  std::vector<int> incoming(n, 0);
  std::vector<float> length(n);
  for (int i = 0; i < n; ++i) {
    LaneBezierHandler curve = laneOf(i).Bezier;
    length[i] = curve.GetLength(10, false);
  }
  for (int i = 0; i < n; ++i) {
    const TrafficLaneData& lane = laneOf(i);
    bool gap = false;
    for (const JointLaneData& j : lane.JointLanes) {
      int w = nodeOf(j);
      if (w < 0) {
        rep.errorTexts.push_back(Where(refs[i]) + ": joint lane " + std::to_string(j.LaneID) + " of road " +
                                 std::to_string(j.RoadID) + " does not exist");
        continue;
      }
      out[i].push_back(w);
      back[w].push_back(i);
      ++incoming[w];
      const TrafficLaneData& next = laneOf(w);
      // With a stopping distance of 10 m, an 8 m lane holds and a 10 m ordinary lane does not; a
      // lane on an intersection road holds at whatever length.
      bool holds = length[w] < options.stoppingDistance ||
                   map.RoadData[static_cast<size_t>(next.RoadID)].IntersectionID >= 0;
      if (holds) hold[i].push_back(w);
      if (Vector3::Distance(lane.Bezier.CachedPoints[3], next.Bezier.CachedPoints[0]) > options.maxGap) gap = true;
    }
    if (lane.JointLanes.size() >= 2) ++rep.forks;
    if (lane.JointLanes.empty()) rep.deadEnds.push_back(refs[i]);
    if (gap) rep.gaps.push_back(refs[i]);
    if (length[i] < options.stoppingDistance) rep.shortLanes.push_back(refs[i]);
  }
  for (int i = 0; i < n; ++i)
    if (incoming[i] >= 2) ++rep.merges;

  // The main network: the largest component (the first one met on a tie).
  std::vector<int> comp = Components(out, rep.components);
  std::vector<int> size(static_cast<size_t>(rep.components), 0);
  for (int c : comp) ++size[static_cast<size_t>(c)];
  int main = -1;
  for (int i = 0; i < n; ++i)
    if (main < 0 || size[static_cast<size_t>(comp[i])] > size[static_cast<size_t>(main)]) main = comp[i];
  if (main >= 0) {
    rep.mainNetworkLanes = size[static_cast<size_t>(main)];
    std::vector<int> core;
    for (int i = 0; i < n; ++i)
      if (comp[i] == main) core.push_back(i);
    std::vector<char> fromMain = Reach(out, core), toMain = Reach(back, core);
    for (int i = 0; i < n; ++i) {
      if (!fromMain[i]) rep.unreachable.push_back(refs[i]);
      // Dead ends are left out, as they have their own list, but a lane that leads only into dead
      // ends is listed, even with allowDeadEnds set.
      if (!toMain[i] && !laneOf(i).JointLanes.empty()) rep.noReturn.push_back(refs[i]);
    }
  }

  // Lanes on loops of holding lanes; a fork with a continuation on one can lock up.
  int holdCount = 0;
  // Each edge in hold leads into a holding lane, so a loop in this graph consists of holding lanes
  // only.
  std::vector<int> holdComp = Components(hold, holdCount);
  std::vector<int> holdSize(static_cast<size_t>(holdCount), 0);
  for (int c : holdComp) ++holdSize[static_cast<size_t>(c)];
  auto onHoldLoop = [&](int v) {
    if (holdSize[static_cast<size_t>(holdComp[v])] > 1) return true;
    // A lane joined to itself is a loop but can form a component of size 1, so its own edge must
    // be looked for.
    return std::find(hold[v].begin(), hold[v].end(), v) != hold[v].end();
  };
  for (int i = 0; i < n; ++i) {
    if (out[i].size() < 2) continue;
    for (int w : hold[i])
      if (onHoldLoop(w)) {
        rep.deadlockForks.push_back(refs[i]);
        break;
      }
  }

  // Loops short enough that the look-ahead from a lane's end reaches back into the same lane.
  for (int i = 0; i < n; ++i) {
    if (!(length[i] < options.stoppingDistance)) continue;
    bool self = false;
    for (int w : out[i]) {
      if (w == i) self = true;
      // With a stopping distance of 10 m, a 6 m lane i whose 3 m ordinary continuation joins back
      // to i is listed; with a 12 m continuation it is not, as the look-ahead ends inside it.
      const bool lookedThrough = length[w] < options.stoppingDistance &&
                                 map.RoadData[static_cast<size_t>(refs[w].road)].IntersectionID < 0;
      if (lookedThrough && std::find(out[w].begin(), out[w].end(), i) != out[w].end()) self = true;
    }
    if (self) rep.selfBlocking.push_back(refs[i]);
  }

  char buf[160];
  // Any text makes Valid() false, so allowDeadEnds keeps dead ends in the report without a fault
  // for the dead end itself. Short lanes get no text at all.
  if (!options.allowDeadEnds)
    for (const LaneRef& l : rep.deadEnds) rep.errorTexts.push_back(Where(l) + ": dead end (no joint lanes)");
  for (const LaneRef& l : rep.unreachable)
    rep.errorTexts.push_back(Where(l) + ": unreachable (no way leads there from the rest of the network)");
  for (const LaneRef& l : rep.noReturn)
    rep.errorTexts.push_back(Where(l) + ": traffic that gets there never gets back to the rest of the network");
  for (const LaneRef& l : rep.gaps) {
    const TrafficLaneData& lane = map.RoadData[static_cast<size_t>(l.road)].Lanes[static_cast<size_t>(l.lane)];
    for (size_t k = 0; k < lane.JointLanes.size(); ++k) {
      int w = nodeOf(lane.JointLanes[k]);
      if (w < 0) continue;
      float d = Vector3::Distance(lane.Bezier.CachedPoints[3], laneOf(w).Bezier.CachedPoints[0]);
      if (d <= options.maxGap) continue;
      std::snprintf(buf, sizeof buf, ": JointLanes[%zu] starts %.2f m from the lane's end", k, d);
      rep.errorTexts.push_back(Where(l) + buf);
    }
  }
  for (const LaneRef& l : rep.deadlockForks)
    rep.errorTexts.push_back(Where(l) +
                             ": fork whose continuations can deadlock (a continuation lies on a loop of lanes "
                             "shorter than the stopping distance or of intersection paths)");
  for (const LaneRef& l : rep.selfBlocking)
    rep.errorTexts.push_back(Where(l) +
                             ": loops back into itself within the stopping distance (a vehicle at its end waits "
                             "for its own record for ever)");
  return rep;
}

}  // namespace tc
