/*
 * Each call here stores its setting in the component and, where a Bullet body exists, passes it on
 * through the world's Impl. LiveBody is the common gate: it syncs the world, so a body still
 * pending is built before it is read or changed. Without one, settings wait in the fields,
 * velocities read as zero, and forces or velocities handed in are dropped. Pose is shared with the
 * Transform, and the version kept in the body record tells which side moved last.
 */
#include "platform/physics/rigidbody.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/physics_internal.h"

namespace tc {

using namespace physics_detail;

namespace {
// A NaN or infinity handed to Bullet spreads through the whole island and never goes away:
// such inputs are refused.
bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// An all-zero quaternion is finite but describes no rotation, so a squared length of 1e-12 or less
// is refused too.
bool Finite(const Quaternion& q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w) &&
         (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w) > 1e-12f;
}
// Returns true when the input must be dropped, so callers can return at once and leave their state
// as it was.
bool Refused(bool ok, const Rigidbody& rb, const char* what) {
  if (!ok) Console::Warning(std::string("Rigidbody on ") + rb.gameObject()->Name() + ": " + what + " ignored (not finite)");
  return !ok;
}

// The Bullet body, built if it is still pending; null while the component is not in a world.
btRigidBody* LiveBody(const BodyLink& link) {
  if (!link.world || !link.record) return nullptr;
  link.world->Sync();
  // The record is read again because Sync may have changed the link. A dormant body counts as
  // live: it is outside the simulation but still holds state.
  return link.record && (link.record->inWorld || link.record->dormant) ? link.record->body.get() : nullptr;
}
}  // namespace

Rigidbody::~Rigidbody() {
  // Covers a component destroyed while still registered, so that the world keeps no pointer to it.
  if (link_.world) link_.world->Unregister(this);
}

void Rigidbody::OnEnable() { PhysicsWorld::Install(engine()).Register(this); }

void Rigidbody::OnDisable() {
  if (link_.world) link_.world->Unregister(this);
}

// The getters go through LiveBody, so hashing may itself build a pending body. A kinematic body
// adds zero velocities.
void Rigidbody::HashState(StateHasher& h) const {
  h.Add(Velocity());
  h.Add(AngularVelocity());
  h.Add(kinematic_);
  h.Add(IsSleeping());
}

void Rigidbody::SetMass(float kg) {
  if (Refused(std::isfinite(kg), *this, "mass")) return;
  // Zero mass would mean a static body to Bullet, so the mass stays positive: 0 or -5 becomes
  // 0.0001.
  mass_ = std::max(kg, 1e-4f);
  if (btRigidBody* b = LiveBody(link_)) {
    link_.world->impl().UpdateMassProps(*link_.record);
    b->activate(true);
  }
}

// Once the body is live this is the centre in use, which need not be one set by hand. Before that
// it is the stored value, zero if none was set.
Vector3 Rigidbody::CenterOfMass() const {
  if (link_.record && LiveBody(link_)) return link_.record->com;
  return centerOfMass_;
}

void Rigidbody::SetCenterOfMass(const Vector3& local) {
  if (Refused(Finite(local), *this, "centre of mass")) return;
  hasCenterOfMass_ = true;
  centerOfMass_ = local;
  if (link_.record) {
    // The centre is not moved here. The record is only flagged and the next Sync does the work, so
    // several changes in a row cost one rebuild.
    link_.record->shapeDirty = true;
    link_.world->impl().Flag(*link_.record);
  }
}

void Rigidbody::ResetCenterOfMass() {
  hasCenterOfMass_ = false;
  centerOfMass_ = Vector3::Zero();
  if (link_.record) {
    link_.record->shapeDirty = true;
    link_.world->impl().Flag(*link_.record);
  }
}

void Rigidbody::SetKinematic(bool kinematic) {
  if (kinematic_ == kinematic) return;
  kinematic_ = kinematic;
  if (!link_.record) return;
  // Set before LiveBody, so the solver settings are looked at again even if no body comes back.
  link_.world->impl().solverDirty = true;
  btRigidBody* b = LiveBody(link_);
  if (!b) return;
  auto& impl = link_.world->impl();
  BodyRecord& r = *link_.record;
  // Bullet wants the body out of the world while its kind changes. Game code may have moved
  // the Transform since the last step: that is where the body is now.
  impl.SyncBodyPose(r, false, 0);
  impl.RemoveBodyFromWorld(r);
  btTransform wt = b->getWorldTransform();
  impl.ApplyBodyProps(r);
  b->setLinearVelocity(btVector3(0, 0, 0));
  b->setAngularVelocity(btVector3(0, 0, 0));
  // The interpolation state is reset with the velocities and forces, or motion from the old kind
  // would leak into the new one.
  b->setInterpolationWorldTransform(wt);
  b->setInterpolationLinearVelocity(btVector3(0, 0, 0));
  b->setInterpolationAngularVelocity(btVector3(0, 0, 0));
  b->clearForces();
  impl.AddBodyToWorld(r);
  for (ColliderRecord* t : r.triggers)
    if (t->object) impl.RefreshProxy(t->object.get());
  // The pose was taken over above, so this Transform version is marked as seen and the next step
  // does not treat it as another move.
  r.version = transform()->Version();
}

void Rigidbody::SetUseGravity(bool use) {
  if (useGravity_ == use) return;
  useGravity_ = use;
  if (btRigidBody* b = LiveBody(link_)) {
    link_.world->impl().ApplyBodyProps(*link_.record);
    b->activate(true);
  }
}

void Rigidbody::SetDetectCollisions(bool detect) {
  if (detectCollisions_ == detect) return;
  detectCollisions_ = detect;
  if (btRigidBody* b = LiveBody(link_)) {
    auto& impl = link_.world->impl();
    BodyRecord& r = *link_.record;
    impl.ApplyBodyProps(r);
    // UpdateDormancy may take the body out of the world or put it back. Only a body that was in
    // before and after still has old pairs to refresh.
    const bool wasInWorld = r.inWorld;
    impl.UpdateDormancy(r);
    // Pairs found under the old setting are dropped and looked for again.
    if (wasInWorld && r.inWorld) impl.RefreshProxy(b);
    for (ColliderRecord* t : r.triggers)
      if (t->object) impl.RefreshProxy(t->object.get());
  }
}

// Reads zero for a kinematic body even while it is being moved; GetPointVelocity does report that
// motion.
Vector3 Rigidbody::Velocity() const {
  if (btRigidBody* b = LiveBody(link_)) return kinematic_ ? Vector3::Zero() : FromBullet(b->getLinearVelocity());
  return Vector3::Zero();
}

void Rigidbody::SetVelocity(const Vector3& v) {
  if (Refused(Finite(v), *this, "velocity")) return;
  btRigidBody* b = LiveBody(link_);
  if (!b || kinematic_) return;  // a kinematic body moves only where it is put
  // The linear factor removes locked axes: with a factor of (1, 0, 1), a velocity of (3, 5, 0)
  // becomes (3, 0, 0).
  b->setLinearVelocity(ToBullet(v) * b->getLinearFactor());
  // Bullet does not wake a body when its velocity is set, and a sleeping one would not move.
  b->activate(true);
}

Vector3 Rigidbody::AngularVelocity() const {
  if (btRigidBody* b = LiveBody(link_)) return kinematic_ ? Vector3::Zero() : FromBullet(b->getAngularVelocity());
  return Vector3::Zero();
}

void Rigidbody::SetAngularVelocity(const Vector3& w) {
  if (Refused(Finite(w), *this, "angular velocity")) return;
  btRigidBody* b = LiveBody(link_);
  if (!b || kinematic_) return;
  btVector3 v = ToBullet(w) * b->getAngularFactor();
  // Scales the length and keeps the axis: with a limit of 7, a spin of 14 is multiplied by 0.5. A
  // zero spin never exceeds the limit, so there is no division by zero.
  if (v.length() > maxAngularVelocity_) v *= maxAngularVelocity_ / v.length();
  b->setAngularVelocity(v);
  b->activate(true);
}

Vector3 Rigidbody::GetPointVelocity(const Vector3& worldPoint) const {
  btRigidBody* b = LiveBody(link_);
  if (!b) return Vector3::Zero();
  // Bullet places a body's origin at its centre of mass, so the lever arm for the spin term is
  // measured from there.
  btVector3 rel = ToBullet(worldPoint) - b->getCenterOfMassPosition();
  // A kinematic body reports the velocity of its last move.
  return FromBullet(b->getLinearVelocity() + b->getAngularVelocity().cross(rel));
}

// Only stores the limit; a body already spinning faster is not slowed by this call.
void Rigidbody::SetMaxAngularVelocity(float radiansPerSecond) { maxAngularVelocity_ = std::max(0.0f, radiansPerSecond); }

void Rigidbody::AddForce(const Vector3& force, ForceMode mode) {
  if (Refused(Finite(force), *this, "force")) return;
  btRigidBody* b = LiveBody(link_);
  if (!b || kinematic_) return;
  btVector3 f = ToBullet(force);
  switch (mode) {
    case ForceMode::Force: b->applyCentralForce(f); break;
    case ForceMode::Impulse: b->applyCentralImpulse(f); break;
    case ForceMode::VelocityChange: b->setLinearVelocity(b->getLinearVelocity() + f * b->getLinearFactor()); break;
    // Bullet divides by the mass when it integrates, so multiplying here cancels it: 3 on a 2 kg
    // body is a force of 6 and an acceleration of 3.
    case ForceMode::Acceleration: b->applyCentralForce(f * mass_); break;
  }
  b->activate(true);
}

void Rigidbody::AddRelativeForce(const Vector3& localForce, ForceMode mode) {
  // Turned by the Transform's rotation, so a turn made since the last step already counts. A bad
  // input stays non-finite and is refused in AddForce.
  AddForce(transform()->Rotation() * localForce, mode);
}

void Rigidbody::AddForceAtPosition(const Vector3& force, const Vector3& worldPosition, ForceMode mode) {
  if (Refused(Finite(force) && Finite(worldPosition), *this, "force")) return;
  btRigidBody* b = LiveBody(link_);
  if (!b || kinematic_) return;
  btVector3 f = ToBullet(force);
  btVector3 rel = ToBullet(worldPosition) - b->getCenterOfMassPosition();
  switch (mode) {
    case ForceMode::Force: b->applyForce(f, rel); break;
    case ForceMode::Impulse: b->applyImpulse(f, rel); break;
    // The mass cancels for the linear part only; the spin gained still depends on the inertia.
    case ForceMode::VelocityChange: b->applyImpulse(f * mass_, rel); break;
    case ForceMode::Acceleration: b->applyForce(f * mass_, rel); break;
  }
  b->activate(true);
}

void Rigidbody::AddTorque(const Vector3& torque, ForceMode mode) {
  if (Refused(Finite(torque), *this, "torque")) return;
  btRigidBody* b = LiveBody(link_);
  if (!b || kinematic_) return;
  btVector3 t = ToBullet(torque);
  switch (mode) {
    case ForceMode::Force: b->applyTorque(t); break;
    case ForceMode::Impulse: b->applyTorqueImpulse(t); break;
    // These two ignore the inertia: a change of angular velocity, at once or over the step.
    case ForceMode::VelocityChange:
      b->setAngularVelocity(b->getAngularVelocity() + t * b->getAngularFactor());
      break;
    case ForceMode::Acceleration: {
      // Applied at once using the length of the last step: 10 rad/s² with a dt of 0.02 adds 0.2
      // rad/s.
      float dt = link_.world->impl().lastDt;
      b->setAngularVelocity(b->getAngularVelocity() + t * dt * b->getAngularFactor());
      break;
    }
  }
  b->activate(true);
}

void Rigidbody::AddRelativeTorque(const Vector3& localTorque, ForceMode mode) {
  AddTorque(transform()->Rotation() * localTorque, mode);
}

// A non-finite value keeps the old drag, and a negative one becomes 0.
void Rigidbody::SetDrag(float drag) { drag_ = std::isfinite(drag) ? std::max(0.0f, drag) : drag_; }
void Rigidbody::SetAngularDrag(float drag) { angularDrag_ = std::isfinite(drag) ? std::max(0.0f, drag) : angularDrag_; }

void Rigidbody::SetConstraints(RigidbodyConstraints flags) {
  constraints_ = flags;
  if (LiveBody(link_)) link_.world->impl().ApplyBodyProps(*link_.record);
}

void Rigidbody::Sleep() {
  if (btRigidBody* b = LiveBody(link_); b && !kinematic_) {
    // Velocities are cleared first, or the body would carry on with its old motion when woken.
    b->setLinearVelocity(btVector3(0, 0, 0));
    b->setAngularVelocity(btVector3(0, 0, 0));
    b->forceActivationState(ISLAND_SLEEPING);
  }
}

void Rigidbody::WakeUp() {
  if (btRigidBody* b = LiveBody(link_); b && !kinematic_) {
    b->forceActivationState(ACTIVE_TAG);
    // Restarts Bullet's rest timer, so time already spent at rest does not send the body straight
    // back to sleep.
    b->setDeactivationTime(0);
  }
}

bool Rigidbody::IsSleeping() const {
  btRigidBody* b = LiveBody(link_);
  return b && !kinematic_ && b->getActivationState() == ISLAND_SLEEPING;
}

void Rigidbody::SetInterpolation(bool on) { interpolation_ = on; }

Vector3 Rigidbody::VisualPosition(float alpha) const {
  Vector3 now = transform()->Position();
  if (!interpolation_ || !link_.record || kinematic_) return now;
  // Blends from the previous pose to the current one: from 2 to 4 with alpha 0.25 gives 2.5.
  return Vector3::Lerp(link_.record->prevPosition, now, alpha);
}

Quaternion Rigidbody::VisualRotation(float alpha) const {
  Quaternion now = transform()->Rotation();
  if (!interpolation_ || !link_.record || kinematic_) return now;
  return Quaternion::Slerp(link_.record->prevRotation, now, alpha);
}

void Rigidbody::SetSolverIterations(int iterations) {
  solverIterations_ = std::clamp(iterations, 1, 255);
  if (link_.world) link_.world->impl().solverDirty = true;
}

Vector3 Rigidbody::Position() const {
  if (LiveBody(link_)) {
    // A differing version means the Transform was moved after the body last matched it, so the
    // Transform holds the newer pose.
    if (transform()->Version() != link_.record->version) return transform()->Position();
    return FromBullet(link_.world->impl().ObjectPose(*link_.record).getOrigin());
  }
  return transform()->Position();
}

Quaternion Rigidbody::Rotation() const {
  if (LiveBody(link_)) {
    if (transform()->Version() != link_.record->version) return transform()->Rotation();
    return FromBullet(link_.world->impl().ObjectPose(*link_.record).getRotation()).Normalized();
  }
  return transform()->Rotation();
}

void Rigidbody::SetPosition(const Vector3& p) {
  if (Refused(Finite(p), *this, "position")) return;
  transform()->SetPosition(p);
  if (!LiveBody(link_)) return;
  BodyRecord& r = *link_.record;
  link_.world->impl().SetBodyPose(r, p, transform()->Rotation(), true);
  // Body and Transform now agree. Recording the version and clearing the pending teleport keeps
  // the next step from moving the body again.
  r.version = transform()->Version();
  r.teleportPending = false;
}

void Rigidbody::SetRotation(const Quaternion& q) {
  if (Refused(Finite(q), *this, "rotation")) return;
  transform()->SetRotation(q);
  if (!LiveBody(link_)) return;
  BodyRecord& r = *link_.record;
  link_.world->impl().SetBodyPose(r, transform()->Position(), q, true);
  r.version = transform()->Version();
  r.teleportPending = false;
}

void Rigidbody::MovePosition(const Vector3& p) {
  // The Transform change is picked up at the next step: kinematic bodies get its velocity.
  transform()->SetPosition(p);
}

// Like MovePosition, this leaves the body alone until the next step, whereas SetRotation moves a
// live body at once.
void Rigidbody::MoveRotation(const Quaternion& q) { transform()->SetRotation(q); }

}  // namespace tc
