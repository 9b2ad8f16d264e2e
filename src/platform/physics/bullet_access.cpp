/*
 * Hands out raw Bullet pointers, calling Sync first so that pending registrations count. A body
 * registered but not in the world yields null.
 */
#include "platform/physics/bullet_access.h"

#include "platform/physics/physics_internal.h"

namespace tc {

btDiscreteDynamicsWorld* BulletWorld(PhysicsWorld& world) {
  world.Sync();
  return world.impl().world.get();
}

btRigidBody* BulletBody(Rigidbody& body) {
  PhysicsWorld* w = PhysicsWorld::Of(body.engine());
  if (!w) return nullptr;
  w->Sync();
  for (auto& b : w->impl().bodies)
    if (b->rb == &body) return b->inWorld ? b->body.get() : nullptr;
  return nullptr;
}

}  // namespace tc
