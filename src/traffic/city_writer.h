#pragma once
// Writes a CityData as a city file (the format CityLoader reads). The text depends only on the
// data: numbers have a fixed number of decimals (positions to the millimetre, orientations to
// six places), so the same city always gives the same bytes.
#include <string>

#include "traffic/city_data.h"

namespace tc {

class CityWriter {
 public:
  // With `writeCaches`, every lane also carries its CachedLength and CachedDir.
  static std::string Write(const CityData& city, bool writeCaches = true);
  static bool WriteFile(const CityData& city, const std::string& path, std::string& error, bool writeCaches = true);

  // Rounds a number the way the file stores positions, so that data built in code measures the
  // same before and after a round trip.
  static float RoundPosition(float v);
  static Vector3 RoundPosition(const Vector3& v);
};

}  // namespace tc
