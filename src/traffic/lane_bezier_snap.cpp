// LaneBezierHandler::SnapPointsToRoadSurface: an authoring operation that needs the physics world.
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "traffic/lane_bezier_handler.h"

namespace tc {

void LaneBezierHandler::SnapPointsToRoadSurface() {
  Transform* start = StartTransform();
  if (!start) {
    Console::Error("SnapPointsToRoadSurface: the lane has no start object");
    return;
  }
  Engine& engine = gameObject()->engine();
  PhysicsWorld& world = PhysicsWorld::Install(engine);
  const LayerMask road = MaskOf(engine.layers().NameToLayer("Road"));

  std::vector<Transform*> order{start};
  if (EndPoint) order.push_back(EndPoint);
  if (BezierPoints.size() >= 2 && BezierPoints[1]) order.push_back(BezierPoints[1]);
  if (!BezierPoints.empty() && BezierPoints[0]) order.push_back(BezierPoints[0]);

  for (Transform* point : order) {
    RaycastHit hit;
    const std::string& name = point->gameObject()->Name();
    if (!world.Raycast(point->Position() + Vector3{0, 10, 0}, Vector3::Down(), 1000.0f, hit, road)) {
      Console::Log("Could not find any valid surfaces below " + name + " to snap to!");
      continue;
    }
    // The end and control points are children of the start object: keep them where they are
    // while it moves, or a deep drop of the start would carry them under the road before
    // their own turn comes.
    std::vector<std::pair<Transform*, Vector3>> kept;
    if (point == start)
      for (int i = 0; i < start->ChildCount(); ++i) kept.emplace_back(start->GetChild(i), start->GetChild(i)->Position());
    point->SetPosition(hit.point);
    for (auto& [child, pos] : kept) child->SetPosition(pos);
    Console::Log(name + " snapped to road surface!");
  }
}

}  // namespace tc
