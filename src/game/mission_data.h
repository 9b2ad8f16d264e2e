#pragma once
// What a mission template carries: MissionData on its root (the countdown, the start point and
// the success effects) and MissionGoal on the goal, which ends the mission with success when the
// player's truck drives into it.
#include <vector>

#include "platform/core/engine.h"

namespace tc {

class MissionData : public ComponentT<MissionData> {
 public:
  int MissionTime = 60;       // countdown, seconds
  ObjectRef PositionToStart;  // where the truck is spawned; also found by name under the root
  ObjectRef Effects;          // shown on success, hidden on failure

  void RemapReferences(const CloneMap& map) override;
};

// The goal of a mission: a box about its object (half extents), upright. Only the player's
// truck counts: the goal asks the game manager for it every physics step, so nothing else in the
// mission area (props, a wreck) can end a mission.
class MissionGoal : public ComponentT<MissionGoal> {
 public:
  Vector3 halfExtents{8, 4, 8};

  bool Contains(const Vector3& worldPoint) const;
  void FixedUpdate() override;
};

// A stunt level's revive points, on the level's root: [0] when no checkpoint has been passed,
// [1] after checkpoint "c1", [2] after "c2". The level flow reads the points of the level being
// played (never those of another course shown earlier).
class PlayerPosAfterRevive : public ComponentT<PlayerPosAfterRevive> {
 public:
  std::vector<ObjectRef> RevivePos;

  void RemapReferences(const CloneMap& map) override;
};

// A stunt level's own countdown as authored. The level flow gives every level the same fixed
// countdown; this is kept with the level for the record.
class MissionData1 : public ComponentT<MissionData1> {
 public:
  int MissionTime = 250;
};

}  // namespace tc
