// The mission template's components: the data the mission flow reads and the goal.
#include "game/mission_data.h"

#include <cmath>

#include "game/game_manager.h"
#include "platform/vehicle/truck_controller.h"

namespace tc {

void MissionData::RemapReferences(const CloneMap& map) {
  // The references point into the template; a copy's point into the copy.
  if (GameObject* o = PositionToStart.Get()) PositionToStart = ObjectRef(map.Map(o));
  if (GameObject* o = Effects.Get()) Effects = ObjectRef(map.Map(o));
}

void PlayerPosAfterRevive::RemapReferences(const CloneMap& map) {
  for (ObjectRef& r : RevivePos)
    if (GameObject* o = r.Get()) r = ObjectRef(map.Map(o));
}

bool MissionGoal::Contains(const Vector3& p) const {
  const Vector3 d = p - transform()->Position();
  return std::fabs(d.x) <= halfExtents.x && std::fabs(d.y) <= halfExtents.y && std::fabs(d.z) <= halfExtents.z;
}

void MissionGoal::FixedUpdate() {
  GameManager* gm = GameManager::Instance;
  if (!gm || &gm->engine() != &engine() || !gm->MissionCountinue) return;
  TruckController* truck = gm->PlayerTruck();
  if (truck && Contains(truck->transform()->Position())) gm->MissionEnd(true);
}

}  // namespace tc
