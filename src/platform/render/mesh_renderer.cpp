/*
 * Keeps a shared mesh and its material slots, and works out the world-space box that the
 * visibility pass tests. RenderSystem finds this component through its registry, which it joins in
 * Awake or OnEnable and leaves in OnDestroy. The pass itself writes visible_.
 */
#include "platform/render/mesh_renderer.h"

#include <cmath>

#include "platform/core/engine.h"
#include "platform/render/render_system.h"

namespace tc {

MeshRenderer::MeshRenderer(std::shared_ptr<Mesh> mesh, std::shared_ptr<Material> material) : mesh_(std::move(mesh)) {
  if (material) materials_.push_back(std::move(material));
}

MeshRenderer::MeshRenderer(const MeshRenderer& o)
    : ComponentT<MeshRenderer>(o), mesh_(o.mesh_), materials_(o.materials_) {}

void MeshRenderer::SetMaterial(size_t slot, std::shared_ptr<Material> material) {
  if (slot >= materials_.size()) materials_.resize(slot + 1);
  materials_[slot] = std::move(material);
}

Bounds MeshRenderer::WorldBounds() const {
  const Transform* t = transform();
  Vector3 pos = t->Position();
  if (!mesh_) return {pos, Vector3::Zero()};
  const Bounds& lb = mesh_->LocalBounds();
  Quaternion rot = t->Rotation();
  Vector3 s = t->LossyScale();
  Vector3 c = pos + rot * Vector3::Scale(lb.center, s);
  // Extents of the rotated box: sum of the absolute rotated axes.
  Vector3 e = Vector3::Scale(lb.extents, Vector3(std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)));
  // Extents (2, 1, 1) turned 90 degrees about y give axes along z, y and x, so the box becomes (1,
  // 1, 2).
  Vector3 ax = rot * Vector3(e.x, 0, 0), ay = rot * Vector3(0, e.y, 0), az = rot * Vector3(0, 0, e.z);
  Vector3 ext(std::fabs(ax.x) + std::fabs(ay.x) + std::fabs(az.x), std::fabs(ax.y) + std::fabs(ay.y) + std::fabs(az.y),
              std::fabs(ax.z) + std::fabs(ay.z) + std::fabs(az.z));
  return {c, ext};
}

void MeshRenderer::Awake() {
  if (auto* rs = RenderSystem::Of(engine())) rs->Register(this);
}
// Registering again is harmless: Track ignores a component it already holds.
void MeshRenderer::OnEnable() { Awake(); }
void MeshRenderer::OnDestroy() {
  // Null when never registered or when the service was destroyed first.
  if (registeredWith_) registeredWith_->Unregister(this);
}

void MeshRenderer::HashState(StateHasher& h) const {
  h.Add(visible_);
  h.Add(static_cast<int>(materials_.size()));
  for (auto& m : materials_) h.Add(m ? std::string_view(m->name) : std::string_view("-"));
}

}  // namespace tc
