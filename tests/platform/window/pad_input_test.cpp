// Gamepad events as the window gets them from SDL, filled in by hand: the buttons and axes they
// become in the engine's input, the back key, two pads at once, a pad pulled out, keyboard
// driving left alone, and the D-pad moving the menu focus end to end.
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/ui/ui.h"
#include "platform/window/pad_input.h"

namespace tc {
namespace {

SDL_Event ButtonEvent(int32_t pad, SDL_GameControllerButton b, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
  e.cbutton.which = pad;
  e.cbutton.button = static_cast<Uint8>(b);
  e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
  return e;
}

SDL_Event AxisEvent(int32_t pad, SDL_GameControllerAxis a, int16_t value) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERAXISMOTION;
  e.caxis.which = pad;
  e.caxis.axis = static_cast<Uint8>(a);
  e.caxis.value = value;
  return e;
}

SDL_Event Removed(int32_t pad) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERDEVICEREMOVED;
  e.cdevice.which = pad;
  return e;
}

TEST(PadInput, EveryButtonBecomesItsInputButton) {
  const std::pair<SDL_GameControllerButton, const char*> cases[] = {
      {SDL_CONTROLLER_BUTTON_A, "Pad_A"},           {SDL_CONTROLLER_BUTTON_B, "Pad_B"},
      {SDL_CONTROLLER_BUTTON_X, "Pad_X"},           {SDL_CONTROLLER_BUTTON_Y, "Pad_Y"},
      {SDL_CONTROLLER_BUTTON_START, "Pad_Start"},   {SDL_CONTROLLER_BUTTON_BACK, "Pad_Back"},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "Pad_LB"}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, "Pad_RB"},
      {SDL_CONTROLLER_BUTTON_DPAD_UP, "Pad_DPadUp"}, {SDL_CONTROLLER_BUTTON_DPAD_DOWN, "Pad_DPadDown"},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, "Pad_DPadLeft"}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, "Pad_DPadRight"},
  };
  for (auto& [button, name] : cases) {
    SCOPED_TRACE(name);
    Input in;
    PadInput pad;
    EXPECT_TRUE(pad.Handle(ButtonEvent(0, button, true), in));
    EXPECT_TRUE(in.GetButton(name));
    EXPECT_TRUE(in.GetButtonDown(name));
    // Only that one.
    for (auto& [other, otherName] : cases)
      if (other != button) {
        EXPECT_FALSE(in.GetButton(otherName)) << otherName;
      }
    // The back key follows B and Start only.
    bool back = button == SDL_CONTROLLER_BUTTON_B || button == SDL_CONTROLLER_BUTTON_START;
    EXPECT_EQ(in.GetKeyDown(KeyCode::Escape), back);
    in.EndFrame();
    pad.Handle(ButtonEvent(0, button, false), in);
    EXPECT_FALSE(in.GetButton(name));
    EXPECT_TRUE(in.GetButtonUp(name));
    EXPECT_FALSE(in.GetKey(KeyCode::Escape));
  }
}

TEST(PadInput, TwoPadsHoldAButtonUntilBothLetGo) {
  Input in;
  PadInput pad;
  pad.Handle(ButtonEvent(3, SDL_CONTROLLER_BUTTON_B, true), in);
  pad.Handle(ButtonEvent(7, SDL_CONTROLLER_BUTTON_START, true), in);
  in.EndFrame();
  pad.Handle(ButtonEvent(3, SDL_CONTROLLER_BUTTON_B, false), in);
  EXPECT_FALSE(in.GetButton("Pad_B"));
  EXPECT_TRUE(in.GetKey(KeyCode::Escape));  // Start on the other pad still holds it
  EXPECT_FALSE(in.GetKeyDown(KeyCode::Escape));
  pad.Handle(ButtonEvent(3, SDL_CONTROLLER_BUTTON_A, true), in);
  in.EndFrame();
  pad.Handle(ButtonEvent(7, SDL_CONTROLLER_BUTTON_A, true), in);
  EXPECT_FALSE(in.GetButtonDown("Pad_A"));  // already held: no second press
  pad.Handle(ButtonEvent(7, SDL_CONTROLLER_BUTTON_A, false), in);
  EXPECT_TRUE(in.GetButton("Pad_A"));
  EXPECT_EQ(pad.PadCount(), 2);
  // Pulling a pad out lets go of what it held.
  pad.Handle(Removed(7), in);
  EXPECT_FALSE(in.GetButton("Pad_Start"));
  EXPECT_FALSE(in.GetKey(KeyCode::Escape));
  EXPECT_TRUE(in.GetButton("Pad_A"));
  pad.Handle(Removed(3), in);
  EXPECT_FALSE(in.GetButton("Pad_A"));
  EXPECT_EQ(pad.PadCount(), 0);
}

TEST(PadInput, TheStickSteersAndTheTriggersDrive) {
  struct StickCase {
    int16_t raw;
    float value;
  };
  const StickCase sticks[] = {{0, 0}, {4000, 0}, {-4000, 0}, {32767, 1}, {-32768, -1}, {16384, 0.41178f}, {-16384, -0.41178f}};
  for (const StickCase& c : sticks) {
    SCOPED_TRACE(c.raw);
    Input in;
    PadInput pad;
    in.SetAxis("Horizontal", 0.3f);
    pad.Handle(AxisEvent(0, SDL_CONTROLLER_AXIS_LEFTX, c.raw), in);
    EXPECT_NEAR(PadInput::Stick(c.raw), c.value, 1e-4f);
    // At rest the pad writes nothing; moved, it writes the stick.
    EXPECT_NEAR(in.GetAxis("Horizontal"), c.value == 0 ? 0.3f : c.value, 1e-4f);
    EXPECT_NEAR(in.GetAxis("Pad_LeftX"), c.value, 1e-4f);
    pad.Handle(AxisEvent(0, SDL_CONTROLLER_AXIS_LEFTY, c.raw), in);
    EXPECT_NEAR(in.GetAxis("Pad_LeftY"), -c.value, 1e-4f);  // pushed away from the player is up
  }
  Input in;
  PadInput pad;
  pad.Handle(AxisEvent(0, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767), in);
  EXPECT_FLOAT_EQ(in.GetAxis("Vertical"), 1);
  pad.Handle(AxisEvent(0, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 16384), in);
  EXPECT_NEAR(in.GetAxis("Vertical"), 0.5f, 1e-3f);
  pad.Handle(AxisEvent(0, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0), in);
  EXPECT_NEAR(in.GetAxis("Vertical"), -0.5f, 1e-3f);
  // Buttons never touch the axes, which the keyboard's driving shares.
  in.SetAxis("Horizontal", -0.6f);
  pad.Handle(ButtonEvent(0, SDL_CONTROLLER_BUTTON_X, true), in);
  EXPECT_FLOAT_EQ(in.GetAxis("Horizontal"), -0.6f);
  // A pad pulled out mid-turn stops steering and driving.
  pad.Handle(AxisEvent(0, SDL_CONTROLLER_AXIS_LEFTX, 30000), in);
  pad.Handle(Removed(0), in);
  EXPECT_EQ(in.GetAxis("Horizontal"), 0);
  EXPECT_EQ(in.GetAxis("Vertical"), 0);
  EXPECT_FALSE(in.GetButton("Pad_X"));
  // Other events are not the pad's.
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  EXPECT_FALSE(pad.Handle(key, in));
}

TEST(PadInput, TheDPadAndAMoveAndPressTheMenuFocus) {
  Console::SetEcho(false);
  Engine engine;
  UISystem& ui = UISystem::Install(engine);
  GameObject* canvas = engine.CreateObject("Canvas");
  canvas->AddComponent<Canvas>();
  int played = 0;
  for (int i = 0; i < 2; ++i) {
    GameObject* b = engine.CreateObject(i == 0 ? "Play" : "Garage", canvas->transform());
    UIRect::Place(b, {0.5f, 0.5f}, {0, 100.0f * i}, {300, 72});
    b->AddComponent<Image>();
    b->AddComponent<Button>()->AddListener([&, i] { played += i == 1 ? 1 : 0; });
  }
  ui.SetKeyboardNavigation(true);
  PadInput pad;
  engine.Frame(0.02f);
  pad.Handle(ButtonEvent(0, SDL_CONTROLLER_BUTTON_DPAD_DOWN, true), engine.input());
  engine.Frame(0.02f);
  pad.Handle(ButtonEvent(0, SDL_CONTROLLER_BUTTON_DPAD_DOWN, false), engine.input());
  ASSERT_NE(ui.Focused(), nullptr);
  EXPECT_EQ(ui.Focused()->gameObject()->Name(), "Garage");
  pad.Handle(ButtonEvent(0, SDL_CONTROLLER_BUTTON_A, true), engine.input());
  engine.Frame(0.02f);
  EXPECT_EQ(played, 1);
}

}  // namespace
}  // namespace tc
