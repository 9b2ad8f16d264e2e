#pragma once
// A city with its traffic: the city's colliders, looks and navigation mesh, the traffic manager
// with every city's lane map and the vehicle templates from content/traffic, the player's truck
// at the city's spawn point carrying the traffic anchor (the monitored point), the chase camera
// and the HUD, and twenty traffic vehicles asked for the way the game's start-up does it. It
// stands in for the game scene's traffic until the game flow drives it.
#include <memory>
#include <vector>

#include "traffic/city_data.h"

namespace tc {
class Engine;
class TrafficLaneManager;
}

namespace tc::app {

// The traffic of every city: the loaded cities in map order and the manager holding their maps
// with the vehicle templates from content/traffic.
struct CityTraffic {
  TrafficLaneManager* manager = nullptr;
  std::vector<std::unique_ptr<CityData>> cities;
};

// Loads the traffic content and every city it names and adds the manager (no city is put in
// the scene). False, with a console line, when any of it cannot be loaded.
bool AddCityTraffic(Engine& engine, CityTraffic& out);

// Builds city `city` (0 or 1) with its traffic into `engine`; with `hud`, the chase camera and
// the HUD with its keys too (the window game; a headless run has no use for them). False, with a
// console line, when the city or the traffic content cannot be loaded; the scene then holds the
// services only.
bool BuildCityTrafficScene(Engine& engine, int city = 0, bool hud = true);

// The "traffic" section of the headless summary: vehicles, detail levels, the blockage reasons,
// the player's distance to the nearest vehicle and the traffic's state hash.
void RegisterTrafficSummary();

}  // namespace tc::app
