// The drive scene without a window: the truck drives, the HUD shows its speed, the view button
// cycles the camera, and the back key opens the quit confirmation whose Yes ends the game.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/drive_scene.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"
#include "platform/vehicle/truck_camera.h"
#include "platform/vehicle/truck_controller.h"

namespace tc::app {
namespace {

struct DriveScene : ::testing::Test {
  Engine engine;
  void SetUp() override {
    Console::SetEcho(false);
    Console::Clear();
    BuildDriveScene(engine);
  }
  void Run(float seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 60 + 0.5f); ++i) engine.Frame(1.0f / 60);
  }
  TruckController* Truck() { return engine.FindObjectOfType<TruckController>(); }
};

TEST_F(DriveScene, TheTruckDrivesAndTheHudShowsItsSpeed) {
  ASSERT_NE(Truck(), nullptr) << "no truck: " << (Console::Texts().empty() ? "" : Console::Texts().back());
  Run(1);
  UISystem& ui = UISystem::Get();
  EXPECT_EQ(ui.TextOf("SpeedText"), "0 km/h");
  Vector3 start = Truck()->transform()->Position();
  engine.input().SetAxis("Vertical", 1);
  Run(3);
  float moved = Vector3::Dot(Truck()->transform()->Position() - start, Vector3::Forward());
  EXPECT_GT(moved, 10.0f);
  EXPECT_NE(ui.TextOf("SpeedText"), "0 km/h");
  // Rolling forwards at 37 km/h, the plate shows the whole kilometres an hour.
  engine.input().SetAxis("Vertical", 0);
  Rigidbody* body = Truck()->Body();
  ASSERT_NE(body, nullptr);
  // Held there for a few frames, so that physics steps (not every frame has one) measure it.
  for (int i = 0; i < 6; ++i) {
    body->SetVelocity(Truck()->transform()->Forward() * (37.0f / 3.6f));
    engine.Frame(1.0f / 60);
  }
  ASSERT_NEAR(Truck()->Speed(), 37.0f, 0.45f) << "the truck was not rolling at 37 km/h";
  EXPECT_GT(Truck()->ForwardSpeed(), 0.0f);
  EXPECT_EQ(ui.TextOf("SpeedText"), "37 km/h");
  // The chase camera keeps the truck in front of it, in the middle of the view.
  Camera* cam = Camera::Main();
  ASSERT_NE(cam, nullptr);
  Vector3 v = cam->WorldToViewportPoint(Truck()->transform()->Position());
  EXPECT_GT(v.z, 0);
  EXPECT_NEAR(v.x, 0.5f, 0.17f);
  EXPECT_TRUE(Truck()->gameObject()->GetComponent<MeshRenderer>()->IsVisible());
}

TEST_F(DriveScene, OnScreenPedalsDriveTheTruck) {
  Run(1);
  UISystem& ui = UISystem::Get();
  ScreenRect gas = ui.RectOf(engine.FindAnyByName("GasBtn"));
  Vector3 start = Truck()->transform()->Position();
  ASSERT_TRUE(ui.PointerDown(1, gas.CenterX(), gas.CenterY()));
  Run(2);
  ui.PointerUp(1, gas.CenterX(), gas.CenterY());
  EXPECT_GT(Vector3::Distance(Truck()->transform()->Position(), start), 5.0f);
  EXPECT_FALSE(engine.input().GetButton("Gas"));
}

TEST_F(DriveScene, TheViewButtonCyclesTheCamera) {
  Run(0.5f);
  auto* rig = engine.FindObjectOfType<TruckCamera>();
  ASSERT_NE(rig, nullptr);
  TruckCameraMode first = rig->ViewMode();
  AudioSystem::Get().ClearRecords();
  EXPECT_TRUE(UISystem::Get().Click("ChangeCameraBtn"));
  EXPECT_NE(rig->ViewMode(), first);
  ASSERT_FALSE(AudioSystem::Get().Records().empty());
  EXPECT_EQ(AudioSystem::Get().Records().back().clip, "click");
  EXPECT_FLOAT_EQ(AudioSystem::Get().Records().back().volume, 0.7f);
  for (int i = 1; i < kTruckCameraModeCount; ++i) UISystem::Get().Click("ChangeCameraBtn");
  EXPECT_EQ(rig->ViewMode(), first);
}

TEST_F(DriveScene, BackKeyOpensAndClosesTheQuitConfirmationAndYesQuits) {
  Run(0.5f);
  UISystem& ui = UISystem::Get();
  EXPECT_FALSE(ui.IsShown("Quit_panel"));
  EXPECT_FALSE(ui.Click("Yes"));  // hidden: cannot be pressed
  engine.input().SetKey(KeyCode::Escape, true);
  Run(1.0f / 60);
  engine.input().SetKey(KeyCode::Escape, false);
  EXPECT_TRUE(ui.IsShown("Quit_panel"));
  EXPECT_EQ(engine.time().timeScale, 0);
  EXPECT_EQ(AudioSystem::Get().ListenerVolume(), 0);

  EXPECT_TRUE(ui.Click("No"));
  EXPECT_FALSE(ui.IsShown("Quit_panel"));
  EXPECT_EQ(engine.time().timeScale, 1);
  EXPECT_EQ(AudioSystem::Get().ListenerVolume(), 1);

  engine.input().SetKey(KeyCode::Escape, true);
  Run(1.0f / 60);
  EXPECT_FALSE(engine.application().QuitRequested());
  EXPECT_TRUE(ui.Click("Yes"));
  EXPECT_TRUE(engine.application().QuitRequested());
}

TEST_F(DriveScene, TheEngineHumsAndFollowsTheRevs) {
  Run(0.5f);
  auto* src = Truck()->gameObject()->GetComponent<AudioSource>();
  ASSERT_NE(src, nullptr);
  EXPECT_TRUE(src->IsPlaying());
  EXPECT_TRUE(src->Loop());
  float idle = src->Pitch();
  engine.input().SetAxis("Vertical", 1);
  Run(3);
  EXPECT_GT(src->Pitch(), idle + 0.2f);
}

}  // namespace
}  // namespace tc::app
