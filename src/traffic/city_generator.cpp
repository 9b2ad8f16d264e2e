#include "traffic/city_generator.h"

namespace tc {

uint64_t GameCitySeed(int index) { return index == 0 ? 1 : 2; }

CityData GenerateGameCity(int index, const CityGenProgress& progress) {
  if (index == 0) {
    GridCityParams grid;  // the defaults are the game's town
    return GenerateGridCity(grid, GameCitySeed(0), progress);
  }
  RingCityParams ring;
  return GenerateRingCity(ring, GameCitySeed(1), progress);
}

}  // namespace tc
