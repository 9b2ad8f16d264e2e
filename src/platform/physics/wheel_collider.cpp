#include "platform/physics/wheel_collider.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/physics/physics_internal.h"

namespace tc {

using namespace physics_detail;

namespace {

// Tyre grip with stiffness 1 on a dry road: friction force up to this times the wheel load.
constexpr float kTyreGrip = 1.0f;
// Rolling resistance as a fraction of the wheel load: a free-rolling truck slows down slowly.
constexpr float kRollingResistance = 0.015f;
// Past full compression the bump stop is this many times stiffer than the spring.
constexpr float kBumpStopFactor = 10.0f;

// Suspension ray: nearest solid that the wheel's layer touches, never its own body.
struct WheelRay : btCollisionWorld::RayResultCallback {
  const PhysicsWorld::Impl* impl;
  const BodyRecord* self;
  uint32_t mask;
  btVector3 from, to;
  ColliderRecord* collider = nullptr;
  const btCollisionObject* object = nullptr;
  btVector3 normal{0, 1, 0};

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    const ObjectInfo* info = InfoOf(o);
    if (!info || info->trigger || info->owner == self || !info->detect) return false;
    return (info->layerBits & mask) != 0;
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    int child = (r.m_localShapeInfo && r.m_localShapeInfo->m_shapePart == -1) ? r.m_localShapeInfo->m_triangleIndex : -1;
    ColliderRecord* c = impl->ColliderAt(r.m_collisionObject, child);
    if (!c || !(MaskOf(c->layer) & mask)) return m_closestHitFraction;
    btScalar fraction = r.m_hitFraction;
    btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                     : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    RefineBoxHit(r.m_collisionObject, child, from, to, fraction, n);
    if (fraction >= m_closestHitFraction) return m_closestHitFraction;
    m_closestHitFraction = fraction;
    m_collisionObject = r.m_collisionObject;
    object = r.m_collisionObject;
    collider = c;
    normal = n;
    return fraction;
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The component

WheelCollider::~WheelCollider() {
  if (link_.world) link_.world->Unregister(this);
}

void WheelCollider::OnEnable() { PhysicsWorld::Install(engine()).Register(this); }

void WheelCollider::OnDisable() {
  if (link_.world) link_.world->Unregister(this);
  state_.grounded = false;
}

void WheelCollider::HashState(StateHasher& h) const {
  h.Add(state_.grounded);
  h.Add(state_.compression);
  h.Add(state_.angularVelocity);
  h.Add(steerAngle_);
  h.Add(motorTorque_);
  h.Add(brakeTorque_);
}

void WheelCollider::SetRadius(float r) {
  radius_ = std::max(std::fabs(r), 0.01f);
  if (link_.record) link_.record->relVersion = ~0ull;
}
void WheelCollider::SetSuspensionDistance(float d) {
  suspensionDistance_ = std::max(0.0f, d);
  if (link_.record) link_.record->relVersion = ~0ull;
}
void WheelCollider::SetSuspensionSpring(float k) { spring_ = std::max(0.0f, k); }
void WheelCollider::SetSuspensionDamper(float c) { damper_ = std::max(0.0f, c); }
void WheelCollider::SetCenter(const Vector3& c) {
  center_ = c;
  if (link_.record) link_.record->relVersion = ~0ull;
}
void WheelCollider::SetMass(float kg) { mass_ = std::max(kg, 0.01f); }

void WheelCollider::SetMotorTorque(float nm) {
  motorTorque_ = std::isfinite(nm) ? nm : 0.0f;
  // Torque on a parked body wakes it, or it would sleep through the throttle.
  if (motorTorque_ != 0 && link_.record && link_.record->body) link_.record->body->rb->WakeUp();
}
void WheelCollider::SetBrakeTorque(float nm) { brakeTorque_ = std::isfinite(nm) ? std::max(0.0f, nm) : 0.0f; }
void WheelCollider::SetSteerAngle(float degrees) { steerAngle_ = std::isfinite(degrees) ? degrees : 0.0f; }
void WheelCollider::SetForwardStiffness(float s) { forwardStiffness_ = std::max(0.0f, s); }
void WheelCollider::SetSidewaysStiffness(float s) { sidewaysStiffness_ = std::max(0.0f, s); }

bool WheelCollider::GetGroundHit(WheelHit& hit) const {
  if (!state_.grounded) return false;
  hit = state_.hit;
  return true;
}

float WheelCollider::Rpm() const { return state_.angularVelocity * 60.0f / (2 * kPi); }

void WheelCollider::GetWorldPose(Vector3& position, Quaternion& rotation) const {
  // The body's object: the wheel hangs from it along its down axis.
  const Transform* bodyT = transform();
  if (link_.record && link_.record->body) bodyT = link_.record->body->rb->transform();
  Quaternion bodyRot = bodyT->Rotation();
  Vector3 up = bodyRot * Vector3::Up();
  Vector3 mount = transform()->TransformPoint(center_);
  position = mount - up * (suspensionDistance_ - state_.compression);
  Quaternion local = link_.record && link_.record->body ? link_.record->localRotation
                                                        : (bodyRot.Inverse() * transform()->Rotation());
  rotation = (bodyRot * Quaternion::AngleAxis(steerAngle_, Vector3::Up()) * local *
              Quaternion::AngleAxis(state_.spinAngle, Vector3::Right()))
                 .Normalized();
}

// ---------------------------------------------------------------------------------------------
// One physics step of a body's wheels. All wheels are worked out from the same state and their
// impulses applied together (in a few rounds for friction), so that no wheel is favoured by
// its place in the list: a symmetric cart drives straight.

namespace {
constexpr int kFrictionRounds = 4;

struct TyreContact {
  WheelCollider* wheel;
  btVector3 point, rel, fwd, side;
  btRigidBody* ground;
  float denomF, denomS;
  float drive, holdCapacity;  // impulses this step
  float maxF, maxS;
  float accF = 0, accS = 0;   // impulses applied so far
  float wantedF = 0;
};

btVector3 GroundVelocity(const btRigidBody* ground, const btVector3& point) {
  return ground ? ground->getVelocityInLocalPoint(point - ground->getCenterOfMassPosition()) : btVector3(0, 0, 0);
}

void Push(btRigidBody* body, btRigidBody* ground, const btVector3& impulse, const btVector3& point) {
  body->applyImpulse(impulse, point - body->getCenterOfMassPosition());
  if (ground && !ground->isStaticOrKinematicObject()) {
    ground->applyImpulse(-impulse, point - ground->getCenterOfMassPosition());
    ground->activate(true);
  }
}
}  // namespace

void PhysicsWorld::Impl::StepWheels(BodyRecord& b, float dt) {
  btRigidBody* body = b.body.get();
  bool driven = false;
  for (WheelRecord* w : b.wheels)
    if (w->wheel->MotorTorque() != 0) driven = true;
  if (!body->isActive() && !driven) return;  // parked: keep the last contact state
  if (driven) body->activate(true);

  const Transform* bt = b.rb->transform();
  btTransform pose = ObjectPose(b);
  btQuaternion bodyRotB = pose.getRotation();
  Quaternion bodyRot = FromBullet(bodyRotB).Normalized();
  Quaternion inv = bt->Rotation().Normalized().Inverse();
  btVector3 up = quatRotate(bodyRotB, btVector3(0, 1, 0));
  uint64_t bodyVersion = bt->Version();

  TyreContact contacts[16];
  int count = 0;
  struct Support {
    btVector3 point;
    btRigidBody* ground;
    float impulse;
  } support[16];

  // Suspension rays and spring forces, all from the state before any wheel pushed.
  for (WheelRecord* w : b.wheels) {
    WheelCollider& wc = *w->wheel;
    auto& st = wc.state_;
    const Transform* wt = wc.transform();
    if (wt->Version() - bodyVersion != w->relVersion) {
      w->localMount = inv * (wt->TransformPoint(wc.Center()) - bt->Position());
      w->localRotation = (inv * wt->Rotation()).Normalized();
      w->relVersion = wt->Version() - bodyVersion;
    }
    float radius = wc.Radius();
    float travel = wc.SuspensionDistance();
    btVector3 mount = pose * ToBullet(w->localMount);
    float rayLength = travel + radius;
    btVector3 to = mount - up * rayLength;

    WheelRay ray;
    ray.impl = this;
    ray.self = &b;
    int layer = wc.gameObject()->Layer();
    ray.mask = (layer >= 0 && layer < 32) ? matrix[layer] : 0;
    ray.from = mount;
    ray.to = to;
    world->rayTest(mount, to, ray);

    if (!ray.hasHit() || count >= 16) {
      // In the air the wheel spins up under the motor and down under the brake.
      float inertia = 0.5f * wc.Mass() * radius * radius;
      st.grounded = false;
      st.compression = 0;
      st.angularVelocity += wc.MotorTorque() / inertia * dt;
      float brake = wc.BrakeTorque() / inertia * dt;
      st.angularVelocity = std::fabs(st.angularVelocity) <= brake
                               ? 0.0f
                               : st.angularVelocity - std::copysign(brake, st.angularVelocity);
      st.spinAngle = std::fmod(st.spinAngle + st.angularVelocity * dt * 180.0f / kPi, 360.0f);
      continue;
    }

    float distance = ray.m_closestHitFraction * rayLength;
    btVector3 point = mount.lerp(to, ray.m_closestHitFraction);
    btVector3 normal = ray.normal.safeNormalize();
    float rawCompression = travel - (distance - radius);
    float compression = std::clamp(rawCompression, 0.0f, travel);

    btRigidBody* ground = nullptr;
    if (const ObjectInfo* gi = InfoOf(ray.object); gi && gi->body) ground = gi->body->body.get();
    btVector3 rel = point - body->getCenterOfMassPosition();
    btVector3 vRel = body->getVelocityInLocalPoint(rel) - GroundVelocity(ground, point);

    // Spring from full extension plus damping of the compression speed; the damper never pushes
    // harder than it takes to stop the motion (light bodies would bounce away).
    float compressionSpeed = -vRel.dot(up);
    float denomUp = std::max(body->computeImpulseDenominator(point, up), 1e-9f);
    float springImpulse = wc.SuspensionSpring() * compression * dt;
    if (rawCompression > travel)
      springImpulse += wc.SuspensionSpring() * kBumpStopFactor * (rawCompression - travel) * dt;
    float damperImpulse = wc.SuspensionDamper() * compressionSpeed * dt;
    float stopImpulse = std::fabs(compressionSpeed) / denomUp / static_cast<float>(b.wheels.size());
    damperImpulse = std::clamp(damperImpulse, -stopImpulse, stopImpulse);
    float suspensionImpulse = std::max(0.0f, springImpulse + damperImpulse);
    support[count] = {point, ground, suspensionImpulse};
    float load = suspensionImpulse / dt;

    // Tyre directions on the ground plane.
    btVector3 fwd = quatRotate(ToBullet(bodyRot * Quaternion::AngleAxis(wc.SteerAngle(), Vector3::Up()) *
                                        w->localRotation),
                               btVector3(0, 0, 1));
    fwd -= normal * fwd.dot(normal);
    if (fwd.length2() < 1e-8f) fwd = quatRotate(bodyRotB, btVector3(0, 0, 1));
    fwd.normalize();
    btVector3 side = normal.cross(fwd).normalized();

    TyreContact& c = contacts[count++];
    c = {};
    c.wheel = &wc;
    c.point = point;
    c.rel = rel;
    c.fwd = fwd;
    c.side = side;
    c.ground = ground;
    c.denomF = std::max(body->computeImpulseDenominator(point, fwd), 1e-9f);
    c.denomS = std::max(body->computeImpulseDenominator(point, side), 1e-9f);
    c.drive = wc.MotorTorque() / radius * dt;
    c.holdCapacity = (wc.BrakeTorque() / radius + kRollingResistance * load) * dt;
    c.maxF = kTyreGrip * wc.ForwardStiffness() * load * dt;
    c.maxS = kTyreGrip * wc.SidewaysStiffness() * load * dt;

    st.grounded = true;
    st.compression = compression;
    st.hit.point = FromBullet(point);
    st.hit.normal = FromBullet(normal);
    st.hit.force = load;
    st.hit.collider = ray.collider ? ray.collider->collider->gameObject() : nullptr;
    st.hit.forwardDir = FromBullet(fwd);
    st.hit.sidewaysDir = FromBullet(side);
  }
  for (int i = 0; i < count; ++i) Push(body, support[i].ground, up * support[i].impulse, support[i].point);

  // Tyre friction: each round every tyre takes its share of what would stop its contact point
  // sliding, within what the motor, brake and grip allow (accumulated, like a contact solver).
  // It works on the velocity the body will have after this step's gravity and forces, so that
  // a braked truck stands still on a slope instead of creeping by one step of gravity each step.
  float share = count > 0 ? 1.0f / static_cast<float>(count) : 1.0f;
  btVector3 extraLinear =
      (body->getGravity() + body->getTotalForce() * body->getInvMass()) * dt * body->getLinearFactor();
  btVector3 extraAngular = body->getInvInertiaTensorWorld() * body->getTotalTorque() * dt * body->getAngularFactor();
  auto predicted = [&](const TyreContact& c) {
    btVector3 lin = body->getLinearVelocity() + extraLinear;
    btVector3 ang = body->getAngularVelocity() + extraAngular;
    return lin + ang.cross(c.rel) - GroundVelocity(c.ground, c.point);
  };
  btVector3 deltas[16];
  for (int round = 0; round < kFrictionRounds; ++round) {
    for (int i = 0; i < count; ++i) {
      TyreContact& c = contacts[i];
      btVector3 v = predicted(c);
      float lo = c.drive - c.holdCapacity, hi = c.drive + c.holdCapacity;
      float wantF = std::clamp(c.accF - v.dot(c.fwd) / c.denomF * share, lo, hi);
      float wantS = c.accS - v.dot(c.side) / c.denomS * share;
      c.wantedF = wantF;
      float nF = c.maxF > 0 ? wantF / c.maxF : (wantF != 0 ? 1e9f : 0.0f);
      float nS = c.maxS > 0 ? wantS / c.maxS : (wantS != 0 ? 1e9f : 0.0f);
      float usage = std::sqrt(nF * nF + nS * nS);
      if (usage > 1) {
        wantF /= usage;
        wantS /= usage;
      }
      deltas[i] = c.fwd * (wantF - c.accF) + c.side * (wantS - c.accS);
      c.accF = wantF;
      c.accS = wantS;
    }
    for (int i = 0; i < count; ++i) Push(body, contacts[i].ground, deltas[i], contacts[i].point);
  }

  for (int i = 0; i < count; ++i) {
    TyreContact& c = contacts[i];
    auto& st = c.wheel->state_;
    btVector3 v = body->getVelocityInLocalPoint(c.rel) - GroundVelocity(c.ground, c.point);
    // The wheel rolls with the ground, plus the spin the tyre could not put down.
    float slip = (c.wantedF - c.accF) * c.denomF;
    st.angularVelocity = (v.dot(c.fwd) + slip) / c.wheel->Radius();
    st.spinAngle = std::fmod(st.spinAngle + st.angularVelocity * dt * 180.0f / kPi, 360.0f);
    st.hit.forwardSlip = slip;
    st.hit.sidewaysSlip = v.dot(c.side);
  }
}

}  // namespace tc
