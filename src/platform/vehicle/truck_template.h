#pragma once
// Truck templates built from the authored truck settings: the body with its Rigidbody and box
// collider on the "Player" layer, the controller, and four wheels on child objects named
// "WheelFL", "WheelFR", "WheelRL", "WheelRR". Game code adds the look (meshes) to the template
// and spawns copies with TruckController::Spawn.
#include <vector>

#include "platform/core/engine.h"
#include "platform/vehicle/truck_settings.h"

namespace tc {

GameObject* BuildTruckTemplate(Engine& engine, const TruckSettings& settings);
// One template per truck, in truck-number order.
std::vector<GameObject*> BuildTruckTemplates(Engine& engine, const std::vector<TruckSettings>& trucks);

}  // namespace tc
