// Contact starts and trigger enter/exit, found by comparing the touching pairs of this step with
// those of the last one.
#include <algorithm>

#include "platform/physics/physics_internal.h"

namespace tc {

using namespace physics_detail;

namespace {

// Puts the smaller id in the high half, so the order of the two objects does not matter: ids 7 and
// 3 give (3 << 32) | 7 either way round. That lets a pair be found again when Bullet lists it the
// other way in a later step.
uint64_t PairKey(uint32_t a, uint32_t b) {
  if (a > b) std::swap(a, b);
  return (static_cast<uint64_t>(a) << 32) | b;
}

// Queued by ScanContacts and handed out by Deliver. Both objects are held as ObjectRef instead of
// raw pointers, because a handler of an earlier event may destroy an object that a later one
// names.
struct Event {
  enum class Kind { Collision, TriggerEnter, TriggerExit } kind;
  ObjectRef receiver;
  ObjectRef other;
  Collision collision;  // for Kind::Collision (its `other` is filled when delivered)
};

// Objects that hear about a contact of this side: the body's object and the collider's own.
void Receivers(const ObjectInfo& info, const ColliderRecord* c, GameObject* out[2]) {
  out[0] = out[1] = nullptr;
  GameObject* colliderObj = c ? c->collider->gameObject() : nullptr;
  if (info.body) {
    out[0] = info.body->rb->gameObject();
    // When the collider sits on the body's own object the second slot stays null, so that object
    // is not told twice. ScanContacts also reads a filled second slot as "body and collider are
    // different objects".
    if (colliderObj != out[0]) out[1] = colliderObj;
  } else {
    out[0] = colliderObj;
  }
}

GameObject* OtherObject(const ObjectInfo& info, const ColliderRecord* c) {
  if (c) return c->collider->gameObject();
  return info.body ? info.body->rb->gameObject() : nullptr;
}

void Deliver(const Event& e) {
  // Looked up at delivery, not when queued: an event is dropped if either object is gone by now or
  // the receiver has become inactive.
  GameObject* r = e.receiver.Get();
  GameObject* other = e.other.Get();
  if (!r || !other || !r->ActiveInHierarchy()) return;
  // Handlers may add components; walk a copy.
  std::vector<Component*> comps;
  comps.reserve(r->Components().size());
  for (auto& c : r->Components()) comps.push_back(c.get());
  Collision col;
  if (e.kind == Event::Kind::Collision) {
    col = e.collision;
    // The layer and tag are read here too, so they show any change made by handlers that ran
    // earlier in the same batch.
    col.other = other;
    col.otherLayer = other->Layer();
    col.otherTag = other->Tag();
  }
  for (Component* c : comps) {
    // Checked for each component just before its call, since the handler of the previous one may
    // have disabled it.
    if (!c->IsActiveAndEnabled()) continue;
    switch (e.kind) {
      case Event::Kind::Collision: c->OnCollisionEnter(col); break;
      case Event::Kind::TriggerEnter: c->OnTriggerEnter(other); break;
      case Event::Kind::TriggerExit: c->OnTriggerExit(other); break;
    }
  }
}

// Velocity of the body at a world point, taken before the solver changed it; afterwards the impact
// speed would already be spent. The cross product adds the spin's share: turning at 2 rad/s about
// y, a point 3 units along x from the centre of mass moves at -6 along z. An object without a body
// counts as standing still.
btVector3 PreVelocityAt(const ObjectInfo& info, const btVector3& point) {
  const BodyRecord* b = info.owner;
  if (!b || !b->body) return btVector3(0, 0, 0);
  // The solver leaves a kinematic body's velocity as it found it.
  if (b->dynamicIndex == kNotListed)
    return b->body->getLinearVelocity() + b->body->getAngularVelocity().cross(point - b->body->getCenterOfMassPosition());
  return b->preLinear + b->preAngular.cross(point - b->body->getCenterOfMassPosition());
}

}  // namespace

// Turns what Bullet reports into our collider record. An object made for a single collider answers
// at once and ignores the index; a body's compound is searched for the child with that index.
ColliderRecord* PhysicsWorld::Impl::ColliderAt(const btCollisionObject* obj, int childIndex) const {
  const ObjectInfo* info = InfoOf(obj);
  if (!info) return nullptr;
  if (info->collider) return info->collider;
  if (!info->body) return nullptr;
  ColliderRecord* first = nullptr;
  for (ColliderRecord* c : info->body->solids) {
    if (c->childIndex < 0) continue;
    if (c->childIndex == childIndex) return c;
    if (!first) first = c;
  }
  // No child has this index, for example -1 when the caller knows of none, so the first collider
  // built into the compound stands in. The result is null only if the compound holds none.
  return first;
}

// Works in stages: group Bullet's manifolds by object pair, compare the groups with the pairs of
// the last scan and queue events, queue exits for trigger pairs that are gone, then store the new
// pairs and deliver.
void PhysicsWorld::Impl::ScanContacts() {
  struct Touch {
    uint64_t key;
    // The order of a and b is taken from the first manifold seen. Later manifolds of the same pair
    // may list them reversed, so each use of a manifold compares its body 0 with a.
    const btCollisionObject* a;
    const btCollisionObject* b;
    const btPersistentManifold* deepest;  // manifold holding the deepest point
    int point;
    float depth;
    bool started;  // some point at or inside the surface
    std::vector<const btPersistentManifold*> manifolds;
  };
  std::vector<Touch> touches;
  std::unordered_map<uint64_t, size_t> index;
  std::unordered_map<uint64_t, size_t> previous;
  previous.reserve(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) previous.emplace(pairs[i].key, i);

  int n = dispatcher->getNumManifolds();
  for (int i = 0; i < n; ++i) {
    const btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
    int pts = m->getNumContacts();
    // Bullet keeps a manifold while the bounds overlap, even with no contact point in it; such a
    // pair is not touching.
    if (pts == 0) continue;
    const btCollisionObject* a = m->getBody0();
    const btCollisionObject* b = m->getBody1();
    const ObjectInfo* ia = InfoOf(a);
    const ObjectInfo* ib = InfoOf(b);
    if (!ia || !ib) continue;
    uint64_t key = PairKey(ia->id, ib->id);
    // The size before the push is the index the new entry will get. A pair seen before keeps its
    // index, so several manifolds between two objects collect in one Touch.
    auto [it, fresh] = index.try_emplace(key, touches.size());
    // The huge starting depth lets the first point replace it, which also sets the manifold
    // pointer that the next loop dereferences.
    if (fresh) touches.push_back({key, a, b, nullptr, 0, 1e30f, false, {}});
    Touch& t = touches[it->second];
    t.manifolds.push_back(m);
    for (int p = 0; p < pts; ++p) {
      float d = m->getContactPoint(p).getDistance();
      if (d <= 0) t.started = true;
      if (d < t.depth) {
        t.depth = d;
        t.deepest = m;
        t.point = p;
      }
    }
  }

  std::vector<Event> events;
  std::vector<Pair> next;
  next.reserve(touches.size());
  std::unordered_set<uint64_t> nextKeys;
  nextKeys.reserve(touches.size());
  for (Touch& t : touches) {
    auto prevIt = previous.find(t.key);
    bool known = prevIt != previous.end();
    // A pair starts when it first reaches the surface and lasts while Bullet keeps any point.
    if (!known && !t.started) continue;
    const ObjectInfo& ia = *InfoOf(t.a);
    const ObjectInfo& ib = *InfoOf(t.b);
    bool trigger = ia.trigger || ib.trigger;
    Pair pair{t.key, trigger, {}, {}, {}};
    const btManifoldPoint& deep = t.deepest->getContactPoint(t.point);
    // The manifold may list the two objects the other way round from the pair.
    bool swapped = t.deepest->getBody0() != t.a;
    int childA = swapped ? deep.m_index1 : deep.m_index0;
    int childB = swapped ? deep.m_index0 : deep.m_index1;
    ColliderRecord* ca = ColliderAt(t.a, childA);
    ColliderRecord* cb = ColliderAt(t.b, childB);
    if (trigger) {
      // If both sides are triggers, a takes the trigger's role and b is treated as the visitor.
      const ObjectInfo& ti = ia.trigger ? ia : ib;
      const ObjectInfo& oi = ia.trigger ? ib : ia;
      ColliderRecord* tc = ia.trigger ? ca : cb;
      ColliderRecord* oc = ia.trigger ? cb : ca;
      GameObject* trigObj = OtherObject(ti, tc);
      GameObject* otherObj = OtherObject(oi, oc);
      GameObject* otherRecv[2];
      Receivers(oi, oc, otherRecv);
      pair.triggerObject = ObjectRef(trigObj);
      pair.otherCollider = ObjectRef(otherObj);
      // Filled only when the body's object differs from the collider's; otherwise the exit would
      // reach the same object twice.
      pair.otherBody = ObjectRef(otherRecv[1] ? otherRecv[0] : nullptr);
      if (!known && trigObj && otherObj) {
        events.push_back({Event::Kind::TriggerEnter, ObjectRef(trigObj), ObjectRef(otherObj), {}});
        for (GameObject* r : otherRecv)
          if (r) events.push_back({Event::Kind::TriggerEnter, ObjectRef(r), ObjectRef(trigObj), {}});
      }
    } else if (!known) {
      // Points and impulse as seen from a (normal from b towards a), then mirrored for b.
      Collision forA, forB;
      btVector3 impulse(0, 0, 0);
      for (const btPersistentManifold* m : t.manifolds) {
        bool sw = m->getBody0() != t.a;
        for (int p = 0; p < m->getNumContacts(); ++p) {
          const btManifoldPoint& mp = m->getContactPoint(p);
          btVector3 nA = sw ? -mp.m_normalWorldOnB : mp.m_normalWorldOnB;
          btVector3 onA = sw ? mp.getPositionWorldOnB() : mp.getPositionWorldOnA();
          btVector3 onB = sw ? mp.getPositionWorldOnA() : mp.getPositionWorldOnB();
          Vector3 point = FromBullet((onA + onB) * 0.5f);
          forA.contacts.push_back({point, FromBullet(nA), mp.getDistance()});
          forB.contacts.push_back({point, FromBullet(-nA), mp.getDistance()});
          impulse += nA * mp.getAppliedImpulse();
        }
      }
      // Deepest point first: handlers use the first contact for sounds and sparks.
      auto deepestFirst = [](std::vector<ContactPoint>& v) {
        // Both lists hold the same separations in the same order, so a stable sort keeps entry i
        // of one describing the same point as entry i of the other.
        std::stable_sort(v.begin(), v.end(),
                         [](const ContactPoint& x, const ContactPoint& y) { return x.separation < y.separation; });
      };
      deepestFirst(forA.contacts);
      deepestFirst(forB.contacts);
      btVector3 at = ToBullet(forA.contacts.front().point);
      // Velocity of b as seen from a: if a moves at 10 along x into a resting b, a is told -10 and
      // b is told +10.
      btVector3 rel = PreVelocityAt(ib, at) - PreVelocityAt(ia, at);
      forA.relativeVelocity = FromBullet(rel);
      forB.relativeVelocity = FromBullet(-rel);
      forA.impulse = FromBullet(impulse);
      forB.impulse = FromBullet(-impulse);
      GameObject* otherOfA = OtherObject(ib, cb);
      GameObject* otherOfB = OtherObject(ia, ca);
      GameObject* recvA[2];
      GameObject* recvB[2];
      Receivers(ia, ca, recvA);
      Receivers(ib, cb, recvB);
      for (GameObject* r : recvA)
        if (r) events.push_back({Event::Kind::Collision, ObjectRef(r), ObjectRef(otherOfA), forA});
      for (GameObject* r : recvB)
        if (r) events.push_back({Event::Kind::Collision, ObjectRef(r), ObjectRef(otherOfB), forB});
    }
    if (known && trigger) {
      // Keep who was told at the enter, so that the exit reaches the same objects.
      const Pair& p = pairs[prevIt->second];
      pair.triggerObject = p.triggerObject;
      pair.otherCollider = p.otherCollider;
      pair.otherBody = p.otherBody;
    }
    next.push_back(std::move(pair));
    nextKeys.insert(t.key);
  }
  // Pairs that ended, also because one side left the world (disabled or destroyed).
  for (const Pair& p : pairs) {
    // Only triggers have an exit event; a collision pair that ended is simply left out of the new
    // list.
    if (nextKeys.count(p.key) || !p.trigger) continue;
    GameObject* trig = p.triggerObject.Get();
    GameObject* other = p.otherCollider.Get();
    if (!trig || !other) continue;
    events.push_back({Event::Kind::TriggerExit, ObjectRef(trig), ObjectRef(other), {}});
    events.push_back({Event::Kind::TriggerExit, ObjectRef(other), ObjectRef(trig), {}});
    if (GameObject* body = p.otherBody.Get())
      events.push_back({Event::Kind::TriggerExit, ObjectRef(body), ObjectRef(trig), {}});
  }
  // The new pairs are stored before any handler runs, and the manifolds and records are no longer
  // being walked, so a handler that adds or destroys objects does not disturb the scan.
  pairs = std::move(next);
  for (const Event& e : events) Deliver(e);
}

}  // namespace tc
