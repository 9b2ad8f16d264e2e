// Damage: health stages with smoke, fire and explosion, destruction, and the reset that makes a
// vehicle intact again.
#include <algorithm>

#include "ai/ai_car_handler.h"
#include "platform/audio/audio_source.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/particle_system.h"
#include "traffic/traffic_data.h"
#include "traffic/traffic_lane_manager.h"

namespace tc {

namespace {
constexpr float kSmokeHealth = 0.75f;
constexpr float kFireHealth = 0.0f;
constexpr float kExplosionHealth = -0.5f;
constexpr Color kSmokeWhite{1, 1, 1, 1};
constexpr Color kSmokeGrey{0.5f, 0.5f, 0.5f, 1};

Color Blend(const Color& a, const Color& b, float t) {
  t = Mathf::Clamp01(t);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
}  // namespace

void AICarHandler::DamageVehicle(float Amount) {
  VehicleHealth -= Amount;
  UpdateVehicleStatus();
}

void AICarHandler::OnWeaponAttack(float Damage) {
  if (IsDestroyed) return;
  VehicleHealth -= 5.0f * Damage;
  UpdateVehicleStatus();
  DetachVehicleFromRails();
}

GameObject* AICarHandler::CreateEffect(const GameObject* effectTemplate, const Vector3& localPosition,
                                       const Vector3& localEuler, ObjectRef& ref) {
  GameObject* fx = engine().Instantiate(effectTemplate, transform(), localPosition, Quaternion::Euler(localEuler));
  if (!fx) return nullptr;
  fx->transform()->SetLocalScale(Vector3::One());
  ref = ObjectRef(fx);
  for (ParticleSystem* p : fx->GetComponentsInChildren<ParticleSystem>(true))
    if (!p->IsPlaying()) p->Play(false);
  return fx;
}

void AICarHandler::DropVanishedEffects() {
  if (SmokeParticles && !smokeRef_.Get()) SmokeParticles = nullptr, SmokeEmission = SmokeMain = nullptr;
  if (FireParticles && !fireRef_.Get()) FireParticles = nullptr, FireEmission = nullptr;
  if (Explosion && !explosionRef_.Get()) Explosion = nullptr;
}

void AICarHandler::UpdateVehicleStatus() {
  if (IsDestroyed) return;
  const TrafficLaneManager* manager = TrafficLaneManager::Instance;
  if (!manager) return;
  DropVanishedEffects();
  const float h = VehicleHealth;

  if (manager->SmokeParticlesTemplate && h <= kSmokeHealth) {
    if (!SmokeParticles) {
      SmokeParticles = CreateEffect(manager->SmokeParticlesTemplate, {0, 0, 2.75f}, {0, 180, 0}, smokeRef_);
      SmokeEmission = SmokeMain = SmokeParticles ? SmokeParticles->GetComponentInChildren<ParticleSystem>(true) : nullptr;
    }
    if (SmokeEmission) SmokeEmission->SetEmissionRate((1.0f - h) * 2.0f);
    if (SmokeMain) SmokeMain->SetStartColor(Blend(kSmokeWhite, kSmokeGrey, 1.0f - h));
  }

  if (manager->FireParticlesTemplate && h <= kFireHealth) {
    if (!FireParticles) {
      FireParticles = CreateEffect(manager->FireParticlesTemplate, {0, 1.5f, 2.75f}, {-90, 180, 0}, fireRef_);
      FireEmission = FireParticles ? FireParticles->GetComponentInChildren<ParticleSystem>(true) : nullptr;
    }
    if (BurningAudioSource) {
      if (!BurningAudioSource->IsPlaying()) BurningAudioSource->Play();
      BurningAudioSource->SetVolume(1.0f - h);
    }
    if (FireEmission) FireEmission->SetEmissionRate((1.0f - h) * 5.0f);
  }

  if (manager->ExplosionParticlesTemplate && h <= kExplosionHealth) {
    if (!Explosion) Explosion = CreateEffect(manager->ExplosionParticlesTemplate, {}, {}, explosionRef_);
    OnVehicleDestroyed();
  }
}

void AICarHandler::OnVehicleDestroyed() {
  IsDestroyed = true;
  Explode();
  const TrafficLaneManager* manager = TrafficLaneManager::Instance;
  if (VehicleBodyRenderer && !VehicleBodyMaterials.empty() && manager) {
    std::vector<std::shared_ptr<Material>> burnt(VehicleBodyRenderer->Materials().size(), manager->BurntMaterial);
    VehicleBodyRenderer->SetMaterials(std::move(burnt));
  }
}

void AICarHandler::Explode() {
  if (!SelfBody) return;
  // A wreck on its rails would be a weightless dynamic body that the manager teleports back
  // onto its lane every frame: take it off the rails instead, so it falls, lies where it
  // landed, and is put back once it is far from the player like any other wreck.
  if (SelfVehicleData && SelfVehicleData->IsOnRoad) {
    SelfVehicleData->IsOnRoad = false;
    SetWheelCollidersActive(true);
    SelfBody->SetUseGravity(true);
  }
  SelfBody->SetKinematic(false);
  Random& rng = engine().random();
  SelfBody->SetVelocity(rng.InsideUnitSphere() * 15.0f);
  SelfBody->SetAngularVelocity(rng.InsideUnitSphere() * 15.0f);
  SelfBody->WakeUp();
}

void AICarHandler::ResetVehicle() {
  if (IsDestroyed && VehicleBodyRenderer && !VehicleBodyMaterials.empty())
    VehicleBodyRenderer->SetMaterials(VehicleBodyMaterials);
  VehicleHealth = 1.0f;
  IsDestroyed = false;
  SetHazardsActive(false);
  DropVanishedEffects();
  if (SmokeParticles) engine().Destroy(SmokeParticles);
  SmokeParticles = nullptr;
  SmokeEmission = SmokeMain = nullptr;
  if (FireParticles) engine().Destroy(FireParticles);
  FireParticles = nullptr;
  FireEmission = nullptr;
  if (Explosion) engine().Destroy(Explosion);
  Explosion = nullptr;
  // The fire is gone, so its sound goes with it.
  if (BurningAudioSource && BurningAudioSource->IsPlaying()) BurningAudioSource->Stop();
  // Back on its rails (the manager sets the flag before the call): the next episode off the
  // rails plans from nothing.
  if (SelfVehicleData && SelfVehicleData->IsOnRoad) ClearRejoinState();
}

}  // namespace tc
