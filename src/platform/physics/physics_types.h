#pragma once
// Small value types shared by the physics components and queries.
#include <cstdint>

#include "platform/core/layers.h"
#include "platform/core/math.h"

namespace tc {

class Collider;
class Rigidbody;
class GameObject;

// How AddForce and friends interpret their vector.
enum class ForceMode {
  Force,           // newtons, applied over the coming physics step
  Impulse,         // newton-seconds, at once
  VelocityChange,  // metres per second, at once, mass ignored
  Acceleration,    // metres per second squared over the step, mass ignored
};

// Axes a body may not move along or turn about (world axes).
enum class RigidbodyConstraints : uint32_t {
  None = 0,
  FreezePositionX = 1u << 1,
  FreezePositionY = 1u << 2,
  FreezePositionZ = 1u << 3,
  FreezeRotationX = 1u << 4,
  FreezeRotationY = 1u << 5,
  FreezeRotationZ = 1u << 6,
  FreezePosition = (1u << 1) | (1u << 2) | (1u << 3),
  FreezeRotation = (1u << 4) | (1u << 5) | (1u << 6),
  FreezeAll = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6),
};
constexpr RigidbodyConstraints operator|(RigidbodyConstraints a, RigidbodyConstraints b) {
  return static_cast<RigidbodyConstraints>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr RigidbodyConstraints operator&(RigidbodyConstraints a, RigidbodyConstraints b) {
  return static_cast<RigidbodyConstraints>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}
constexpr bool HasFlag(RigidbodyConstraints set, RigidbodyConstraints flag) {
  return (static_cast<uint32_t>(set) & static_cast<uint32_t>(flag)) != 0;
}

// The nearest thing a ray or sphere cast met.
struct RaycastHit {
  Vector3 point;
  Vector3 normal;
  float distance = 0;
  Collider* collider = nullptr;
  Rigidbody* rigidbody = nullptr;  // the body the collider belongs to; null for static colliders
  GameObject* gameObject = nullptr;  // the collider's object
};

// Where a wheel touches the ground.
struct WheelHit {
  Vector3 point;
  Vector3 normal;
  float force = 0;  // suspension force along the wheel's up axis, newtons
  GameObject* collider = nullptr;
  Vector3 forwardDir;  // rolling direction on the ground
  Vector3 sidewaysDir;
  float forwardSlip = 0;   // ground speed along forwardDir minus the wheel's rim speed, m/s
  float sidewaysSlip = 0;  // ground speed along sidewaysDir, m/s
};

}  // namespace tc
