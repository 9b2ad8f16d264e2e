#include "traffic/city_scene.h"

#include "platform/core/log.h"
#include "platform/nav/nav_mesh_system.h"
#include "platform/physics/physics.h"

namespace tc {
namespace {
constexpr float kWallBounciness = 0.5f;
}  // namespace

GameObject* BuildCityColliders(Engine& engine, const CityData& city) {
  PhysicsWorld::Install(engine);
  GameObject* root = engine.CreateObject("City " + city.name);
  for (const CityMesh& m : city.meshes) {
    GameObject* obj = engine.CreateObject(m.name.empty() ? "Mesh" : m.name, root->transform());
    obj->SetLayer(engine.layers().NameToLayer(m.layer));
    obj->AddComponent<MeshCollider>()->SetMesh(m.vertices, m.indices);
  }
  for (const CityBox& b : city.boxes) {
    GameObject* obj = engine.CreateObject(b.name.empty() ? "Box" : b.name, root->transform());
    obj->SetLayer(engine.layers().NameToLayer(b.layer));
    obj->transform()->SetPositionAndRotation(b.center, Quaternion::Euler(0, b.heading, 0));
    auto* box = obj->AddComponent<BoxCollider>();
    box->SetSize(b.size);
    // Walls give back some of a crash, so that a truck hitting one bounces off it.
    if (b.layer == "Building" || b.layer == "Obstacle") box->SetBounciness(kWallBounciness);
  }
  return root;
}

NavBakeSettings CityNavSettings() {
  NavBakeSettings s;
  // About a car's width from the kerbs: cars driving back by themselves then keep off the
  // pavement at corners instead of grazing buildings, and get pinned against them less often.
  s.agentRadius = 2.0f;
  return s;
}

NavBakeInput CityNavInput(const CityData& city, const NavBakeSettings& settings) {
  NavBakeInput in;
  in.settings = settings;
  for (const CityMesh& m : city.meshes) {
    if (m.layer != "Road") continue;
    uint32_t base = static_cast<uint32_t>(in.vertices.size());
    in.vertices.insert(in.vertices.end(), m.vertices.begin(), m.vertices.end());
    for (uint32_t i : m.indices) in.indices.push_back(base + i);
  }
  for (const CityBox& b : city.boxes) in.obstacles.push_back({b.center, b.size, Quaternion::Euler(0, b.heading, 0)});
  return in;
}

bool InstallCityNavMesh(Engine& engine, const CityData& city, const NavBakeSettings& settings,
                        const std::string& cacheDir) {
  std::unique_ptr<NavMesh> mesh = NavMesh::BakeOrLoad(CityNavInput(city, settings), cacheDir);
  if (!mesh) {
    Console::Error("City " + city.name + ": the navigation mesh could not be baked");
    return false;
  }
  NavMeshSystem::Install(engine).SetMesh(std::shared_ptr<NavMesh>(std::move(mesh)));
  return true;
}

}  // namespace tc
