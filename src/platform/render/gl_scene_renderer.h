#pragma once
// Draws the render service's world with OpenGL 3.3: the sky, meshes lit by the sun (with a
// shadow map near the view, as large as the quality level allows), ambient
// light and nearby lamps, distance fog, and particle billboards. The 3-D view goes to an
// off-screen target (anti-aliased or at reduced resolution, as the quality level says) that is
// then copied to the window, so widgets are always drawn sharp on top.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/render/render_system.h"

namespace tc {

class GLSceneRenderer {
 public:
  GLSceneRenderer() = default;
  ~GLSceneRenderer();
  GLSceneRenderer(const GLSceneRenderer&) = delete;
  GLSceneRenderer& operator=(const GLSceneRenderer&) = delete;

  // Needs a current GL 3.3 context with its functions loaded.
  bool Init(std::string& error);
  void Shutdown();
  // Draws every active camera's view into the window's framebuffer of the given pixel size.
  void Render(const RenderSystem& scene, int width, int height);
  // Caps the anti-aliasing samples whatever the quality level asks (a software rasteriser pays
  // for every sample in full).
  void SetMaxSamples(int samples) { maxSamples_ = samples < 0 ? 0 : samples; }
  int MaxSamples() const { return maxSamples_; }

  struct Stats {
    int drawCalls = 0;
    int triangles = 0;
    int particles = 0;
    int shadowCasters = 0;  // meshes drawn into the sun's shadow map
  };
  const Stats& LastStats() const { return stats_; }

 private:
  struct Target {
    unsigned fbo = 0, color = 0, depth = 0;
    int width = 0, height = 0, samples = 0;
  };
  void EnsureTarget(int width, int height, int samples);
  void FreeTarget();
  // The depth of everything near the view as the sun sees it; sets shadowOn_.
  void DrawShadowMap(const RenderSystem& scene, const Camera& cam);
  void FreeShadowMap();
  void Upload(const Mesh& mesh);
  void DrawSky(const RenderSystem& scene, const Camera& cam);
  void DrawCamera(const RenderSystem& scene, const Camera& cam, bool first);
  void DrawParticles(const RenderSystem& scene, const Camera& cam, const Matrix4& viewProj);

  // The features of a mesh shader variant, as bits of a mask.
  enum MeshFeature : unsigned { kTextured = 1, kUnlit = 2, kShadows = 4, kFog = 8, kLamps = 16, kVertexLamps = 32, kMeshVariants = 64 };
  struct MeshProgram {
    unsigned id = 0;
    int uModel = -1, uNormalMat = -1, uColor = -1;
    uint64_t cameraStamp = 0;  // the camera whose uniforms it holds
  };
  // The variant for a feature mask, built the first time it is asked for (null, with the reason
  // logged and put in `failure`, when it does not build).
  MeshProgram* MeshVariant(unsigned features, std::string* failure = nullptr);

  bool ready_ = false;
  std::array<MeshProgram, kMeshVariants> meshPrograms_{};
  std::array<bool, kMeshVariants> meshProgramFailed_{};
  uint64_t cameraStamp_ = 0;
  unsigned skyProgram_ = 0, skyPanoramaProgram_ = 0, particleProgram_ = 0;
  unsigned skyVao_ = 0, particleVao_ = 0, particleVbo_ = 0;
  std::vector<float> particleVerts_;
  Target target_;
  struct ShadowMap {
    unsigned fbo = 0, depth = 0;
    int size = 0;
  };
  ShadowMap shadow_;
  unsigned shadowProgram_ = 0;
  bool shadowOn_ = false;
  Matrix4 lightViewProj_;
  Vector3 shadowCenter_;
  float shadowRadius_ = 1;
  int viewWidth_ = 0, viewHeight_ = 0;
  int maxSamples_ = 16;
  Stats stats_;
};

}  // namespace tc
