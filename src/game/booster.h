#pragma once
// Booster: the player's truck's air-time scoring and its reactions to a stunt course's trigger
// volumes. On every truck template, so each spawned truck carries one.
//
// In free drive (no mission or stunt level starting, being played or ending) it scores the
// truck's air time while the front-left wheel is off the ground: the live "Big Air" height (the
// truck's greatest world height in the air) and "Jump" counter (0.2 per airborne frame), and on
// landing a new-best panel for 2 s after which both bests are stored. Course triggers work in
// every mode: "Pickup" adds 10 m/s along the way the truck moves, "GravityTrigger" turns gravity
// upwards and the chase camera under the truck while inside, "Dead" reports a death (once per
// truck), "c1" and "c2" report a checkpoint.
#include "platform/core/engine.h"

namespace tc {

class Rigidbody;
class TruckCamera;
class TruckController;
class TruckWheel;

class Booster : public ComponentT<Booster> {
 public:
  Rigidbody* controller = nullptr;
  TruckCamera* VehicleCamera = nullptr;
  bool once = false;       // airborne frames scored since the last landing
  bool IsGounded = false;  // the front-left wheel touched the ground this frame
  Transform* player = nullptr;
  float BigAir = 0;    // best big-air height, metres
  float Jump = 0;      // jump counter of the current air time
  float Highjump = 0;  // best jump counter
  ObjectRef bigAirText, Jumptext, highBigAirText, highJumpText;
  TruckWheel* FrontLeftWheel = nullptr;
  bool watchAd = false;  // this truck has reported a death

  void Start() override;
  void Update() override;
  void OnDestroy() override;
  void OnTriggerEnter(GameObject* other) override;
  void OnTriggerExit(GameObject* other) override;
  bool CallOperation(std::string_view name, const OpArg& arg) override;
  void HashState(StateHasher& h) const override;

  void CheckStunts();
  void StuntOff();
  void OffHighScore();

  // Inside a reversed-gravity zone (how many overlap the truck).
  int GravityZones() const { return gravityZones_; }
  // Scoring is on: free drive, nothing of a mission or level under way.
  bool Scoring() const;

 private:
  void SetUp();
  // Stores the bests when they beat the stored ones.
  void StoreBests();
  bool setUp_ = false;
  int gravityZones_ = 0;
  bool highScoreShown_ = false;
};

// "00.0": one decimal, at least two integer digits (6 -> "06.0", 12.34 -> "12.3").
std::string FormatAirTime(float v);

}  // namespace tc
