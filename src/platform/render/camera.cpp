/*
 * Holds a view's settings and turns them into matrices, frustum planes and visibility tests.
 * Projection times view gives one matrix: WorldToViewportPoint projects points with it, and
 * Frustum::FromMatrix cuts it into the planes that Sees tests boxes against. The RenderSystem
 * supplies the screen size, the quality scale and the active cameras; Aspect, Sees and Main have
 * fallbacks for when there is none. Awake and OnEnable register the camera there, and OnDestroy
 * takes it off again.
 */
#include "platform/render/camera.h"

#include <cmath>

#include "platform/core/engine.h"
#include "platform/render/render_system.h"

namespace tc {

// A point is in view when -w <= x, y, z <= w in clip space, so each plane is the matrix's last row
// plus or minus one of the others. Dividing by the normal's length makes d a distance in world
// units.
Frustum Frustum::FromMatrix(const Matrix4& vp) {
  Frustum f;
  auto row = [&](int r) { return std::array<float, 4>{vp(r, 0), vp(r, 1), vp(r, 2), vp(r, 3)}; };
  auto r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
  auto make = [](const std::array<float, 4>& a, const std::array<float, 4>& b, float s) {
    Vector3 n(a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]);
    float d = a[3] + s * b[3];
    float len = n.Magnitude();
    if (len > 0) {
      n = n / len;
      d /= len;
    }
    return Plane{n, d};
  };
  f.planes = {make(r3, r0, 1), make(r3, r0, -1), make(r3, r1, 1), make(r3, r1, -1), make(r3, r2, 1), make(r3, r2, -1)};
  return f;
}

// Rejects a box only when it lies wholly behind one plane, so a box just outside a corner of the
// view can still pass.
bool Frustum::Intersects(const Bounds& b) const {
  for (const Plane& p : planes) {
    // The box corner farthest along the plane's normal.
    float r = b.extents.x * std::fabs(p.n.x) + b.extents.y * std::fabs(p.n.y) + b.extents.z * std::fabs(p.n.z);
    if (Vector3::Dot(p.n, b.center) + p.d + r < 0) return false;
  }
  return true;
}

// The registration fields keep their defaults, so a copy does not take itself for registered.
Camera::Camera(const Camera& o)
    : ComponentT<Camera>(o), fov_(o.fov_), near_(o.near_), far_(o.far_), cullingMask_(o.cullingMask_),
      depth_(o.depth_), layerCull_(o.layerCull_) {}

void Camera::SetFieldOfView(float degrees) { fov_ = Mathf::Clamp(degrees, 1.0f, 179.0f); }
void Camera::SetNearClipPlane(float d) { near_ = d > 0.001f ? d : 0.001f; }
void Camera::SetFarClipPlane(float d) { far_ = d > near_ + 0.01f ? d : near_ + 0.01f; }

void Camera::SetLayerCullDistances(const std::array<float, 32>& distances) {
  // Infinity and NaN are stored as 0 too, which leaves that layer to the far plane.
  for (size_t i = 0; i < distances.size(); ++i)
    layerCull_[i] = (distances[i] > 0 && std::isfinite(distances[i])) ? distances[i] : 0.0f;
}

float Camera::DrawDistanceFor(int layer) const {
  float d = (layer >= 0 && layer < 32 && layerCull_[static_cast<size_t>(layer)] > 0)
                ? layerCull_[static_cast<size_t>(layer)]
                : far_;
  return std::min(d, far_);
}

float Camera::Aspect() const {
  if (gameObject())
    if (auto* rs = RenderSystem::Of(engine()))
      if (rs->ScreenHeight() > 0) return static_cast<float>(rs->ScreenWidth()) / static_cast<float>(rs->ScreenHeight());
  return 16.0f / 9.0f;
}

Matrix4 Camera::ViewMatrix() const { return Matrix4::View(transform()->Position(), transform()->Rotation()); }
Matrix4 Camera::ProjectionMatrix() const { return Matrix4::Perspective(fov_, Aspect(), near_, far_); }
Frustum Camera::ViewFrustum() const { return Frustum::FromMatrix(ProjectionMatrix() * ViewMatrix()); }

Vector3 Camera::WorldToViewportPoint(const Vector3& world) const {
  Matrix4 vp = ProjectionMatrix() * ViewMatrix();
  Vector3 ndc = vp.MultiplyPoint(world);
  // Measured along the view direction, so it is negative behind the camera; projected z is not
  // linear in distance.
  float depth = Vector3::Dot(world - transform()->Position(), transform()->Forward());
  return {ndc.x * 0.5f + 0.5f, ndc.y * 0.5f + 0.5f, depth};
}

bool Camera::Sees(const Bounds& b, int layer) const {
  if (!(cullingMask_ & MaskOf(layer))) return false;
  float scale = 1;
  if (auto* rs = RenderSystem::Of(engine())) scale = rs->Quality().drawDistanceScale;
  // The quality scale also shortens the far plane's limit, not just the per-layer distances.
  float limit = DrawDistanceFor(layer) * scale;
  if (b.SqrDistance(transform()->Position()) > limit * limit) return false;
  return ViewFrustum().Intersects(b);
}

Camera* Camera::Main() {
  if (!Engine::HasCurrent()) return nullptr;
  Engine& e = Engine::Current();
  std::vector<Camera*> cams;
  if (auto* rs = RenderSystem::Of(e))
    cams = rs->ActiveCameras();
  else
    cams = e.FindObjectsOfType<Camera>();
  Camera* first = nullptr;
  for (Camera* c : cams) {
    if (!c->IsActiveAndEnabled()) continue;
    if (c->gameObject()->CompareTag(kMainCameraTag)) return c;
    if (!first) first = c;
  }
  return first;
}

void Camera::Awake() {
  if (auto* rs = RenderSystem::Of(engine())) rs->Register(this);
}
void Camera::OnEnable() { Awake(); }
void Camera::OnDestroy() {
  if (registeredWith_) registeredWith_->Unregister(this);
}

}  // namespace tc
