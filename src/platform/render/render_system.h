#pragma once
// The rendering service. Every frame (after LateUpdate) it runs the visibility pass: for each
// enabled camera and each enabled renderer on an active object, a frustum test with the camera's
// culling mask and per-layer distances; renderers that became seen or unseen notify their object.
// The headless build stops there; the window backend then draws from the same state.
#include <memory>
#include <vector>

#include "platform/core/engine.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/material.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/particle_system.h"
#include "platform/render/quality.h"

namespace tc {

class RenderSystem : public EngineSystem {
 public:
  explicit RenderSystem(Engine& engine);
  ~RenderSystem() override;

  // Adds the service to the engine (once; later calls return the same one). Renderers, cameras,
  // lights and effects that already exist are picked up.
  static RenderSystem& Install(Engine& engine);
  static RenderSystem* Of(Engine& engine);
  // Of the current engine; installs it when missing.
  static RenderSystem& Get();

  // --- the scene's look ----------------------------------------------------------------------
  void SetSkyColor(tc::Color c) { skyColor_ = c; }
  tc::Color SkyColor() const { return skyColor_; }
  // A sky material replaces the sky colour (its colour tints a gradient; its texture, if any,
  // is drawn as a panorama). Null goes back to the colour.
  void SetSkyMaterial(std::shared_ptr<Material> m) { skyMaterial_ = std::move(m); }
  const std::shared_ptr<Material>& SkyMaterial() const { return skyMaterial_; }
  void SetAmbientColor(tc::Color c) { ambient_ = c; }
  tc::Color AmbientColor() const { return ambient_; }
  void SetFogColor(tc::Color c) { fogColor_ = c; }
  tc::Color FogColor() const { return fogColor_; }

  // --- quality ---------------------------------------------------------------------------------
  int QualityLevel() const { return quality_.level; }
  // Switches to a level 1..4, applying all of its settings at once (out-of-range levels are
  // clamped with a console line). `applyExpensiveChanges` also re-opens anti-aliasing in the window.
  void SetQualityLevel(int level, bool applyExpensiveChanges = true);
  const QualitySettings& Quality() const { return quality_; }
  bool ExpensiveChangePending() const { return expensivePending_; }
  void ClearExpensiveChange() { expensivePending_ = false; }

  // --- screen ----------------------------------------------------------------------------------
  void SetScreenSize(int width, int height);
  int ScreenWidth() const { return width_; }
  int ScreenHeight() const { return height_; }

  // --- what there is to draw -------------------------------------------------------------------
  const std::vector<MeshRenderer*>& Renderers() const { return renderers_; }
  const std::vector<Camera*>& Cameras() const { return cameras_; }
  const std::vector<Light*>& Lights() const { return lights_; }
  const std::vector<ParticleSystem*>& ParticleSystems() const { return particles_; }
  // The first switched-on directional light, or null.
  Light* Sun() const;
  // Enabled cameras on active objects, by rising depth.
  std::vector<Camera*> ActiveCameras() const;
  int VisibleCount() const { return visibleCount_; }

  // The visibility pass (LateFrame runs it; tests may run it directly).
  void UpdateVisibility();

  void LateFrame() override;
  void OnObjectDestroyed(GameObject* obj) override;
  // The sky, ambient and fog are the scene's: a new scene starts from the defaults (a stunt
  // course's sky does not follow the player back to the city).
  void OnSceneUnload() override;

  // --- registration (the components call these) ----------------------------------------------
  void Register(MeshRenderer* r);
  void Unregister(MeshRenderer* r);
  void Register(Camera* c);
  void Unregister(Camera* c);
  void Register(Light* l);
  void Unregister(Light* l);
  void Register(ParticleSystem* p);
  void Unregister(ParticleSystem* p);

 private:
  template <class T>
  void Track(std::vector<T*>& list, T* item);
  template <class T>
  void Untrack(std::vector<T*>& list, T* item);

  Engine& engine_;
  std::vector<MeshRenderer*> renderers_;
  std::vector<Camera*> cameras_;
  std::vector<Light*> lights_;
  std::vector<ParticleSystem*> particles_;
  static constexpr tc::Color kDefaultSky{0.53f, 0.72f, 0.92f, 1};
  static constexpr tc::Color kDefaultAmbient{0.35f, 0.37f, 0.42f, 1};
  static constexpr tc::Color kDefaultFog{0.70f, 0.80f, 0.90f, 1};
  tc::Color skyColor_ = kDefaultSky;
  std::shared_ptr<Material> skyMaterial_;
  tc::Color ambient_ = kDefaultAmbient;
  tc::Color fogColor_ = kDefaultFog;
  QualitySettings quality_;
  bool expensivePending_ = false;
  int width_ = 1280, height_ = 720;
  int visibleCount_ = 0;
};

}  // namespace tc
