#include "platform/vehicle/truck_readout.h"

#include <cmath>
#include <cstdio>

#include "platform/vehicle/truck_controller.h"

namespace tc {
namespace {
// Below this the truck reads as standing: the suspension settling or a creep on a slope.
constexpr float kStandingKmh = 1.5f;
}  // namespace

std::string SpeedReadout(const TruckController& truck) {
  const float kmh = truck.ForwardSpeed() * 3.6f;
  if (std::fabs(kmh) < kStandingKmh) return "0 km/h";
  char buf[32];
  std::snprintf(buf, sizeof buf, kmh < 0 ? "R %.0f km/h" : "%.0f km/h", std::fabs(kmh));
  return buf;
}

}  // namespace tc
