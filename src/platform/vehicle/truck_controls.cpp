#include "platform/vehicle/truck_controls.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/vehicle/truck_controller.h"

namespace tc {

// A copy of the controls starts unbound: a truck is driven by one set of controls.
TruckControls::TruckControls(const TruckControls& o) : ComponentT<TruckControls>(o), useKeyboard(o.useKeyboard) {}

TruckControls::~TruckControls() = default;

void TruckControls::Bind(TruckController* truck) {
  if (TruckController* old = Bound(); old && old != truck) old->controls_ = ObjectRef();
  if (truck) {
    // Take the truck from whichever controls drove it before.
    if (TruckControls* previous = truck->BoundControls(); previous && previous != this)
      previous->truck_ = ObjectRef();
    truck->controls_ = ObjectRef(gameObject());
    truck_ = ObjectRef(truck->gameObject());
  } else {
    truck_ = ObjectRef();
  }
}

TruckController* TruckControls::Bound() const {
  GameObject* o = truck_.Get();
  return o ? o->GetComponent<TruckController>() : nullptr;
}

TruckInput TruckControls::Read() const {
  TruckInput in;
  const Input& input = engine().input();
  // Keys and axes read nothing while the game does not have the input; pedals held from
  // before count for nothing either.
  if (input.Blocked()) return in;
  float vertical = input.GetAxis("Vertical");
  float horizontal = input.GetAxis("Horizontal");
  bool up = false, down = false, l = false, r = false, space = false;
  if (useKeyboard) {
    up = input.GetKey(KeyCode::Up) || input.GetKey(KeyCode::W);
    down = input.GetKey(KeyCode::Down) || input.GetKey(KeyCode::S);
    l = input.GetKey(KeyCode::Left) || input.GetKey(KeyCode::A);
    r = input.GetKey(KeyCode::Right) || input.GetKey(KeyCode::D);
    space = input.GetKey(KeyCode::Space);
  }
  bool gas = up || gas_ || input.GetButton("Gas");
  bool brake = down || brake_ || input.GetButton("Brake");
  bool left = l || left_ || input.GetButton("SteerLeft");
  bool right = r || right_ || input.GetButton("SteerRight");
  in.throttle = std::max(gas ? 1.0f : 0.0f, std::max(vertical, 0.0f));
  in.brake = std::max(brake ? 1.0f : 0.0f, std::max(-vertical, 0.0f));
  float digital = (right ? 1.0f : 0.0f) - (left ? 1.0f : 0.0f);
  in.steer = digital != 0 ? digital : horizontal;
  in.handbrake = space || handbrake_ || input.GetButton("Handbrake");
  return in.Clamped();
}

void TruckControls::ResetTruck() {
  if (TruckController* truck = Bound()) truck->ResetTruck();
}

void TruckControls::Update() {
  const Input& input = engine().input();
  // A button held is a reset when it goes down, not one every frame it stays down.
  const bool pad = input.GetButton("Pad_Y");
  const bool pressed = (pad && !resetHeld_) || (useKeyboard && input.GetKeyDown(KeyCode::R));
  resetHeld_ = pad;
  if (pressed) ResetTruck();
}

void TruckControls::OnDisable() {
  ReleaseAll();
  resetHeld_ = false;
}

bool TruckControls::CallOperation(std::string_view name, const OpArg& arg) {
  bool held = arg.Empty() ? true : arg.Bool();
  if (name == "Gas") {
    SetGas(held);
  } else if (name == "Brake") {
    SetBrake(held);
  } else if (name == "SteerLeft") {
    SetSteerLeft(held);
  } else if (name == "SteerRight") {
    SetSteerRight(held);
  } else if (name == "Handbrake") {
    SetHandbrake(held);
  } else if (name == "ReleaseAll") {
    ReleaseAll();
  } else if (name == "ResetTruck") {
    ResetTruck();
  } else {
    return false;
  }
  return true;
}

}  // namespace tc
