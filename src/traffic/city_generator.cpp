#include "traffic/city_generator.h"

namespace tc {

uint64_t GameCitySeed(int index) { return index == 0 ? 1 : 2; }

CityData GenerateGameCity(int index, const CityGenProgress& progress) {
  if (index == 0) {
    // The game's town: four blocks of 80 metres a side, small enough that twenty cars spread
    // over its streets are met about every seven seconds at town speed.
    GridCityParams grid;
    grid.blocks = 4;
    grid.blockLength = 80.0f;
    return GenerateGridCity(grid, GameCitySeed(0), progress);
  }
  RingCityParams ring;
  return GenerateRingCity(ring, GameCitySeed(1), progress);
}

}  // namespace tc
