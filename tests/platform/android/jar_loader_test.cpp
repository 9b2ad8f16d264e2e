// The plugin bridge on the desktop: one bridge object made on demand, duplicates removing only
// themselves, a scene reload leaving no stale flag, the "not reachable" answers and the twin.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/android/jar_loader.h"
#include "platform/core/log.h"

namespace tc {
namespace {

// Gives every bridge test its own engine, a quiet, empty console and a reset JarLoader. The tests
// call JarLoader's static functions, which make the bridge object in the engine when needed, and
// then look at the answers, the console texts and the engine's objects. Because the bridge's state
// is static, it outlives a test unless it is reset.
struct Bridge : ::testing::Test {
  Bridge() {
    Console::SetEcho(false);
    Console::Clear();
    JarLoader::ResetForTests();
  }
  // The body runs before the members are destroyed, so the reset happens while `engine` still
  // exists.
  ~Bridge() override { JarLoader::ResetForTests(); }
  int Count(const char* name) {
    int n = 0;
    // Each object adds 0 or 1: the name must match and a JarLoader must still be attached.
    for (GameObject* o : engine.Objects()) n += o->Name() == name && !o->GetComponents<JarLoader>().empty();
    return n;
  }
  Engine engine;
};

TEST_F(Bridge, WithoutAnAndroidRuntimeTheAnswersAreEmptyAndSaidOnce) {
  EXPECT_EQ(JarLoader::GetPackageList("com.ordwin."), "");
  EXPECT_EQ(JarLoader::GetPackageList("com.kelvo."), "");
  JarLoader::DisplayToastMessage("hi");
  JarLoader::CancelToastMessage();
  EXPECT_TRUE(JarLoader::Toasts().empty());
  int said = 0;
  for (const std::string& t : Console::Texts()) said += t.find("not reachable") != std::string::npos;
  EXPECT_EQ(said, 1);
  EXPECT_FALSE(Console::Contains("Getting package list")) << "the bridge's own messages stay off";
  EXPECT_EQ(Count("JarLoaderObj"), 1) << "made on the first call, not again";
}

TEST_F(Bridge, TheDensityFallsBackToTheScreenRoundingHalvesToEven) {
  // 160.5 and 161.5 are exact in a float, so they are true ties: both go to the even neighbour,
  // 160 and 162, where rounding halves up would give 161 and 162.
  for (auto [dpi, expected] : {std::pair{96.4f, 96}, std::pair{160.5f, 160}, std::pair{161.5f, 162}, std::pair{239.6f, 240}}) {
    JarLoader::ScreenDpi = dpi;
    EXPECT_EQ(JarLoader::GetDensity(), expected) << dpi;
  }
}

TEST_F(Bridge, ADuplicateRemovesOnlyItselfAndAReloadLeavesNoStaleFlag) {
  JarLoader::GetPackageList("x");
  ASSERT_EQ(Count("JarLoaderObj"), 1);
  GameObject* placed = engine.CreateObject("SceneThing");
  placed->AddComponent<JarLoader>();
  engine.Frame(1.0f / 60);
  EXPECT_NE(engine.FindAnyByName("SceneThing"), nullptr) << "the object it was placed on stays";
  EXPECT_TRUE(placed->GetComponents<JarLoader>().empty());

  // The scene that held the bridge goes: the flag goes with it and the next call makes a new one.
  engine.Destroy(engine.FindAnyByName("JarLoaderObj"));
  engine.Frame(1.0f / 60);
  EXPECT_FALSE(JarLoader::ScriptReady);
  JarLoader::GetPackageList("x");
  EXPECT_EQ(Count("JarLoaderObj"), 1);
}

TEST_F(Bridge, TheDesktopTwinAnswersFromItsSettingsFile) {
  const auto path = std::filesystem::temp_directory_path() / "tc_jarloader_twin.json";
  {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // twin reads it.
    std::ofstream(path) << R"({"installedPackages": ["com.ordwin.racer", "com.ordwin.farm", "com.kelvo.bikes", "org.other"]})";
  }
  std::string error;
  ASSERT_TRUE(JarLoader::UseDesktopTwin(path.string(), error)) << error;
  // Matches keep the file's order and each is followed by a comma, the last one too; no match
  // gives an empty string.
  EXPECT_EQ(JarLoader::GetPackageList("com.ordwin."), "com.ordwin.racer,com.ordwin.farm,");
  EXPECT_EQ(JarLoader::GetPackageList("com.kelvo."), "com.kelvo.bikes,");
  EXPECT_EQ(JarLoader::GetPackageList("com.none."), "");
  JarLoader::DisplayToastMessage("hello");
  EXPECT_EQ(JarLoader::Toasts(), std::vector<std::string>{"hello"});
  { std::ofstream(path) << R"({"installedPackages": [1]})"; }
  EXPECT_FALSE(JarLoader::UseDesktopTwin(path.string(), error));
  EXPECT_NE(error.find("installedPackages[0]"), std::string::npos) << error;
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace tc
