#pragma once
// A driver for proof: in a mission it takes the player's truck from the on-screen controls and
// drives it along the navigation-mesh path from where the truck stands to the mission's goal,
// steering towards a point ahead on the path and slowing for the bends ahead as the truck's
// brakes allow. Tests and the headless runs use it to show that every mission can be won.
#include <vector>

#include "platform/core/engine.h"

namespace tc::app {

class MissionAutopilot : public ComponentT<MissionAutopilot> {
 public:
  // The fastest the driver lets the truck go, km/h (a careless, slow driver is a low cap).
  float speedCapKmh = 200;
  // Sideways grip the driver trusts in a bend, m/s².
  float cornerGrip = 4.5f;
  float brakeDecel = 5.0f;  // m/s² the driver plans to brake with

  void FixedUpdate() override;

  const std::vector<Vector3>& Route() const { return route_; }

 private:
  void Plan();
  ObjectRef truck_;
  ObjectRef mission_;
  std::vector<Vector3> route_;
  std::vector<float> along_;  // distance along the route at each corner
  float progress_ = 0;        // distance along the route of the truck's nearest point
  float stuckFor_ = 0, reverseFor_ = 0;
};

}  // namespace tc::app
