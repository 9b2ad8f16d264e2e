// The driving controls: keyboard, script axes, held buttons and on-screen pedals, and which
// truck they drive.
#include "truck_fixture.h"

using namespace tc;
using namespace tc::test;

namespace {

struct Pressed {
  std::vector<KeyCode> keys = {};
  std::vector<std::pair<const char*, float>> axes = {};
  std::vector<const char*> buttons = {};
  std::vector<const char*> pedals = {};  // operations by name, pressed
};

}  // namespace

TEST(TruckControls, CombineEveryWayOfDriving) {
  struct Case {
    const char* what;
    Pressed pressed;
    TruckInput expected;
  };
  auto in = [](float throttle, float brake, float steer, bool handbrake = false) {
    TruckInput t;
    t.throttle = throttle;
    t.brake = brake;
    t.steer = steer;
    t.handbrake = handbrake;
    return t;
  };
  const Case cases[] = {
      {"nothing", {}, in(0, 0, 0)},
      {"up arrow", {{KeyCode::Up}}, in(1, 0, 0)},
      {"W", {{KeyCode::W}}, in(1, 0, 0)},
      {"down arrow", {{KeyCode::Down}}, in(0, 1, 0)},
      {"S", {{KeyCode::S}}, in(0, 1, 0)},
      {"left arrow", {{KeyCode::Left}}, in(0, 0, -1)},
      {"A", {{KeyCode::A}}, in(0, 0, -1)},
      {"D", {{KeyCode::D}}, in(0, 0, 1)},
      {"left and right cancel", {{KeyCode::Left, KeyCode::Right}}, in(0, 0, 0)},
      {"space", {{KeyCode::Space}}, in(0, 0, 0, true)},
      {"script throttle", {{}, {{"Vertical", 0.4f}}}, in(0.4f, 0, 0)},
      {"script brake", {{}, {{"Vertical", -0.7f}}}, in(0, 0.7f, 0)},
      {"script steer", {{}, {{"Horizontal", -0.3f}}}, in(0, 0, -0.3f)},
      {"key beats a weaker axis", {{KeyCode::Up}, {{"Vertical", 0.2f}}}, in(1, 0, 0)},
      {"digital steer beats the axis", {{KeyCode::Right}, {{"Horizontal", -0.5f}}}, in(0, 0, 1)},
      {"held buttons", {{}, {}, {"Gas", "SteerLeft", "Handbrake"}}, in(1, 0, -1, true)},
      {"brake button", {{}, {}, {"Brake", "SteerRight"}}, in(0, 1, 1)},
      {"on-screen pedals", {{}, {}, {}, {"Gas", "SteerRight"}}, in(1, 0, 1)},
      {"on-screen brake and handbrake", {{}, {}, {}, {"Brake", "Handbrake", "SteerLeft"}}, in(0, 1, -1, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    auto* controls = e.CreateObject("Controls")->AddComponent<TruckControls>();
    for (KeyCode k : c.pressed.keys) e.input().SetKey(k, true);
    for (auto& [axis, v] : c.pressed.axes) e.input().SetAxis(axis, v);
    for (const char* b : c.pressed.buttons) e.input().SetButton(b, true);
    for (const char* p : c.pressed.pedals) ASSERT_TRUE(controls->CallOperation(p, true));
    TruckInput got = controls->Read();
    EXPECT_FLOAT_EQ(got.throttle, c.expected.throttle);
    EXPECT_FLOAT_EQ(got.brake, c.expected.brake);
    EXPECT_FLOAT_EQ(got.steer, c.expected.steer);
    EXPECT_EQ(got.handbrake, c.expected.handbrake);
  }
}

TEST(TruckControls, PedalsReleaseAndTheKeyboardCanBeSwitchedOff) {
  Engine e;
  auto* controls = e.CreateObject("Controls")->AddComponent<TruckControls>();
  controls->CallOperation("Gas", true);
  controls->CallOperation("SteerLeft", true);
  EXPECT_EQ(controls->Read().throttle, 1);
  controls->CallOperation("Gas", false);
  EXPECT_EQ(controls->Read().throttle, 0);
  EXPECT_EQ(controls->Read().steer, -1);
  // Hidden controls let go of everything they held.
  controls->SetEnabled(false);
  EXPECT_EQ(controls->Read().steer, 0);
  controls->SetEnabled(true);
  EXPECT_FALSE(controls->CallOperation("Horn", true));

  e.input().SetKey(KeyCode::Up, true);
  e.input().SetAxis("Vertical", 0.5f);
  controls->useKeyboard = false;
  EXPECT_FLOAT_EQ(controls->Read().throttle, 0.5f);  // axes still count: scripts drive through them
}

TEST(TruckControls, ScriptInputIsClampedNotTrusted) {
  TruckInput wild;
  wild.throttle = 7;
  wild.brake = -2;
  wild.steer = std::nanf("");
  TruckInput c = wild.Clamped();
  EXPECT_EQ(c.throttle, 1);
  EXPECT_EQ(c.brake, 0);
  EXPECT_EQ(c.steer, 0);
}

TEST(TruckControls, DriveTheBoundTruckOnly) {
  TruckWorld w;
  TruckController* a = w.SpawnSettled(Quaternion::Identity(), 0, {-10, 0, 0});
  TruckController* b = w.SpawnSettled(Quaternion::Identity(), 0, {10, 0, 0});
  auto* controls = w.engine.CreateObject("DrivingControls")->AddComponent<TruckControls>();
  controls->Bind(a);
  EXPECT_EQ(controls->Bound(), a);
  EXPECT_EQ(a->BoundControls(), controls);

  w.engine.input().SetKey(KeyCode::Up, true);
  w.Run(2);
  EXPECT_GT(a->Speed(), 10);
  EXPECT_LT(b->Speed(), 1);

  // Rebinding hands the keyboard to the other truck; the first falls back to its script input.
  controls->Bind(b);
  EXPECT_EQ(a->BoundControls(), nullptr);
  EXPECT_EQ(a->CurrentInput().throttle, 0);
  EXPECT_EQ(b->CurrentInput().throttle, 1);

  // A second set of controls takes the truck from the first.
  auto* other = w.engine.CreateObject("OtherControls")->AddComponent<TruckControls>();
  other->Bind(b);
  EXPECT_EQ(controls->Bound(), nullptr);
  EXPECT_EQ(b->BoundControls(), other);

  // Controls that go away leave the truck to its script input.
  w.engine.Destroy(other->gameObject());
  w.Step();
  EXPECT_EQ(b->BoundControls(), nullptr);
  b->SetInput(Brake(1));
  EXPECT_EQ(b->CurrentInput().brake, 1);

  // And a removed truck leaves the controls unbound.
  controls->Bind(a);
  TruckController::Remove(a->gameObject());
  w.Step();
  EXPECT_EQ(controls->Bound(), nullptr);
}

// A truck lying on its side is put back on its wheels by R or by the pad's Y, once per press,
// through whichever controls drive it.
TEST(TruckControls, RAndThePadsYPutTheTruckBackOnItsWheelsOncePerPress) {
  struct Case {
    const char* what;
    bool key;  // R on the keyboard, else the input button "Pad_Y"
  };
  for (const Case& c : {Case{"R", true}, Case{"Pad_Y", false}}) {
    SCOPED_TRACE(c.what);
    TruckWorld w;
    TruckController* truck = w.SpawnSettled();
    GameObject* o = w.engine.CreateObject("Controls");
    auto* controls = o->AddComponent<TruckControls>();
    controls->Bind(truck);
    truck->Body()->SetRotation(Quaternion::AngleAxis(90, Vector3::Forward()));
    w.Run(2.0f);
    ASSERT_LT(UprightCos(truck), 0.3f) << "the truck should lie on its side";
    // Held for half a second: one reset.
    if (c.key) w.engine.input().SetKey(KeyCode::R, true);
    else w.engine.input().SetButton("Pad_Y", true);
    w.Run(0.5f);
    if (c.key) w.engine.input().SetKey(KeyCode::R, false);
    else w.engine.input().SetButton("Pad_Y", false);
    EXPECT_EQ(truck->ResetCount(), 1);
    w.Run(2.5f);
    EXPECT_GT(UprightCos(truck), 0.99f);
    EXPECT_EQ(truck->GroundedWheelCount(), 4);
  }
}
