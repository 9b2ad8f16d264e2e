#include "platform/vehicle/truck_template.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/vehicle/truck_controller.h"
#include "platform/vehicle/truck_wheel.h"

namespace tc {
namespace {
// How much the truck's shell gives back in a crash: enough to read as a bounce off a wall.
constexpr float kTruckBounciness = 0.35f;
// Each suspension (stiffness per unit of the truck's mass) carries a quarter of its weight.
constexpr float kGravityForSag = 9.81f;
}  // namespace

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
  box->SetBounciness(kTruckBounciness);
  // The wheels are rays that meet nothing but the ground: without a shape down there the tall
  // body rides over a car's roof, and a car hit side-on would pass under it. This one fills
  // the space between the wheels and under the body, down to half the wheel radius below the
  // axles as they hang at rest.
  const float restSag = kGravityForSag / (4.0f * std::max(s.suspensionStiffness, 1.0f));
  const float axle = s.mountHeight - std::max(s.suspensionTravel - restSag, 0.0f);
  const float top = -s.bodySize.y * 0.5f;
  const float bottom = std::min(axle - s.wheelRadius * 0.5f, top - 0.1f);
  GameObject* under = engine.CreateObject("Undercarriage", root->transform());
  under->transform()->SetLocalPosition({0, (top + bottom) * 0.5f, 0});
  auto* underBox = under->AddComponent<BoxCollider>();
  underBox->SetSize({s.trackWidth + s.wheelWidth, top - bottom, s.wheelbase + 2 * s.wheelRadius});
  underBox->SetBounciness(kTruckBounciness);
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
