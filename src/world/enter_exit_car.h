#pragma once
// Getting into and out of the player's truck: on entry the walking character is hidden in the
// truck, the truck's camera follows it and the truck answers the controls with its engine
// running; on exit the character stands at a spot beside the truck, the truck's camera is off
// and the truck stops answering. A new entry is locked for `waitTime` seconds of game time
// after an entry (a paused game keeps it locked).
#include "platform/core/game_object.h"
#include "platform/core/routine.h"

namespace tc {

class TruckController;
class VehicleSettings;

class EnterExitCar : public ComponentT<EnterExitCar> {
 public:
  TruckController* carController = nullptr;  // on the same object, found at set-up
  ObjectRef carCamera;       // the game's camera (the game manager's main camera at set-up)
  ObjectRef player;          // the walking character
  ObjectRef getOutPosition;  // where the character stands after leaving
  bool isPlayerIn = false;
  bool opened = false;
  float waitTime = 1;
  bool temp = false;

  void Awake() override;
  void EnterPlayer();
  void ExitPlayer();
  void GetIn();
  void GetOut();
  // "EnterPlayer", "ExitPlayer".
  bool CallOperation(std::string_view name, const OpArg& arg) override;
  void RemapReferences(const CloneMap& map) override;
  void HashState(StateHasher& h) const override;

 private:
  Routine Act();
  void Missing(unsigned bit, const char* what);
  VehicleSettings* settings_ = nullptr;  // fetched on first use and kept
  unsigned reported_ = 0;
};

}  // namespace tc
