#pragma once
// The game scene's stunt levels: one course a file of content/stunts, built as a hidden scene
// object ("StuntLevel N") that the level flow shows while its level is played. Its solids stand
// on the towns' "Road" layer (the truck's wheels drive on them), its triggers carry the course
// tags on the "Trigger" layer, and its root holds the start point, the three revive points
// (PlayerPosAfterRevive) and the course itself (StuntCourseOwner) for whoever drives it.
#include <memory>
#include <vector>

#include "game/stunt_course.h"
#include "platform/core/engine.h"

namespace tc {
class GameManager;
}

namespace tc::app {

// The course a level root was built from: its path, pieces and triggers as authored.
class StuntCourseOwner : public ComponentT<StuntCourseOwner> {
 public:
  std::shared_ptr<const StuntCourse> course;
};

// The course as an inactive scene object at the world's origin (its parts stand where the file
// puts them). Children: "PositionToStart", "RevivePos0".."RevivePos2", "Goal", the solids and
// the triggers.
GameObject* BuildStuntCourse(Engine& e, const StuntCourse& course);

// Loads content/stunts (one console error a refused file), builds every course and fills
// gm.GTLevels, gm.positionForStunt and gm.stuntSkyBox. No folder: no levels.
void AddStuntLevels(Engine& e, GameManager& gm);

// Binds the stunt screens' widgets (level list, locks, the driving display's stunt parts, the
// revive offer) to the manager's fields; the list's slots past the levels are hidden.
void BindStuntWidgets(GameManager& gm, const std::vector<GameObject*>& roots);

// The "stunts" section of the headless summary.
void RegisterStuntSummary();

}  // namespace tc::app
