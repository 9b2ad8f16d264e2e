#pragma once
// A view into the world: vertical field of view, clip planes, a culling mask and a draw distance
// per object layer (0 = up to the far clip plane).
#include <array>

#include "platform/core/game_object.h"
#include "platform/core/layers.h"
#include "platform/render/bounds.h"
#include "platform/render/matrix4.h"

namespace tc {

class RenderSystem;

// The six planes of a view volume; a point p is inside plane i when Dot(n, p) + d >= 0.
struct Frustum {
  struct Plane {
    Vector3 n;
    float d;
  };
  std::array<Plane, 6> planes;
  static Frustum FromMatrix(const Matrix4& viewProjection);
  bool Intersects(const Bounds& b) const;
};

class Camera : public ComponentT<Camera> {
 public:
  static constexpr const char* kMainCameraTag = "MainCamera";

  Camera() = default;
  Camera(const Camera& o);

  float FieldOfView() const { return fov_; }  // vertical, degrees
  void SetFieldOfView(float degrees);
  float NearClipPlane() const { return near_; }
  float FarClipPlane() const { return far_; }
  void SetNearClipPlane(float d);
  void SetFarClipPlane(float d);
  LayerMask CullingMask() const { return cullingMask_; }
  void SetCullingMask(LayerMask m) { cullingMask_ = m; }
  // Cameras draw in rising depth order; the last one drawn is on top.
  float Depth() const { return depth_; }
  void SetDepth(float d) { depth_ = d; }

  // One distance per layer; 0 draws that layer up to the far clip plane. Negative entries count as 0.
  void SetLayerCullDistances(const std::array<float, 32>& distances);
  const std::array<float, 32>& LayerCullDistances() const { return layerCull_; }
  // How far objects on `layer` are drawn (the far clip plane where no distance is set).
  float DrawDistanceFor(int layer) const;

  // Width / height of the screen the camera draws to (the render system's screen, 16:9 without one).
  float Aspect() const;

  Matrix4 ViewMatrix() const;
  Matrix4 ProjectionMatrix() const;
  Frustum ViewFrustum() const;
  // x, y in 0..1 from the bottom-left of the screen; z the distance in front of the camera (metres).
  Vector3 WorldToViewportPoint(const Vector3& world) const;
  // Whether this camera would draw a box on `layer`: culling mask, per-layer distance, frustum.
  bool Sees(const Bounds& worldBounds, int layer) const;

  // The enabled camera tagged "MainCamera" on an active object, else the first enabled camera; or null.
  static Camera* Main();

  void Awake() override;
  void OnEnable() override;
  void OnDestroy() override;

 private:
  friend class RenderSystem;
  float fov_ = 60.0f;
  float near_ = 0.3f;
  float far_ = 1000.0f;
  LayerMask cullingMask_ = kAllLayers;
  float depth_ = 0;
  std::array<float, 32> layerCull_{};
  RenderSystem* registeredWith_ = nullptr;
  size_t registryIndex_ = 0;
};

}  // namespace tc
