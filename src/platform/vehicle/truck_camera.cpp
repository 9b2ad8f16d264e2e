#include "platform/vehicle/truck_camera.h"

#include <cmath>
#include <vector>

#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "platform/vehicle/truck_controller.h"

namespace tc {

TruckCamera::TruckCamera(const TruckCamera& o)
    : ComponentT<TruckCamera>(o),
      chaseDistance(o.chaseDistance),
      farChaseDistance(o.farChaseDistance),
      farChaseHeightFactor(o.farChaseHeightFactor),
      lookHeight(o.lookHeight),
      positionDamping(o.positionDamping),
      headingDamping(o.headingDamping),
      wallMargin(o.wallMargin),
      following_(o.following_),
      mode_(o.mode_),
      wallClip_(o.wallClip_),
      wallClipMask_(o.wallClipMask_),
      hasMask_(o.hasMask_),
      height_(o.height_) {}

void TruckCamera::SetTarget(TruckController* truck) {
  target_ = truck ? ObjectRef(truck->gameObject()) : ObjectRef();
  snapNext_ = true;
  if (truck) Place(0, true);
}

TruckController* TruckCamera::Target() const {
  GameObject* o = target_.Get();
  return o ? o->GetComponent<TruckController>() : nullptr;
}

void TruckCamera::ChangeCamera() {
  SetViewMode(static_cast<TruckCameraMode>((static_cast<int>(mode_) + 1) % kTruckCameraModeCount));
}

void TruckCamera::SetViewMode(TruckCameraMode mode) {
  if (mode != mode_) snapNext_ = true;
  mode_ = mode;
}

LayerMask TruckCamera::WallClipMask() const {
  if (hasMask_) return wallClipMask_;
  return engine().layers().GetMask({"Default", "Road", "Obstacle", "Ground", "Building"});
}

void TruckCamera::LateUpdate() {
  Place(engine().time().deltaTime(), snapNext_);
}

namespace {
// The truck's outline for the camera: its body with the cab on top, and some room around it
// for the near plane.
constexpr float kTruckRoom = 0.4f;
// A car nearer the camera than this fills the picture with its insides.
constexpr float kCarRoom = 0.8f;
Vector3 TruckHalfExtents(const TruckController& truck) {
  const Vector3& size = truck.Settings().bodySize;
  return {size.x * 0.5f + kTruckRoom, size.y * 1.3f + kTruckRoom, size.z * 0.5f + kTruckRoom};
}
}  // namespace

float TruckCamera::DistanceOutOfTruck(const TruckController& truck, const Vector3& from, const Vector3& dir) {
  // Where a ray from inside the box leaves it, in the truck's own frame (slabs).
  const Transform* t = truck.transform();
  const Vector3 o = t->InverseTransformPoint(from);
  const Vector3 d = t->InverseTransformDirection(dir);
  const Vector3 h = TruckHalfExtents(truck);
  float exit = Mathf::MaxValue;
  for (int axis = 0; axis < 3; ++axis) {
    const float oa = axis == 0 ? o.x : axis == 1 ? o.y : o.z;
    const float da = axis == 0 ? d.x : axis == 1 ? d.y : d.z;
    const float ha = axis == 0 ? h.x : axis == 1 ? h.y : h.z;
    if (std::fabs(da) < 1e-6f) continue;
    exit = std::min(exit, ((da > 0 ? ha : -ha) - oa) / da);
  }
  return std::max(exit, 0.0f);
}

Vector3 TruckCamera::OverheadEye(PhysicsWorld& physics, const TruckController& truck, const Vector3& focus) const {
  // Straight above the truck's middle, a little behind it, as high as the space above allows.
  const Transform* t = truck.transform();
  const Vector3 above = t->TransformPoint({0, TruckHalfExtents(truck).y + 3.0f, -1.0f});
  Vector3 ray = above - focus;
  const float length = ray.Magnitude();
  RaycastHit hit;
  if (length > 1e-3f && physics.Raycast(focus, ray / length, length, hit, WallClipMask()))
    return focus + ray / length * std::max(hit.distance - wallMargin, 0.0f);
  return above;
}

void TruckCamera::Place(float dt, bool snap) {
  TruckController* truck = Target();
  if (!truck || !following_) return;
  snapNext_ = false;
  Transform* tt = truck->transform();
  Vector3 truckPos = tt->Position();
  Quaternion truckRot = tt->Rotation();

  if (mode_ == TruckCameraMode::Hood) {
    const Vector3& size = truck->Settings().bodySize;
    Vector3 eye = tt->TransformPoint(Vector3(0, size.y * 0.5f + 0.5f, size.z * 0.25f));
    clipped_ = false;
    transform()->SetPositionAndRotation(eye, truckRot);
    // Coming back to a chase view starts behind the truck, not where the chase view was left.
    snapNext_ = true;
    return;
  }

  bool far = mode_ == TruckCameraMode::FarChase;
  float distance = far ? farChaseDistance : chaseDistance;
  float height = far ? height_ * farChaseHeightFactor : height_;
  // Exponential catch-up: the same per-second feel at any frame rate.
  float headingBlend = snap ? 1.0f : 1.0f - std::exp(-headingDamping * dt);
  float positionBlend = snap ? 1.0f : 1.0f - std::exp(-positionDamping * dt);

  heading_ = snap ? truckRot.Heading() : Mathf::LerpAngle(heading_, truckRot.Heading(), headingBlend);
  Vector3 behind = Quaternion::Euler(0, heading_, 0) * Vector3::Back();
  Vector3 desired = truckPos + behind * distance + Vector3::Up() * height;
  chasePosition_ = snap ? desired : Vector3::LerpUnclamped(chasePosition_, desired, positionBlend);

  // Looked at from below when the camera hangs below the truck.
  Vector3 focus = truckPos + Vector3::Up() * (height < 0 ? -lookHeight : lookHeight);
  Vector3 eye = chasePosition_;
  clipped_ = false;
  if (wallClip_) {
    if (PhysicsWorld* physics = PhysicsWorld::Of(engine())) {
      Vector3 ray = eye - focus;
      float length = ray.Magnitude();
      RaycastHit hit;
      if (length > 1e-3f && physics->Raycast(focus, ray / length, length, hit, WallClipMask())) {
        float keep = std::max(hit.distance - wallMargin, 0.0f);
        eye = focus + ray / length * keep;
        clipped_ = true;
        // A wall closer behind the truck than its own tail would put the camera inside the
        // truck: look down on it from above instead.
        if (keep < DistanceOutOfTruck(*truck, focus, ray / length)) eye = OverheadEye(*physics, *truck, focus);
      }
      // A car passing by does not block the view, but one around the camera would be seen from
      // inside: the camera comes in front of it.
      const LayerMask cars = engine().layers().GetMask({"Traffic"});
      std::vector<Collider*> around;
      ray = eye - focus;
      length = ray.Magnitude();
      if (length > 1e-3f && physics->OverlapSphere(eye, kCarRoom, cars, around) > 0 &&
          physics->Raycast(focus, ray / length, length + kCarRoom, hit, cars)) {
        const float keep = std::max(hit.distance - wallMargin, 0.0f);
        eye = focus + ray / length * keep;
        clipped_ = true;
        if (keep < DistanceOutOfTruck(*truck, focus, ray / length)) eye = OverheadEye(*physics, *truck, focus);
      }
    }
  }
  if (shake_ > 0) {
    // A quick wobble across the view that dies away; only the eye moves, the truck stays framed.
    shakePhase_ += dt * 40.0f;
    eye += Vector3(std::sin(shakePhase_), std::sin(shakePhase_ * 1.3f + 1.0f), 0) * shake_;
    shake_ = std::max(0.0f, shake_ - dt * (shake_ * 3.0f + 0.1f));
  }
  Vector3 look = focus - eye;
  Quaternion rotation =
      look.SqrMagnitude() > 1e-8f ? Quaternion::LookRotation(look, Vector3::Up()) : Quaternion::Euler(0, heading_, 0);
  transform()->SetPositionAndRotation(eye, rotation);
}

bool TruckCamera::CallOperation(std::string_view name, const OpArg& arg) {
  if (name == "ChangeCamera") {
    ChangeCamera();
  } else if (name == "ResetViewMode") {
    ResetViewMode();
  } else if (name == "SetFollowing") {
    SetFollowing(arg.Empty() ? true : arg.Bool());
  } else if (name == "SetWallClipProtection") {
    SetWallClipProtection(arg.Empty() ? true : arg.Bool());
  } else {
    return false;
  }
  return true;
}

void TruckCamera::HashState(StateHasher& h) const {
  h.Add(following_);
  h.Add(static_cast<int>(mode_));
  h.Add(wallClip_);
  h.Add(height_);
  h.Add(heading_);
  h.Add(chasePosition_);
}

}  // namespace tc
