#pragma once
// Reads a city file (JSON, see docs/content-format.md) into a CityData with every invariant of
// the traffic records in place: counts equal list lengths, a lane's RoadID is its road's index,
// every joint lane exists, intersection numbers come from the intersection groups, every lane
// has a length above zero and six cached orientations.
//
// Bad input is refused as a whole: the error names the file, the JSON path of the field and the
// reason, e.g. "content/cities/city0.json: roads[3].lanes[1].JointLanes[0]: lane 7 of road 2 does
// not exist", and the output is left untouched.
#include <memory>
#include <string>

#include "platform/core/layers.h"
#include "traffic/city_data.h"

namespace tc {

class CityLoader {
 public:
  // The longest lane a city may hold, metres. Lane following moves a vehicle by its step over the
  // lane's length; on a lane of thousands of kilometres that falls below what a float progress
  // can hold and the vehicle stands still for ever.
  static constexpr float kMaxLaneLength = 10000.0f;

  // Parses `text` as the contents of `fileName` (used only in messages). On success fills `out`
  // and returns true; on failure returns false with the message in `error` and `out` unchanged.
  // Layer names are checked against `layers` (the built-in table when null).
  static bool LoadText(const std::string& text, const std::string& fileName, CityData& out, std::string& error,
                       const LayerTable* layers = nullptr);
  static bool LoadFile(const std::string& path, CityData& out, std::string& error,
                       const LayerTable* layers = nullptr);
  // The same, writing the message to the console on failure; null when refused.
  static std::unique_ptr<CityData> Load(const std::string& path, const LayerTable* layers = nullptr);
  // Load, from a copy of the city parsed earlier in this process when the file has not changed
  // since (same size and last-write time) and the layer names are the same: the game scene is
  // rebuilt at every return to the main menu, and parsing both towns is most of that.
  static std::unique_ptr<CityData> LoadCached(const std::string& path, const LayerTable* layers = nullptr);

  // Resolves a path below the content folder: $TRUCKCITY_CONTENT when set, else this checkout's
  // content/ folder.
  static std::string ContentPath(const std::string& relative);
};

}  // namespace tc
