// The city loader. An accepted city must keep the loader's own invariants through the rest of the
// game's handling of it: the network check runs over it, and the writer's text of it loads again
// to the same city (the game's tools write cities the game then reads).
#include <cctype>
#include <cmath>

#include "fuzz_support.h"
#include "traffic/city_loader.h"
#include "traffic/city_writer.h"
#include "traffic/network_check.h"

namespace {

// The writer's texts of two cities: equal but for numbers, which may differ by a unit of the
// millimetre (the coarsest decimal the writer uses) at most.
bool SameCityText(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    auto number = [](const std::string& s, size_t k) {
      auto digit = [&](size_t at) { return at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])); };
      return digit(k) || (s[k] == '-' && digit(k + 1));
    };
    const bool numA = number(a, i), numB = number(b, j);
    if (numA && numB) {
      char* endA = nullptr;
      char* endB = nullptr;
      const double x = std::strtod(a.c_str() + i, &endA);
      const double y = std::strtod(b.c_str() + j, &endB);
      if (endA == a.c_str() + i || endB == b.c_str() + j) return false;
      if (std::fabs(x - y) > 1.001e-3) return false;
      i = static_cast<size_t>(endA - a.c_str());
      j = static_cast<size_t>(endB - b.c_str());
    } else {
      if (a[i] != b[j]) return false;
      ++i, ++j;
    }
  }
  return i == a.size() && j == b.size();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tc::fuzz::QuietConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tc;
  CityData city;
  std::string error;
  if (!CityLoader::LoadText(fuzz::Text(data, size), "fuzz.json", city, error)) {
    fuzz::CheckRefusal(error, "fuzz.json");
    return 0;
  }
  const MapTrafficData& map = city.traffic;
  if (map.RoadCount != static_cast<int>(map.RoadData.size())) fuzz::Fail("road count differs from the roads");
  for (size_t r = 0; r < map.RoadData.size(); ++r) {
    const TrafficRoadData& road = map.RoadData[r];
    if (road.LaneCount != static_cast<int>(road.Lanes.size())) fuzz::Fail("lane count differs from the lanes");
    for (const TrafficLaneData& lane : road.Lanes) {
      if (lane.RoadID != static_cast<int>(r)) fuzz::Fail("lane's road id is not its road");
      if (!(lane.Bezier.CachedLength > 0.0f)) fuzz::Fail("lane of no length accepted");
      for (const JointLaneData& joint : lane.JointLanes) {
        if (joint.RoadID < 0 || joint.RoadID >= map.RoadCount ||
            joint.LaneID < 0 || joint.LaneID >= map.RoadData[joint.RoadID].LaneCount)
          fuzz::Fail("joint lane that does not exist accepted");
      }
    }
  }
  CheckNetwork(map);

  const std::string written = CityWriter::Write(city);
  CityData again;
  if (!CityLoader::LoadText(written, "written.json", again, error)) fuzz::Fail("written city refused", error);
  const std::string rewritten = CityWriter::Write(again);
  CityData third;
  if (!CityLoader::LoadText(rewritten, "rewritten.json", third, error)) fuzz::Fail("rewritten city refused", error);
  // The loader renormalises the orientations it reads, so their last written decimal may move by
  // one at each trip; everything else must come back as it was written.
  const std::string thirdText = CityWriter::Write(third);
  if (!SameCityText(rewritten, thirdText))
    fuzz::Fail("a written city does not read back the same", rewritten + "\nbecomes\n" + thirdText);
  return 0;
}
