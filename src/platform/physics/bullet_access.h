#pragma once
// Bullet handles for other platform layers (the player's truck) that drive Bullet directly.
// Game code never includes this.
#include <btBulletDynamicsCommon.h>

#include "platform/core/math.h"
#include "platform/physics/physics.h"

namespace tc {

// The world's Bullet world (pending registrations applied first).
btDiscreteDynamicsWorld* BulletWorld(PhysicsWorld& world);
// The body's Bullet body, or null while it is not in a world. The pointer stays the same while
// the Rigidbody is enabled (shape changes rebuild around it) and dies when it is disabled.
// Its frame is the centre of mass: Rigidbody::Position is offset by CenterOfMass from it.
btRigidBody* BulletBody(Rigidbody& body);

inline btVector3 ToBullet(const Vector3& v) { return btVector3(v.x, v.y, v.z); }
inline btQuaternion ToBullet(const Quaternion& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Vector3 FromBullet(const btVector3& v) {
  return {static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z())};
}
inline Quaternion FromBullet(const btQuaternion& q) {
  return {static_cast<float>(q.x()), static_cast<float>(q.y()), static_cast<float>(q.z()), static_cast<float>(q.w())};
}

}  // namespace tc
