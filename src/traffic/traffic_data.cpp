/*
 * Looks up a template holder's references on its own object, points its authored ones at the
 * copy's parts when cloned, and readies a pooled spark.
 */
#include "traffic/traffic_data.h"

#include "ai/ai_car_handler.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "platform/render/particle_system.h"

namespace tc {

void VehicleRefData::Awake() {
  GameObject* obj = gameObject();
  Transform* t = obj->transform();
  // Found by position, so reordering a template's children changes it; null without children.
  ColliderObj = t->ChildCount() > 0 ? t->GetChild(0)->gameObject() : nullptr;
  HornAudio = obj->GetComponent<AudioSource>();
  CarHandlerScript = obj->GetComponent<AICarHandler>();
  Body = obj->GetComponent<Rigidbody>();
}

// Covers the authored pointers alone; Awake looks up the rest.
void VehicleRefData::RemapReferences(const CloneMap& map) {
  for (Transform*& w : Wheels)
    if (w) w = map.Map(w);
  if (HazardLightsOff) HazardLightsOff = map.Map(HazardLightsOff);
  if (HazardLightsOn) HazardLightsOn = map.Map(HazardLightsOn);
}

SparkData::SparkData(GameObject* InObj) : Obj(InObj) {
  Particle = Obj ? Obj->GetComponent<ParticleSystem>() : nullptr;
  if (Particle) Particle->Stop(true);
}

}  // namespace tc
