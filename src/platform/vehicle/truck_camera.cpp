#include "platform/vehicle/truck_camera.h"

#include <cmath>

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
      }
    }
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
