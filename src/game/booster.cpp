// The truck's air-time scoring and its reactions to the course triggers.
#include "game/booster.h"

#include <cstdio>

#include "game/game_manager.h"
#include "game/prefs_keys.h"
#include "platform/physics/physics.h"
#include "platform/vehicle/truck_camera.h"
#include "platform/vehicle/truck_controller.h"
#include "platform/vehicle/truck_wheel.h"

namespace tc {

using namespace ui_refs;

namespace {
constexpr float kJumpPerFrame = 0.2f;
constexpr float kBoost = 10.0f;               // m/s added by a boost pad
constexpr float kStillSpeed = 0.5f;           // m/s: slower than this is standing (no direction)
const Vector3 kReversedGravity{0, 8, 0};
constexpr float kReversedCameraHeight = -1.7f;
constexpr float kHighScoreSeconds = 2.0f;

GameManager* Manager(Engine& e) {
  GameManager* gm = GameManager::Instance;
  return gm && &gm->engine() == &e ? gm : nullptr;
}

}  // namespace

std::string FormatAirTime(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%04.1f", static_cast<double>(v));
  return text;
}

void Booster::SetUp() {
  if (setUp_) return;
  setUp_ = true;
  auto* truck = gameObject()->GetComponent<TruckController>();
  controller = truck ? truck->Body() : gameObject()->GetComponent<Rigidbody>();
  FrontLeftWheel = truck ? truck->FrontLeftWheel() : nullptr;
  player = transform();
  if (GameManager* gm = Manager(engine())) {
    if (GameObject* cam = gm->mainCamera.Get()) VehicleCamera = cam->GetComponent<TruckCamera>();
    bigAirText = gm->bigAirText;
    Jumptext = gm->Jumptext;
    highBigAirText = ChildOf(gm->HighScore, 0);
    highJumpText = ChildOf(gm->HighScore, 1);
  }
  BigAir = Read(PrefKeys::BigAir);
  Highjump = Read(PrefKeys::HighJump);
}

void Booster::Start() { SetUp(); }

bool Booster::Scoring() const {
  const GameManager* gm = GameManager::Instance;
  if (!gm || &gm->engine() != &engine()) return false;
  // A mission or stunt level counts from its start-up (the truck is dropped onto its start) to
  // the truck's removal after the end.
  return !gm->MissionCountinue && !gm->MissionStarting() && !gm->CurrentMission && Read(PrefKeys::GTMODE) != 1;
}

void Booster::Update() {
  SetUp();
  // A frame with no game time (paused, a menu over the game) is no time in the air.
  if (engine().time().deltaTime() <= 0) return;
  if (!Scoring()) return;
  IsGounded = FrontLeftWheel && FrontLeftWheel->IsGrounded();
  if (!IsGounded)
    CheckStunts();
  else if (once)
    StuntOff();
}

void Booster::CheckStunts() {
  const float height = transform()->Position().y;
  if (height > BigAir) {
    BigAir = height;
    SetText(bigAirText, "Big Air: " + FormatAirTime(BigAir) + "m");
  }
  Jump += kJumpPerFrame;
  SetText(Jumptext, "Jump: " + FormatAirTime(Jump) + "m");
  if (Jump > Highjump) Highjump = Jump;
  once = true;
}

void Booster::StuntOff() {
  SetText(bigAirText, "");
  SetText(Jumptext, "");
  Jump = 0;
  once = false;
  if (Highjump == Read(PrefKeys::HighJump) && BigAir == Read(PrefKeys::BigAir)) return;
  SetText(highJumpText, "High Jump:" + FormatAirTime(Highjump) + "m");
  SetText(highBigAirText, "Big Air:" + FormatAirTime(BigAir) + "m");
  if (GameManager* gm = Manager(engine())) Show(gm->HighScore);
  highScoreShown_ = true;
  CancelInvoke("OffHighScore");
  Invoke("OffHighScore", kHighScoreSeconds);
}

void Booster::OffHighScore() {
  if (GameManager* gm = Manager(engine())) Hide(gm->HighScore);
  highScoreShown_ = false;
  Write(PrefKeys::BigAir, BigAir);
  Write(PrefKeys::HighJump, Highjump);
}

void Booster::StoreBests() {
  if (!setUp_) return;
  if (BigAir > Read(PrefKeys::BigAir)) Write(PrefKeys::BigAir, BigAir);
  if (Highjump > Read(PrefKeys::HighJump)) Write(PrefKeys::HighJump, Highjump);
}

void Booster::OnDestroy() {
  // The truck goes before its new best was stored (a respawn, a mission, Home): keep it, and
  // take the panel it put up with it.
  StoreBests();
  if (highScoreShown_)
    if (GameManager* gm = Manager(engine())) Hide(gm->HighScore);
  if (gravityZones_ > 0) {
    gravityZones_ = 0;
    if (GameManager* gm = Manager(engine())) gm->RestoreNormalGravity();
  }
}

void Booster::OnTriggerEnter(GameObject* other) {
  SetUp();
  if (!other) return;
  GameManager* gm = Manager(engine());
  if (other->CompareTag("Pickup")) {
    auto* truck = gameObject()->GetComponent<TruckController>();
    const Vector3 v = truck ? truck->MovingVelocity() : (controller ? controller->Velocity() : Vector3{});
    if (controller && v.Magnitude() > kStillSpeed) controller->AddForce(v.Normalized() * kBoost, ForceMode::VelocityChange);
  } else if (other->CompareTag("GravityTrigger")) {
    ++gravityZones_;
    if (PhysicsWorld* world = PhysicsWorld::Of(engine())) world->SetGravity(kReversedGravity);
    if (VehicleCamera) VehicleCamera->SetThirdPersonHeight(kReversedCameraHeight);
  } else if (other->CompareTag("Dead")) {
    if (watchAd) return;
    watchAd = true;
    if (gm) gm->StuntDeath();
  } else if (other->CompareTag("c1")) {
    if (gm) gm->PassCheckpoint(1);
  } else if (other->CompareTag("c2")) {
    if (gm) gm->PassCheckpoint(2);
  }
}

void Booster::OnTriggerExit(GameObject* other) {
  if (!other || !other->CompareTag("GravityTrigger") || gravityZones_ == 0) return;
  // Overlapping zones: gravity comes back when the truck has left the last of them.
  if (--gravityZones_ > 0) return;
  if (GameManager* gm = Manager(engine())) gm->RestoreNormalGravity();
}

bool Booster::CallOperation(std::string_view name, const OpArg&) {
  if (name == "OffHighScore") {
    OffHighScore();
    return true;
  }
  return false;
}

void Booster::HashState(StateHasher& h) const {
  h.Add(once);
  h.Add(BigAir);
  h.Add(Jump);
  h.Add(Highjump);
  h.Add(watchAd);
  h.Add(gravityZones_);
}

}  // namespace tc
