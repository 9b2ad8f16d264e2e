#pragma once
// Stand-ins that keep the two scenes alive until the game's own controllers take their place:
// a start screen that moves on to the game scene, and a marker that wanders over the ground.
#include "platform/core/engine.h"

namespace tc::app {

// The start scene: loads the game scene two seconds (game time) after start-up.
class DemoSplash : public ComponentT<DemoSplash> {
 public:
  float delay = 2.0f;
  void Start() override;
  bool CallOperation(std::string_view name, const OpArg& arg) override;
};

// Drives to random points on the ground, one after the other, in physics steps. The control
// axes push it, the "Boost" button doubles its speed, Escape pauses and resumes the game.
class DemoWanderer : public ComponentT<DemoWanderer> {
 public:
  float speed = 6.0f;          // metres per second
  float arenaHalfSize = 40.0f; // targets lie in a square of this half size around the origin
  float arrivalRadius = 0.5f;

  Vector3 Target() const { return target_; }
  int TargetsReached() const { return reached_; }

  void Start() override;
  void Update() override;
  void FixedUpdate() override;
  // SetSpeed(float), Pause(bool), Home() (reloads the game scene), Quit()
  bool CallOperation(std::string_view name, const OpArg& arg) override;
  void HashState(StateHasher& h) const override;

 private:
  void PickTarget();
  Vector3 target_;
  int reached_ = 0;
};

}  // namespace tc::app
