#pragma once
// Holds the navigation mesh of the running scene so that game code can reach it.
// The mesh belongs to the scene: it is dropped when the scene unloads, and the next scene's
// builder sets its own.
#include <memory>

#include "platform/core/engine.h"
#include "platform/nav/nav_mesh.h"

namespace tc {

class NavMeshSystem : public EngineSystem {
 public:
  // Adds the system to the engine once; later calls return the same one.
  static NavMeshSystem& Install(Engine& engine);
  static NavMeshSystem* Of(Engine& engine);
  // The current engine's mesh; null when there is no engine, no system or no mesh.
  static NavMesh* Active();

  // Shared so that a scene that is built again can keep a mesh baked earlier.
  void SetMesh(std::shared_ptr<NavMesh> mesh) { mesh_ = std::move(mesh); }
  NavMesh* Mesh() const { return mesh_.get(); }
  const std::shared_ptr<NavMesh>& SharedMesh() const { return mesh_; }

  void OnSceneUnload() override { mesh_.reset(); }

 private:
  std::shared_ptr<NavMesh> mesh_;
};

}  // namespace tc
