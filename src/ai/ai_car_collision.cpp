// Collision response: hit sound, sparks and player damage, then leaving the rails the way the
// manager's hit mode says.
#include "ai/ai_car_handler.h"
#include "platform/audio/audio_source.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "traffic/traffic_data.h"
#include "traffic/traffic_lane_manager.h"

namespace tc {

namespace {
constexpr float kImpactFilter = 0.1f;     // seconds: one response per burst of contacts
constexpr float kSparkSpeed = 10.0f;      // relative speed from which sparks fly
constexpr float kBigHitSpeed = 30.0f;     // relative speed of a hard crash
constexpr float kPlayerHitDamage = 0.8f;  // health a hit by the player costs
constexpr float kRejoinDelay = 2.0f;      // seconds before the way back is planned
}  // namespace

void AICarHandler::OnCollisionEnter(const Collision& collision) { CollisionResponse(&collision); }

void AICarHandler::DebugBringOffRoad() { CollisionResponse(nullptr); }

void AICarHandler::CollisionResponse(const Collision* collision) {
  if (IsDestroyed || TimeSinceLastImpact < kImpactFilter) return;
  TimeSinceLastImpact = 0.0f;
  ++impacts_;
  TrafficLaneManager* manager = TrafficLaneManager::Instance;
  bool byPlayer = false;
  if (collision && manager) {
    const float m = collision->relativeVelocity.Magnitude();
    const Vector3 at = collision->contacts.empty() ? transform()->Position() : collision->contacts.front().point;
    if (m >= kSparkSpeed) manager->ActivateSparkAt(at);
    const bool big = m >= kBigHitSpeed;
    const std::shared_ptr<AudioClip>& clip = big ? manager->BigHitSound : manager->SmallHitSound;
    const float volumeScale = big ? Mathf::Clamp(m / 40.0f, 0.3f, 2.0f) : Mathf::Clamp(m / 15.0f, 0.3f, 1.0f);
    if (AudioSource* source = manager->HitSource) {
      // Pitch and place first, so that the one-shot is heard with them.
      source->SetPitch(engine().random().Range(0.9f, 1.1f));
      source->transform()->SetPosition(at);
      if (clip) source->PlayOneShot(clip, volumeScale);
    }
    if (MaskOf(collision->otherLayer) & manager->PlayerLayer) {
      VehicleHealth -= kPlayerHitDamage;
      UpdateVehicleStatus();
      byPlayer = true;
    }
  }
  if (SelfVehicleData && SelfVehicleData->IsOnRoad) DetachVehicleFromRails();
  if (byPlayer) RestorePlayerVelocity();
}

void AICarHandler::DetachVehicleFromRails() {
  if (IsDestroyed) return;
  const TrafficLaneManager* manager = TrafficLaneManager::Instance;
  if (!manager || !SelfVehicleData) return;
  const bool wasOnRails = SelfVehicleData->IsOnRoad;
  switch (manager->TrafficActionWhenHit) {
    case ActionWhenHit::NothingIgnoreCollisions:
      break;
    case ActionWhenHit::StopBecomePhysical:
      SetWheelCollidersActive(true);
      SelfVehicleData->IsOnRoad = false;
      SetHazardsActive(true);
      if (SelfBody) {
        SelfBody->SetKinematic(false);
        SelfBody->SetUseGravity(true);
        SelfBody->SetInterpolation(false);
      }
      break;
    case ActionWhenHit::SmartAIDynamicallyRejoin:
      SetWheelCollidersActive(true);
      SelfVehicleData->IsOnRoad = false;
      if (SelfBody) {
        SelfBody->SetKinematic(false);
        SelfBody->SetUseGravity(true);
      }
      // One planner chain per vehicle. A vehicle leaving its rails starts a new episode from
      // nothing; one that is already off them (a weapon hit) keeps the chain it has.
      if (wasOnRails) ClearRejoinState();
      if (!IsRejoinPlannerRunning()) rejoinRoutine_ = StartCoroutine(InitialRejoinPathDelay());
      break;
    default:
      Console::Error("This TrafficLaneManager action when hit does is not setup on how to handle a collision!");
      break;
  }
}

Routine AICarHandler::InitialRejoinPathDelay() {
  const PlannerRoutineAlive alive(activeRuns_);
  co_await WaitSeconds{kRejoinDelay};
  GenerateRejoinPath();
}

void AICarHandler::RestorePlayerVelocity() {
  Console::Log("Developer notice! Call RestorePlayerVelocity in your vehicle script here!");
}

void AICarHandler::RestoreAIVelocity() {
  if (!SelfBody) return;
  SelfBody->SetVelocity(LastVelocity);
  SelfBody->SetAngularVelocity(LastAngularVelocity);
}

}  // namespace tc
