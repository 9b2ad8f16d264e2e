// The mission areas' own look: paint, marker posts and the start gantry are for the eye only.
// They add no collider, and nothing of them stands on a road at the height of a truck, so the
// courses drive exactly as their content says.
#include <gtest/gtest.h>

#include <cmath>

#include "app/mission_scene.h"
#include "game/mission_content.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "traffic/city_loader.h"

namespace tc::app {
namespace {

// The distance on the ground from p to the road's centre line, less half its width: below 0 on
// the asphalt.
float OffRoad(const MissionContent::Road& road, Vector3 p) {
  float best = 1e30f;
  p.y = 0;
  for (size_t i = 0; i + 1 < road.points.size(); ++i) {
    Vector3 a = road.points[i], b = road.points[i + 1];
    a.y = b.y = 0;
    const Vector3 ab = b - a;
    const float t = std::clamp(Vector3::Dot(p - a, ab) / std::max(1e-6f, ab.SqrMagnitude()), 0.0f, 1.0f);
    best = std::min(best, (p - (a + ab * t)).Magnitude());
  }
  return best - road.width * 0.5f;
}

bool Under(const Transform* t, const char* name) {
  for (; t; t = t->Parent())
    if (t->gameObject()->Name() == name) return true;
  return false;
}

TEST(MissionLook, TheLookAddsNoColliderAndLeavesEveryRoadClear) {
  Console::SetEcho(false);
  std::vector<std::string> errors;
  const std::vector<MissionContent> missions = LoadMissionDirectory(CityLoader::ContentPath("missions"), errors);
  ASSERT_TRUE(errors.empty()) << errors.front();
  ASSERT_FALSE(missions.empty());
  for (const MissionContent& m : missions) {
    SCOPED_TRACE(m.file);
    Engine engine;
    RenderSystem::Install(engine);
    GameObject* root = BuildMissionTemplate(engine, m);
    // The ground, the roads, the walls and the blocks collide; nothing else does.
    EXPECT_EQ(root->GetComponentsInChildren<Collider>(true).size(), m.ground.meshes.size() + m.ground.boxes.size());
    int decorations = 0, checked = 0;
    for (MeshRenderer* r : root->GetComponentsInChildren<MeshRenderer>(true)) {
      const Transform* t = r->transform();
      // What collides is the course itself; the goal's posts mark the goal pad's corners.
      if (r->gameObject()->GetComponent<Collider>() || Under(t, "Goal") || Under(t, "Effects")) continue;
      ++decorations;
      for (const Vector3& v : r->GetMesh()->vertices) {
        const Vector3 w = t->TransformPoint(v);
        // Paint lies flat; a truck's cab reaches about 4.5 m.
        if (w.y < 0.05f || w.y > 4.5f) continue;
        ++checked;
        for (const auto& road : m.roads)
          ASSERT_GT(OffRoad(road, w), 0.2f) << r->gameObject()->Name() << " stands on a road at (" << w.x << ", " << w.y
                                            << ", " << w.z << ")";
      }
    }
    EXPECT_GE(decorations, 4);  // paint, posts, the start line and its gantry
    EXPECT_GT(checked, 0);
  }
}

}  // namespace
}  // namespace tc::app
