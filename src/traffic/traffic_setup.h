#pragma once
// Putting the traffic into a scene: a traffic vehicle template, a manager holding the maps, and
// the city's looks. The game scene, the traffic simulator and the benchmarks share it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "traffic/city_data.h"
#include "traffic/traffic_content.h"
#include "traffic/traffic_lane_manager.h"

namespace tc {

class AudioClip;

// The look and mass of a plain traffic car built in code.
struct TrafficVehicleLook {
  std::string name = "TrafficCar";
  Vector3 bodySize{1.8f, 1.4f, 4.2f};  // metres: width, height, length
  float mass = 1200.0f;                // kilograms, before the manager's mass scaling
  Color color{0.8f, 0.2f, 0.15f, 1.0f};
  bool visuals = true;                 // mesh renderers for the body, wheels and lamps
};

// A template with everything spawning needs: a kinematic body on the "Traffic" layer with a box
// collider child, four wheel visuals, hazard lamps (off and on), a horn and the handler.
GameObject* MakeTrafficVehicleTemplate(Engine& engine, const TrafficVehicleLook& look = {});

// A template built from the traffic vehicle content in one of its colours (index taken modulo
// the colour count): the same parts as above, with the body, cabin, wheels, hazard lamps and horn
// the content describes. The template is named after the vehicle.
GameObject* MakeTrafficVehicleTemplate(Engine& engine, const TrafficVehicleTemplateData& vehicle, size_t colour,
                                       bool visuals = true);

// A clip made by the audio service's generator that the content names.
std::shared_ptr<AudioClip> MakeTrafficClip(const TrafficSoundData& sound);

// The settings' values onto a manager before its set-up: the plain settings and layer masks, and
// the effect templates, hit sounds, hit source and burnt material made from their descriptions.
void ApplyTrafficSettings(Engine& engine, TrafficLaneManager& manager, const TrafficSettingsData& settings);

// Renderers for the city's meshes and boxes (the colliders come from BuildCityColliders), under
// one parent object. Returns the parent.
GameObject* AddCityVisuals(Engine& engine, const CityData& city);

// A manager with the given maps and vehicle templates; `configure` sets the settings before the
// manager's set-up runs. The manager is on an object named "TrafficLaneManager".
TrafficLaneManager* AddTrafficManager(Engine& engine, std::vector<MapTrafficData> maps,
                                      const std::vector<GameObject*>& templates,
                                      const std::function<void(TrafficLaneManager&)>& configure = {});

}  // namespace tc
