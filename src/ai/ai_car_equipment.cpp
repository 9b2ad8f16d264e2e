/*
 * Makes traffic vehicle templates and their manager ready for cars that take damage, burn and
 * drive freely. PrepareTrafficForHits fills the manager's shared effects, sounds and material,
 * then walks CarTemplates and equips each vehicle object with the tuning the catalog gives for its
 * name. The results stay in the handler's Config and in the manager's fields, where the collision,
 * damage and wheel code picks them up. HandlerSettingsForTemplate is a separate step that lays a
 * template's own overrides over the catalog's values and leaves the equipping to its caller.
 */
#include "ai/ai_car_equipment.h"

#include <algorithm>

#include "ai/ai_car_handler.h"
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/particle_system.h"
#include "traffic/traffic_content.h"
#include "traffic/traffic_data.h"
#include "traffic/traffic_lane_manager.h"

namespace tc {

// The checks all come before the first change, so a false return leaves the template as it was.
// Call it once per template: a second call rebuilds the wheel lists, but the mounts of the first
// would stay as children.
bool EquipTrafficVehicleForFreeDriving(Engine& engine, GameObject* vehicleTemplate,
                                       const AICarHandlerSettings& settings) {
  if (!vehicleTemplate) return false;
  auto* refs = vehicleTemplate->GetComponent<VehicleRefData>();
  auto* handler = vehicleTemplate->GetComponent<AICarHandler>();
  if (!refs || !handler || refs->Wheels.empty()) {
    Console::Error("EquipTrafficVehicleForFreeDriving: template " + vehicleTemplate->Name() +
                   " needs a VehicleRefData with wheels and an AICarHandler");
    return false;
  }
  std::string why;
  if (!AICarSettingsLoader::Validate(settings, vehicleTemplate->Name(), why)) {
    Console::Error("EquipTrafficVehicleForFreeDriving: " + why);
    return false;
  }
  settings.ApplyTo(*handler);

  // Front wheels first, then rear; left before right within each: the controller steers meshes
  // 0 and 1 and treats the first two colliders of each list as an axle.
  std::vector<Transform*> visuals = refs->Wheels;
  // Wheels at (x, z) of (0.8, 1.4), (-0.8, -1.3), (-0.8, 1.4) and (0.8, -1.3) come out as front
  // left, front right, rear left, rear right. The test z > 0 must match the one that picks the
  // collider list below.
  std::stable_sort(visuals.begin(), visuals.end(), [](Transform* a, Transform* b) {
    const bool frontA = a->LocalPosition().z > 0, frontB = b->LocalPosition().z > 0;
    if (frontA != frontB) return frontA;
    return a->LocalPosition().x < b->LocalPosition().x;
  });
  AICarVehicleConfig& config = handler->Config;
  config.WheelTransforms = visuals;
  config.FrontWheels.clear();
  config.RearWheels.clear();
  const AICarWheelSettings& w = settings.Wheels;
  for (Transform* visual : visuals) {
    GameObject* mount = engine.CreateTemplate(visual->gameObject()->Name() + "Collider");
    mount->transform()->SetParent(vehicleTemplate->transform(), false);
    mount->transform()->SetLocalPosition(visual->LocalPosition() + Vector3::Up() * (w.SuspensionDistance * 0.5f));
    mount->SetLayer(vehicleTemplate->Layer());
    auto* wheel = mount->AddComponent<WheelCollider>();
    wheel->SetRadius(w.Radius);
    wheel->SetSuspensionDistance(w.SuspensionDistance);
    wheel->SetSuspensionSpring(w.SuspensionSpring);
    wheel->SetSuspensionDamper(w.SuspensionDamper);
    wheel->SetMass(w.Mass);
    // The same quotient UpdateFrontWheels and UpdateRearWheels set later. A smaller slip means
    // more grip: 0.35 gives nearly three times the stiffness of 1.
    wheel->SetForwardStiffness(settings.ForwardStiffness / settings.Slip);
    wheel->SetSidewaysStiffness(settings.SidewaysStiffness / settings.Slip);
    (visual->LocalPosition().z > 0 ? config.FrontWheels : config.RearWheels).push_back(wheel);
  }

  // A source the template already has is kept. The new one loops because UpdateVehicleStatus
  // starts it once and afterwards only adjusts its volume while the fire lasts.
  if (!handler->BurningAudioSource) {
    GameObject* sound = engine.CreateTemplate("BurningSound");
    sound->transform()->SetParent(vehicleTemplate->transform(), false);
    auto* source = sound->AddComponent<AudioSource>(GameSounds::Get().burning);
    source->SetLoop(true);
    source->SetSpatialBlend(1.0f);
    handler->BurningAudioSource = source;
  }
  // The renderer may still be null after this; the handler then skips saving, burning and
  // restoring the body's materials.
  if (!handler->VehicleBodyRenderer && vehicleTemplate->transform()->ChildCount() > 0)
    handler->VehicleBodyRenderer =
        vehicleTemplate->transform()->GetChild(0)->gameObject()->GetComponent<MeshRenderer>();
  return true;
}

// Each slot is filled only while it is empty, so effects and sounds chosen beforehand survive and
// a repeated call adds nothing to filled slots.
void AddTrafficDamageEffects(Engine& engine, TrafficLaneManager& manager) {
  auto effect = [&](const char* name, ParticleKind kind, bool playOnAwake) {
    GameObject* t = engine.CreateTemplate(name);
    // A negative lookup result becomes layer 0, so SetLayer never receives a negative index.
    t->SetLayer(std::max(0, engine.layers().NameToLayer("Effects")));
    auto* p = t->AddComponent<ParticleSystem>(kind);
    p->SetPlayOnAwake(playOnAwake);
    return t;
  };
  if (!manager.SmokeParticlesTemplate) manager.SmokeParticlesTemplate = effect("SmokeParticles", ParticleKind::Smoke, true);
  if (!manager.FireParticlesTemplate) manager.FireParticlesTemplate = effect("FireParticles", ParticleKind::Fire, true);
  if (!manager.ExplosionParticlesTemplate)
    manager.ExplosionParticlesTemplate = effect("ExplosionParticles", ParticleKind::Explosion, true);
  // Sparks wait in the pool until a hit plays them.
  if (!manager.HitParticle) manager.HitParticle = effect("HitParticle", ParticleKind::Sparks, false);
  const GameSounds& sounds = GameSounds::Get();
  if (!manager.BigHitSound) manager.BigHitSound = sounds.hitHard;
  if (!manager.SmallHitSound) manager.SmallHitSound = sounds.hitSoft;
  if (!manager.HitSource) {
    // A live object rather than a template, because it plays by itself: CollisionResponse moves
    // this one source to each impact before its one-shot.
    GameObject* source = engine.CreateObject("HitSource");
    auto* audio = source->AddComponent<AudioSource>();
    audio->SetSpatialBlend(1.0f);
    manager.HitSource = audio;
  }
  if (!manager.BurntMaterial) manager.BurntMaterial = Material::Create("Burnt", {0.08f, 0.07f, 0.06f, 1});
}

bool HandlerSettingsForTemplate(const TrafficVehicleTemplateData& vehicle, const AICarHandlerCatalog& catalog,
                                const std::string& fileName, AICarHandlerSettings& out, std::string& error) {
  // Overrides are loaded into a copy, so a failed load leaves the caller's settings untouched.
  AICarHandlerSettings s = catalog.For(vehicle.name);
  if (!vehicle.AICarHandler.is_null() &&
      !AICarSettingsLoader::LoadObject(vehicle.AICarHandler, fileName, vehicle.aiPath, s, error))
    return false;
  out = s;
  return true;
}

bool PrepareTrafficForHits(TrafficLaneManager& manager, const AICarHandlerCatalog& catalog) {
  AddTrafficDamageEffects(manager.engine(), manager);
  // The equip call stands left of "&& ok" on purpose: with the operands swapped, the first failure
  // would short-circuit the rest and leave later templates without wheels. Entries without a
  // vehicle object are passed over and do not count as failures.
  bool ok = true;
  for (VehicleTrafficData& t : manager.CarTemplates)
    if (t.VehicleObj)
      ok = EquipTrafficVehicleForFreeDriving(manager.engine(), t.VehicleObj, catalog.For(t.VehicleObj->Name())) && ok;
  return ok;
}

}  // namespace tc
