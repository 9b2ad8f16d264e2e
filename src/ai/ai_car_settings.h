#pragma once
// The per-template tuning of a traffic vehicle's handler: the driving values of
// AICarVehicleConfig, the obstacle-ray fan, the waypoint reach and the wheel colliders that the
// free-driving controller steers. Read from content/traffic/ai_handler.json (a defaults block
// and per-template overrides) or from an "AICarHandler" object inside a vehicle template, and
// validated once: a value that the controller would divide by zero, or that is not a finite
// number, is refused with the file, the JSON path and the reason.
#include <map>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/core/math.h"

namespace tc {

class AICarHandler;

struct AICarWheelSettings {
  float Radius = 0.35f;               // metres
  float SuspensionDistance = 0.25f;   // metres of travel; the anti-roll divides by it
  float SuspensionSpring = 30000.0f;  // N/m
  float SuspensionDamper = 3000.0f;   // N per m/s
  float Mass = 20.0f;                 // kg
};

struct AICarHandlerSettings {
  // AICarVehicleConfig
  Vector3 CenterOfMass{0.0f, -0.7f, 0.0f};  // low, so that a hard turn does not roll the car over
  float ForwardStiffness = 1.0f;
  float SidewaysStiffness = 1.0f;
  float BodyDrag = 0.05f;
  float MaxSteer = 20.0f;
  float MaxSpeed = 80.0f;
  float SpeedPercentLimitSteer = 0.7f;
  float MaxSteerLimit = 0.9f;
  float Slip = 1.0f;
  float Drag = 1.0f;
  float ForceAmount = 5500.0f;
  // The handler's own
  float VisionAngle = 80.0f;
  float AngleInc = 20.0f;
  float DistanceToReachWaypoint = 15.0f;
  AICarWheelSettings Wheels;

  // Copies the values into a handler (its config, ray fan and path record); wheels not included.
  void ApplyTo(AICarHandler& handler) const;
};

// The handler file: defaults for every template and overrides by template name.
struct AICarHandlerCatalog {
  AICarHandlerSettings Defaults;
  std::map<std::string, AICarHandlerSettings> Templates;
  // The template's settings, or the defaults for a template the file does not name.
  const AICarHandlerSettings& For(const std::string& templateName) const;
};

class AICarSettingsLoader {
 public:
  // Reads the members of `object`, found at `jsonPath` of `fileName`, over `out` (members left
  // out keep the values `out` has). False with "file: path.member: reason"; `out` is then
  // unchanged. A vehicle template's loader calls this for its "AICarHandler" object.
  static bool LoadObject(const nlohmann::json& object, const std::string& fileName, const std::string& jsonPath,
                         AICarHandlerSettings& out, std::string& error);
  // A whole handler file: {"format": "truckcity-ai-handler", "version": 1, "defaults": {...},
  // "templates": {"Name": {...}}}. Overrides start from the defaults.
  static bool LoadText(const std::string& text, const std::string& fileName, AICarHandlerCatalog& out,
                       std::string& error);
  static bool LoadFile(const std::string& path, AICarHandlerCatalog& out, std::string& error);
  // The shipped handler file below the content folder.
  static std::string ContentFile();
  // Checks the rules on values set in code; the same messages without a file.
  static bool Validate(const AICarHandlerSettings& s, const std::string& where, std::string& error);

  static constexpr int kFormatVersion = 1;
  static constexpr int kMaxRays = 64;
};

}  // namespace tc
