#include "platform/vehicle/truck_wheel.h"

#include "platform/core/engine.h"

namespace tc {

bool TruckWheel::GetGroundHit(WheelHit& hit) const {
  if (!state_.grounded) return false;
  hit = state_.hit;
  return true;
}

void TruckWheel::HashState(StateHasher& h) const {
  h.Add(state_.grounded);
  h.Add(state_.compression);
  h.Add(state_.rpm);
  h.Add(state_.steerAngle);
  h.Add(state_.position);
  h.Add(state_.rotation);
}

}  // namespace tc
