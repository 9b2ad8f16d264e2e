#pragma once
// Gamepads (SDL's game controllers) fed to the engine's input: the left stick steers (axis
// "Horizontal"), the triggers drive and brake (axis "Vertical" = right − left), and the face,
// shoulder, menu and D-pad buttons are input buttons "Pad_A", "Pad_B", "Pad_X", "Pad_Y",
// "Pad_Start", "Pad_Back", "Pad_LB", "Pad_RB", "Pad_DPadUp", "Pad_DPadDown", "Pad_DPadLeft" and
// "Pad_DPadRight". The left stick is also "Pad_LeftX" and "Pad_LeftY" (up positive) for the
// menus. B and Start are the back key too (Escape). Axes are written only when a pad moves them,
// so keyboard driving, which reads the same axes, is left alone while the pad rests.
#include <cstdint>
#include <map>

#include "platform/core/input.h"

union SDL_Event;

namespace tc {

class PadInput {
 public:
  static constexpr float kDeadZone = 0.15f;  // of the stick's travel

  // Applies one game-controller event (axis, button, removal); false for any other event.
  bool Handle(const SDL_Event& e, Input& in);
  // Lets go of everything the pads hold (the window closes).
  void ReleaseAll(Input& in);
  int PadCount() const { return static_cast<int>(pads_.size()); }

  // A stick's raw value to -1..1, zero inside the dead zone and rising from its edge.
  static float Stick(int16_t raw);
  // A trigger's raw value (0..32767) to 0..1.
  static float Trigger(int16_t raw);

 private:
  struct Pad {
    uint32_t buttons = 0;  // bit i: kButtons[i] held
    float leftX = 0, leftY = 0, leftTrigger = 0, rightTrigger = 0;
  };
  void Publish(Input& in);

  std::map<int32_t, Pad> pads_;  // by joystick instance id
  uint32_t held_ = 0;            // the buttons any pad holds, as last given to the input
};

}  // namespace tc
