#pragma once
// A truck's tuning as authored in content/trucks/*.json: body, engine, steering and wheels.
// Loaded and validated once; running trucks keep a copy in their controller.
#include <string>
#include <vector>

#include "platform/core/math.h"

namespace tc {

enum class TruckDrive { Front, Rear, All };

struct TruckSettings {
  int index = 0;
  std::string name;
  // What the garage shows for this truck (numbers, not the physics).
  int speedStat = 0, engineStat = 0, steerStat = 0;

  // Body: a box centred on the truck's origin; the centre of mass is relative to the origin.
  float mass = 3000;
  Vector3 bodySize{2.4f, 1.2f, 4.8f};
  Vector3 centerOfMass{0, -0.6f, 0};
  float drag = 0.02f;
  float angularDrag = 0.2f;

  // Engine and brakes. Torques are at the wheels, summed over the driven wheels.
  float maxMotorTorque = 9000;  // N·m
  float maxSpeed = 110;         // km/h at full throttle on a flat road (fun handling)
  float reverseSpeed = 30;      // km/h
  float brakeTorque = 12000;    // N·m, all wheels together
  float handbrakeTorque = 16000;

  // Steering: the wheel angle at a standstill, falling to the high-speed angle at top speed.
  float maxSteerAngle = 32;       // degrees
  float highSpeedSteerAngle = 10; // degrees

  // Wheels: positions relative to the truck's origin; mountHeight is where each suspension
  // strut is fixed to the body, the wheel hanging below it by the suspension travel.
  float wheelRadius = 0.8f;
  float wheelWidth = 0.6f;
  float trackWidth = 2.6f;   // between left and right wheel centres
  float wheelbase = 3.4f;    // between front and rear axles
  float mountHeight = -0.3f;
  float suspensionTravel = 0.6f;     // m
  float suspensionStiffness = 14;    // spring rate per kilogram of body, N/m/kg
  float suspensionDamping = 0.35f;   // fraction of critical damping
  float grip = 1.5f;                 // tyre friction coefficient
  TruckDrive drive = TruckDrive::All;

  std::string source;  // the file it came from, for messages
};

// Reads one truck file. On error returns false and sets `error` to
// "<file>: <json path>: <reason>".
bool LoadTruckSettings(const std::string& path, TruckSettings& out, std::string& error);
// Parses the text of a truck file; `source` names it in errors.
bool ParseTruckSettings(const std::string& text, const std::string& source, TruckSettings& out,
                        std::string& error);

// Every *.json of a folder, ordered by their "index", which must run 0, 1, 2... without gaps.
// Errors are also written to the console.
bool LoadTruckCatalog(const std::string& directory, std::vector<TruckSettings>& out, std::string& error);

// content/trucks of this checkout, or of $TRUCKCITY_CONTENT when set.
std::string DefaultTruckDirectory();

}  // namespace tc
