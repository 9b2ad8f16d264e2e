// The focused button on screen: a real window draws a bright frame around it, and nothing there
// once the focus is gone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"
#include "platform/window/game_window.h"

// Mesa's software rasteriser keeps allocations past the unloading of the driver (see the GL tests).
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace tc {
namespace {

std::shared_ptr<Texture> Shot(Engine& engine) {
  std::string path = ::testing::TempDir() + "focus_" + std::to_string(getpid()) + ".png";
  WindowConfig wc;
  wc.width = 320, wc.height = 180, wc.vsync = false, wc.openAudio = false;
  wc.frameStep = 0.02;
  wc.screenshotPath = path;
  wc.screenshotAt = 0.02 - 1e-6;
  GameWindow w;
  std::string error;
  if (!w.Open(engine, wc, error)) {
    ADD_FAILURE() << "no window: " << error;
    return nullptr;
  }
  EXPECT_EQ(w.Run(), 0);
  w.Close();
  auto t = Texture::Load(path);
  std::remove(path.c_str());
  return t;
}

TEST(FocusOnScreen, TheFocusedButtonHasABrightFrame) {
  if (!std::getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
  Console::SetEcho(false);
  for (bool focused : {true, false}) {
    SCOPED_TRACE(focused ? "focused" : "not focused");
    Engine engine;
    RenderSystem::Install(engine).SetSkyColor({0, 0, 0});
    engine.CreateObject("cam")->AddComponent<Camera>();
    UISystem& ui = UISystem::Install(engine);
    GameObject* canvas = engine.CreateObject("Canvas");
    canvas->AddComponent<Canvas>();
    canvas->AddComponent<Panel>(Color{0, 0, 0, 1});
    // 640×320 reference pixels: 160×80 on the 320×180 window, from (80, 50) to (240, 130).
    GameObject* play = engine.CreateObject("Play", canvas->transform());
    UIRect::Place(play, {0.5f, 0.5f}, {0, 0}, {640, 320});
    play->AddComponent<Image>(Color{0.3f, 0.3f, 0.3f, 1});
    Button* b = play->AddComponent<Button>();
    ui.SetKeyboardNavigation(focused);
    if (focused) ui.SetFocus(b);
    auto t = Shot(engine);
    ASSERT_TRUE(t);
    Color frame = t->GetPixel(160, 47), inside = t->GetPixel(160, 90), away = t->GetPixel(20, 20);
    if (focused) {
      EXPECT_GT(frame.r, 0.9f);
      EXPECT_GT(frame.g, 0.7f);
      EXPECT_LT(frame.b, 0.4f);
      EXPECT_GT(inside.r, 0.4f);  // brightened
    } else {
      EXPECT_LT(frame.r, 0.1f);
      EXPECT_NEAR(inside.r, 0.3f, 0.03f);
    }
    EXPECT_LT(away.r, 0.1f);
  }
}

}  // namespace
}  // namespace tc
