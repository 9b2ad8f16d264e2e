#pragma once
// What a HUD shows of the player's truck: its speed as the driver reads it.
#include <string>

namespace tc {

class TruckController;

// The speed along the truck's nose, whole km/h: "0 km/h" for a truck that stands (a settling
// bounce or a slide sideways is no speed), "R 7 km/h" while it rolls backwards.
std::string SpeedReadout(const TruckController& truck);

}  // namespace tc
