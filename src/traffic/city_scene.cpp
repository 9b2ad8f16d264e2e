#include "traffic/city_scene.h"

#include <algorithm>
#include <cmath>
#include <vector>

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
  // Half a metre from the kerbs: with more, the mesh pinches shut at the towns' narrow junction
  // corners, so that a car knocked onto a corner's pavement finds no mesh under it and plans
  // round the block, or none at all (in the crash test a radius of 2 lost about a fifth of the
  // rammed cars, 0.5 about an eighth).
  s.agentRadius = 0.5f;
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

namespace tc {

Vector3 OffLanePoint(const CityData& city, const Vector3& near, float clearance) {
  // Lane points about 2 units apart along every lane.
  std::vector<Vector3> samples;
  for (const TrafficRoadData& road : city.traffic.RoadData)
    for (const TrafficLaneData& lane : road.Lanes) {
      // A lane curve is at most about one and a half times its chord.
      const float chord = Vector3::Distance(lane.Bezier.GetPosition(0.0f, true), lane.Bezier.GetPosition(1.0f, true));
      const int n = std::max(8, static_cast<int>(std::ceil(chord / 1.25f)));
      for (int i = 0; i <= n; ++i) samples.push_back(lane.Bezier.GetPosition(static_cast<float>(i) / n, true));
    }
  const float limit = clearance * clearance;
  for (float radius = 0; radius <= 400.0f; radius += 5.0f) {
    const int around = radius > 0 ? std::max(8, static_cast<int>(2 * kPi * radius / 5.0f)) : 1;
    for (int k = 0; k < around; ++k) {
      const float a = 2 * kPi * static_cast<float>(k) / static_cast<float>(around);
      const Vector3 p = near + Vector3{std::sin(a), 0, std::cos(a)} * radius;
      bool clear = true;
      for (const Vector3& s : samples)
        if ((s.x - p.x) * (s.x - p.x) + (s.z - p.z) * (s.z - p.z) < limit) {
          clear = false;
          break;
        }
      if (clear) return p;
    }
  }
  return near;
}

}  // namespace tc
