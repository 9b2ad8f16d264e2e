#pragma once
// Draws a mesh with an array of materials (one per sub-mesh) and takes part in the visibility
// pass: OnBecameVisible / OnBecameInvisible go to every component of its object when the first
// camera starts seeing it or the last one stops.
#include <memory>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/render/bounds.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"

namespace tc {

class RenderSystem;

class MeshRenderer : public ComponentT<MeshRenderer> {
 public:
  MeshRenderer() = default;
  explicit MeshRenderer(std::shared_ptr<Mesh> mesh, std::shared_ptr<Material> material = nullptr);
  // A copy shares the mesh and the materials and starts unseen.
  MeshRenderer(const MeshRenderer& o);

  void SetMesh(std::shared_ptr<Mesh> mesh) { mesh_ = std::move(mesh); }
  const std::shared_ptr<Mesh>& GetMesh() const { return mesh_; }

  // The material array in slot order. Replace it with SetMaterials; copying it keeps the originals.
  const std::vector<std::shared_ptr<Material>>& Materials() const { return materials_; }
  void SetMaterials(std::vector<std::shared_ptr<Material>> materials) { materials_ = std::move(materials); }
  // Sets one slot; the array grows to hold it.
  void SetMaterial(size_t slot, std::shared_ptr<Material> material);
  void SetMaterial(std::shared_ptr<Material> material) { SetMaterial(0, std::move(material)); }
  // Slot 0, or null.
  std::shared_ptr<Material> GetMaterial() const { return materials_.empty() ? nullptr : materials_[0]; }

  // Seen by at least one camera in the last visibility pass.
  bool IsVisible() const { return visible_; }
  // The mesh's box in world space (from the object's pose and lossy scale).
  Bounds WorldBounds() const;

  void Awake() override;
  void OnEnable() override;
  void OnDestroy() override;
  void HashState(StateHasher& h) const override;

 private:
  friend class RenderSystem;
  std::shared_ptr<Mesh> mesh_;
  std::vector<std::shared_ptr<Material>> materials_;
  bool visible_ = false;
  RenderSystem* registeredWith_ = nullptr;
  size_t registryIndex_ = 0;
};

}  // namespace tc
