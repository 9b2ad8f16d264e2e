#include "traffic/traffic_data.h"

#include "platform/core/engine.h"

// The template references are filled from the services' components; each service header is
// picked up as it lands in the tree.
#if __has_include("platform/physics/physics.h")
#include "platform/physics/physics.h"
#define TC_TRAFFIC_HAS_PHYSICS 1
#endif
#if __has_include("platform/audio/audio.h")
#include "platform/audio/audio.h"
#define TC_TRAFFIC_HAS_AUDIO 1
#endif
#if __has_include("platform/render/particle_system.h")
#include "platform/render/particle_system.h"
#define TC_TRAFFIC_HAS_PARTICLES 1
#endif
#if __has_include("ai/ai_car_handler.h")
#include "ai/ai_car_handler.h"
#define TC_TRAFFIC_HAS_HANDLER 1
#endif

namespace tc {

void VehicleRefData::Awake() {
  GameObject* obj = gameObject();
  ColliderObj = obj->transform()->ChildCount() > 0 ? obj->transform()->GetChild(0)->gameObject() : nullptr;
#ifdef TC_TRAFFIC_HAS_AUDIO
  HornAudio = obj->GetComponent<AudioSource>();
#endif
#ifdef TC_TRAFFIC_HAS_HANDLER
  CarHandlerScript = obj->GetComponent<AICarHandler>();
#endif
#ifdef TC_TRAFFIC_HAS_PHYSICS
  Body = obj->GetComponent<Rigidbody>();
#endif
}

void VehicleRefData::RemapReferences(const CloneMap& map) {
  for (Transform*& w : Wheels)
    if (w) w = map.Map(w);
  if (HazardLightsOff) HazardLightsOff = map.Map(HazardLightsOff);
  if (HazardLightsOn) HazardLightsOn = map.Map(HazardLightsOn);
}

SparkData::SparkData(GameObject* InObj) : Obj(InObj) {
#ifdef TC_TRAFFIC_HAS_PARTICLES
  Particle = Obj ? Obj->GetComponent<ParticleSystem>() : nullptr;
  if (Particle) Particle->Stop(true);
#endif
}

}  // namespace tc
