/*
 * Gives each engine one NavMeshSystem, looked up before it is added so that a repeated Install
 * keeps the mesh already set, and finds the current engine's mesh.
 */
#include "platform/nav/nav_mesh_system.h"

namespace tc {

NavMeshSystem& NavMeshSystem::Install(Engine& engine) {
  if (NavMeshSystem* existing = engine.GetSystem<NavMeshSystem>()) return *existing;
  return *engine.AddSystem(std::make_unique<NavMeshSystem>());
}

NavMeshSystem* NavMeshSystem::Of(Engine& engine) { return engine.GetSystem<NavMeshSystem>(); }

NavMesh* NavMeshSystem::Active() {
  if (!Engine::HasCurrent()) return nullptr;
  NavMeshSystem* system = Of(Engine::Current());
  return system ? system->Mesh() : nullptr;
}

}  // namespace tc
