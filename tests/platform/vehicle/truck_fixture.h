/*
 * Builds a small engine world for a test, spawns trucks in it and moves simulated time on in fixed
 * frames. TruckWorld resets the shared vehicle settings before it selects a preset and again when
 * it goes, so two worlds should not be alive at once. The truck catalog is read once per process,
 * while each world builds its own templates on first use. A test hands the controller a TruckInput
 * made by the helpers, then calls Step, Run or RunUntil and reads the result.
 */
#pragma once
// A tiny test ground for the player's truck: an engine with physics, a flat road made of two
// triangles, and the shipped truck templates.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/vehicle/truck_camera.h"
#include "platform/vehicle/truck_controller.h"
#include "platform/vehicle/truck_controls.h"
#include "platform/vehicle/truck_readout.h"
#include "platform/vehicle/truck_settings.h"
#include "platform/vehicle/truck_template.h"
#include "platform/vehicle/truck_wheel.h"
#include "platform/vehicle/vehicle_settings.h"

namespace tc::test {

// A failed load is reported in the test that asks first; later callers get the same list with no
// second report.
inline const std::vector<TruckSettings>& ShippedTrucks() {
  static const std::vector<TruckSettings> trucks = [] {
    std::vector<TruckSettings> t;
    std::string error;
    if (!LoadTruckCatalog(DefaultTruckDirectory(), t, error)) ADD_FAILURE() << error;
    return t;
  }();
  return trucks;
}

class TruckWorld {
 public:
  static constexpr float kStep = 0.02f;

  explicit TruckWorld(HandlingPreset preset = HandlingPreset::Fun) {
    Console::SetEcho(false);
    VehicleSettings::Global().Reset();
    VehicleSettings::Global().SelectPreset(preset);
    physics = &PhysicsWorld::Install(engine);
    ground = AddFlatRoad(400);
  }
  ~TruckWorld() { VehicleSettings::Global().Reset(); }

  // A square of road centred on the origin, its surface at y = 0.
  GameObject* AddFlatRoad(float size) {
    GameObject* g = engine.CreateObject("Road");
    g->SetLayer(engine.layers().NameToLayer("Road"));
    float h = size * 0.5f;
    // Both triangles list their corners so that (second - first) x (third - first) points to +y,
    // up from the road.
    g->AddComponent<MeshCollider>()->SetMesh({{-h, 0, -h}, {h, 0, -h}, {h, 0, h}, {-h, 0, h}}, {0, 2, 1, 0, 3, 2});
    return g;
  }

  GameObject* AddBox(const std::string& name, const Vector3& center, const Vector3& size,
                     const Quaternion& rotation = Quaternion::Identity(), const char* layer = "Obstacle") {
    GameObject* b = engine.CreateObject(name);
    b->SetLayer(engine.layers().NameToLayer(layer));
    b->transform()->SetPositionAndRotation(center, rotation);
    b->AddComponent<BoxCollider>()->SetSize(size);
    return b;
  }

  GameObject* Template(int truck = 0) {
    if (templates_.empty()) templates_ = BuildTruckTemplates(engine, ShippedTrucks());
    // Throws for a number outside the list; a negative one turns into a huge size_t and throws
    // too.
    return templates_.at(static_cast<size_t>(truck));
  }

  // Spawns a truck standing a little above the road and lets it settle on its wheels.
  TruckController* SpawnSettled(const Quaternion& rotation = Quaternion::Identity(), int truck = 0,
                                const Vector3& at = {0, 0, 0}) {
    TruckController* t = TruckController::Spawn(Template(truck), at + Vector3(0, 2.5f, 0), rotation);
    Run(1.5f);
    return t;
  }

  void Step() { engine.Frame(kStep); }
  void Run(float seconds) {
    // Rounded, since the float quotient may land just below a whole number and truncation would
    // lose a step: 1.5 s gives 75.
    int steps = static_cast<int>(std::lround(seconds / kStep));
    for (int i = 0; i < steps; ++i) Step();
  }
  // Steps until `done` holds (true) or the time runs out (false).
  bool RunUntil(float maxSeconds, const std::function<bool()>& done) {
    int steps = static_cast<int>(std::lround(maxSeconds / kStep));
    for (int i = 0; i < steps; ++i) {
      // Steps before asking, so a condition that already holds still costs one frame.
      Step();
      if (done()) return true;
    }
    return false;
  }

  Engine engine;
  PhysicsWorld* physics = nullptr;
  GameObject* ground = nullptr;

 private:
  std::vector<GameObject*> templates_;
};

inline TruckInput Throttle(float t, float steer = 0) {
  TruckInput in;
  in.throttle = t;
  in.steer = steer;
  return in;
}

inline TruckInput Brake(float b) {
  TruckInput in;
  in.brake = b;
  return in;
}

// 1 when level, 0 on its side, -1 on its roof.
inline float UprightCos(const TruckController* t) { return Vector3::Dot(t->transform()->Up(), Vector3::Up()); }

}  // namespace tc::test
