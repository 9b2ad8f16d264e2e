#pragma once
// The driving controls of the player's truck: the keyboard (arrows or WASD, space for the
// handbrake, R to reset the truck onto its wheels), the input axes "Vertical" and "Horizontal"
// that scripts and pads set, the held input buttons "Gas", "Brake", "SteerLeft", "SteerRight",
// "Handbrake", the pad's "Pad_Y" (reset), and the on-screen pedals, which press and release
// through the operations of the same names (bool argument). Bound to one truck at a time.
#include "platform/core/game_object.h"
#include "platform/vehicle/truck_input.h"

namespace tc {

class TruckController;

class TruckControls : public ComponentT<TruckControls> {
 public:
  TruckControls() = default;
  TruckControls(const TruckControls& o);
  ~TruckControls() override;

  // Makes these controls drive `truck` (null: none). A truck has one set of controls; binding
  // it here takes it from the controls that had it.
  void Bind(TruckController* truck);
  TruckController* Bound() const;

  // On-screen pedals and steering buttons, held until released.
  void SetGas(bool held) { gas_ = held; }
  void SetBrake(bool held) { brake_ = held; }
  void SetSteerLeft(bool held) { left_ = held; }
  void SetSteerRight(bool held) { right_ = held; }
  void SetHandbrake(bool held) { handbrake_ = held; }
  void ReleaseAll() { gas_ = brake_ = left_ = right_ = handbrake_ = false; }

  // Everything pressed now, combined: the strongest request of each kind wins; left and right
  // cancel out.
  TruckInput Read() const;

  // Puts the bound truck back on its wheels (its ResetTruck): on R, on a press of "Pad_Y", or
  // through the operation "ResetTruck".
  void ResetTruck();

  bool useKeyboard = true;

  void Update() override;
  void OnDisable() override;
  // "Gas", "Brake", "SteerLeft", "SteerRight", "Handbrake" (bool), "ReleaseAll", "ResetTruck".
  bool CallOperation(std::string_view name, const OpArg& arg) override;

 private:
  ObjectRef truck_;
  bool resetHeld_ = false;  // "Pad_Y" was held in the last frame: a reset per press
  bool gas_ = false, brake_ = false, left_ = false, right_ = false, handbrake_ = false;
};

}  // namespace tc
