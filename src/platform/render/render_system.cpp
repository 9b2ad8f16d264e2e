/*
 * Keeps registries of the renderers, cameras, lights and particle systems, and decides once per
 * frame which renderers any camera sees. Components register themselves, or Install collects those
 * already live; the lists hold plain pointers without ownership, so a component must leave before
 * it is freed. LateFrame runs the visibility pass, which snapshots the cameras, tests each
 * renderer, and sends notifications only after all results are stored. Quality settings feed that
 * pass and the particle emitters, while sky, ambient and fog are reset at scene unload.
 */
#include "platform/render/render_system.h"

#include <algorithm>

#include "platform/core/log.h"

namespace tc {

// The item stores its owner and its list position, so a repeated call is detected without a search
// and removal needs none either. While registered, list[item->registryIndex_] must be the item
// itself.
template <class T>
void RenderSystem::Track(std::vector<T*>& list, T* item) {
  RenderSystem* self = this;
  if (item->registeredWith_ == self) return;
  item->registeredWith_ = self;
  item->registryIndex_ = list.size();
  list.push_back(item);
}
// Removes in constant time by moving the last entry into the gap: taking B out of A, B, C, D
// leaves A, D, C, with D's index set to 1. List order is therefore not registration order after a
// removal.
template <class T>
void RenderSystem::Untrack(std::vector<T*>& list, T* item) {
  RenderSystem* self = this;
  // Lets OnDestroy and OnObjectDestroyed both unregister the same component; the second call does
  // nothing.
  if (item->registeredWith_ != self) return;
  size_t i = item->registryIndex_;
  if (i < list.size() && list[i] == item) {
    list[i] = list.back();
    list[i]->registryIndex_ = i;
    list.pop_back();
  }
  item->registeredWith_ = nullptr;
}

RenderSystem::RenderSystem(Engine& engine) : engine_(engine), quality_(QualityPreset(kMaxQualityLevel)) {}

RenderSystem::~RenderSystem() {
  // Components can outlive the service, and their OnDestroy calls through this pointer, so it must
  // be cleared here.
  for (auto* r : renderers_) r->registeredWith_ = nullptr;
  for (auto* c : cameras_) c->registeredWith_ = nullptr;
  for (auto* l : lights_) l->registeredWith_ = nullptr;
  for (auto* p : particles_) p->registeredWith_ = nullptr;
}

RenderSystem& RenderSystem::Install(Engine& engine) {
  if (auto* rs = engine.GetSystem<RenderSystem>()) return *rs;
  auto* rs = engine.AddSystem(std::make_unique<RenderSystem>(engine));
  // Pick up what was built before the service existed (only objects that are live in the scene).
  for (GameObject* o : engine.Objects()) {
    // Mesh renderers and particle systems skipped here register later from their own Awake or
    // OnEnable.
    if (!o->ActiveInHierarchy()) continue;
    for (auto* r : o->GetComponents<MeshRenderer>()) rs->Register(r);
    for (auto* c : o->GetComponents<Camera>()) rs->Register(c);
    for (auto* l : o->GetComponents<Light>()) rs->Register(l);
    for (auto* p : o->GetComponents<ParticleSystem>()) rs->Register(p);
  }
  return *rs;
}

RenderSystem* RenderSystem::Of(Engine& engine) { return engine.GetSystem<RenderSystem>(); }
RenderSystem& RenderSystem::Get() { return Install(Engine::Current()); }

void RenderSystem::SetQualityLevel(int level, bool applyExpensiveChanges) {
  if (level < kMinQualityLevel || level > kMaxQualityLevel)
    Console::Warning("Quality level " + std::to_string(level) + " does not exist; using " +
                     std::to_string(std::clamp(level, kMinQualityLevel, kMaxQualityLevel)));
  const QualitySettings& next = QualityPreset(level);
  // Compare before quality_ is overwritten. Going from level 4 to 3 changes the samples from 2 to
  // 0 and sets the flag; from 3 to 2 both are 0 and it is left alone. A pending flag stays set
  // until ClearExpensiveChange.
  if (applyExpensiveChanges && next.msaaSamples != quality_.msaaSamples) expensivePending_ = true;
  quality_ = next;
}

void RenderSystem::SetScreenSize(int width, int height) {
  // Keeps both sides at least 1, so a window reported as 0 wide cannot yield a zero size.
  width_ = std::max(1, width);
  height_ = std::max(1, height);
}

Light* RenderSystem::Sun() const {
  for (Light* l : lights_)
    if (l->Type() == LightType::Directional && l->IsOn()) return l;
  return nullptr;
}

std::vector<Camera*> RenderSystem::ActiveCameras() const {
  std::vector<Camera*> out;
  for (Camera* c : cameras_)
    if (c->IsActiveAndEnabled()) out.push_back(c);
  // Stable by registration order among equal depths (the registry order can change on removal,
  // so sort by object id as the tie-break to stay deterministic).
  std::sort(out.begin(), out.end(), [](const Camera* a, const Camera* b) {
    if (a->Depth() != b->Depth()) return a->Depth() < b->Depth();
    return a->gameObject()->Id() < b->gameObject()->Id();
  });
  return out;
}

void RenderSystem::UpdateVisibility() {
  struct View {
    Frustum frustum;
    Vector3 position;
    const Camera* camera;
  };
  std::vector<View> views;
  // Camera state is read once here, so every renderer is tested against the same views.
  for (Camera* c : ActiveCameras()) views.push_back({c->ViewFrustum(), c->transform()->Position(), c});
  const float scale = quality_.drawDistanceScale;

  // References rather than raw pointers, because a handler may destroy an object that is still
  // waiting for its notification.
  std::vector<ObjectRef> becameVisible, becameInvisible;
  int count = 0;
  // Ordered by object id so that notifications come in the same order in every run.
  std::vector<MeshRenderer*> order = renderers_;
  std::sort(order.begin(), order.end(),
            [](const MeshRenderer* a, const MeshRenderer* b) { return a->gameObject()->Id() < b->gameObject()->Id(); });
  for (MeshRenderer* r : order) {
    bool seen = false;
    // A renderer that is disabled or has no mesh counts as unseen, so losing either while visible
    // still triggers the invisible notification.
    if (r->mesh_ && r->IsActiveAndEnabled()) {
      Bounds b = r->WorldBounds();
      int layer = r->gameObject()->Layer();
      for (const View& v : views) {
        if (!(v.camera->CullingMask() & MaskOf(layer))) continue;
        float limit = v.camera->DrawDistanceFor(layer) * scale;
        // Squares are compared to avoid a root: a draw distance of 100 at scale 0.5 gives a limit
        // of 50, so anything beyond 2500 is skipped.
        if (b.SqrDistance(v.position) > limit * limit) continue;
        if (v.frustum.Intersects(b)) {
          seen = true;
          break;
        }
      }
    }
    if (seen) ++count;
    if (seen != r->visible_) {
      r->visible_ = seen;
      (seen ? becameVisible : becameInvisible).push_back(ObjectRef(r->gameObject()));
    }
  }
  visibleCount_ = count;
  // Notify after the pass: a handler may add or remove renderers.
  auto notify = [](std::vector<ObjectRef>& list, bool visible) {
    for (ObjectRef& ref : list) {
      GameObject* o = ref.Get();
      if (!o) continue;
      // Indexed, with the size read again each time, because a handler may add components and an
      // iterator into the list could then dangle.
      for (size_t i = 0; i < o->Components().size(); ++i) {
        Component* c = o->Components()[i].get();
        if (c->IsDestroyed()) continue;
        if (visible)
          c->OnBecameVisible();
        else
          c->OnBecameInvisible();
      }
    }
  };
  // Every loss of sight is reported before any gain.
  notify(becameInvisible, false);
  notify(becameVisible, true);
}

void RenderSystem::LateFrame() { UpdateVisibility(); }

void RenderSystem::OnSceneUnload() {
  // Only the look is reset; quality, screen size and registries carry over to the next scene.
  skyColor_ = kDefaultSky;
  skyMaterial_.reset();
  ambient_ = kDefaultAmbient;
  fogColor_ = kDefaultFog;
}

void RenderSystem::OnObjectDestroyed(GameObject* obj) {
  // The components are already marked destroyed here, so look at them directly.
  for (auto& c : obj->Components()) {
    Component* p = c.get();
    if (auto* r = dynamic_cast<MeshRenderer*>(p)) Unregister(r);
    if (auto* cam = dynamic_cast<Camera*>(p)) Unregister(cam);
    if (auto* l = dynamic_cast<Light*>(p)) Unregister(l);
    if (auto* ps = dynamic_cast<ParticleSystem*>(p)) Unregister(ps);
  }
}

void RenderSystem::Register(MeshRenderer* r) { Track(renderers_, r); }
void RenderSystem::Unregister(MeshRenderer* r) { Untrack(renderers_, r); }
void RenderSystem::Register(Camera* c) { Track(cameras_, c); }
void RenderSystem::Unregister(Camera* c) { Untrack(cameras_, c); }
void RenderSystem::Register(Light* l) { Track(lights_, l); }
void RenderSystem::Unregister(Light* l) { Untrack(lights_, l); }
void RenderSystem::Register(ParticleSystem* p) { Track(particles_, p); }
void RenderSystem::Unregister(ParticleSystem* p) { Untrack(particles_, p); }

}  // namespace tc
