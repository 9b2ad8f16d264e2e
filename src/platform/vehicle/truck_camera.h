#pragma once
// The camera rig that follows the player's truck. It sits on the camera object (whatever else
// is on it, such as the renderer's Camera) and moves that object after every frame's updates.
//
// View modes, cycled by ChangeCamera: a chase view behind the truck, a far chase view higher
// and further back, and a hood view from the truck's bonnet. With wall-clip protection on, a
// wall (or anything on the obstacle layers) between the truck and the camera pulls the camera in
// front of it, so the truck stays in sight, and so does a traffic car the camera would be inside
// of; where that would put the camera inside the truck (a wall right behind it), the camera looks
// down on the truck from above.
#include <algorithm>

#include "platform/core/game_object.h"
#include "platform/core/layers.h"

namespace tc {

class PhysicsWorld;
class TruckController;

enum class TruckCameraMode { Chase, FarChase, Hood };
constexpr int kTruckCameraModeCount = 3;

class TruckCamera : public ComponentT<TruckCamera> {
 public:
  TruckCamera() = default;
  TruckCamera(const TruckCamera& o);

  // Follows `truck` from now on (null: none) and jumps straight to its view.
  void SetTarget(TruckController* truck);
  TruckController* Target() const;

  // While off, the camera stays where it is.
  void SetFollowing(bool on) { following_ = on; }
  bool Following() const { return following_; }

  void ChangeCamera();  // next view mode, after the last the first
  void ResetViewMode() { SetViewMode(TruckCameraMode::Chase); }
  void SetViewMode(TruckCameraMode mode);
  TruckCameraMode ViewMode() const { return mode_; }

  // Shakes the view, as after a crash: `metres` at first, dying away within about a second.
  void Shake(float metres) { shake_ = std::max(shake_, metres); }
  float ShakeLeft() const { return shake_; }

  void SetWallClipProtection(bool on) { wallClip_ = on; }
  bool WallClipProtection() const { return wallClip_; }
  // Layers that block the view (walls, buildings, the ground, cars); by default Default, Road,
  // Obstacle, Ground, Building and Traffic.
  void SetWallClipMask(LayerMask mask) { wallClipMask_ = mask; hasMask_ = true; }
  LayerMask WallClipMask() const;
  // True when the last placement was pulled in front of something.
  bool WallClipped() const { return clipped_; }

  // Height of the chase views above the truck, metres; negative puts the camera below it
  // (the stunt courses do that where gravity is reversed).
  float ThirdPersonHeight() const { return height_; }
  void SetThirdPersonHeight(float metres) { height_ = metres; }

  // Settings of the views.
  float chaseDistance = 9.0f;
  float farChaseDistance = 16.0f;
  float farChaseHeightFactor = 2.2f;  // × ThirdPersonHeight
  float lookHeight = 1.0f;            // the point looked at, above the truck's origin
  float positionDamping = 6.0f;       // 1/s: how quickly the chase views catch up
  float headingDamping = 4.0f;        // 1/s
  float wallMargin = 0.3f;            // how far in front of a wall the camera stops

  // Places the camera now (also called after every frame's updates).
  void LateUpdate() override;
  // "ChangeCamera", "ResetViewMode", "SetFollowing" (bool), "SetWallClipProtection" (bool).
  bool CallOperation(std::string_view name, const OpArg& arg) override;
  void HashState(StateHasher& h) const override;

 private:
  void Place(float dt, bool snap);
  // How far a ray from `from` (inside the truck) runs before it is clear of the truck.
  static float DistanceOutOfTruck(const TruckController& truck, const Vector3& from, const Vector3& dir);
  Vector3 OverheadEye(PhysicsWorld& physics, const TruckController& truck, const Vector3& focus) const;

  ObjectRef target_;
  bool following_ = true;
  TruckCameraMode mode_ = TruckCameraMode::Chase;
  bool wallClip_ = false;
  LayerMask wallClipMask_ = 0;
  bool hasMask_ = false;
  float height_ = 1.7f;

  // Running state.
  bool snapNext_ = true;
  bool clipped_ = false;
  float shake_ = 0;
  float shakePhase_ = 0;
  float heading_ = 0;
  Vector3 chasePosition_;
};

}  // namespace tc
