// The scene's active mesh, as game code reaches it.
#include <gtest/gtest.h>

#include "nav_fixtures.h"
#include "platform/core/log.h"
#include "platform/nav/nav_mesh_system.h"

namespace tc {
namespace {

// Bakes one small road and follows who holds it as the engine changes scenes. The system is
// installed before scenes are loaded, because the City callback uses the result of Of without
// checking it.
std::shared_ptr<NavMesh> SmallMesh() {
  NavBakeInput in;
  in.settings = navtest::FineSettings(0.5f);
  in.settings.cellSize = 0.5f;
  navtest::AddRect(in, 0, 0, 20, 6);
  return NavMesh::Bake(in);
}

TEST(NavMeshSystem, ActiveMeshBelongsToTheScene) {
  Console::SetEcho(false);
  Engine engine;
  EXPECT_EQ(NavMeshSystem::Active(), nullptr) << "no system installed";
  NavMeshSystem& system = NavMeshSystem::Install(engine);
  EXPECT_EQ(&NavMeshSystem::Install(engine), &system) << "installing twice keeps one";
  EXPECT_EQ(NavMeshSystem::Of(engine), &system);
  EXPECT_EQ(NavMeshSystem::Active(), nullptr) << "no mesh yet";

  std::shared_ptr<NavMesh> mesh = SmallMesh();
  ASSERT_NE(mesh, nullptr);
  // Sets no mesh, so whatever is active after loading it would be left over from the scene before.
  engine.RegisterScene(0, "Empty", [](Engine&) {});
  engine.RegisterScene(1, "City", [mesh](Engine& e) { NavMeshSystem::Of(e)->SetMesh(mesh); });

  ASSERT_TRUE(engine.LoadScene("City"));
  ASSERT_EQ(NavMeshSystem::Active(), mesh.get());
  Vector3 out;
  EXPECT_TRUE(NavMeshSystem::Active()->SamplePosition({10, 0, 3}, 1, out));

  ASSERT_TRUE(engine.LoadScene("Empty"));
  EXPECT_EQ(NavMeshSystem::Active(), nullptr) << "the city's mesh went with its scene";
  // The two owners left are the local variable and the copy captured by the City callback, which
  // the engine keeps for later loads.
  EXPECT_EQ(mesh.use_count(), 2) << "the system let go of it";

  ASSERT_TRUE(engine.LoadScene("City"));
  EXPECT_EQ(NavMeshSystem::Active(), mesh.get()) << "a rebuilt scene sets it again";
}

}  // namespace
}  // namespace tc
