#include "platform/vehicle/vehicle_settings.h"

namespace tc {
namespace {

// Fun forgives: lots of grip, quick steering, hard to roll, levels itself in the air.
// Simulator: slower, less grip, lazy steering that rolls the body, no help in the air.
// Semi-arcade: the fastest, with strong air control for the stunt courses.
constexpr HandlingValues kFun{
    /*topSpeedFactor*/ 1.0f, /*torqueFactor*/ 1.0f, /*gripFactor*/ 1.5f, /*brakeFactor*/ 1.2f,
    /*steerRate*/ 5.0f, /*steerReturnRate*/ 6.0f, /*steerAngleFactor*/ 1.0f, /*steerFalloff*/ 2.0f,
    /*rollInfluence*/ 0.05f, /*antiRoll*/ 1.2f, /*airControl*/ 1.5f, /*airLevelling*/ 3.0f, /*downforce*/ 0.5f};
constexpr HandlingValues kSimulator{
    /*topSpeedFactor*/ 0.75f, /*torqueFactor*/ 0.85f, /*gripFactor*/ 0.7f, /*brakeFactor*/ 1.0f,
    /*steerRate*/ 1.5f, /*steerReturnRate*/ 2.0f, /*steerAngleFactor*/ 0.85f, /*steerFalloff*/ 1.0f,
    /*rollInfluence*/ 0.35f, /*antiRoll*/ 0.5f, /*airControl*/ 0.0f, /*airLevelling*/ 0.0f, /*downforce*/ 0.0f};
constexpr HandlingValues kSemiArcade{
    /*topSpeedFactor*/ 1.25f, /*torqueFactor*/ 1.2f, /*gripFactor*/ 1.15f, /*brakeFactor*/ 1.2f,
    /*steerRate*/ 3.5f, /*steerReturnRate*/ 4.5f, /*steerAngleFactor*/ 1.0f, /*steerFalloff*/ 1.0f,
    /*rollInfluence*/ 0.15f, /*antiRoll*/ 0.8f, /*airControl*/ 2.0f, /*airLevelling*/ 2.5f, /*downforce*/ 0.3f};

}  // namespace

const HandlingValues& HandlingFor(HandlingPreset preset) {
  switch (preset) {
    case HandlingPreset::Simulator: return kSimulator;
    case HandlingPreset::SemiArcade: return kSemiArcade;
    case HandlingPreset::Fun: break;
  }
  return kFun;
}

std::string_view HandlingPresetName(HandlingPreset preset) {
  switch (preset) {
    case HandlingPreset::Simulator: return "Simulator";
    case HandlingPreset::SemiArcade: return "SemiArcade";
    case HandlingPreset::Fun: break;
  }
  return "Fun";
}

bool ParseHandlingPreset(std::string_view text, HandlingPreset& out) {
  if (text == "Fun" || text == "0") {
    out = HandlingPreset::Fun;
  } else if (text == "Simulator" || text == "1") {
    out = HandlingPreset::Simulator;
  } else if (text == "SemiArcade" || text == "2") {
    out = HandlingPreset::SemiArcade;
  } else {
    return false;
  }
  return true;
}

VehicleSettings& VehicleSettings::Global() {
  static VehicleSettings settings;
  return settings;
}

}  // namespace tc
