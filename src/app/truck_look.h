#pragma once
// The look of the monster trucks, built from code: a painted body and cab with windows, a bed or
// a roll cage, fender flares, lamps, treaded tyres on big rims, and solid axles with shocks that
// follow the wheels as the suspension works. Each of the six trucks has its own build.
#include "platform/core/game_object.h"
#include "platform/vehicle/truck_settings.h"

namespace tc::app {

// The driver's racing suit: a cyan that nothing else in the town or the garage wears, so that a
// picture shows whether the driver sits in the cab.
constexpr Color kDriverSuitColor{0.05f, 0.85f, 0.85f};

// What sets one truck's build apart from another's.
struct TruckStyle {
  bool bed = true;         // an open bed behind the cab
  bool cage = false;       // a roll cage over the bed
  bool stacks = false;     // exhaust stacks behind the cab
  bool lightBar = false;   // lamps on the roof
  bool wing = false;       // a rear wing on struts
  bool bullBar = false;    // a tube guard over the front bumper
  float cabLength = 0.32f; // of the body's length
  Color accent{1, 1, 1};   // stripes
  Color rim{0.78f, 0.8f, 0.84f};
};
TruckStyle StyleOfTruck(int index);

// Moves each truck's axles and shocks to where its wheel objects are, after the wheels moved.
class TruckSuspensionLook : public ComponentT<TruckSuspensionLook> {
 public:
  // Where the shocks are fixed to the frame, in the truck's frame (one per wheel, FL FR RL RR).
  Vector3 mounts[4];
  void LateUpdate() override;
  // Places the parts once (the showroom's models have no controller moving their wheels).
  void Start() override { LateUpdate(); }
};

}  // namespace tc::app
