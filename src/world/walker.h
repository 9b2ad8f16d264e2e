#pragma once
// The player on foot: a standing figure on a capsule body, walked with the driving keys or stick
// (forward and back, turning left and right), with a camera of its own behind the shoulders.
#include "platform/core/engine.h"

namespace tc {

class CharacterWalker : public ComponentT<CharacterWalker> {
 public:
  float walkSpeed = 3.2f;    // m/s
  float turnSpeed = 140;     // degrees per second
  void FixedUpdate() override;
};

// Builds the walker, inactive, with its camera (tagged as the main camera while it is out).
GameObject* BuildWalker(Engine& engine, const std::string& name);

// The GET OUT and GET IN buttons of the driving screen: GET OUT while the player drives, GET IN
// while the player walks near the truck. Leaving the drive (a panel over it, the truck gone)
// puts the player back in the cab. While `noWalkingWhile` is shown (the stunt level bar: a
// raised course over death zones is no place to walk) there is no getting out.
class DoorButtons : public ComponentT<DoorButtons> {
 public:
  ObjectRef getOutButton, getInButton, drivingPanel, walker, noWalkingWhile;
  float reach = 6;  // metres from the truck within which GET IN shows
  void Update() override;
  // "GetOut", "GetIn".
  bool CallOperation(std::string_view name, const OpArg& arg) override;

 private:
  bool NoWalking() const;
  ObjectRef truck_;  // the object of the doors found last
};

}  // namespace tc
