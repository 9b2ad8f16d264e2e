/*
 * Walks the manager's maps, roads, lanes and presence records and returns a text at the first
 * mismatch, so a later check can rely on what the earlier ones proved. On the way it tallies
 * records per vehicle and per detail level. Those tallies are compared after the walk, once every
 * lane has been counted. Checks against the lane index apply to the active map alone and pause
 * while the traffic is despawning.
 */
#include "traffic/traffic_invariants.h"

#include <vector>

namespace tc {
namespace {

std::string Where(size_t road, size_t lane) {
  return "road " + std::to_string(road) + " lane " + std::to_string(lane) + ": ";
}

}  // namespace

std::string CheckTrafficInvariants(const TrafficLaneManager& m) {
  const size_t vehicles = m.CarObjects.size();
  // The result is also -1 when the manager keeps no copies, so that case passes. Speeds are
  // compared there bit for bit.
  if (const int v = m.FirstVehicleCopyMismatch(); v >= 0)
    return "vehicle " + std::to_string(v) + ": the manager's copy of its flag or speed disagrees with it";
  // A negative result skips the recount.
  if (const int32_t kept = m.VehiclesOffRails(); kept >= 0) {
    int32_t off = 0;
    for (size_t v = 0; v < vehicles; ++v) off += m.CarObjects[v].IsOnRoad ? 0 : 1;
    if (off != kept)
      return "the manager counts " + std::to_string(kept) + " vehicles off their rails, " + std::to_string(off) +
             " are";
  }
  std::vector<int> seen(vehicles, 0);
  // One slot per detail level, 0 to 4; slot 4 holds the unclassified records.
  int levels[5] = {0, 0, 0, 0, 0};
  for (size_t mapId = 0; mapId < m.TrafficData.size(); ++mapId) {
    const MapTrafficData& map = m.TrafficData[mapId];
    const bool active = &map == m.ActiveMapTrafficData;
    if (map.RoadCount != static_cast<int>(map.RoadData.size()))
      return "map " + std::to_string(mapId) + ": RoadCount is not the number of roads";
    for (size_t r = 0; r < map.RoadData.size(); ++r) {
      const TrafficRoadData& road = map.RoadData[r];
      if (road.LaneCount != static_cast<int>(road.Lanes.size()))
        return "road " + std::to_string(r) + ": LaneCount is not the number of lanes";
      if (active && !m.IsDespawning()) {
        const auto counted = TrafficLaneManager::CountOccupancy(road);
        const auto indexed = m.IndexedOccupancy(static_cast<int>(r));
        if (!(counted == indexed))
          return "road " + std::to_string(r) + ": the lane index counts " + std::to_string(indexed.records) + "/" +
                 std::to_string(indexed.onWaitingLanes) + "/" + std::to_string(indexed.onHoldingLanes) + "/" +
                 std::to_string(indexed.notFar) + " records, the lanes hold " + std::to_string(counted.records) + "/" +
                 std::to_string(counted.onWaitingLanes) + "/" + std::to_string(counted.onHoldingLanes) + "/" +
                 std::to_string(counted.notFar);
      }
      for (size_t l = 0; l < road.Lanes.size(); ++l) {
        const TrafficLaneData& lane = road.Lanes[l];
        if (lane.RoadID != static_cast<int>(r)) return Where(r, l) + "RoadID is not its road";
        if (lane.JointLaneCount != static_cast<int>(lane.JointLanes.size()))
          return Where(r, l) + "JointLaneCount is not the number of joint lanes";
        // The road id is range-checked before it indexes RoadData: with RoadCount 3, joint lane
        // 3/0 fails at the second test and RoadData[3] is never read.
        for (const JointLaneData& j : lane.JointLanes)
          if (j.RoadID < 0 || j.RoadID >= map.RoadCount || j.LaneID < 0 ||
              j.LaneID >= map.RoadData[static_cast<size_t>(j.RoadID)].LaneCount)
            return Where(r, l) + "joint lane " + std::to_string(j.RoadID) + "/" + std::to_string(j.LaneID) +
                   " does not exist";
        if (lane.TotalActiveAIVehicles != static_cast<int>(lane.ActiveAIVehicles.size()))
          return Where(r, l) + "TotalActiveAIVehicles is not the number of records";
        if (active && !m.IsDespawning() &&
            m.IndexedLaneRecords(static_cast<int>(r), static_cast<int>(l)) != lane.TotalActiveAIVehicles)
          return Where(r, l) + "the lane index counts " +
                 std::to_string(m.IndexedLaneRecords(static_cast<int>(r), static_cast<int>(l))) + " records";
        // Skipped while the lane has no positive cached length. Otherwise the two must be exactly
        // equal, not merely close.
        if (active && !m.IsDespawning() && lane.Bezier.CachedLength > 0.0f &&
            m.IndexedLaneLength(static_cast<int>(r), static_cast<int>(l)) != lane.Bezier.CachedLength)
          return Where(r, l) + "the lane index has another length than the lane";
        // Bit 0 is WaitForClearIntersection and bit 1 DontWaitForThisLane: both set gives 3, the
        // second alone 2.
        if (active && !m.IsDespawning() &&
            m.IndexedLaneFlags(static_cast<int>(r), static_cast<int>(l)) !=
                ((lane.WaitForClearIntersection ? 1 : 0) | (lane.DontWaitForThisLane ? 2 : 0)))
          return Where(r, l) + "the lane index has other intersection flags than the lane";
        // Returning here means the tallies below count records of the active map alone.
        if (!active && !lane.ActiveAIVehicles.empty()) return Where(r, l) + "a record on a map that is not active";
        for (const AIVehicleLaneData& rec : lane.ActiveAIVehicles) {
          // Must precede the tally, which uses the id as an index into seen.
          if (rec.VehicleID < 0 || static_cast<size_t>(rec.VehicleID) >= vehicles)
            return Where(r, l) + "record of vehicle " + std::to_string(rec.VehicleID) + ", which does not exist";
          if (++seen[static_cast<size_t>(rec.VehicleID)] > 1)
            return Where(r, l) + "vehicle " + std::to_string(rec.VehicleID) + " has a second record";
          // Written as a negated range so that a progress that is not a number fails too; testing
          // for below 0 or above 1 would let it through.
          if (!(rec.VehicleProgress >= 0.0f && rec.VehicleProgress <= 1.0f))
            return Where(r, l) + "progress " + std::to_string(rec.VehicleProgress) + " of vehicle " +
                   std::to_string(rec.VehicleID) + " is outside 0..1";
          // Also keeps the index into levels within its five slots.
          if (rec.CalculationMode < 0 || rec.CalculationMode > 4)
            return Where(r, l) + "detail level " + std::to_string(rec.CalculationMode);
          ++levels[rec.CalculationMode];
        }
      }
    }
  }
  // A second record has already returned above, so a value other than 1 here can only be 0.
  for (size_t v = 0; v < vehicles; ++v)
    if (seen[v] != 1) return "vehicle " + std::to_string(v) + " has no record on the active map";
  // Level 4 has no counter to compare: levels of 2, 1, 0, 5, 1 pass with counts 2, 1, 0, 5.
  const int counts[4] = {m.CalcMode0Count, m.CalcMode1Count, m.CalcMode2Count, m.CalcMode3Count};
  for (int l = 0; l < 4; ++l)
    if (counts[l] != levels[l])
      return "CalcMode" + std::to_string(l) + "Count is " + std::to_string(counts[l]) + " but " +
             std::to_string(levels[l]) + " records are at that level";
  // The despawn routine zeroes the total at its start but empties CarObjects only after its last
  // vehicle, so the two differ in between.
  if (!m.IsDespawning() && m.TotalAIVehicles != static_cast<int>(vehicles))
    return "TotalAIVehicles is " + std::to_string(m.TotalAIVehicles) + " with " + std::to_string(vehicles) +
           " vehicles";
  return {};
}

}  // namespace tc
