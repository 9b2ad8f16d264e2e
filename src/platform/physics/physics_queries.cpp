// Ray casts, sphere casts and overlap tests against layer masks.
#include <algorithm>
#include <cmath>

#include "platform/physics/physics_internal.h"

namespace tc {

using namespace physics_detail;

namespace {

// Longest ray we cast: "no limit" from game code means the whole map.
constexpr float kMaxQueryDistance = 1.0e5f;

// Filters in two steps. AcceptObject is the cheap test of a whole Bullet object by the union of
// its layers; Accept then tests the one collider that was hit. Both are needed: a body with
// colliders on layers 3 and 5 passes the first test for a mask of layer 5, but a hit on its layer
// 3 collider must still be refused.
struct QueryFilter {
  const PhysicsWorld::Impl* impl;
  LayerMask mask;
  bool triggers;

  bool AcceptObject(const btCollisionObject* o) const {
    const ObjectInfo* info = InfoOf(o);
    if (!info) return false;  // objects that other layers put in the world directly
    if (info->trigger && !triggers) return false;
    return (info->layerBits & mask) != 0;
  }
  // The collider hit inside an object (a compound's child), if the mask takes it.
  ColliderRecord* Accept(const btCollisionObject* o, int child) const {
    ColliderRecord* c = impl->ColliderAt(o, child);
    if (!c || !(MaskOf(c->layer) & mask)) return nullptr;
    if (c->collider->IsTrigger() && !triggers) return nullptr;
    return c;
  }
};

// Bullet marks a compound's child with shape part -1 and puts the child's index in the triangle
// field. For a mesh the same field holds a triangle number, which must not be taken for a child,
// so -1 is returned and ColliderAt falls back on its own.
int ChildOf(const btCollisionWorld::LocalShapeInfo* info) {
  return (info && info->m_shapePart == -1) ? info->m_triangleIndex : -1;
}

// The hit of one ray result, made exact for boxes.
void HitOf(const btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace, const btVector3& from,
           const btVector3& to, btScalar& fraction, btVector3& normal) {
  fraction = r.m_hitFraction;
  normal = normalInWorldSpace ? r.m_hitNormalLocal
                              : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
  // The return value can be ignored: when the refinement does not apply, Bullet's fraction and
  // normal stay as set above.
  RefineBoxHit(r.m_collisionObject, ChildOf(r.m_localShapeInfo), from, to, fraction, normal);
}

struct ClosestRay : btCollisionWorld::RayResultCallback {
  QueryFilter f;
  btVector3 from, to;
  ColliderRecord* collider = nullptr;
  btVector3 normal{0, 0, 0};
  ClosestRay(QueryFilter filter, const btVector3& a, const btVector3& b) : f(filter), from(a), to(b) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return f.AcceptObject(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    ColliderRecord* c = f.Accept(r.m_collisionObject, ChildOf(r.m_localShapeInfo));
    // Returning the unchanged fraction leaves the ray at its present length, so a collider that
    // the mask refuses does not hide those behind it.
    if (!c) return m_closestHitFraction;
    btScalar fraction;
    btVector3 n;
    HitOf(r, normalInWorldSpace, from, to, fraction, n);
    // Compared after the refinement, because the exact fraction can lie beyond the best hit even
    // if Bullet's rougher one lay before it.
    if (fraction >= m_closestHitFraction) return m_closestHitFraction;
    m_closestHitFraction = fraction;
    m_collisionObject = r.m_collisionObject;
    collider = c;
    normal = n;
    return fraction;
  }
};

// Collects the accepted hits without ever lowering m_closestHitFraction, as lowering it would make
// Bullet skip whatever lies further along. The hits come in no useful order and may repeat a
// collider; RaycastAll sorts and thins them.
struct AllRay : btCollisionWorld::RayResultCallback {
  QueryFilter f;
  struct Hit {
    ColliderRecord* collider;
    float fraction;
    btVector3 normal;
  };
  std::vector<Hit> hits;
  btVector3 from, to;
  AllRay(QueryFilter filter, const btVector3& a, const btVector3& b) : f(filter), from(a), to(b) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return f.AcceptObject(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    ColliderRecord* c = f.Accept(r.m_collisionObject, ChildOf(r.m_localShapeInfo));
    if (!c) return m_closestHitFraction;
    m_collisionObject = r.m_collisionObject;
    btScalar fraction;
    btVector3 n;
    HitOf(r, normalInWorldSpace, from, to, fraction, n);
    hits.push_back({c, fraction, n});
    return m_closestHitFraction;  // 1: keep looking along the whole ray
  }
};

// Keeps the nearest hit of a moving sphere. Unlike the rays it uses Bullet's fraction and normal
// as they are, since RefineBoxHit solves for a thin ray only.
struct ClosestSweep : btCollisionWorld::ConvexResultCallback {
  QueryFilter f;
  ColliderRecord* collider = nullptr;
  btVector3 point{0, 0, 0}, normal{0, 0, 0};
  explicit ClosestSweep(QueryFilter filter) : f(filter) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return f.AcceptObject(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    // Fraction 0 means the sphere started inside this collider: not a hit on the way.
    if (!(r.m_hitFraction > 0) || r.m_hitFraction >= m_closestHitFraction) return m_closestHitFraction;
    ColliderRecord* c = f.Accept(r.m_hitCollisionObject, ChildOf(r.m_localShapeInfo));
    if (!c) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    collider = c;
    point = r.m_hitPointLocal;
    normal = normalInWorldSpace ? r.m_hitNormalLocal
                                : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    return r.m_hitFraction;
  }
};

struct Overlap : btCollisionWorld::ContactResultCallback {
  QueryFilter f;
  const btCollisionObject* probe;
  std::vector<ColliderRecord*> found;
  Overlap(QueryFilter filter, const btCollisionObject* p) : f(filter), probe(p) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return f.AcceptObject(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                           const btCollisionObjectWrapper* w1, int, int) override {
    // Bullet also reports points that are near but still apart; only a distance of zero or less
    // counts as overlap.
    if (cp.getDistance() > 0) return 0;
    // Bullet may pass the probe as either of the two objects, so the other one is found by
    // comparison.
    const btCollisionObjectWrapper* other = w0->getCollisionObject() == probe ? w1 : w0;
    // A compound's child is wrapped with its index; walk up to the object's own wrapper.
    int child = other->m_index;
    const btCollisionObjectWrapper* top = other;
    // The last index taken belongs to the wrapper directly below the top one, which is the child
    // index in the object's own compound that ColliderAt expects.
    while (top->m_parent) {
      child = top->m_index;
      top = top->m_parent;
    }
    if (ColliderRecord* c = f.Accept(top->getCollisionObject(), child)) found.push_back(c);
    return 0;
  }
};

// Prepares a query's direction and length, and returns false when there is nothing to cast. The
// negated comparisons also catch NaN, which would slip through a plain "less than" test.
// maxDistance is shortened in place, and callers must use that value afterwards: hit fractions are
// relative to the ray really cast, so with an unlimited ray a fraction of 0.002 means 200 units.
bool Normalize(const Vector3& direction, float& maxDistance, btVector3& dir) {
  float len = direction.Magnitude();
  if (!(len > 1e-12f) || !(maxDistance > 0) || !std::isfinite(len)) return false;
  if (!std::isfinite(maxDistance) || maxDistance > kMaxQueryDistance) maxDistance = kMaxQueryDistance;
  dir = ToBullet(direction / len);
  return true;
}

}  // namespace

// Cuts the ray against the box's three pairs of faces in the box's own frame, keeping the latest
// entry and the earliest exit as fractions of the ray. For a half extent of 1 and a ray from x =
// -5 to x = 5, it enters at (-1 + 5) / 10 = 0.4 and leaves at 0.6, with the normal along -x. The
// outputs are written only on success.
bool physics_detail::RefineBoxHit(const btCollisionObject* obj, int child, const btVector3& from,
                                  const btVector3& to, btScalar& fraction, btVector3& normal) {
  const btCollisionShape* shape = obj->getCollisionShape();
  btTransform t = obj->getWorldTransform();
  if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) {
    auto* compound = static_cast<const btCompoundShape*>(shape);
    // A compound hit without a valid child index cannot be refined, as it is unknown which box to
    // test.
    if (child < 0 || child >= compound->getNumChildShapes()) return false;
    t = t * compound->getChildTransform(child);
    shape = compound->getChildShape(child);
  }
  if (shape->getShapeType() != BOX_SHAPE_PROXYTYPE) return false;
  btVector3 h = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
  btVector3 a = t.invXform(from), d = t.invXform(to) - a;
  // Starting at 0 and 1 limits the search to the ray itself, so a box wholly behind the start or
  // past the end is a miss.
  btScalar enter = 0, leave = 1;
  int axis = -1;
  btScalar sign = 0;
  for (int i = 0; i < 3; ++i) {
    // Parallel to this pair of faces: dividing would blow up, and the ray is either outside them
    // all the way or not limited by them.
    if (std::fabs(d[i]) < 1e-12f) {
      if (a[i] < -h[i] || a[i] > h[i]) return false;
      continue;
    }
    btScalar t0 = (-h[i] - a[i]) / d[i], t1 = (h[i] - a[i]) / d[i];
    btScalar s = -1;  // entering through the negative face
    // A ray running towards negative values meets the positive face first, so the two fractions
    // trade places and the normal's sign flips.
    if (t0 > t1) {
      std::swap(t0, t1);
      s = 1;
    }
    // Strictly greater, so a ray that starts inside the box, or exactly on a face, sets no axis
    // and is turned away after the loop.
    if (t0 > enter) {
      enter = t0;
      axis = i;
      sign = s;
    }
    leave = std::min(leave, t1);
    if (enter > leave) return false;
  }
  if (axis < 0) return false;  // started inside: leave Bullet's answer
  btVector3 n(0, 0, 0);
  n[axis] = sign;
  fraction = enter;
  normal = t.getBasis() * n;
  return true;
}

void PhysicsWorld::Impl::FillHit(RaycastHit& hit, const ColliderRecord* c) const {
  hit.collider = c->collider;
  hit.rigidbody = c->body ? c->body->rb : nullptr;
  // The object given is the one holding the collider, which may be a child of the rigidbody's
  // object. Point, normal and distance are left to the caller.
  hit.gameObject = c->collider->gameObject();
}

// Queries see bodies where game code put them this frame (static colliders as of the last step).
// A query that can meet no body (its mask holds no layer a body has, triggers not asked) leaves
// the bodies' poses to the next step: a road probe among thousands of cars costs one ray.
static void SyncForQuery(PhysicsWorld& w, LayerMask mask, bool hitTriggers) {
  // Sync comes first so that shapes and attachments changed by game code are up to date before
  // poses are read. The false below marks a refresh outside a step, hence the zero time.
  w.Sync();
  if (hitTriggers || (mask & w.impl().bodyLayerUnion)) w.impl().SyncTransforms(false, 0);
}

void PhysicsWorld::Impl::BuildStaticColumns() {
  StaticColumns& c = columns;
  // Lowered before the work, while usable is raised only at the very end. If a bound turns out
  // unfit the function returns early, and rays use the tree without retrying the build each time
  // until dirty is raised again.
  c.dirty = false;
  c.usable = false;
  c.nx = c.nz = 0;
  c.cellStart.clear();
  c.objects.clear();
  const btCollisionObjectArray& all = staticWorld->getCollisionObjectArray();
  const int n = all.size();
  float minX = 0, minZ = 0, maxX = 0, maxZ = 0;
  // The bounds the static tree tests a ray against: its leaves' (a moved object's can be wider
  // than the object's own).
  auto leafOf = [](const btCollisionObject* o) -> const btDbvtVolume* {
    // The cast holds because the static world's broadphase is a btDbvtBroadphase, whose handles
    // are btDbvtProxy.
    const auto* p = static_cast<const btDbvtProxy*>(o->getBroadphaseHandle());
    return p && p->leaf ? &p->leaf->volume : nullptr;
  };
  for (int i = 0; i < n; ++i) {
    const btDbvtVolume* leaf = leafOf(all[i]);
    if (!leaf) return;
    const btVector3 &lo = leaf->Mins(), &hi = leaf->Maxs();
    if (!std::isfinite(lo.x()) || !std::isfinite(lo.z()) || !std::isfinite(hi.x()) || !std::isfinite(hi.z())) return;
    minX = i ? std::min(minX, lo.x()) : lo.x();
    minZ = i ? std::min(minZ, lo.z()) : lo.z();
    maxX = i ? std::max(maxX, hi.x()) : hi.x();
    maxZ = i ? std::max(maxZ, hi.z()) : hi.z();
  }
  c.minX = minX, c.minZ = minZ, c.maxX = maxX, c.maxZ = maxZ;
  // About one object per cell, at most 256 cells a side.
  const float width = std::max(maxX - minX, 1e-3f), depth = std::max(maxZ - minZ, 1e-3f);
  // The square root gives about one cell per object: 100 objects over 1000 by 400 units get cells
  // of about 63 units, so a grid of 16 by 7. The other two terms widen the cells when that would
  // need more than 256 on a side.
  c.cell = std::max({std::sqrt(width * depth / std::max(n, 1)), width / 256.0f, depth / 256.0f});
  c.nx = std::clamp(static_cast<int>(width / c.cell) + 1, 1, 257);
  c.nz = std::clamp(static_cast<int>(depth / c.cell) + 1, 1, 257);
  // Counted, then filled: every object goes into each cell its bounds overlap, in the static
  // world's order.
  std::vector<uint32_t>& start = c.cellStart;
  // One entry more than there are cells, so that the objects of cell k are always those from
  // start[k] up to start[k + 1], with no special case for the last cell.
  start.assign(static_cast<size_t>(c.nx * c.nz) + 1, 0);
  auto forCells = [&](const btDbvtVolume* v, auto&& f) {
    const int x0 = c.CellX(v->Mins().x()), x1 = c.CellX(v->Maxs().x());
    const int z0 = c.CellZ(v->Mins().z()), z1 = c.CellZ(v->Maxs().z());
    for (int z = z0; z <= z1; ++z)
      for (int x = x0; x <= x1; ++x) f(static_cast<size_t>(z * c.nx + x));
  };
  // Counts go one place to the right so that the running sum turns them into start offsets. Counts
  // of 2, 0 and 1 are stored as 0, 2, 0, 1 and become 0, 2, 2, 3: cell 0 owns entries 0 and 1,
  // cell 1 none, cell 2 entry 2.
  for (int i = 0; i < n; ++i) forCells(leafOf(all[i]), [&](size_t k) { ++start[k + 1]; });
  for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  c.objects.resize(start.back());
  // A separate write position for each cell, because advancing cellStart itself would destroy the
  // offsets that the rays read.
  c.fill.assign(start.begin(), start.end() - 1);
  // Must visit exactly the cells counted above, or entries would spill into a neighbouring cell.
  for (int i = 0; i < n; ++i) forCells(leafOf(all[i]), [&](size_t k) { c.objects[c.fill[k]++] = all[i]; });
  c.usable = true;
}

// The result says whether the columns could answer, not whether something was hit; a hit shows in
// the callback. False is returned before the callback is touched, so the caller can go on to use
// it for the tree. The ray must have the same x and z at both ends.
bool PhysicsWorld::Impl::VerticalStaticRay(const btVector3& from, const btVector3& to,
                                           btCollisionWorld::RayResultCallback& cb) {
  if (columns.dirty) BuildStaticColumns();
  const StaticColumns& c = columns;
  if (!c.usable || !std::isfinite(from.y()) || !std::isfinite(to.y())) return false;
  const float x = from.x(), z = from.z();
  if (!(x >= c.minX && x <= c.maxX && z >= c.minZ && z <= c.maxZ) || c.nx == 0) return true;  // no object there
  // One cell is enough: the ray never leaves its column, and an object is listed in each cell that
  // its bounds overlap.
  const size_t k = static_cast<size_t>(c.CellZ(z) * c.nx + c.CellX(x));
  // The tree's own test of a leaf against the ray, with the values it uses.
  btVector3 dir = to - from;
  dir.normalize();
  btVector3 inverse;
  unsigned signs[3];
  for (int a = 0; a < 3; ++a) {
    inverse[a] = dir[a] == btScalar(0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / dir[a];
    signs[a] = inverse[a] < btScalar(0);
  }
  const btScalar lambdaMax = dir.dot(to - from);
  const btTransform fromT(btMatrix3x3::getIdentity(), from), toT(btMatrix3x3::getIdentity(), to);
  for (uint32_t i = c.cellStart[k]; i < c.cellStart[k + 1]; ++i) {
    // A hit at the very start cannot be beaten, so the remaining objects need no test.
    if (cb.m_closestHitFraction == btScalar(0)) break;
    btCollisionObject* o = c.objects[i];
    const auto* p = static_cast<btDbvtProxy*>(o->getBroadphaseHandle());
    const btVector3 bounds[2] = {p->leaf->volume.Mins(), p->leaf->volume.Maxs()};
    btScalar enter = 1;
    // The cell is wider than the ray's line, so objects that merely share the cell are dropped
    // here before the costly shape test.
    if (!btRayAabb2(from, inverse, signs, bounds, enter, 0, lambdaMax)) continue;
    if (!cb.needsCollision(o->getBroadphaseHandle())) continue;
    // The callback lowers its closest fraction as hits come in, so the order of the objects
    // affects the cost but not which hit is nearest.
    btCollisionWorld::rayTestSingle(fromT, toT, o, o->getCollisionShape(), o->getWorldTransform(), cb);
  }
  return true;
}

bool PhysicsWorld::Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, RaycastHit& hit,
                           LayerMask mask, bool hitTriggers) {
  btVector3 dir;
  if (!Normalize(direction, maxDistance, dir)) return false;
  SyncForQuery(*this, mask, hitTriggers);
  btVector3 from = ToBullet(origin), to = from + dir * maxDistance;
  ClosestRay cb({impl_.get(), mask, hitTriggers}, from, to);
  btCollisionWorld* where = impl_->QueryWorld(mask, hitTriggers);
  // A ground probe among the static colliders goes by their columns.
  const bool vertical = to.x() == from.x() && to.z() == from.z() && std::isfinite(from.x()) && std::isfinite(from.z());
  // The tree is walked only if the ray is not vertical, may meet bodies or triggers, or the
  // columns could not answer. A true result without a hit is final and must not lead to a second
  // search.
  if (!(vertical && where == impl_->staticWorld.get() && impl_->VerticalStaticRay(from, to, cb))) where->rayTest(from, to, cb);
  if (!cb.collider) return false;
  // Reached only with a hit; on a miss the caller's struct keeps its old contents.
  hit = {};
  hit.point = FromBullet(from.lerp(to, cb.m_closestHitFraction));
  hit.normal = FromBullet(cb.normal.safeNormalize());
  hit.distance = cb.m_closestHitFraction * maxDistance;
  impl_->FillHit(hit, cb.collider);
  return true;
}

bool PhysicsWorld::Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, LayerMask mask) {
  RaycastHit hit;
  return Raycast(origin, direction, maxDistance, hit, mask, false);
}

// Appends to out without clearing it and returns how many hits this call added, one for each
// collider, nearest first.
int PhysicsWorld::RaycastAll(const Vector3& origin, const Vector3& direction, float maxDistance,
                             std::vector<RaycastHit>& out, LayerMask mask, bool hitTriggers) {
  btVector3 dir;
  if (!Normalize(direction, maxDistance, dir)) return 0;
  SyncForQuery(*this, mask, hitTriggers);
  btVector3 from = ToBullet(origin), to = from + dir * maxDistance;
  AllRay cb({impl_.get(), mask, hitTriggers}, from, to);
  impl_->QueryWorld(mask, hitTriggers)->rayTest(from, to, cb);
  // A mesh can report one collider several times (shared triangle edges): keep its nearest hit.
  std::stable_sort(cb.hits.begin(), cb.hits.end(), [](const AllRay::Hit& a, const AllRay::Hit& b) {
    if (a.fraction != b.fraction) return a.fraction < b.fraction;
    // Colliders hit at the same fraction are put in registration order, so the result does not
    // depend on the order of Bullet's tree.
    return a.collider->order < b.collider->order;
  });
  int added = 0;
  std::unordered_set<const ColliderRecord*> seen;
  for (const AllRay::Hit& h : cb.hits) {
    // The hits are sorted by now, so the first one seen of a collider is its nearest and later
    // ones can be dropped.
    if (!seen.insert(h.collider).second) continue;
    RaycastHit hit;
    hit.point = FromBullet(from.lerp(to, h.fraction));
    // Copied because safeNormalize changes the vector it is called on, and the hit is const here.
    btVector3 n = h.normal;
    hit.normal = FromBullet(n.safeNormalize());
    hit.distance = h.fraction * maxDistance;
    impl_->FillHit(hit, h.collider);
    out.push_back(hit);
    ++added;
  }
  return added;
}

bool PhysicsWorld::SphereCast(const Vector3& origin, float radius, const Vector3& direction, float maxDistance,
                              RaycastHit& hit, LayerMask mask, bool hitTriggers) {
  btVector3 dir;
  if (!(radius > 0) || !Normalize(direction, maxDistance, dir)) return false;
  SyncForQuery(*this, mask, hitTriggers);
  btSphereShape sphere(radius);
  btTransform from(btQuaternion::getIdentity(), ToBullet(origin));
  btTransform to(btQuaternion::getIdentity(), ToBullet(origin) + dir * maxDistance);
  ClosestSweep cb({impl_.get(), mask, hitTriggers});
  impl_->QueryWorld(mask, hitTriggers)->convexSweepTest(&sphere, from, to, cb, 0);
  if (!cb.collider) return false;
  hit = {};
  hit.point = FromBullet(cb.point);
  hit.normal = FromBullet(cb.normal.safeNormalize());
  // This is how far the sphere's centre travels, not the distance to the contact point: a sphere
  // of radius 0.5 dropped from height 10 onto a floor at 0 reports 9.5, while hit.point lies on
  // the floor.
  hit.distance = cb.m_closestHitFraction * maxDistance;
  impl_->FillHit(hit, cb.collider);
  return true;
}

int PhysicsWorld::OverlapSphere(const Vector3& center, float radius, LayerMask mask, std::vector<Collider*>& out,
                                bool hitTriggers) {
  if (!(radius > 0) || !std::isfinite(radius)) return 0;
  SyncForQuery(*this, mask, hitTriggers);
  btSphereShape sphere(radius);
  // A temporary object for this test alone; it is never added to the world, so other queries and
  // the contact scan do not see it.
  btCollisionObject probe;
  probe.setCollisionShape(&sphere);
  probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBullet(center)));
  Overlap cb({impl_.get(), mask, hitTriggers}, &probe);
  // Runs in the full world whatever the mask is, unlike the rays and sweeps, which pick one
  // through QueryWorld.
  impl_->world->contactTest(&probe, cb);
  // A collider is found once per contact point, so it may be listed several times. Sorting by
  // registration order brings the repeats together, as unique needs, and gives the caller a
  // repeatable order.
  std::sort(cb.found.begin(), cb.found.end(),
            [](const ColliderRecord* a, const ColliderRecord* b) { return a->order < b->order; });
  cb.found.erase(std::unique(cb.found.begin(), cb.found.end()), cb.found.end());
  for (ColliderRecord* c : cb.found) out.push_back(c->collider);
  return static_cast<int>(cb.found.size());
}

}  // namespace tc
