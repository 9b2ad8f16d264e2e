#include "platform/physics/physics_world.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "platform/core/log.h"
#include "platform/physics/physics_internal.h"

namespace tc {

using namespace physics_detail;

namespace {

// A kinematic body moved further than this in one step was placed, not driven: it gets no
// velocity from the move (a respawned traffic car must not hit things at thousands of m/s).
constexpr float kKinematicTeleportDistance = 50.0f;

// Our filter decides every pair; Bullet's own group bits are not used.
class Dispatcher : public btCollisionDispatcher {
 public:
  Dispatcher(btCollisionConfiguration* config, const PhysicsWorld::Impl* impl)
      : btCollisionDispatcher(config), impl_(impl) {
    // Kinematic bodies meet static triggers on purpose; Bullet would print a warning for it.
    setDispatcherFlags(getDispatcherFlags() | CD_STATIC_STATIC_REPORTED);
  }
  bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override {
    const ObjectInfo* ia = InfoOf(a);
    const ObjectInfo* ib = InfoOf(b);
    if (ia && ib && !impl_->ShouldCollide(*ia, *ib)) return false;
    return btCollisionDispatcher::needsCollision(a, b);
  }

 private:
  const PhysicsWorld::Impl* impl_;
};

class Filter : public btOverlapFilterCallback {
 public:
  explicit Filter(const PhysicsWorld::Impl* impl) : impl_(impl) {}
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    const auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
    const auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
    const ObjectInfo* i0 = o0 ? InfoOf(o0) : nullptr;
    const ObjectInfo* i1 = o1 ? InfoOf(o1) : nullptr;
    if (i0 && i1) return impl_->ShouldCollide(*i0, *i1);
    // Objects other layers added to the world directly keep Bullet's group rules.
    return (p0->m_collisionFilterGroup & p1->m_collisionFilterMask) != 0 &&
           (p1->m_collisionFilterGroup & p0->m_collisionFilterMask) != 0;
  }

 private:
  const PhysicsWorld::Impl* impl_;
};

// Velocities as the solver will see them (external forces of this step included), so that
// impact speeds are measured before contacts change them.
void PreTick(btDynamicsWorld* w, btScalar dt) {
  auto* impl = static_cast<PhysicsWorld::Impl*>(w->getWorldUserInfo());
  // A kinematic body's velocity is not changed by the solver: contacts read it afterwards.
  for (BodyRecord* b : impl->liveDynamic) {
    btRigidBody* body = b->body.get();
    btVector3 lin = body->getLinearVelocity();
    btVector3 ang = body->getAngularVelocity();
    if (body->isActive()) {
      lin += body->getTotalForce() * body->getInvMass() * dt * body->getLinearFactor();
      ang += body->getInvInertiaTensorWorld() * body->getTotalTorque() * dt * body->getAngularFactor();
    }
    b->preLinear = lin;
    b->preAngular = ang;
  }
}

// Contacts with the inside edges of a road mesh get the face's normal, or a box sliding along
// the road would be kicked up at every triangle seam.
bool SmoothMeshContact(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int part0, int index0,
                       const btCollisionObjectWrapper* w1, int part1, int index1) {
  if (w1->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
    btAdjustInternalEdgeContacts(cp, w1, w0, part1, index1);
  else if (w0->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
    btAdjustInternalEdgeContacts(cp, w0, w1, part0, index0);
  return true;
}

// Bullet's world, with the two per-step passes over every object narrowed to what needs them:
// the bounds of simulated bodies (everything else has its bounds refreshed where it is put:
// kinematic bodies and static colliders as they are moved, triggers with their body) and the
// velocities of kinematic bodies that moved in the last two steps (one standing still keeps
// the velocity its last save gave it, which is what saving it again would give).
class StepWorld : public btDiscreteDynamicsWorld {
 public:
  StepWorld(btDispatcher* d, btBroadphaseInterface* b, btConstraintSolver* s, btCollisionConfiguration* c,
            PhysicsWorld::Impl& m)
      : btDiscreteDynamicsWorld(d, b, s, c), m_(m) {}

  void updateAabbs() override {
    for (BodyRecord* b : m_.liveDynamic)
      if (b->body->isActive()) updateSingleAabb(b->body.get());
  }

  void saveKinematicState(btScalar dt) override {
    std::vector<BodyRecord*>& list = m_.kinematicSaving;
    for (size_t i = 0; i < list.size();) {
      BodyRecord* b = list[i];
      b->body->saveKinematicState(dt);
      if (--b->savesLeft > 0) {
        ++i;
        continue;
      }
      Unlist(list, &BodyRecord::savingIndex, *b);  // the last one moves to i
    }
  }

 private:
  PhysicsWorld::Impl& m_;
};

template <class T>
void EraseRecord(std::vector<std::unique_ptr<T>>& v, const T* r) {
  v.erase(std::remove_if(v.begin(), v.end(), [r](const std::unique_ptr<T>& p) { return p.get() == r; }), v.end());
}

template <class T>
void InsertOrdered(std::vector<T*>& v, T* r) {
  auto it = std::lower_bound(v.begin(), v.end(), r, [](const T* a, const T* b) { return a->order < b->order; });
  v.insert(it, r);
}

template <class T>
void Remove(std::vector<T*>& v, const T* r) {
  v.erase(std::remove(v.begin(), v.end(), r), v.end());
}

Vector3 ColliderWorldCenter(const Collider& c) {
  const Transform* t = c.transform();
  return t->Position() + t->Rotation() * Vector3::Scale(c.Center(), t->LossyScale());
}

bool SameScale(const Vector3& a, const Vector3& b) { return a == b; }

}  // namespace

// Which pairs Bullet should look at: contacts need a simulated body, triggers need any body.
bool PhysicsWorld::Impl::ShouldCollide(const ObjectInfo& a, const ObjectInfo& b) const {
  if (a.owner && a.owner == b.owner) return false;  // a body's own triggers
  if (!a.detect || !b.detect) return false;
  if (!(a.layerBits & b.collidesWith)) return false;
  if (a.trigger && b.trigger) return false;
  if (a.trigger || b.trigger) return a.motion != Motion::Static || b.motion != Motion::Static;
  return a.motion == Motion::Dynamic || b.motion == Motion::Dynamic;
}

// ---------------------------------------------------------------------------------------------
// Construction

PhysicsWorld::Impl::Impl(PhysicsWorld& o) : owner(o), engine(o.engine_) {
  config = std::make_unique<btDefaultCollisionConfiguration>();
  dispatcher = std::make_unique<Dispatcher>(config.get(), this);
  // A dynamic tree has no world bounds: bodies may be sent to y = -10000 and back.
  broadphase = std::make_unique<btDbvtBroadphase>();
  filter = std::make_unique<Filter>(this);
  broadphase->getOverlappingPairCache()->setOverlapFilterCallback(filter.get());
  solver = std::make_unique<btSequentialImpulseConstraintSolver>();
  world = std::make_unique<StepWorld>(dispatcher.get(), broadphase.get(), solver.get(), config.get(), *this);
  world->setGravity(ToBullet(gravity));
  // Static objects are moved by hand (with their bounds); do not refresh every bound each step.
  world->setForceUpdateAllAabbs(false);
  world->setInternalTickCallback(PreTick, this, true);
  staticBroadphase = std::make_unique<btDbvtBroadphase>();
  staticWorld = std::make_unique<btCollisionWorld>(dispatcher.get(), staticBroadphase.get(), config.get());
  staticWorld->setForceUpdateAllAabbs(false);
  matrix.fill(0xffffffffu);
  if (!gContactAddedCallback) gContactAddedCallback = SmoothMeshContact;
}

PhysicsWorld::Impl::~Impl() {
  for (auto& b : bodies) {
    if (b->inWorld) world->removeRigidBody(b->body.get());
    b->inWorld = false;
    b->rb->link_.Reset();
  }
  for (auto& c : colliders) {
    if (c->object) world->removeCollisionObject(c->object.get());
    if (c->queryObject) staticWorld->removeCollisionObject(c->queryObject.get());
    c->object.reset();
    c->queryObject.reset();
    c->collider->link_.Reset();
  }
  for (auto& w : wheels) w->wheel->link_.Reset();
}

PhysicsWorld::PhysicsWorld(Engine& engine) : engine_(engine), impl_(std::make_unique<Impl>(*this)) {}

PhysicsWorld::~PhysicsWorld() = default;

PhysicsWorld& PhysicsWorld::Install(Engine& engine) {
  if (auto* w = engine.GetSystem<PhysicsWorld>()) return *w;
  return *engine.AddSystem(std::make_unique<PhysicsWorld>(engine));
}

PhysicsWorld* PhysicsWorld::Of(Engine& engine) { return engine.GetSystem<PhysicsWorld>(); }

PhysicsWorld& PhysicsWorld::Get() { return Install(Engine::Current()); }

void PhysicsWorld::SetGravity(const Vector3& g) {
  impl_->gravity = g;
  // Bullet hands the new gravity to every body that follows the world's.
  impl_->world->setGravity(ToBullet(g));
  for (auto& b : impl_->bodies)
    if (b->body && b->inWorld && !b->rb->IsKinematic() && b->rb->UseGravity()) b->body->activate(true);
}

Vector3 PhysicsWorld::Gravity() const { return impl_->gravity; }

void PhysicsWorld::SetLayerCollision(int a, int b, bool collide) {
  if (a < 0 || a >= 32 || b < 0 || b >= 32) {
    Console::Warning("PhysicsWorld::SetLayerCollision: layer out of range (" + std::to_string(a) + ", " +
                     std::to_string(b) + ")");
    return;
  }
  auto& m = impl_->matrix;
  uint32_t before = m[a];
  if (collide) {
    m[a] |= 1u << b;
    m[b] |= 1u << a;
  } else {
    m[a] &= ~(1u << b);
    m[b] &= ~(1u << a);
  }
  if (m[a] == before) return;
  // Pairs already in the broadphase were accepted by the old matrix: drop and find them again.
  for (auto& r : impl_->bodies)
    if (r->body) {
      impl_->RefreshInfo(r->info, r->info.layerBits);
      if (r->inWorld) impl_->RefreshProxy(r->body.get());
    }
  for (auto& c : impl_->colliders)
    if (c->object) {
      impl_->RefreshInfo(c->info, c->info.layerBits);
      impl_->RefreshProxy(c->object.get());
    }
}

bool PhysicsWorld::GetLayerCollision(int a, int b) const {
  if (a < 0 || a >= 32 || b < 0 || b >= 32) return false;
  return (impl_->matrix[a] >> b) & 1u;
}

uint64_t PhysicsWorld::PoseHash() const {
  StateHasher h;
  for (auto& b : impl_->bodies) {
    if (!b->body) continue;
    const btTransform& t = b->body->getWorldTransform();
    h.Add(FromBullet(t.getOrigin()));
    h.Add(FromBullet(t.getRotation()));
    h.Add(FromBullet(b->body->getLinearVelocity()));
    h.Add(FromBullet(b->body->getAngularVelocity()));
  }
  for (auto& w : impl_->wheels) {
    h.Add(w->wheel->state_.compression);
    h.Add(w->wheel->state_.angularVelocity);
  }
  return h.Value();
}

int PhysicsWorld::BodyCount() const { return static_cast<int>(impl_->bodies.size()); }
// Bodies in Bullet's world, and woken ones about to join it.
int PhysicsWorld::LiveBodyCount() const {
  int n = static_cast<int>(impl_->live.size());
  for (const BodyRecord* b : impl_->waking)
    if (b->waking && !b->inWorld && b->body && !Impl::WantsDormancy(*b)) ++n;
  return n;
}
int PhysicsWorld::ColliderCount() const { return static_cast<int>(impl_->colliders.size()); }
int PhysicsWorld::WheelCount() const { return static_cast<int>(impl_->wheels.size()); }
long long PhysicsWorld::StepCount() const { return impl_->steps; }

// ---------------------------------------------------------------------------------------------
// Registration (components call these from OnEnable / OnDisable)

void PhysicsWorld::Register(Rigidbody* rb) {
  if (rb->link_.record) return;
  auto rec = std::make_unique<BodyRecord>();
  rec->rb = rb;
  rec->xf = rb->transform();
  rec->order = impl_->nextOrder++;
  rb->link_.world = this;
  rb->link_.record = rec.get();
  impl_->Flag(*rec);
  impl_->bodies.push_back(std::move(rec));
  // Room for every body to be live, so that waking bodies never grows the list mid-game.
  if (impl_->live.capacity() < impl_->bodies.size()) {
    impl_->live.reserve(2 * impl_->bodies.size());
    impl_->liveDynamic.reserve(2 * impl_->bodies.size());
    impl_->kinematicSaving.reserve(2 * impl_->bodies.size());
    impl_->waking.reserve(2 * impl_->bodies.size());
  }
  // Colliders and wheels below it may belong to it now.
  for (Collider* c : rb->gameObject()->GetComponentsInChildren<Collider>(true))
    if (c->link_.record) {
      c->link_.record->needsResolve = true;
      c->link_.world->impl().Flag(*c->link_.record);
    }
  for (WheelCollider* w : rb->gameObject()->GetComponentsInChildren<WheelCollider>(true))
    if (w->link_.record) {
      w->link_.record->needsResolve = true;
      w->link_.world->impl().Flag(*w->link_.record);
    }
  impl_->resolvePending = true;
  impl_->solverDirty = true;
}

void PhysicsWorld::Unregister(Rigidbody* rb) {
  BodyRecord* b = rb->link_.record;
  if (!b) return;
  impl_->RemoveBodyFromWorld(*b);
  impl_->Unlink(*b);
  rb->link_.Reset();
  if (b->flagged) std::erase(impl_->flaggedBodies, b);
  if (b->waking) std::erase(impl_->waking, b);
  std::erase(impl_->teleportPending, b);
  EraseRecord(impl_->bodies, b);
  impl_->resolvePending = true;
  impl_->solverDirty = true;
}

// Detaches everything that hangs on a body that is going away; it is looked up again later.
void PhysicsWorld::Impl::Unlink(BodyRecord& b) {
  for (ColliderRecord* c : b.solids) {
    c->body = nullptr;
    c->childIndex = -1;
    c->needsResolve = true;
    c->shapeDirty = true;
    Flag(*c);
  }
  for (ColliderRecord* c : b.triggers) {
    c->body = nullptr;
    c->info.owner = nullptr;
    c->info.motion = Motion::Static;
    c->needsResolve = true;
    c->shapeDirty = true;
    Flag(*c);
  }
  for (WheelRecord* w : b.wheels) {
    w->body = nullptr;
    w->needsResolve = true;
    Flag(*w);
  }
  b.solids.clear();
  b.triggers.clear();
  b.wheels.clear();
}

void PhysicsWorld::Register(Collider* c) {
  if (c->link_.record) return;
  auto rec = std::make_unique<ColliderRecord>();
  rec->collider = c;
  rec->order = impl_->nextOrder++;
  c->link_.world = this;
  c->link_.record = rec.get();
  impl_->Flag(*rec);
  impl_->colliders.push_back(std::move(rec));
  if (impl_->ownObjects.capacity() < impl_->colliders.size()) impl_->ownObjects.reserve(2 * impl_->colliders.size());
  impl_->resolvePending = true;
}

void PhysicsWorld::Unregister(Collider* c) {
  ColliderRecord* r = c->link_.record;
  if (!r) return;
  if (BodyRecord* b = r->body) {
    // Its shape is in the body's compound: take the body out before the shape goes.
    impl_->RemoveBodyFromWorld(*b);
    Remove(b->solids, r);
    Remove(b->triggers, r);
    b->shapeDirty = true;
    impl_->Flag(*b);
  }
  impl_->DestroyOwnObject(*r);
  c->link_.Reset();
  if (r->flagged) std::erase(impl_->flaggedColliders, r);
  EraseRecord(impl_->colliders, r);
  impl_->resolvePending = true;
}

void PhysicsWorld::Register(WheelCollider* w) {
  if (w->link_.record) return;
  auto rec = std::make_unique<WheelRecord>();
  rec->wheel = w;
  rec->order = impl_->nextOrder++;
  w->link_.world = this;
  w->link_.record = rec.get();
  impl_->Flag(*rec);
  impl_->wheels.push_back(std::move(rec));
  impl_->resolvePending = true;
}

void PhysicsWorld::Unregister(WheelCollider* w) {
  WheelRecord* r = w->link_.record;
  if (!r) return;
  if (r->body) Remove(r->body->wheels, r);
  w->link_.Reset();
  w->state_.grounded = false;
  if (r->flagged) std::erase(impl_->flaggedWheels, r);
  EraseRecord(impl_->wheels, r);
}

void PhysicsWorld::OnObjectDestroyed(GameObject* obj) {
  // Normally OnDisable has unregistered everything already; the engine's own teardown skips it.
  for (auto& c : obj->Components()) {
    if (auto* rb = dynamic_cast<Rigidbody*>(c.get()); rb && rb->link_.world == this) Unregister(rb);
    if (auto* col = dynamic_cast<Collider*>(c.get()); col && col->link_.world == this) Unregister(col);
    if (auto* w = dynamic_cast<WheelCollider*>(c.get()); w && w->link_.world == this) Unregister(w);
  }
}

// ---------------------------------------------------------------------------------------------
// Building Bullet objects

BodyRecord* PhysicsWorld::Impl::FindBodyFor(GameObject* obj) const {
  for (Transform* t = obj->transform(); t; t = t->Parent())
    for (auto& c : t->gameObject()->Components())
      if (auto* rb = dynamic_cast<Rigidbody*>(c.get()); rb && rb->link_.record && rb->link_.world == &owner)
        return rb->link_.record;
  return nullptr;
}

void PhysicsWorld::Impl::ResolveCollider(ColliderRecord& r) {
  r.needsResolve = false;
  BodyRecord* nb = FindBodyFor(r.collider->gameObject());
  if (r.body) {
    RemoveBodyFromWorld(*r.body);
    Remove(r.body->solids, &r);
    Remove(r.body->triggers, &r);
    r.body->shapeDirty = true;
    Flag(*r.body);
  }
  r.body = nb;
  r.childIndex = -1;
  if (nb) {
    RemoveBodyFromWorld(*nb);
    InsertOrdered(r.collider->IsTrigger() ? nb->triggers : nb->solids, &r);
    nb->shapeDirty = true;
    Flag(*nb);
  }
  r.shapeDirty = true;
  Flag(r);
}

void PhysicsWorld::Impl::ResolveWheel(WheelRecord& r) {
  r.needsResolve = false;
  BodyRecord* nb = FindBodyFor(r.wheel->gameObject());
  if (nb == r.body) return;
  if (r.body) Remove(r.body->wheels, &r);
  r.body = nb;
  r.relVersion = ~0ull;
  if (nb) InsertOrdered(nb->wheels, &r);
}

void PhysicsWorld::Impl::RefreshInfo(ObjectInfo& info, uint32_t layerBits) {
  info.layerBits = layerBits;
  if (info.body) bodyLayerUnion |= layerBits;
  uint32_t with = 0;
  for (int l = 0; l < 32; ++l)
    if (layerBits & (1u << l)) with |= matrix[l];
  info.collidesWith = with;
}

void PhysicsWorld::Impl::RefreshProxy(btCollisionObject* obj) {
  if (obj->getBroadphaseHandle()) world->refreshBroadphaseProxy(obj);
}

void PhysicsWorld::Impl::DestroyOwnObject(ColliderRecord& r) {
  if (!r.object) return;
  world->removeCollisionObject(r.object.get());
  r.object.reset();
  if (r.queryObject) {
    staticWorld->removeCollisionObject(r.queryObject.get());
    columns.dirty = true;
  }
  r.queryObject.reset();
  Unlist(ownObjects, &ColliderRecord::ownIndex, r);
}

void PhysicsWorld::Impl::BuildOwnObject(ColliderRecord& r) {
  DestroyOwnObject(r);
  if (!r.Shape()) return;
  Collider& c = *r.collider;
  auto obj = std::make_unique<btCollisionObject>();
  obj->setCollisionShape(r.Shape());
  int flags = btCollisionObject::CF_STATIC_OBJECT;
  if (c.IsTrigger()) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  if (r.shared && r.mesh && r.mesh->edges) flags |= btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
  obj->setCollisionFlags(flags);
  obj->setFriction(c.Friction());
  obj->setRestitution(c.Bounciness());
  obj->setWorldTransform(ToBullet(ColliderWorldCenter(c), c.transform()->Rotation().Normalized()));
  // Static things never wake; a trigger riding on a body must see sleeping static colliders too.
  obj->forceActivationState(r.body ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
  uint32_t id = r.info.id ? r.info.id : nextObjectId++;  // contacts go on across a rebuild
  r.info = {};
  r.info.collider = &r;
  r.info.id = id;
  r.info.trigger = c.IsTrigger();
  r.info.owner = r.body;
  r.info.motion = r.body ? (r.body->rb->IsKinematic() ? Motion::Kinematic : Motion::Dynamic) : Motion::Static;
  r.info.detect = r.body ? r.body->rb->DetectCollisions() : true;
  r.layer = c.gameObject()->Layer();
  RefreshInfo(r.info, MaskOf(r.layer));
  obj->setUserPointer(&r.info);
  r.version = c.transform()->Version();
  world->addCollisionObject(obj.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
  if (!r.body && !c.IsTrigger()) {
    auto copy = std::make_unique<btCollisionObject>();
    copy->setCollisionShape(r.Shape());
    copy->setCollisionFlags(flags);
    copy->setWorldTransform(obj->getWorldTransform());
    copy->forceActivationState(ISLAND_SLEEPING);
    copy->setUserPointer(&r.info);
    // Queries filter objects themselves; a mask of nothing keeps the roads from pairing up.
    staticWorld->addCollisionObject(copy.get(), btBroadphaseProxy::StaticFilter, 0);
    columns.dirty = true;
    r.queryObject = std::move(copy);
  }
  r.object = std::move(obj);
  Enlist(ownObjects, &ColliderRecord::ownIndex, r);
  if (r.body && r.body->dormant) world->removeCollisionObject(r.object.get());  // waits with its body
}

void PhysicsWorld::Impl::RemoveBodyFromWorld(BodyRecord& b) {
  if (!b.inWorld) return;
  world->removeRigidBody(b.body.get());
  b.inWorld = false;
  Unlist(live, &BodyRecord::liveIndex, b);
  Unlist(liveDynamic, &BodyRecord::dynamicIndex, b);
  Unlist(kinematicSaving, &BodyRecord::savingIndex, b);
}

void PhysicsWorld::Impl::SaveKinematicMoves(BodyRecord& b) {
  b.savesLeft = 2;
  Enlist(kinematicSaving, &BodyRecord::savingIndex, b);
}

void PhysicsWorld::Impl::ClassifyLive(BodyRecord& b) {
  if (!b.inWorld || !b.body) {
    Unlist(liveDynamic, &BodyRecord::dynamicIndex, b);
    Unlist(kinematicSaving, &BodyRecord::savingIndex, b);
  } else if (b.rb->IsKinematic()) {
    Unlist(liveDynamic, &BodyRecord::dynamicIndex, b);
    SaveKinematicMoves(b);
  } else {
    Unlist(kinematicSaving, &BodyRecord::savingIndex, b);
    Enlist(liveDynamic, &BodyRecord::dynamicIndex, b);
  }
}

bool PhysicsWorld::Impl::WantsDormancy(const BodyRecord& b) { return b.rb->IsKinematic() && !b.rb->DetectCollisions(); }

// A kinematic body that detects no collisions touches nothing, is touched by nothing and moves
// only where game code puts it: it stays out of Bullet's world (no broadphase proxy, no pairs,
// not seen by queries, not visited by the step), and its Transform is read again when it comes
// back, at the next step or query that can meet bodies. This is what makes a parked far vehicle
// cost nothing in the step.
void PhysicsWorld::Impl::AddBodyToWorld(BodyRecord& b, bool joinNow) {
  if (b.inWorld || !b.body) return;
  if (WantsDormancy(b)) {
    b.dormant = true;
    // Its triggers wait with it.
    for (ColliderRecord* t : b.triggers)
      if (t->object && t->object->getBroadphaseHandle()) world->removeCollisionObject(t->object.get());
    return;
  }
  const bool woke = b.dormant;
  if (woke && !joinNow) {
    if (!b.waking) {
      b.waking = true;
      waking.push_back(&b);
    }
    return;
  }
  b.waking = false;
  b.dormant = false;
  if (woke) {
    // Back where game code has put it meanwhile, placed there rather than driven.
    const Transform* t = b.xf;
    const Vector3 p = t->Position();
    const Quaternion q = t->Rotation();
    if (std::isfinite(p.x + p.y + p.z) && std::isfinite(q.x + q.y + q.z + q.w)) {
      btTransform wt = ToBullet(p, q.Normalized()) * b.ComOffset();
      b.body->setWorldTransform(wt);
      b.body->setInterpolationWorldTransform(wt);
    }
    b.version = t->Version();
    // Moves before the body's first step stay placements; later ones drive it.
    if (b.builtAtStep < steps)
      b.teleportPending = false;
    else if (b.teleportPending)
      teleportPending.push_back(&b);
  }
  world->addRigidBody(b.body.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
  b.inWorld = true;
  Enlist(live, &BodyRecord::liveIndex, b);
  ClassifyLive(b);
  // Bullet's addRigidBody hands out the world's gravity; a body that ignores it keeps none.
  if (!b.rb->UseGravity()) b.body->setGravity(btVector3(0, 0, 0));
  if (woke) {
    for (ColliderRecord* t : b.triggers)
      if (t->object && !t->object->getBroadphaseHandle())
        world->addCollisionObject(t->object.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
    PlaceAttachedTriggers(b);
  }
}

void PhysicsWorld::Impl::JoinWaking() {
  if (waking.empty()) return;
  for (size_t i = 0; i < waking.size(); ++i) {
    BodyRecord& b = *waking[i];
    if (b.inWorld || !b.dormant || !b.body) {
      b.waking = false;
      continue;
    }
    if (WantsDormancy(b)) {
      b.waking = false;  // switched off again before it came back
      continue;
    }
    AddBodyToWorld(b, true);
  }
  waking.clear();
}

void PhysicsWorld::Impl::UpdateDormancy(BodyRecord& b) {
  if (!b.body) return;
  if (b.inWorld && WantsDormancy(b)) {
    RemoveBodyFromWorld(b);
    // Out of the world nothing updates a kinematic body's velocity from its moves.
    b.body->setLinearVelocity(btVector3(0, 0, 0));
    b.body->setAngularVelocity(btVector3(0, 0, 0));
    AddBodyToWorld(b);  // stays out, with its triggers
  } else if (b.dormant && !WantsDormancy(b)) {
    AddBodyToWorld(b);
  }
}

btTransform PhysicsWorld::Impl::ObjectPose(const BodyRecord& b) const {
  return b.body->getWorldTransform() * b.ComOffset().inverse();
}

void PhysicsWorld::Impl::UpdateMassProps(BodyRecord& b) {
  btRigidBody* body = b.body.get();
  Rigidbody& rb = *b.rb;
  if (rb.IsKinematic()) {
    body->setMassProps(0, btVector3(0, 0, 0));
  } else {
    btScalar mass = std::max(rb.Mass(), 1e-4f);
    btVector3 inertia(0, 0, 0);
    if (b.compound && b.compound->getNumChildShapes() > 0) {
      b.compound->calculateLocalInertia(mass, inertia);
    } else {
      inertia = btVector3(1, 1, 1) * (0.1f * mass);  // a 1 m ball, for bodies without colliders
    }
    for (int i = 0; i < 3; ++i)
      if (!(inertia[i] > 1e-6f)) inertia[i] = 1e-6f;
    body->setMassProps(mass, inertia);
  }
  body->updateInertiaTensor();
}

void PhysicsWorld::Impl::ApplyBodyProps(BodyRecord& b) {
  btRigidBody* body = b.body.get();
  Rigidbody& rb = *b.rb;
  int flags = body->getCollisionFlags() & ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
  if (rb.IsKinematic()) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
  body->setCollisionFlags(flags);
  UpdateMassProps(b);
  if (rb.IsKinematic()) {
    body->forceActivationState(DISABLE_DEACTIVATION);
  } else if (body->getActivationState() == DISABLE_DEACTIVATION) {
    body->forceActivationState(ACTIVE_TAG);
  }
  if (rb.UseGravity()) {
    body->setFlags(body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    body->setGravity(ToBullet(gravity));
  } else {
    body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    body->setGravity(btVector3(0, 0, 0));
  }
  body->setDamping(0, 0);  // drag is applied by the world, in the game's own form
  RigidbodyConstraints k = rb.Constraints();
  btVector3 lf(HasFlag(k, RigidbodyConstraints::FreezePositionX) ? 0 : 1,
               HasFlag(k, RigidbodyConstraints::FreezePositionY) ? 0 : 1,
               HasFlag(k, RigidbodyConstraints::FreezePositionZ) ? 0 : 1);
  btVector3 af(HasFlag(k, RigidbodyConstraints::FreezeRotationX) ? 0 : 1,
               HasFlag(k, RigidbodyConstraints::FreezeRotationY) ? 0 : 1,
               HasFlag(k, RigidbodyConstraints::FreezeRotationZ) ? 0 : 1);
  body->setLinearFactor(lf);
  body->setAngularFactor(af);
  body->setLinearVelocity(body->getLinearVelocity() * lf);
  body->setAngularVelocity(body->getAngularVelocity() * af);
  body->setSleepingThresholds(0.15f, 0.15f);
  // Swept-sphere protection against falling through thin road meshes at speed.
  if (b.compound && b.compound->getNumChildShapes() > 0) {
    btVector3 mn, mx;
    b.compound->getAabb(btTransform::getIdentity(), mn, mx);
    btVector3 ext = mx - mn;
    btScalar smallest = std::min(ext.x(), std::min(ext.y(), ext.z()));
    body->setCcdMotionThreshold(smallest * 0.5f);
    body->setCcdSweptSphereRadius(smallest * 0.4f);
  } else {
    body->setCcdMotionThreshold(0);
  }
  if (!b.solids.empty()) {
    body->setFriction(b.solids.front()->collider->Friction());
    body->setRestitution(b.solids.front()->collider->Bounciness());
  }
  b.info.motion = rb.IsKinematic() ? Motion::Kinematic : Motion::Dynamic;
  b.info.detect = rb.DetectCollisions();
  for (ColliderRecord* t : b.triggers) {
    t->info.motion = b.info.motion;
    t->info.detect = b.info.detect;
  }
  b.propsDirty = false;
  if (b.inWorld) ClassifyLive(b);
}

void PhysicsWorld::Impl::BuildBody(BodyRecord& b) {
  Rigidbody& rb = *b.rb;
  RemoveBodyFromWorld(b);
  btVector3 lin(0, 0, 0), ang(0, 0, 0);
  bool hadBody = b.body != nullptr;
  if (hadBody) {
    lin = b.body->getLinearVelocity();
    ang = b.body->getAngularVelocity();
  }
  const Transform* bt = rb.transform();
  Vector3 bodyPos = bt->Position();
  Quaternion bodyRot = bt->Rotation().Normalized();
  Quaternion inv = bodyRot.Inverse();
  uint64_t bodyVersion = bt->Version();

  // Shapes in the body object's frame; the centre of mass from their volumes unless set.
  float totalVolume = 0;
  Vector3 weighted;
  uint32_t layerBits = 0;
  for (ColliderRecord* c : b.solids) {
    const Transform* ct = c->collider->transform();
    Vector3 lp = inv * (ColliderWorldCenter(*c->collider) - bodyPos);
    Quaternion lr = (inv * ct->Rotation()).Normalized();
    c->localPose = ToBullet(lp, lr);
    c->localCenter = lp;
    c->relVersion = ct->Version() - bodyVersion;
    totalVolume += c->volume;
    weighted += lp * c->volume;
    c->layer = c->collider->gameObject()->Layer();
    if (c->Shape()) layerBits |= MaskOf(c->layer);
  }
  if (rb.hasCenterOfMass_)
    b.com = rb.centerOfMass_;
  else if (totalVolume > 0)
    b.com = weighted / totalVolume;
  else
    b.com = Vector3::Zero();

  b.compound = std::make_unique<btCompoundShape>(false, static_cast<int>(b.solids.size()));
  btTransform comInv = b.ComOffset().inverse();
  for (ColliderRecord* c : b.solids) {
    c->childIndex = -1;
    if (!c->Shape()) continue;
    c->childIndex = b.compound->getNumChildShapes();
    b.compound->addChildShape(comInv * c->localPose, c->Shape());
  }
  btCollisionShape* shape = b.compound.get();
  if (b.compound->getNumChildShapes() == 0) {
    if (!b.empty) b.empty = std::make_unique<btEmptyShape>();
    shape = b.empty.get();
  }

  btTransform wt = ToBullet(bodyPos, bodyRot) * b.ComOffset();
  if (!b.body) {
    btRigidBody::btRigidBodyConstructionInfo ci(1, nullptr, shape, btVector3(1, 1, 1));
    b.body = std::make_unique<btRigidBody>(ci);
    b.body->setUserPointer(&b.info);
    b.builtAtStep = steps;
    // A body placed after it was built (templates, spawns) should not be driven there.
    b.teleportPending = true;
    teleportPending.push_back(&b);
    b.prevPosition = bodyPos;
    b.prevRotation = bodyRot;
  } else {
    b.body->setCollisionShape(shape);
  }
  b.body->setWorldTransform(wt);
  b.body->setInterpolationWorldTransform(wt);
  b.info.body = &b;
  b.info.owner = &b;
  b.info.collider = nullptr;
  b.info.trigger = false;
  if (!b.info.id) b.info.id = nextObjectId++;  // kept across rebuilds: contacts go on
  RefreshInfo(b.info, layerBits);
  ApplyBodyProps(b);
  if (rb.IsKinematic()) {
    lin = ang = btVector3(0, 0, 0);
  }
  b.body->setLinearVelocity(lin * b.body->getLinearFactor());
  b.body->setAngularVelocity(ang * b.body->getAngularFactor());
  b.body->setInterpolationLinearVelocity(b.body->getLinearVelocity());
  b.body->setInterpolationAngularVelocity(b.body->getAngularVelocity());
  b.version = bodyVersion;
  b.shapeDirty = false;
  AddBodyToWorld(b);
  for (ColliderRecord* t : b.triggers) {
    t->shapeDirty = true;
    Flag(*t);
  }
}

namespace {
template <class T>
void SortByOrder(std::vector<T*>& v) {
  std::sort(v.begin(), v.end(), [](const T* a, const T* b) { return a->order < b->order; });
}
}  // namespace

void PhysicsWorld::Impl::Flag(ColliderRecord& r) {
  if (r.flagged) return;
  r.flagged = true;
  flaggedColliders.push_back(&r);
}

void PhysicsWorld::Impl::Flag(BodyRecord& r) {
  if (r.flagged) return;
  r.flagged = true;
  flaggedBodies.push_back(&r);
}

void PhysicsWorld::Impl::Flag(WheelRecord& r) {
  if (r.flagged) return;
  r.flagged = true;
  flaggedWheels.push_back(&r);
}

void PhysicsWorld::Impl::UnlistSettled() {
  std::erase_if(flaggedColliders, [](ColliderRecord* c) {
    if (c->needsResolve || c->shapeDirty) return false;
    c->flagged = false;
    return true;
  });
  std::erase_if(flaggedBodies, [](BodyRecord* b) {
    if (b->shapeDirty || b->propsDirty) return false;
    b->flagged = false;
    return true;
  });
  std::erase_if(flaggedWheels, [](WheelRecord* w) {
    if (w->needsResolve) return false;
    w->flagged = false;
    return true;
  });
}

bool PhysicsWorld::Impl::AllFlagsListed() const {
  for (const auto& c : colliders)
    if ((c->needsResolve || c->shapeDirty) && !c->flagged) return false;
  for (const auto& b : bodies)
    if ((b->shapeDirty || b->propsDirty) && !b->flagged) return false;
  for (const auto& w : wheels)
    if (w->needsResolve && !w->flagged) return false;
  return true;
}

void PhysicsWorld::Impl::Resolve() {
  if (!resolvePending) return;
  resolvePending = false;
  SortByOrder(flaggedColliders);
  for (size_t i = 0; i < flaggedColliders.size(); ++i)
    if (flaggedColliders[i]->needsResolve) ResolveCollider(*flaggedColliders[i]);
  SortByOrder(flaggedWheels);
  for (size_t i = 0; i < flaggedWheels.size(); ++i)
    if (flaggedWheels[i]->needsResolve) ResolveWheel(*flaggedWheels[i]);
}

void PhysicsWorld::Sync() {
  Impl& m = *impl_;
  // Nothing listed: every record is as built.
  if (!m.AnythingFlagged() && !m.resolvePending) return;
  assert(m.AllFlagsListed() && "a physics record was marked without being listed");
  m.Resolve();
  // Shapes first (a body's compound points at its colliders' shapes), then bodies, then the
  // objects of static colliders and triggers, which may ride on those bodies. Each list is
  // visited in registration order, as Bullet should see things for runs to replay.
  SortByOrder(m.flaggedColliders);
  for (size_t i = 0; i < m.flaggedColliders.size(); ++i) {
    ColliderRecord* c = m.flaggedColliders[i];
    if (!c->shapeDirty) continue;
    if (c->body && !c->collider->IsTrigger()) {
      m.RemoveBodyFromWorld(*c->body);
      c->body->shapeDirty = true;
      m.Flag(*c->body);
    }
    m.DestroyOwnObject(*c);
    m.BuildColliderShape(*c);
  }
  SortByOrder(m.flaggedBodies);
  for (size_t i = 0; i < m.flaggedBodies.size(); ++i) {
    BodyRecord* b = m.flaggedBodies[i];
    if (b->shapeDirty)
      m.BuildBody(*b);
    else if (b->propsDirty && b->body)
      m.ApplyBodyProps(*b);
  }
  // A rebuilt body lists its triggers again.
  SortByOrder(m.flaggedColliders);
  for (size_t i = 0; i < m.flaggedColliders.size(); ++i) {
    ColliderRecord* c = m.flaggedColliders[i];
    if (!c->shapeDirty) continue;
    c->shapeDirty = false;
    if (!c->body || c->collider->IsTrigger()) m.BuildOwnObject(*c);
  }
  m.UnlistSettled();
}

// ---------------------------------------------------------------------------------------------
// Keeping Transforms and bodies together

void PhysicsWorld::Impl::SetBodyPose(BodyRecord& b, const Vector3& p, const Quaternion& q, bool teleport) {
  btTransform wt = ToBullet(p, q.Normalized()) * b.ComOffset();
  btRigidBody* body = b.body.get();
  body->setWorldTransform(wt);
  if (teleport || !b.rb->IsKinematic()) {
    // No velocity comes out of a placement; Bullet derives a kinematic body's velocity from
    // the pose it had at the previous step.
    body->setInterpolationWorldTransform(wt);
  }
  if (!b.rb->IsKinematic()) body->activate(true);
  if (b.inWorld) {
    world->updateSingleAabb(body);
    if (b.rb->IsKinematic()) SaveKinematicMoves(b);
  }
  PlaceAttachedTriggers(b);
}

void PhysicsWorld::Impl::SyncBodyPose(BodyRecord& b, bool, float) {
  if (!b.body || !b.inWorld) return;
  const Transform* t = b.xf;
  uint64_t v = t->Version();
  if (v == b.version) return;
  b.version = v;
  Vector3 p = t->Position();
  Quaternion q = t->Rotation();
  if (!std::isfinite(p.x + p.y + p.z) || !std::isfinite(q.x + q.y + q.z + q.w)) {
    Console::Warning("Rigidbody on " + b.rb->gameObject()->Name() + ": moved to a non-finite pose, left where it was");
    return;
  }
  bool teleport = b.teleportPending;
  if (b.rb->IsKinematic() && !teleport) {
    btVector3 from = b.body->getInterpolationWorldTransform().getOrigin();
    btVector3 to = (ToBullet(p, q.Normalized()) * b.ComOffset()).getOrigin();
    if ((to - from).length() > kKinematicTeleportDistance) teleport = true;
  }
  b.teleportPending = false;
  SetBodyPose(b, p, q, teleport);
}

void PhysicsWorld::Impl::PlaceAttachedTriggers(BodyRecord& b) {
  for (ColliderRecord* c : b.triggers) {
    if (!c->object || !c->object->getBroadphaseHandle()) continue;
    Collider& col = *c->collider;
    c->object->setWorldTransform(ToBullet(ColliderWorldCenter(col), col.transform()->Rotation().Normalized()));
    world->updateSingleAabb(c->object.get());
    c->version = col.transform()->Version();
  }
}

void PhysicsWorld::Impl::SyncTransforms(bool stepping, float dt) {
  JoinWaking();
  for (BodyRecord* b : live) {
    SyncBodyPose(*b, stepping, dt);
    if (!stepping || !b->body) continue;
    // Child colliders moved relative to their body (an opened door, a lowered ramp).
    uint64_t bodyVersion = b->xf->Version();
    bool moved = false;
    for (ColliderRecord* c : b->solids) {
      if (c->childIndex < 0) continue;
      const Transform* ct = c->collider->transform();
      if (ct->Version() - bodyVersion == c->relVersion) continue;
      if (!SameScale(ct->LossyScale(), c->scale)) {
        c->shapeDirty = true;
        Flag(*c);
        moved = true;
        continue;
      }
      const Transform* bt = b->rb->transform();
      Quaternion inv = bt->Rotation().Normalized().Inverse();
      Vector3 lp = inv * (ColliderWorldCenter(*c->collider) - bt->Position());
      Quaternion lr = (inv * ct->Rotation()).Normalized();
      c->localPose = ToBullet(lp, lr);
      c->localCenter = lp;
      c->relVersion = ct->Version() - bodyVersion;
      b->compound->updateChildTransform(c->childIndex, b->ComOffset().inverse() * c->localPose, true);
      moved = true;
    }
    if (moved && b->inWorld) world->updateSingleAabb(b->body.get());
  }
  if (!stepping) return;
  bool rebuild = false;
  for (ColliderRecord* c : ownObjects) {
    if (c->body) continue;
    const Transform* t = c->collider->transform();
    uint64_t v = t->Version();
    if (v == c->version) continue;
    c->version = v;
    if (!SameScale(t->LossyScale(), c->scale)) {
      c->shapeDirty = true;
      Flag(*c);
      rebuild = true;
      continue;
    }
    c->object->setWorldTransform(ToBullet(ColliderWorldCenter(*c->collider), t->Rotation().Normalized()));
    world->updateSingleAabb(c->object.get());
    if (c->queryObject) {
      c->queryObject->setWorldTransform(c->object->getWorldTransform());
      staticWorld->updateSingleAabb(c->queryObject.get());
      columns.dirty = true;
    }
  }
  // A collider of a body found rescaled above is rebuilt with its body; with nothing listed,
  // Sync has nothing to visit.
  if (rebuild || AnythingFlagged()) owner.Sync();
}

// A changed object layer changes what its colliders touch.
void PhysicsWorld::Impl::CheckLayers() {
  const uint64_t changes = GameObject::LayerChanges();
  if (changes == checkedLayerChanges) return;  // no object anywhere changed its layer
  checkedLayerChanges = changes;
  for (auto& c : colliders) {
    int l = c->collider->gameObject()->Layer();
    if (l == c->layer) continue;
    c->layer = l;
    if (c->object) {
      RefreshInfo(c->info, MaskOf(l));
      RefreshProxy(c->object.get());
    } else if (c->body && c->body->body) {
      uint32_t bits = 0;
      for (ColliderRecord* s : c->body->solids)
        if (s->Shape()) bits |= MaskOf(s == c.get() ? l : s->layer);
      RefreshInfo(c->body->info, bits);
      if (c->body->inWorld) RefreshProxy(c->body->body.get());
    }
  }
}

void PhysicsWorld::Impl::UpdateSolverIterations() {
  if (!solverDirty) return;
  solverDirty = false;
  int n = 10;
  bool any = false;
  for (auto& b : bodies) {
    if (b->rb->IsKinematic()) continue;
    n = any ? std::max(n, b->rb->SolverIterations()) : b->rb->SolverIterations();
    any = true;
  }
  world->getSolverInfo().m_numIterations = std::clamp(any ? n : 10, 1, 255);
}

void PhysicsWorld::Impl::WriteBack() {
  for (BodyRecord* b : liveDynamic) {
    Transform* t = b->rb->transform();
    if (!b->body->isActive()) {
      b->prevPosition = t->Position();
      b->prevRotation = t->Rotation();
      continue;
    }
    btTransform pose = ObjectPose(*b);
    b->prevPosition = t->Position();
    b->prevRotation = t->Rotation();
    t->SetPositionAndRotation(FromBullet(pose.getOrigin()), FromBullet(pose.getRotation()).Normalized());
    b->version = t->Version();
    PlaceAttachedTriggers(*b);
  }
}

// ---------------------------------------------------------------------------------------------
// The step

void PhysicsWorld::FixedStep(float dt) {
  if (!(dt > 0)) return;
  Impl& m = *impl_;
  m.lastDt = dt;
  Sync();
  m.CheckLayers();
  m.SyncTransforms(true, dt);
  // Moves between a body's creation and its first step were placements; from now on a moved
  // kinematic body is driven.
  // (A dormant one is listed again if it comes back before its first step.)
  for (BodyRecord* b : m.teleportPending)
    if (b->inWorld) b->teleportPending = false;
  m.teleportPending.clear();
  m.UpdateSolverIterations();

  for (BodyRecord* b : m.liveDynamic) {
    btRigidBody* body = b->body.get();
    if (!b->wheels.empty()) m.StepWheels(*b, dt);
    if (!body->isActive()) continue;
    // Drag as the game's designers tune it: v / (1 + drag * dt) per step.
    body->setLinearVelocity(body->getLinearVelocity() * (1.0f / (1.0f + b->rb->Drag() * dt)));
    btVector3 w = body->getAngularVelocity() * (1.0f / (1.0f + b->rb->AngularDrag() * dt));
    btScalar maxW = b->rb->MaxAngularVelocity();
    if (w.length2() > maxW * maxW) w *= maxW / w.length();
    body->setAngularVelocity(w);
  }

  m.world->stepSimulation(dt, 0);
  ++m.steps;
  m.WriteBack();
  m.ScanContacts();
}

}  // namespace tc
