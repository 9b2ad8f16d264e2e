#pragma once
// What a driver asks of a truck in one physics step.
#include "platform/core/math.h"

namespace tc {

struct TruckInput {
  float throttle = 0;  // 0..1
  float brake = 0;     // 0..1; reverses once the truck stands
  float steer = 0;     // -1 (left) .. 1 (right)
  bool handbrake = false;

  // Out-of-range values from a script or a pad are clamped, not trusted.
  TruckInput Clamped() const {
    TruckInput c = *this;
    auto finite = [](float v) { return v == v ? v : 0.0f; };
    c.throttle = Mathf::Clamp(finite(throttle), 0, 1);
    c.brake = Mathf::Clamp(finite(brake), 0, 1);
    c.steer = Mathf::Clamp(finite(steer), -1, 1);
    return c;
  }
};

}  // namespace tc
