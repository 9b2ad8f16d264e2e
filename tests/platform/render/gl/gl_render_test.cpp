// The OpenGL backend: what actually lands in the frame. Each case opens a small window, draws
// one frame, saves it and reads the pixels back.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"
#include "platform/window/game_window.h"

// Mesa's software rasteriser keeps allocations of its own past the unloading of the driver, and
// LeakSanitizer cannot tell them from ours; the game's own leaks are checked by the headless tests.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace tc {
namespace {

constexpr int kW = 320, kH = 180;
const Color kSky{0.2f, 0.4f, 0.8f};

struct GLFrame : ::testing::Test {
  static void SetUpTestSuite() {
    // Without a display server, SDL's offscreen driver renders through EGL.
    if (!std::getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
  }
  void SetUp() override { Console::SetEcho(false); }

  Engine engine;
  Camera* camera = nullptr;

  void Scene() {
    RenderSystem& rs = RenderSystem::Install(engine);
    rs.SetSkyColor(kSky);
    rs.SetAmbientColor({0.5f, 0.5f, 0.5f});
    rs.SetFogColor(kSky);
    GameObject* sun = engine.CreateObject("sun");
    sun->transform()->SetRotation(Quaternion::Euler(45, 30, 0));
    sun->AddComponent<Light>(LightType::Directional, Color{1, 1, 1}, 0.6f);
    GameObject* cam = engine.CreateObject("cam");
    camera = cam->AddComponent<Camera>();
    camera->SetFarClipPlane(500);
  }
  GameObject* Box(Vector3 at, Color c, float size = 2, int layer = 0) {
    GameObject* o = engine.CreateObject("box");
    o->SetLayer(layer);
    o->transform()->SetPosition(at);
    o->AddComponent<MeshRenderer>(Mesh::Box({size, size, size}), Material::Create("m", c));
    return o;
  }

  // Draws one frame (after `frames` frames of the game) and returns it.
  std::shared_ptr<Texture> Shot(int frames = 1, int quality = 4) {
    RenderSystem::Install(engine).SetQualityLevel(quality);
    std::string path = ::testing::TempDir() + "frame_" + std::to_string(getpid()) + ".png";
    WindowConfig wc;
    wc.width = kW, wc.height = kH, wc.vsync = false, wc.openAudio = false;
    wc.frameStep = 0.02;
    wc.screenshotPath = path;
    wc.screenshotAt = 0.02 * frames - 1e-6;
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
    EXPECT_TRUE(t);
    if (t) {
      EXPECT_EQ(t->Width(), kW);
      EXPECT_EQ(t->Height(), kH);
    }
    return t;
  }
  static Color Centre(const Texture& t) { return t.GetPixel(t.Width() / 2, t.Height() / 2); }
};

float Diff(Color a, Color b) { return std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b); }
bool Magentaish(Color c) { return c.r > 0.3f && c.b > 0.25f && c.g < 0.5f * std::min(c.r, c.b); }

TEST_F(GLFrame, ABoxInFrontCoversTheCentreTheSkyTheRest) {
  Scene();
  Box({0, 0, 10}, {0.9f, 0.1f, 0.8f});
  auto t = Shot();
  ASSERT_TRUE(t);
  EXPECT_TRUE(Magentaish(Centre(*t))) << Centre(*t).r << " " << Centre(*t).g << " " << Centre(*t).b;
  Color corner = t->GetPixel(2, 2);
  EXPECT_GT(corner.b, corner.r);  // sky
  EXPECT_FALSE(Magentaish(corner));
}

TEST_F(GLFrame, BackFacesAreCulledSoTheInsideOfABoxIsOpen) {
  Scene();
  Box({0, 0, 0}, {0.9f, 0.1f, 0.8f}, 4);  // the camera sits inside it
  auto t = Shot();
  ASSERT_TRUE(t);
  EXPECT_FALSE(Magentaish(Centre(*t)));
  EXPECT_GT(Centre(*t).b, Centre(*t).r);
}

TEST_F(GLFrame, SwappedMaterialsAndSwitchedOffRenderersShow) {
  Scene();
  GameObject* car = Box({0, 0, 10}, {0.9f, 0.1f, 0.8f});
  car->GetComponent<MeshRenderer>()->SetMaterials({Material::Create("burnt", {0.05f, 0.05f, 0.05f})});
  auto t = Shot();
  ASSERT_TRUE(t);
  Color c = Centre(*t);
  EXPECT_LT(c.r + c.g + c.b, 0.3f);
  car->GetComponent<MeshRenderer>()->SetEnabled(false);
  t = Shot();
  ASSERT_TRUE(t);
  EXPECT_GT(Centre(*t).b, 0.3f);  // sky again
}

TEST_F(GLFrame, LampsLightWhatIsNearThem) {
  Scene();
  RenderSystem::Install(engine).SetAmbientColor({0.05f, 0.05f, 0.05f});
  engine.FindAnyByName("sun")->GetComponent<Light>()->SetEnabled(false);
  GameObject* wall = Box({0, 0, 10}, {0.8f, 0.8f, 0.8f}, 4);
  (void)wall;
  GameObject* lampObj = engine.CreateObject("lamp");
  lampObj->transform()->SetPosition({0, 0, 6});
  auto* lamp = lampObj->AddComponent<Light>(LightType::Point, Color{1, 0.6f, 0.2f}, 2.0f);
  lamp->SetRange(8);
  // Lit per pixel at the top level and at the corners of the face at the lowest.
  for (int level : {4, 1}) {
    SCOPED_TRACE(level);
    lamp->SetEnabled(true);
    auto lit = Shot(1, level);
    lamp->SetEnabled(false);
    auto dark = Shot(1, level);
    ASSERT_TRUE(lit && dark);
    EXPECT_GT(Centre(*lit).r, Centre(*dark).r + (level == 1 ? 0.15f : 0.2f));
  }
}

// Each level draws with shaders of its own features (lit per corner at level 1, shadows, fog
// and lamps above it): a sunlit face, a textured face and an unlit face look the same at every
// level, and every shader builds.
TEST_F(GLFrame, EveryQualityLevelShadesPlainTexturedAndUnlitFacesAlike) {
  Scene();
  GameObject* lampObj = engine.CreateObject("lamp");  // on, but too far to light anything here
  lampObj->transform()->SetPosition({0, 40, -60});
  lampObj->AddComponent<Light>(LightType::Point, Color{1, 0.6f, 0.2f}, 2.0f)->SetRange(5);
  Box({-3, 0, 10}, {0.2f, 0.7f, 0.3f});
  GameObject* textured = Box({0, 0, 10}, {1, 1, 1});
  textured->GetComponent<MeshRenderer>()->GetMaterial()->texture = Texture::Solid("orange", {0.9f, 0.5f, 0.1f, 1}, 4, 4);
  GameObject* unlit = Box({3, 0, 10}, {0.1f, 0.3f, 0.9f});
  unlit->GetComponent<MeshRenderer>()->GetMaterial()->unlit = true;
  std::vector<std::array<Color, 3>> seen;
  for (int level = 1; level <= 4; ++level) {
    Console::Clear();
    auto t = Shot(1, level);
    ASSERT_TRUE(t);
    for (const std::string& line : Console::Texts()) EXPECT_EQ(line.find("Renderer:"), std::string::npos) << line;
    // The boxes' front faces, in the middle of each.
    const int y = kH / 2;
    seen.push_back({t->GetPixel(kW / 2 - 48, y), t->GetPixel(kW / 2, y), t->GetPixel(kW / 2 + 48, y)});
  }
  const Color unlitSeen = seen[0][2];
  EXPECT_LT(Diff(unlitSeen, {0.1f, 0.3f, 0.9f}), 0.03f) << unlitSeen.r << " " << unlitSeen.g << " " << unlitSeen.b;
  EXPECT_GT(seen[0][1].r, seen[0][1].b + 0.2f);  // the texture's orange
  for (size_t level = 1; level < seen.size(); ++level)
    for (size_t face = 0; face < 3; ++face)
      EXPECT_LT(Diff(seen[level][face], seen[0][face]), 0.03f) << "level " << level + 1 << ", face " << face;
}

TEST_F(GLFrame, LayerDistancesAndQualityDecideWhatIsDrawn) {
  Scene();
  std::array<float, 32> d{};
  d[12] = 20;
  camera->SetLayerCullDistances(d);
  Box({-3, 0, 30}, {0.9f, 0.1f, 0.8f}, 2, 12);  // beyond its layer's 20 m
  Box({3, 0, 30}, {0.9f, 0.1f, 0.8f}, 2, 0);
  auto t = Shot();
  ASSERT_TRUE(t);
  auto at = [&](float x) {
    Vector3 v = camera->WorldToViewportPoint({x, 0, 29});
    return t->GetPixel(static_cast<int>(v.x * kW), static_cast<int>((1 - v.y) * kH));
  };
  EXPECT_FALSE(Magentaish(at(-3)));
  EXPECT_TRUE(Magentaish(at(3)));

  // 300 m away: drawn at the highest quality, beyond the lowest level's distance.
  Scene();
  Box({0, 0, 300}, {0.9f, 0.1f, 0.8f}, 40);
  auto high = Shot(1, 4), low = Shot(1, 1);
  ASSERT_TRUE(high && low);
  EXPECT_GT(Diff(Centre(*high), Centre(*low)), 0.1f);
  EXPECT_GT(Centre(*low).b, Centre(*low).r);
}

// What the game asks of the window: the screen kept awake while it wants, and the run ended the
// frame it quits.
TEST_F(GLFrame, TheWindowKeepsTheScreenAwakeOnRequestAndStopsWhenTheGameQuits) {
  Scene();
  WindowConfig wc;
  wc.width = kW, wc.height = kH, wc.vsync = false, wc.openAudio = false;
  wc.frameStep = 0.02;
  wc.quitAfter = 10;  // a window that missed the quit would stop here, 500 frames in
  GameWindow w;
  std::string error;
  ASSERT_TRUE(w.Open(engine, wc, error)) << error;
  std::vector<bool> saverOn;  // the screen saver's state seen before each frame after the first
  EXPECT_EQ(w.Run([&](long long frame, double) {
              if (frame > 0) saverOn.push_back(SDL_IsScreenSaverEnabled() == SDL_TRUE);
              if (frame == 2) engine.application().SetKeepScreenOn(true);
              if (frame == 4) engine.application().SetKeepScreenOn(false);
              if (frame == 6) engine.application().Quit();
            }),
            0);
  w.Close();
  EXPECT_EQ(w.FramesRun(), 7) << "the frame in which the game quit still runs, no other";
  // By default the screen may dim; from the frame after the request it may not, until the game
  // lets it again.
  EXPECT_EQ(saverOn, (std::vector<bool>{true, true, false, false, true, true}));
}

TEST_F(GLFrame, ParticlesAreDrawn) {
  Scene();
  GameObject* fx = engine.CreateObject("explosion");
  fx->transform()->SetPosition({0, 0, 12});
  auto* boom = fx->AddComponent<ParticleSystem>(ParticleKind::Explosion);
  boom->SetStartSpeed(0.5f);
  boom->SetStartSize(4);
  auto t = Shot();
  ASSERT_TRUE(t);
  Color c = Centre(*t);
  EXPECT_GT(c.r, kSky.r + 0.3f);  // fire adds red and light to the sky behind it
}

TEST_F(GLFrame, WidgetsDrawTextAndFills) {
  Scene();
  UISystem& ui = UISystem::Install(engine);
  GameObject* canvas = engine.CreateObject("canvas");
  canvas->AddComponent<Canvas>();
  GameObject* bar = engine.CreateObject("bar", canvas->transform());
  UIRect::Place(bar, {0, 0}, {0, 0}, {1280, 200});  // the top strip, at reference size
  bar->AddComponent<Image>(Color{0, 1, 0, 1})->SetFillAmount(0.5f);
  GameObject* label = engine.CreateObject("label", canvas->transform());
  UIRect::Place(label, {0.5f, 1}, {0, 0}, {1280, 300});
  label->AddComponent<Text>("SPEED 88", 200)->SetBold(true);
  (void)ui;
  auto t = Shot();
  ASSERT_TRUE(t);
  Color left = t->GetPixel(kW / 4, 10), right = t->GetPixel(3 * kW / 4, 10);
  EXPECT_GT(left.g, 0.9f);
  EXPECT_LT(left.r, 0.1f);
  EXPECT_LT(right.g, 0.9f);  // past the fill: the sky shows
  // The text makes white pixels in the bottom band, where the sky is blue.
  int white = 0;
  for (int y = kH * 3 / 4; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      Color c = t->GetPixel(x, y);
      if (c.r > 0.9f && c.g > 0.9f && c.b > 0.9f) ++white;
    }
  EXPECT_GT(white, 50);
}

}  // namespace
}  // namespace tc
