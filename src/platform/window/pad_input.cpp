/*
 * Turns SDL game-controller events into the engine's named axes, buttons and Escape key. Handle
 * updates one pad's record in pads_, writes an axis only when its value changes, and hands button
 * changes to Publish. Publish merges the buttons of all pads and reports just the differences from
 * held_. ReleaseAll empties the map by sending removals through Handle, so a closing window and a
 * pulled plug share one path.
 */
#include "platform/window/pad_input.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace tc {

namespace {

struct PadButton {
  SDL_GameControllerButton sdl;
  const char* name;
};
// An entry's position here is its bit number in Pad::buttons and held_, so reordering the table
// also means changing kBackMask.
constexpr PadButton kButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, "Pad_A"},
    {SDL_CONTROLLER_BUTTON_B, "Pad_B"},
    {SDL_CONTROLLER_BUTTON_X, "Pad_X"},
    {SDL_CONTROLLER_BUTTON_Y, "Pad_Y"},
    {SDL_CONTROLLER_BUTTON_START, "Pad_Start"},
    {SDL_CONTROLLER_BUTTON_BACK, "Pad_Back"},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "Pad_LB"},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, "Pad_RB"},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, "Pad_DPadUp"},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, "Pad_DPadDown"},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, "Pad_DPadLeft"},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, "Pad_DPadRight"},
};
constexpr uint32_t kBackMask = (1u << 1) | (1u << 4);  // B and Start

// Gives -1 for a button outside the table; Handle tests for it before shifting by the index.
int ButtonIndex(uint8_t sdl) {
  for (int i = 0; i < static_cast<int>(std::size(kButtons)); ++i)
    if (kButtons[i].sdl == sdl) return i;
  return -1;
}

}  // namespace

float PadInput::Stick(int16_t raw) {
  // The raw range is lopsided: -32768 / 32767 falls just below -1, so the clamp is needed.
  float v = std::clamp(static_cast<float>(raw) / 32767.0f, -1.0f, 1.0f);
  float a = std::fabs(v);
  if (a < kDeadZone) return 0;
  // Rescales so the output starts at 0 on the dead zone's edge instead of jumping to 0.15: a raw
  // 16384 is about 0.5, which becomes 0.35 / 0.85, about 0.41.
  return std::copysign((a - kDeadZone) / (1 - kDeadZone), v);
}

float PadInput::Trigger(int16_t raw) { return std::clamp(static_cast<float>(raw) / 32767.0f, 0.0f, 1.0f); }

bool PadInput::Handle(const SDL_Event& e, Input& in) {
  switch (e.type) {
    case SDL_CONTROLLERAXISMOTION: {
      Pad& p = pads_[e.caxis.which];
      switch (e.caxis.axis) {
        case SDL_CONTROLLER_AXIS_LEFTX: {
          float v = Stick(e.caxis.value);
          // Jitter inside the dead zone maps to 0 each time, so a resting stick writes nothing
          // here.
          if (v != p.leftX) {
            p.leftX = v;
            in.SetAxis("Horizontal", v);
            in.SetAxis("Pad_LeftX", v);
          }
          break;
        }
        case SDL_CONTROLLER_AXIS_LEFTY: {
          float v = -Stick(e.caxis.value);  // SDL's y grows downwards
          if (v != p.leftY) {
            p.leftY = v;
            in.SetAxis("Pad_LeftY", v);
          }
          break;
        }
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: {
          // t is updated before the difference is taken, so the axis uses both current values:
          // right 1 and left 0.25 give 0.75.
          float& t = e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? p.leftTrigger : p.rightTrigger;
          float v = Trigger(e.caxis.value);
          if (v != t) {
            t = v;
            in.SetAxis("Vertical", p.rightTrigger - p.leftTrigger);
          }
          break;
        }
        default: break;
      }
      return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      int i = ButtonIndex(e.cbutton.button);
      Pad& p = pads_[e.cbutton.which];
      if (i >= 0) {
        if (e.type == SDL_CONTROLLERBUTTONDOWN) p.buttons |= 1u << i;
        else p.buttons &= ~(1u << i);
        Publish(in);
      }
      return true;
    }
    case SDL_CONTROLLERDEVICEREMOVED: {
      auto it = pads_.find(e.cdevice.which);
      if (it != pads_.end()) {
        // A pad pulled out mid-turn must not keep steering.
        const Pad& p = it->second;
        if (p.leftX != 0) in.SetAxis("Horizontal", 0), in.SetAxis("Pad_LeftX", 0);
        if (p.leftY != 0) in.SetAxis("Pad_LeftY", 0);
        if (p.leftTrigger != 0 || p.rightTrigger != 0) in.SetAxis("Vertical", 0);
        // Erased before Publish, so the merged mask no longer holds this pad's buttons and they
        // are released unless another pad holds them.
        pads_.erase(it);
        Publish(in);
      }
      return true;
    }
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMAPPED: return true;
    default: return false;
  }
}

void PadInput::Publish(Input& in) {
  uint32_t now = 0;
  for (auto& [id, p] : pads_) now |= p.buttons;
  // If two pads hold B and one lets go, the bit stays set in now and no release is sent.
  const uint32_t changed = now ^ held_;
  for (int i = 0; i < static_cast<int>(std::size(kButtons)); ++i)
    if (changed & (1u << i)) in.SetButton(kButtons[i].name, (now & (1u << i)) != 0);
  // The back key is held while any pad holds B or Start.
  if (((now & kBackMask) != 0) != ((held_ & kBackMask) != 0)) in.SetKey(KeyCode::Escape, (now & kBackMask) != 0);
  // Stored last, because both comparisons above need the previous mask.
  held_ = now;
}

void PadInput::ReleaseAll(Input& in) {
  // Ends because each removal names a pad that is in the map, and Handle erases it.
  while (!pads_.empty()) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERDEVICEREMOVED;
    e.cdevice.which = pads_.begin()->first;
    Handle(e, in);
  }
}

}  // namespace tc
