#pragma once
// The rules the traffic records keep at every step: counts equal the lists they count, lane ids
// and joint lanes point where they should, every live vehicle has exactly one presence record on
// the active map, progress stays within 0..1, and the per-level counts match the records.
#include <string>

#include "traffic/traffic_lane_manager.h"

namespace tc {

// An empty text when every rule holds, else the first broken rule with its place.
std::string CheckTrafficInvariants(const TrafficLaneManager& manager);

}  // namespace tc
