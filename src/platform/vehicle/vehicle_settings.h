#pragma once
// The vehicle controller's global settings: the handling preset that the next spawned truck
// takes, and whether engines keep running when the driver climbs out. Process-wide, like the
// controller's settings asset; a truck reads the preset once, when it is spawned.
#include <string_view>

namespace tc {

enum class HandlingPreset {
  Fun,         // forgiving: free drive and the garage
  Simulator,   // realistic: timed missions
  SemiArcade,  // stunt levels
};

// How a preset shapes a truck's own tuning. Factors multiply the truck's settings.
struct HandlingValues {
  float topSpeedFactor;    // × the truck's maxSpeed
  float torqueFactor;      // × the truck's maxMotorTorque
  float gripFactor;        // × the truck's tyre grip
  float brakeFactor;       // × the truck's brake torque
  float steerRate;         // how fast the steering follows the input, input units per second
  float steerReturnRate;   // how fast it comes back to the centre when let go
  float steerAngleFactor;  // × the truck's steer angles
  // How the steer angle falls from the truck's lock at a standstill to its high-speed angle at
  // top speed: the share of the top speed raised to this power (1 falls evenly; 2 keeps more
  // lock through town speeds and gives it up towards the top).
  float steerFalloff;
  float rollInfluence;     // how much the tyre forces roll the body (0 none, 1 all)
  float antiRoll;          // anti-roll bar strength, fraction of the body's weight per metre of travel difference
  float airControl;        // turn rate gained in the air from the controls, rad/s² per unit of input
  float airLevelling;      // pull towards level in the air, rad/s² per radian of tilt
  float downforce;         // extra grip force at top speed, as a fraction of the weight
};

const HandlingValues& HandlingFor(HandlingPreset preset);
std::string_view HandlingPresetName(HandlingPreset preset);  // "Fun", "Simulator", "SemiArcade"
// Accepts those names (and 0, 1, 2 as text); false when unknown.
bool ParseHandlingPreset(std::string_view text, HandlingPreset& out);

class VehicleSettings {
 public:
  static VehicleSettings& Global();

  // Chosen before a truck is spawned; trucks already driving keep the handling they have.
  void SelectPreset(HandlingPreset preset) { preset_ = preset; }
  HandlingPreset SelectedPreset() const { return preset_; }

  // When set, a truck's engine keeps running after the driver gets out.
  bool KeepEnginesRunning() const { return keepEnginesRunning_; }
  void SetKeepEnginesRunning(bool keep) { keepEnginesRunning_ = keep; }

  // Back to the start-up values (fun handling, engines stop when the driver leaves).
  void Reset() { *this = VehicleSettings(); }

 private:
  HandlingPreset preset_ = HandlingPreset::Fun;
  bool keepEnginesRunning_ = false;
};

}  // namespace tc
