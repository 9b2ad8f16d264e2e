// The player's truck in the headless run's summary (and each snapshot): where it is, which way
// it faces, how fast it goes, whether it stands on its wheels, and how often it was reset.
#include <cmath>

#include "app/truck_summary.h"
#include "app/summary_sections.h"
#include "platform/core/engine.h"
#include "platform/vehicle/truck_controller.h"

namespace tc::app {

void RegisterTruckSummary() {
  SummarySections::Add("truck", [](Engine& e) {
    TruckController* truck = e.FindObjectOfType<TruckController>();
    if (!truck) return nlohmann::json(nullptr);
    const Transform* t = truck->transform();
    const Vector3 p = t->Position();
    return nlohmann::json{{"position", {p.x, p.y, p.z}},
                          {"heading", t->Rotation().Heading()},
                          {"speed", truck->Speed()},
                          {"forwardSpeed", truck->ForwardSpeed() * 3.6f},
                          // Upright: its roof points up rather than sideways or down.
                          {"upright", Vector3::Dot(t->Up(), Vector3::Up()) > 0.5f},
                          {"wheelsOnGround", truck->GroundedWheelCount()},
                          {"engineRunning", truck->EngineRunning()},
                          {"resets", truck->ResetCount()}};
  });
}

}  // namespace tc::app
