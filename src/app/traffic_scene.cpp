#include "app/traffic_scene.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "ai/ai_car_equipment.h"
#include "ai/ai_car_settings.h"
#include "app/drive_scene.h"
#include "app/summary_sections.h"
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

const char* ReasonName(BlockageType b) {
  switch (b) {
    case BlockageType::Player: return "Player";
    case BlockageType::AI: return "AI";
    case BlockageType::PlayerSiren: return "PlayerSiren";
    default: return "None";
  }
}

}  // namespace

bool BuildCityTrafficScene(Engine& e, int cityIndex, bool hud) {
  InstallDriveServices(e);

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
  // Every city's lane network is a map of the manager; the chosen one is also put in the scene.
  std::vector<MapTrafficData> maps;
  std::unique_ptr<CityData> shown;
  for (size_t i = 0; i < settings.maps.size(); ++i) {
    auto city = CityLoader::Load(CityLoader::ContentPath(settings.maps[i]), &e.layers());
    if (!city) return false;  // the loader has said why
    maps.push_back(city->traffic);
    if (static_cast<int>(i) == cityIndex) shown = std::move(city);
  }
  if (!shown) {
    Console::Error("City traffic scene: there is no city " + std::to_string(cityIndex));
    return false;
  }
  // One template per vehicle and colour, each ready to leave its rails and drive back. Made
  // before the city: a vehicle that cannot be equipped stops the build with no city in the scene.
  std::vector<GameObject*> templates;
  for (const TrafficVehicleTemplateData& v : vehicles)
    for (size_t c = 0; c < std::max<size_t>(1, v.colours.size()); ++c) {
      GameObject* t = MakeTrafficVehicleTemplate(e, v, c);
      AICarHandlerSettings tuning;
      if (!HandlerSettingsForTemplate(v, catalog, vehiclesFile, tuning, error)) {
        Console::Error("City traffic scene: " + error);
        return false;
      }
      if (!EquipTrafficVehicleForFreeDriving(e, t, tuning)) return false;
      templates.push_back(t);
    }
  BuildCityColliders(e, *shown);
  AddCityVisuals(e, *shown);
  InstallCityNavMesh(e, *shown);
  TrafficLaneManager* traffic = AddTrafficManager(e, std::move(maps), templates, [&](TrafficLaneManager& m) {
    ApplyTrafficSettings(e, m, settings);
    AddTrafficDamageEffects(e, m);
  });

  // The player's truck at the city's spawn point; the traffic anchor rides at its origin.
  TruckController* truck = SpawnPlayerTruck(e, shown->spawnPosition + Vector3{0, 1.5f, 0},
                                            Quaternion::Euler(0, shown->spawnHeading, 0));
  GameObject* anchor = e.CreateObject("TrafficAnchor");
  anchor->transform()->SetPosition(shown->trafficAnchorStart);
  if (truck) anchor->transform()->AttachTo(truck->transform());
  if (hud) BuildDriveHud(e, truck);

  // As the game starts a city: its map, the anchor watched, vehicles asked for until twenty
  // exist (or the city has no room left).
  traffic->SetActiveMap(cityIndex);
  traffic->AddMonitoredTransform(anchor->transform());
  const int got = traffic->SpawnTrafficUntil(kTrafficVehicles);
  if (got < kTrafficVehicles)
    Console::Warning("City traffic scene: room for " + std::to_string(got) + " traffic vehicles only");
  return true;
}

void RegisterTrafficSummary() {
  SummarySections::Add("traffic", [](Engine& e) {
    nlohmann::json j;
    TrafficLaneManager* m = TrafficLaneManager::Instance;
    if (!m || &m->engine() != &e || !m->ActiveMapTrafficData) return nlohmann::json(nullptr);
    j["map"] = m->CachedActiveMap;
    j["vehicles"] = m->TotalAIVehicles;
    j["levels"] = {m->CalcMode0Count, m->CalcMode1Count, m->CalcMode2Count, m->CalcMode3Count};
    int reasons[4] = {0, 0, 0, 0}, offRails = 0;
    float nearest = Mathf::MaxValue;
    const std::vector<Vector3>& watched = m->MonitoredPositions();
    for (const TrafficRoadData& road : m->ActiveMapTrafficData->RoadData)
      for (const TrafficLaneData& lane : road.Lanes)
        for (const AIVehicleLaneData& r : lane.ActiveAIVehicles) {
          ++reasons[static_cast<int>(r.LastBlockageReason)];
          const VehicleTrafficData& v = m->CarObjects[static_cast<size_t>(r.VehicleID)];
          offRails += !v.IsOnRoad;
          if (r.CalculationMode != kCalcModeFar && v.VehicleObj)
            for (const Vector3& p : watched)
              nearest = std::min(nearest, Vector3::Distance(p, v.VehicleObj->transform()->Position()));
        }
    nlohmann::json byReason;
    for (BlockageType b : {BlockageType::Player, BlockageType::AI, BlockageType::None})
      byReason[ReasonName(b)] = reasons[static_cast<int>(b)];
    j["reasons"] = byReason;
    j["offRails"] = offRails;
    j["nearestToPlayer"] = nearest < Mathf::MaxValue ? nlohmann::json(nearest) : nlohmann::json(nullptr);
    j["vehicleSteps"] = m->VehicleSteps();
    j["groundProbes"] = m->GroundProbes();
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(m->TrafficStateHash()));
    j["stateHash"] = hash;
    return j;
  });
}

}  // namespace tc::app
