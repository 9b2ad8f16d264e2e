#pragma once
// A driver for proof: in a mission it takes the player's truck from the on-screen controls and
// drives it along the navigation-mesh path from where the truck stands to the mission's goal,
// steering towards a point ahead on the path and slowing for the bends ahead as the truck's
// brakes allow. In a stunt level it drives the course's own path instead, from the point nearest
// the truck (the start or a revive point), holding the speed each path point asks for and
// braking in time for slower points ahead. Tests and the headless runs use it to show that every
// mission and every stunt level can be won.
#include <vector>

#include "game/stunt_course.h"
#include "platform/core/engine.h"

namespace tc {
class TruckController;
}

namespace tc::app {

class MissionAutopilot : public ComponentT<MissionAutopilot> {
 public:
  // The fastest the driver lets the truck go, km/h (a careless, slow driver is a low cap).
  float speedCapKmh = 200;
  // Sideways grip the driver trusts in a bend, m/s².
  float cornerGrip = 4.5f;
  float brakeDecel = 5.0f;  // m/s² the driver plans to brake with

  void FixedUpdate() override;

  // Drives this truck along this course's path from now on, whatever the game shows (harnesses
  // that build a course without the game flow). The course must outlive the driving.
  void FollowCourse(TruckController* truck, const StuntCourse* course);

  const std::vector<Vector3>& Route() const { return route_; }
  // The course being driven, or null on a navigation route.
  const StuntCourse* Course() const { return course_; }

 private:
  void Plan();
  void PlanCourse(TruckController* truck);
  void Drive(TruckController* truck);
  // The speed to hold now on a course's path: the speed of the stretch the truck is on, lowered
  // so that the truck can brake to each slower point ahead.
  float CourseSpeed() const;
  ObjectRef truck_;
  ObjectRef mission_;
  const StuntCourse* course_ = nullptr;
  bool manual_ = false;  // FollowCourse: no game manager involved
  std::vector<Vector3> route_;
  std::vector<float> speeds_;  // on a course: m/s from each route point on
  std::vector<float> along_;  // distance along the route at each corner
  float progress_ = 0;        // distance along the route of the truck's nearest point
  float stuckFor_ = 0, reverseFor_ = 0;
};

}  // namespace tc::app
