#pragma once
// The traffic's authored content beside the cities: the traffic manager's settings with the
// values the game's scene uses (content/traffic/settings.json) and the traffic vehicle templates
// (content/traffic/vehicles.json). Both are plain data, loaded and validated once; the manager
// builds its template objects, effects and sounds from them. See docs/content-format.md.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/layers.h"
#include "platform/core/math.h"
#include "traffic/traffic_data.h"

namespace tc {

// A sound: a clip made by one of the audio service's generators.
struct TrafficSoundData {
  std::string name;
  std::string synth = "hit";  // "hit", "horn" or "tone"
  float hardness = 0.5f;      // hit: 0 soft .. 1 hard
  float frequency = 440.0f;   // tone: Hz
  float seconds = 0.3f;       // tone: length
  float volume = 1.0f;        // 0..1
};

// A particle effect template.
struct TrafficEffectData {
  std::string name;
  std::string kind;           // "Smoke", "Fire", "Explosion" or "Sparks"
  float emissionRate = -1.0f; // particles per second; below 0: the kind's own
  int burst = -1;             // particles at once on play; below 0: the kind's own
  bool hasColor = false;
  Color color;
};

struct TrafficSettingsData {
  static constexpr int kFormatVersion = 1;

  ActionWhenHit TrafficActionWhenHit = ActionWhenHit::NothingIgnoreCollisions;
  ActionWhenFar TrafficActionWhenFar = ActionWhenFar::MoveInactiveUnderground;
  UpdateModes UpdateMovementOn = UpdateModes::EveryFrame;
  UpdateModes UpdateCalculationsOn = UpdateModes::EveryFrame;
  float DistanceBetweenVehicles = 10.0f;
  float AveragePlayerMass = 1000.0f;
  bool StopForOffRoadCars = true;
  bool KeepJunctionsClear = false;
  bool ShortRoadOptimization = false;
  bool OnlyRaycastWhenActivated = false;
  bool NeverRaycast = false;
  bool EditorDebugMode = false;
  LayerMask RoadLayer = 0;
  LayerMask PlayerLayer = 0;
  LayerMask AILayer = 0;
  LayerMask ObstacleLayer = 0;
  // The city files in map-id order and the vehicle templates file, relative to content/.
  std::vector<std::string> maps;
  std::string vehicles;
  TrafficEffectData HitParticle, SmokeParticlesTemplate, FireParticlesTemplate, ExplosionParticlesTemplate;
  float HitSourceVolume = 1.0f;
  TrafficSoundData BigHitSound, SmallHitSound;
  std::string BurntMaterialName = "Burnt";
  Color BurntMaterialColor{0.08f, 0.07f, 0.07f};
};

struct TrafficWheelData {
  std::string name;
  Vector3 position;  // local to the vehicle
  float radius = 0.35f;
  bool front = false;  // steered
};

struct TrafficVehicleTemplateData {
  std::string name;
  Vector3 bodySize{1.8f, 1.4f, 4.4f};  // the body box (collider and visual), metres
  Vector3 bodyCenter{0, 0.9f, 0};      // local to the vehicle's origin, which sits on the road
  bool hasCabin = false;               // an optional second box on top (visual)
  Vector3 cabinSize, cabinCenter;
  float mass = 1200.0f;  // kg, before the manager's AveragePlayerMass / 6000 scale
  std::vector<Color> colours;
  std::vector<TrafficWheelData> wheels;
  TrafficSoundData horn;
  float hornVolume = 0.8f;
  // Positions of the hazard lamps: HazardLightsOff and HazardLightsOn each hold one lamp per entry.
  std::vector<Vector3> hazardLamps;
  Color hazardOffColor{0.35f, 0.2f, 0.05f};
  Color hazardOnColor{1.0f, 0.6f, 0.1f};
  float FleeWhenHitChance = 0.0f;
  // The handler's tuning, as written; the traffic vehicle's settings loader reads it
  // (null when the template has none). aiPath is its JSON path, for messages.
  nlohmann::json AICarHandler;
  std::string aiPath;
};

class TrafficContentLoader {
 public:
  static constexpr int kVehiclesFormatVersion = 1;
  // Both refuse a bad file as a whole ("file: path: reason") and leave `out` unchanged.
  static bool LoadSettingsText(const std::string& text, const std::string& fileName, TrafficSettingsData& out,
                               std::string& error, const LayerTable* layers = nullptr);
  static bool LoadSettingsFile(const std::string& path, TrafficSettingsData& out, std::string& error,
                               const LayerTable* layers = nullptr);
  static bool LoadVehiclesText(const std::string& text, const std::string& fileName,
                               std::vector<TrafficVehicleTemplateData>& out, std::string& error);
  static bool LoadVehiclesFile(const std::string& path, std::vector<TrafficVehicleTemplateData>& out,
                               std::string& error);
};

}  // namespace tc
