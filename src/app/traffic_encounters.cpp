#include "app/traffic_encounters.h"

#include "platform/core/engine.h"
#include "platform/vehicle/truck_controller.h"
#include "traffic/traffic_lane_manager.h"

namespace tc::app {

void TrafficEncounters::Update() {
  GameObject* t = truck.Get();
  // Without a truck of its own it counts for the truck that carries it (the game's traffic anchor).
  if (!t)
    if (auto* carrier = gameObject()->GetComponentInParent<TruckController>()) t = carrier->gameObject();
  TruckController* controller = t ? t->GetComponent<TruckController>() : nullptr;
  TrafficLaneManager* m = TrafficLaneManager::Instance;
  if (!controller || !m || &m->engine() != &engine()) return;
  // While the traffic leaves, its list still names cars already destroyed.
  if (m->IsDespawning()) return;
  if (controller->Speed() > kDrivingKmh) driving_ += engine().time().deltaTime();
  const Vector3 at = t->transform()->Position();
  near_.resize(m->CarObjects.size(), false);
  for (size_t i = 0; i < m->CarObjects.size(); ++i) {
    const GameObject* car = m->CarObjects[i].VehicleObj;
    const float d = car && car->ActiveInHierarchy() ? Vector3::Distance(at, car->transform()->Position()) : Mathf::MaxValue;
    if (!near_[i] && d < kMeetDistance) {
      near_[i] = true;
      ++met_;
    } else if (near_[i] && d > 2 * kMeetDistance) {
      near_[i] = false;
    }
  }
}

}  // namespace tc::app
