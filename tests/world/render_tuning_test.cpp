// Per-layer draw distances, the quality level from memory on the first launch and kept on the
// next ones, and marker meshes that vanish at the start.
#include <gtest/gtest.h>

#include <sched.h>

#include "platform/core/device_facts.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/prefs/player_prefs.h"
#include "platform/render/render.h"
#include "world/render_tuning.h"

namespace tc {
namespace {

int LinesWith(const std::string& needle) {
  int n = 0;
  for (const std::string& t : Console::Texts()) n += t.find(needle) != std::string::npos;
  return n;
}

TEST(LimitRenderDistance, LimitsGoToTheirLayersAndABadNameIsSkipped) {
  Console::SetEcho(false);
  Console::Clear();
  Engine engine;
  GameObject* cam = engine.CreateObject("Camera");
  auto* camera = cam->AddComponent<Camera>();
  camera->SetFarClipPlane(500);
  cam->SetActive(false);
  auto* limits = cam->AddComponent<LimitRenderDistance>();
  limits->RenderLimitData = {{"Props", 90}, {"NoSuchLayer", 10}, {"Traffic", 300}, {"Props", 60}};
  cam->SetActive(true);
  const int props = engine.layers().NameToLayer("Props"), traffic = engine.layers().NameToLayer("Traffic");
  EXPECT_EQ(camera->DrawDistanceFor(props), 60) << "a later entry for a layer wins";
  EXPECT_EQ(camera->DrawDistanceFor(traffic), 300);
  // The other layers, the bad entry included, draw to the far plane; nothing at index -1.
  for (int l = 0; l < 32; ++l)
    if (l != props && l != traffic) EXPECT_EQ(camera->DrawDistanceFor(l), 500) << l;
  EXPECT_EQ(LinesWith("NoSuchLayer"), 1);

  GameObject* plain = engine.CreateObject("NotACamera");
  plain->AddComponent<LimitRenderDistance>();
  EXPECT_EQ(LinesWith("LimitRenderDistance was not attached to a camera!"), 1);
}

class Quality : public ::testing::Test {
 protected:
  void SetUp() override {
    Console::SetEcho(false);
    PlayerPrefs::OpenInMemory();
    QualityAdjustment::ForcedLevel.reset();
  }
  void TearDown() override {
    QualityAdjustment::SystemMemory = [] { return 0; };
    QualityAdjustment::ProcessorCount = [] { return 0; };
  }
  // One launch: a fresh engine, the component started; returns the level it runs at. The
  // processor count is plenty unless a case gives its own.
  static int Launch(int megabytes, int low = 1024, int medium = 2048, int high = 3072, int processors = 64) {
    Engine engine;
    RenderSystem& rs = RenderSystem::Install(engine);
    QualityAdjustment::SetSystemMemoryForTests(megabytes);
    QualityAdjustment::SetProcessorCountForTests(processors);
    auto* q = engine.CreateObject("Quality")->AddComponent<QualityAdjustment>();
    q->lowQualityValue = low, q->mediumQualityValue = medium, q->highQualityValue = high;
    engine.Frame(1 / 60.0f);
    return rs.QualityLevel();
  }
};

TEST_F(Quality, TheFirstLaunchChoosesByMemory) {
  const struct {
    int mb, level;
  } cases[] = {{512, 1}, {1024, 1}, {1025, 2}, {2048, 2}, {2049, 3}, {3072, 3}, {3073, 4}, {65536, 4}};
  for (const auto& c : cases) {
    PlayerPrefs::OpenInMemory();
    EXPECT_EQ(Launch(c.mb), c.level) << c.mb << " MB";
    EXPECT_EQ(PlayerPrefs::GetInt(kQualityChosenKey), 1);
    EXPECT_EQ(PlayerPrefs::GetInt(kQualityLevelKey), c.level);
  }
}

TEST_F(Quality, TheFirstLaunchTakesTheLowerOfTheMemoryAndProcessorLevels) {
  // The game's own thresholds: 3, 5 and 7 processors at most for levels 1, 2 and 3.
  const struct {
    int mb, processors, level;
  } cases[] = {
      {65536, 1, 1}, {65536, 2, 1}, {65536, 3, 1}, {65536, 4, 2}, {65536, 5, 2}, {65536, 6, 3}, {65536, 7, 3},
      {65536, 8, 4}, {65536, 64, 4},
      {1024, 64, 1},  // little memory with many processors: the memory decides
      {3000, 6, 3},   // both give 3
      {2048, 6, 2},   // the memory's level is the lower one
      {65536, 0, 4},  // a count the system does not give leaves it to the memory
      {3000, 0, 3},
  };
  for (const auto& c : cases) {
    PlayerPrefs::OpenInMemory();
    EXPECT_EQ(Launch(c.mb, 1024, 2048, 3072, c.processors), c.level) << c.mb << " MB, " << c.processors << " processors";
    EXPECT_EQ(PlayerPrefs::GetInt(kQualityLevelKey), c.level);
  }
  // The processor count is asked for at the first launch only: a later one on a weaker share of
  // the machine keeps the stored level.
  PlayerPrefs::OpenInMemory();
  ASSERT_EQ(Launch(65536, 1024, 2048, 3072, 8), 4);
  EXPECT_EQ(Launch(65536, 1024, 2048, 3072, 2), 4);
}

TEST(DeviceFactsTest, TheProcessorCountIsTheShareThisProcessMayUse) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(DeviceFacts::ProcessorCount(), CPU_COUNT(&all));
  // Pinned to the first processor it may use, the game counts one.
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int pinned = DeviceFacts::ProcessorCount();
  sched_setaffinity(0, sizeof all, &all);
  EXPECT_EQ(pinned, 1);
}

TEST_F(Quality, TheLevelIsKeptAcrossARelaunch) {
  ASSERT_EQ(Launch(1500), 2);
  // The next launch, on a device that now reports more memory and with other thresholds: level 2
  // still, not the engine's default 4.
  EXPECT_EQ(Launch(60000, 100, 200, 300), 2);
  // The player's own choice is kept the same way.
  {
    Engine engine;
    RenderSystem::Install(engine);
    auto* q = engine.CreateObject("Quality")->AddComponent<QualityAdjustment>();
    engine.Frame(1 / 60.0f);
    EXPECT_TRUE(q->CallOperation("SetQualityLevel", OpArg(3)));
    EXPECT_EQ(RenderSystem::Of(engine)->QualityLevel(), 3);
  }
  EXPECT_EQ(Launch(512), 3);
}

TEST_F(Quality, AForcedLevelIsAppliedButNotStored) {
  QualityAdjustment::ForcedLevel = 1;
  EXPECT_EQ(Launch(60000), 1);
  EXPECT_EQ(PlayerPrefs::GetInt(kQualityChosenKey), 0);
  QualityAdjustment::ForcedLevel.reset();
  EXPECT_EQ(Launch(60000), 4);
}

TEST(HideMesh, TheMarkerLosesItsMeshAndLightAndTheComponentItself) {
  Console::SetEcho(false);
  Engine engine;
  RenderSystem::Install(engine);
  GameObject* marker = engine.CreateObject("Marker");
  marker->AddComponent<MeshRenderer>(Mesh::Box({1, 1, 1}), Material::Create("m", {1, 0, 0}));
  auto* light = marker->AddComponent<Light>(LightType::Point, Color{1, 1, 1}, 1.0f);
  marker->AddComponent<HideMesh>();
  GameObject* bare = engine.CreateObject("Bare");
  bare->AddComponent<HideMesh>();
  engine.Frame(1 / 60.0f);
  EXPECT_EQ(marker->GetComponent<MeshRenderer>(), nullptr);
  EXPECT_EQ(marker->GetComponent<HideMesh>(), nullptr);
  EXPECT_FALSE(light->Enabled());
  EXPECT_EQ(bare->GetComponent<HideMesh>(), nullptr);
}

}  // namespace
}  // namespace tc
