#include "platform/vehicle/truck_template.h"

#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/vehicle/truck_controller.h"
#include "platform/vehicle/truck_wheel.h"

namespace tc {

GameObject* BuildTruckTemplate(Engine& engine, const TruckSettings& s) {
  GameObject* root = engine.CreateTemplate(s.name.empty() ? "Truck" + std::to_string(s.index) : s.name);
  int player = engine.layers().NameToLayer("Player");
  if (player < 0) {
    Console::Warning("BuildTruckTemplate: no \"Player\" layer; the truck stays on layer 0");
    player = 0;
  }

  auto* body = root->AddComponent<Rigidbody>();
  body->SetMass(s.mass);
  body->SetCenterOfMass(s.centerOfMass);
  body->SetDrag(s.drag);
  body->SetAngularDrag(s.angularDrag);
  body->SetInterpolation(true);
  auto* box = root->AddComponent<BoxCollider>();
  box->SetSize(s.bodySize);
  root->AddComponent<TruckController>(s);

  struct Corner {
    const char* name;
    bool front, left;
  };
  const Corner corners[] = {{"WheelFL", true, true}, {"WheelFR", true, false}, {"WheelRL", false, true},
                            {"WheelRR", false, false}};
  for (const Corner& c : corners) {
    GameObject* w = engine.CreateObject(c.name, root->transform());  // part of the template
    Vector3 mount(c.left ? -s.trackWidth * 0.5f : s.trackWidth * 0.5f, s.mountHeight,
                  c.front ? s.wheelbase * 0.5f : -s.wheelbase * 0.5f);
    // Drawn hanging at full travel until the first physics step places it.
    w->transform()->SetLocalPosition(mount - Vector3(0, s.suspensionTravel, 0));
    auto* wheel = w->AddComponent<TruckWheel>();
    wheel->mountPoint = mount;
    wheel->radius = s.wheelRadius;
    wheel->width = s.wheelWidth;
    wheel->front = c.front;
    wheel->left = c.left;
    wheel->steers = c.front;
    wheel->powered = s.drive == TruckDrive::All || (s.drive == TruckDrive::Front) == c.front;
    wheel->handbrake = !c.front;
  }
  root->SetLayerRecursively(player);
  return root;
}

std::vector<GameObject*> BuildTruckTemplates(Engine& engine, const std::vector<TruckSettings>& trucks) {
  std::vector<GameObject*> out;
  out.reserve(trucks.size());
  for (const TruckSettings& s : trucks) out.push_back(BuildTruckTemplate(engine, s));
  return out;
}

}  // namespace tc
