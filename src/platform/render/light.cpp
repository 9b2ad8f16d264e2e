/*
 * Registers a light with the engine's RenderSystem when it wakes or is enabled, and unregisters it
 * on destruction.
 */
#include "platform/render/light.h"

#include "platform/core/engine.h"
#include "platform/render/render_system.h"

namespace tc {

// The registration fields keep their defaults, so a copy starts out unregistered.
Light::Light(const Light& o)
    : ComponentT<Light>(o), type_(o.type_), color_(o.color_), intensity_(o.intensity_), range_(o.range_),
      spotAngle_(o.spotAngle_) {}

void Light::Awake() {
  if (auto* rs = RenderSystem::Of(engine())) rs->Register(this);
}
void Light::OnEnable() { Awake(); }
void Light::OnDestroy() {
  if (registeredWith_) registeredWith_->Unregister(this);
}
void Light::HashState(StateHasher& h) const {
  h.Add(Enabled());
  h.Add(intensity_);
}

}  // namespace tc
