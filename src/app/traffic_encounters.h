#pragma once
// Counts the traffic cars the player meets: a car is met when it comes within kMeetDistance of
// the truck, and met again only after it has been further than twice that. The minutes of
// driving are those in which the truck moves faster than walking pace.
#include <vector>

#include "platform/core/game_object.h"

namespace tc::app {

class TrafficEncounters : public ComponentT<TrafficEncounters> {
 public:
  static constexpr float kMeetDistance = 40.0f;
  static constexpr float kDrivingKmh = 5.0f;

  ObjectRef truck;  // none: the truck this object rides on, if any

  int Met() const { return met_; }
  double DrivingSeconds() const { return driving_; }
  // Cars met per minute of driving; 0 before any driving.
  double MetPerDrivingMinute() const { return driving_ > 0 ? met_ / (driving_ / 60.0) : 0.0; }

  void Update() override;

 private:
  std::vector<bool> near_;
  int met_ = 0;
  double driving_ = 0;
};

}  // namespace tc::app
