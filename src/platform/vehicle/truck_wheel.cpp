#include "platform/vehicle/truck_wheel.h"

#include "platform/core/engine.h"
#include "platform/physics/physics.h"

namespace tc {

bool TruckWheel::GetGroundHit(WheelHit& hit) const {
  if (!state_.grounded) return false;
  if (!state_.colliderKnown) {
    state_.colliderKnown = true;
    // A short ray through the contact, blind to the truck's own layer (its body sits above).
    if (PhysicsWorld* physics = PhysicsWorld::Of(engine())) {
      RaycastHit under;
      const WheelHit& h = state_.hit;
      if (physics->Raycast(h.point + h.normal * 0.05f, -h.normal, 0.1f, under, ~MaskOf(gameObject()->Layer())))
        state_.hit.collider = under.gameObject;
    }
  }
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
