/*
 * Builds a drivable city with traffic and reports on that traffic as JSON. AddCityTraffic loads
 * the content and creates the manager with every city's lanes; BuildCityTrafficScene calls it,
 * puts one of those cities in the scene, adds the truck and the anchor, and then asks for
 * vehicles. The summary section works separately: it finds the manager through
 * TrafficLaneManager::Instance when the summary is written, so it can be registered before any
 * scene exists.
 */
#include "app/traffic_scene.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "ai/ai_car_equipment.h"
#include "ai/ai_car_settings.h"
#include "app/drive_scene.h"
#include "app/summary_sections.h"
#include "app/traffic_encounters.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/vehicle/truck_controller.h"
#include "traffic/city_loader.h"
#include "traffic/city_scene.h"
#include "traffic/traffic_content.h"
#include "traffic/traffic_setup.h"

namespace tc::app {
namespace {

constexpr int kTrafficVehicles = 20;  // what the game asks for when a city starts

// Gives the JSON key for a blockage reason; None and any value without a case of its own share the
// default.
const char* ReasonName(BlockageType b) {
  switch (b) {
    case BlockageType::Player: return "Player";
    case BlockageType::AI: return "AI";
    case BlockageType::PlayerSiren: return "PlayerSiren";
    default: return "None";
  }
}

}  // namespace

// The settings are read first because they name the vehicles file and the city files. Use `out`
// only after true: a failure part way can leave some cities in it while the manager is not set.
bool AddCityTraffic(Engine& e, CityTraffic& out) {
  std::string error;
  TrafficSettingsData settings;
  if (!TrafficContentLoader::LoadSettingsFile(CityLoader::ContentPath("traffic/settings.json"), settings, error,
                                              &e.layers())) {
    Console::Error("City traffic scene: " + error);
    return false;
  }
  std::vector<TrafficVehicleTemplateData> vehicles;
  const std::string vehiclesFile = CityLoader::ContentPath(settings.vehicles);
  if (!TrafficContentLoader::LoadVehiclesFile(vehiclesFile, vehicles, error)) {
    Console::Error("City traffic scene: " + error);
    return false;
  }
  AICarHandlerCatalog catalog;
  if (!AICarSettingsLoader::LoadFile(AICarSettingsLoader::ContentFile(), catalog, error)) {
    Console::Error("City traffic scene: " + error);
    return false;
  }
  // Every city's lane network is a map of the manager.
  std::vector<MapTrafficData> maps;
  out.cities.clear();
  for (size_t i = 0; i < settings.maps.size(); ++i) {
    auto city = CityLoader::LoadCached(CityLoader::ContentPath(settings.maps[i]), &e.layers());
    if (!city) return false;  // the loader has said why
    // The lanes are copied before the city is moved away, as `city` is empty after the move. Both
    // vectors grow together, so one index means the same city in `maps` and in `out.cities`;
    // BuildCityTrafficScene relies on this when it uses cityIndex for both.
    maps.push_back(city->traffic);
    out.cities.push_back(std::move(city));
  }

  // One template per vehicle and colour, each ready to leave its rails and drive back. Made
  // before any city is put in the scene: a vehicle that cannot be equipped leaves no half scene.
  std::vector<GameObject*> templates;
  for (const TrafficVehicleTemplateData& v : vehicles)
    for (size_t c = 0; c < std::max<size_t>(1, v.colours.size()); ++c) {
      // A vehicle with three colours gives three templates, with c = 0, 1 and 2. One with no
      // colours listed still gives a single template, with c = 0, because of the max with 1.
      GameObject* t = MakeTrafficVehicleTemplate(e, v, c);
      AICarHandlerSettings tuning;
      if (!HandlerSettingsForTemplate(v, catalog, vehiclesFile, tuning, error)) {
        Console::Error("City traffic scene: " + error);
        return false;
      }
      if (!EquipTrafficVehicleForFreeDriving(e, t, tuning)) return false;
      templates.push_back(t);
    }
  // The callback captures the local `settings` by reference, so it must not be kept beyond this
  // call.
  out.manager = AddTrafficManager(e, std::move(maps), templates, [&](TrafficLaneManager& m) {
    ApplyTrafficSettings(e, m, settings);
    AddTrafficDamageEffects(e, m);
  });
  return out.manager != nullptr;
}

bool BuildCityTrafficScene(Engine& e, int cityIndex, bool hud) {
  InstallDriveServices(e);
  CityTraffic world;
  if (!AddCityTraffic(e, world)) return false;
  // The range can only be checked here, since the number of cities is known once the settings are
  // loaded. With two cities, 0 and 1 pass while -1 and 2 are refused.
  if (cityIndex < 0 || cityIndex >= static_cast<int>(world.cities.size())) {
    Console::Error("City traffic scene: there is no city " + std::to_string(cityIndex));
    e.Destroy(world.manager->gameObject());  // no half scene: the services only
    return false;
  }
  const CityData& shown = *world.cities[static_cast<size_t>(cityIndex)];
  BuildCityColliders(e, shown);
  AddCityVisuals(e, shown);
  InstallCityNavMesh(e, shown);
  TrafficLaneManager* traffic = world.manager;

  // The player's truck at the city's spawn point; the traffic anchor rides at its origin.
  TruckController* truck = SpawnPlayerTruck(e, shown.spawnPosition + Vector3{0, 1.5f, 0},
                                            Quaternion::Euler(0, shown.spawnHeading, 0));
  GameObject* anchor = e.CreateObject("TrafficAnchor");
  anchor->transform()->SetPosition(shown.trafficAnchorStart);
  // Without a truck the anchor stays at the city's trafficAnchorStart, so the traffic still has a
  // point to watch.
  if (truck) anchor->transform()->AttachTo(truck->transform());
  if (truck) anchor->AddComponent<TrafficEncounters>()->truck = ObjectRef(truck->gameObject());
  if (hud) BuildDriveHud(e, truck);

  // As the game starts a city: its map, the anchor watched, vehicles asked for until twenty
  // exist (or the city has no room left).
  traffic->SetActiveMap(cityIndex);
  traffic->AddMonitoredTransform(anchor->transform());
  const int got = traffic->SpawnTrafficUntil(kTrafficVehicles);
  // Too few vehicles is only a warning; the scene counts as built.
  if (got < kTrafficVehicles)
    Console::Warning("City traffic scene: room for " + std::to_string(got) + " traffic vehicles only");
  return true;
}

void RegisterTrafficSummary() {
  SummarySections::Add("traffic", [](Engine& e) {
    nlohmann::json j;
    TrafficLaneManager* m = TrafficLaneManager::Instance;
    // With no manager, a manager of another engine or no active map, the section is written as
    // null instead of being left out.
    if (!m || &m->engine() != &e || !m->ActiveMapTrafficData) return nlohmann::json(nullptr);
    j["map"] = m->CachedActiveMap;
    j["vehicles"] = m->TotalAIVehicles;
    j["levels"] = {m->CalcMode0Count, m->CalcMode1Count, m->CalcMode2Count, m->CalcMode3Count};
    // Indexed by the numeric value of BlockageType, so the array must grow if the enum gets a
    // value above 3.
    int reasons[4] = {0, 0, 0, 0}, offRails = 0;
    float nearest = Mathf::MaxValue;
    const std::vector<Vector3>& watched = m->MonitoredPositions();
    for (const TrafficRoadData& road : m->ActiveMapTrafficData->RoadData)
      for (const TrafficLaneData& lane : road.Lanes)
        for (const AIVehicleLaneData& r : lane.ActiveAIVehicles) {
          ++reasons[static_cast<int>(r.LastBlockageReason)];
          const VehicleTrafficData& v = m->CarObjects[static_cast<size_t>(r.VehicleID)];
          offRails += !v.IsOnRoad;
          // Vehicles in the far mode are left out of the distance, though they still count in the
          // reasons and in offRails.
          if (r.CalculationMode != kCalcModeFar && v.VehicleObj)
            for (const Vector3& p : watched)
              nearest = std::min(nearest, Vector3::Distance(p, v.VehicleObj->transform()->Position()));
        }
    nlohmann::json byReason;
    for (BlockageType b : {BlockageType::Player, BlockageType::AI, BlockageType::None})
      byReason[ReasonName(b)] = reasons[static_cast<int>(b)];
    j["reasons"] = byReason;
    j["offRails"] = offRails;
    // MaxValue means that no distance was measured, which is written as null. With vehicles at 35
    // and 80 from the watched points the result is 35.
    j["nearestToPlayer"] = nearest < Mathf::MaxValue ? nlohmann::json(nearest) : nlohmann::json(nullptr);
    // How many cars the player meets while driving about.
    if (TrafficEncounters* met = e.FindObjectOfType<TrafficEncounters>()) {
      // These three fields are missing when the scene has no TrafficEncounters, as when no truck
      // was spawned. Meeting 3 cars in 90 seconds of driving gives 3 / 1.5 = 2 a minute.
      j["carsMet"] = met->Met();
      j["drivingSeconds"] = met->DrivingSeconds();
      j["carsMetPerDrivingMinute"] = met->MetPerDrivingMinute();
    }
    j["vehicleSteps"] = m->VehicleSteps();
    j["groundProbes"] = m->GroundProbes();
    // Sixteen hex digits and the terminator. The hash is written as text because many JSON readers
    // hold numbers as doubles, which are not exact above 2^53; a hash of 255 becomes
    // "00000000000000ff".
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(m->TrafficStateHash()));
    j["stateHash"] = hash;
    return j;
  });
}

}  // namespace tc::app
