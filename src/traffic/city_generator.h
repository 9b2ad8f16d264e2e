#pragma once
// The city generator: the two layouts of the game's cities, made from a seed. The same
// parameters and seed always give the same city (and, through CityWriter, the same bytes).
#include <cstdint>
#include <functional>
#include <string>

#include "traffic/city_data.h"

namespace tc {

// Called now and then with the share of the work done (0..1) and what is being made.
using CityGenProgress = std::function<void(float done, const char* stage)>;

// A grid town: (blocks + 1)^2 four-way intersections (three-way at the edges, two-way at the
// corners), two-way streets between them.
struct GridCityParams {
  std::string name = "Grid Town";
  int blocks = 6;              // blocks per side, 2..50
  float blockLength = 90.0f;   // metres between intersection centres, 40..500
  int lanes = 1;               // lanes per direction, 1..4
  // Cul-de-sacs along the edge whose lanes end nowhere (a dead end) and start nowhere (a lane
  // nothing leads to): for exercising the network checks. The game's cities have none.
  int deadEnds = 0;
};

// A ring town: a two-way ring road with radial avenues (two lanes each way) that meet it at
// T-junctions and meet each other at a one-way roundabout in the middle, where their lanes
// merge into it and fork out of it; a hill on the ring and an arched bridge over a gully on
// one avenue.
struct RingCityParams {
  std::string name = "Ring Town";
  int avenues = 6;              // 3..12
  float ringRadius = 260.0f;    // metres, 150..1000
  float innerRadius = 45.0f;    // the roundabout, metres, 30..ringRadius/3
  float hillHeight = 14.0f;     // metres, 0..30
  bool bridge = true;
};

CityData GenerateGridCity(const GridCityParams& params, uint64_t seed, const CityGenProgress& progress = {});
CityData GenerateRingCity(const RingCityParams& params, uint64_t seed, const CityGenProgress& progress = {});

// The game's cities: 0 the grid town, 1 the ring town, with the parameters and seeds that
// content/cities/city0.json and city1.json were written with.
constexpr int kGameCityCount = 2;
CityData GenerateGameCity(int index, const CityGenProgress& progress = {});
uint64_t GameCitySeed(int index);

// Range checks of the parameters: an empty text when they are usable, else the reason.
std::string CheckGridParams(const GridCityParams& params);
std::string CheckRingParams(const RingCityParams& params);

}  // namespace tc
