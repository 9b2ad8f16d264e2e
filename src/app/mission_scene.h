#pragma once
// The game scene's missions: one template per file of content/missions (its ground, roads,
// walls and blocks, the start point, the goal with its marker and the success effects), the
// MissionField that holds what the mission areas share, the mission screens' widgets bound to
// the GameManager, and the "fuel" and "missions" sections of the headless summary.
#include <memory>
#include <vector>

#include "game/mission_content.h"
#include "platform/core/engine.h"

namespace tc {
class GameManager;
}

namespace tc::app {

// Makes the mission area's navigation mesh the active one while the mission is in the scene
// (the towns' own owner takes it back when a town is shown again).
class MissionNavMeshOwner : public ComponentT<MissionNavMeshOwner> {
 public:
  std::shared_ptr<const MissionContent> mission;
  void OnEnable() override;
};

// A template for the mission (placed at the world's origin: its parts stand where the content
// puts them). Its root carries MissionData and MissionNavMeshOwner.
GameObject* BuildMissionTemplate(Engine& e, const MissionContent& mission);

// Loads content/missions into gm.Missions and makes gm.MissionField.
void AddMissions(Engine& e, GameManager& gm);

// Binds the mission screens' widgets (and the driving display's city and garage buttons, which
// a mission hides) to the manager's fields of the same meaning.
void BindMissionWidgets(GameManager& gm, const std::vector<GameObject*>& roots);

void RegisterMissionSummary();

}  // namespace tc::app
