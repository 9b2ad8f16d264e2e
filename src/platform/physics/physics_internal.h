#pragma once
// What the physics world keeps per component, shared by the physics sources only.
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/physics/bullet_access.h"
#include "platform/physics/physics.h"

namespace tc {
namespace physics_detail {

struct BodyRecord;
struct ColliderRecord;
struct WheelRecord;

enum class Motion : uint8_t { Static, Kinematic, Dynamic };

// Hung on every Bullet collision object we create (its user pointer): what the filters and the
// event scan need to know about it without touching components.
// Lists whose members keep their own place in them, so that adding and removing one costs the
// same however long the list is. Removing moves the last member into the freed place: these
// lists have no order.
inline constexpr size_t kNotListed = ~size_t{0};

template <class R>
void Enlist(std::vector<R*>& list, size_t R::*index, R& r) {
  if (r.*index != kNotListed) return;
  r.*index = list.size();
  list.push_back(&r);
}

template <class R>
void Unlist(std::vector<R*>& list, size_t R::*index, R& r) {
  const size_t i = r.*index;
  if (i == kNotListed) return;
  R* last = list.back();
  list[i] = last;
  last->*index = i;
  list.pop_back();
  r.*index = kNotListed;
}

struct ObjectInfo {
  BodyRecord* body = nullptr;          // the body's own object (its compound)
  ColliderRecord* collider = nullptr;  // a static collider's or a trigger's own object
  uint32_t id = 0;                     // unique per Bullet object, for contact-pair keys
  uint32_t layerBits = 0;              // layers of the colliders in this object
  uint32_t collidesWith = 0;           // layers those layers touch (collision matrix)
  bool trigger = false;
  bool detect = true;
  Motion motion = Motion::Static;
  // The body this object moves with (also set for a trigger riding on a body).
  BodyRecord* owner = nullptr;
};

// Shared triangle data of a MeshCollider and the search tree built from it once.
struct TriangleMeshData {
  std::vector<Vector3> vertices;
  std::vector<uint32_t> indices;
  std::vector<int> bulletIndices;  // valid triangles only
  std::vector<btScalar> bulletVertices;
  std::unique_ptr<btTriangleIndexVertexArray> array;
  std::unique_ptr<btBvhTriangleMeshShape> shape;
  // Which triangle edges are inside the surface, so that bodies slide over them smoothly.
  std::unique_ptr<btTriangleInfoMap> edges;
  btBvhTriangleMeshShape* Shape();
};

struct ColliderRecord {
  Collider* collider = nullptr;
  uint64_t order = 0;
  BodyRecord* body = nullptr;  // attached body; null when static
  // Flags are raised through Impl::Flag, which lists the record for the next Sync.
  bool needsResolve = true;  // attachment to be looked up again
  bool shapeDirty = true;
  bool flagged = false;      // in Impl::flaggedColliders
  std::unique_ptr<btCollisionShape> shape;
  btCollisionShape* shared = nullptr;  // a mesh's shape shared by every copy (not owned)
  btCollisionShape* Shape() const { return shared ? shared : shape.get(); }
  std::shared_ptr<TriangleMeshData> mesh;
  // Own object: static colliders and triggers. Solid colliders of a body live in its compound.
  std::unique_ptr<btCollisionObject> object;
  // A static solid collider's copy in the static query world (same shape, pose and info).
  std::unique_ptr<btCollisionObject> queryObject;
  size_t ownIndex = kNotListed;  // place in Impl::ownObjects while the object exists
  ObjectInfo info;
  int childIndex = -1;  // in the body's compound
  int layer = 0;
  uint64_t version = 0;     // Transform::Version when the pose was last read
  uint64_t relVersion = 0;  // for attached colliders: version relative to the body's object
  Vector3 scale = Vector3::One();
  float volume = 0;
  Vector3 localCenter;            // shape centre in the body object's frame (attached)
  btTransform localPose;          // shape pose in the body object's frame (attached)
};

struct WheelRecord {
  WheelCollider* wheel = nullptr;
  uint64_t order = 0;
  BodyRecord* body = nullptr;
  bool needsResolve = true;
  bool flagged = false;  // in Impl::flaggedWheels
  uint64_t relVersion = ~0ull;
  Vector3 localMount;      // mount point in the body object's frame
  Quaternion localRotation;  // wheel object's rotation in the body object's frame
};

struct BodyRecord {
  Rigidbody* rb = nullptr;
  uint64_t order = 0;
  bool shapeDirty = true;
  bool propsDirty = true;
  bool flagged = false;  // in Impl::flaggedBodies
  std::vector<ColliderRecord*> solids;    // attached non-trigger colliders, registration order
  std::vector<ColliderRecord*> triggers;  // attached triggers (own objects following the body)
  std::vector<WheelRecord*> wheels;       // registration order
  std::unique_ptr<btCompoundShape> compound;
  std::unique_ptr<btEmptyShape> empty;
  std::unique_ptr<btRigidBody> body;
  ObjectInfo info;
  bool inWorld = false;
  // Built, but kept out of Bullet's world: a kinematic body that detects no collisions has
  // nothing to do there (see Impl::AddBodyToWorld).
  bool dormant = false;
  // Dormant, and to join the world at the next step or body query (Impl::waking).
  bool waking = false;
  size_t liveIndex = kNotListed;  // place in Impl::live while in the world
  // Place in Impl::liveDynamic (a simulated body in the world), or kNotListed.
  size_t dynamicIndex = kNotListed;
  // Place in Impl::kinematicSaving, and how many more steps Bullet must derive this kinematic
  // body's velocity from its moves (one for the move, one to see it stand still again).
  size_t savingIndex = kNotListed;
  int savesLeft = 0;
  const Transform* xf = nullptr;  // the body object's Transform (a component never changes object)
  long long builtAtStep = 0;  // the world's step count when the Bullet body was made
  Vector3 com;  // centre of mass in the object's frame (what the body frame is offset by)
  uint64_t version = 0;  // Transform::Version after our last read or write
  bool teleportPending = false;  // next pose change is a teleport (no derived velocity)
  // Velocities just before the solver of the current step, for impact speeds.
  btVector3 preLinear{0, 0, 0}, preAngular{0, 0, 0};
  // Previous step's pose, for visual interpolation.
  Vector3 prevPosition;
  Quaternion prevRotation;

  // Object pose <-> Bullet body frame (the centre of mass).
  btTransform ComOffset() const {
    btTransform t;
    t.setIdentity();
    t.setOrigin(ToBullet(com));
    return t;
  }
};

}  // namespace physics_detail

struct PhysicsWorld::Impl {
  explicit Impl(PhysicsWorld& owner);
  ~Impl();

  PhysicsWorld& owner;
  Engine& engine;

  // Bullet, in construction order (destroyed in reverse).
  std::unique_ptr<btDefaultCollisionConfiguration> config;
  std::unique_ptr<btCollisionDispatcher> dispatcher;
  std::unique_ptr<btBroadphaseInterface> broadphase;
  std::unique_ptr<btOverlapFilterCallback> filter;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
  std::unique_ptr<btDiscreteDynamicsWorld> world;
  // The static solid colliders alone, for the queries that can meet nothing else (a road probe
  // among thousands of cars walks a tree of roads, not one of roads and cars).
  std::unique_ptr<btDbvtBroadphase> staticBroadphase;
  std::unique_ptr<btCollisionWorld> staticWorld;
  // The static world's objects by ground column, for rays straight up or down (ground probes):
  // such a ray looks only at the objects whose bounds hold its column instead of walking the
  // static tree, which for thousands of probes a frame costs more than the triangles do. Built
  // on the first such ray after the static objects were added, moved or removed.
  struct StaticColumns {
    bool dirty = true;
    bool usable = false;  // false when some bound is not finite: the tree answers
    float minX = 0.0f, minZ = 0.0f, maxX = 0.0f, maxZ = 0.0f, cell = 1.0f;
    int nx = 0, nz = 0;
    std::vector<uint32_t> cellStart;  // nx * nz + 1 offsets into objects
    std::vector<btCollisionObject*> objects;
    std::vector<uint32_t> fill;  // scratch of a rebuild, kept so that rebuilding allocates nothing
    int CellX(float x) const { return std::min(static_cast<int>((x - minX) / cell), nx - 1); }
    int CellZ(float z) const { return std::min(static_cast<int>((z - minZ) / cell), nz - 1); }
  } columns;
  void BuildStaticColumns();
  // The closest hit of a ray straight up or down among the static objects, through the columns;
  // false when the columns cannot answer (the caller walks the tree then).
  bool VerticalStaticRay(const btVector3& from, const btVector3& to, btCollisionWorld::RayResultCallback& cb);

  // Records in registration order (the order Bullet sees things in, so runs replay).
  std::vector<std::unique_ptr<physics_detail::BodyRecord>> bodies;
  std::vector<std::unique_ptr<physics_detail::ColliderRecord>> colliders;
  std::vector<std::unique_ptr<physics_detail::WheelRecord>> wheels;
  // What the step visits: the bodies in Bullet's world and the colliders with an object of
  // their own. A town's parked traffic (thousands of dormant bodies) is in neither, so a step
  // costs what the live bodies cost and leaves the rest of memory alone.
  std::vector<physics_detail::BodyRecord*> live;
  // Of those, the simulated ones (what Bullet's bounds refresh, the drag and the write-back visit
  // every step) and the kinematic ones moved in the last two steps (whose velocities Bullet
  // derives). A town of traffic standing or driving as kinematic bodies is in neither list
  // except where it moves; its bounds are refreshed where game code puts it.
  std::vector<physics_detail::BodyRecord*> liveDynamic;
  std::vector<physics_detail::BodyRecord*> kinematicSaving;
  // Bodies built since the last step: their first move is a placement.
  std::vector<physics_detail::BodyRecord*> teleportPending;
  std::vector<physics_detail::ColliderRecord*> ownObjects;
  // Records with a flag up (new ones start with all theirs up), in the order they were flagged:
  // Sync visits these, in registration order, instead of every record, so that adding the
  // thousandth car to a town costs what adding the first one did.
  std::vector<physics_detail::ColliderRecord*> flaggedColliders;
  std::vector<physics_detail::BodyRecord*> flaggedBodies;
  // Dormant bodies that may come back, in the order they were woken. They join Bullet's world
  // where their Transforms are when the step or a query that can meet bodies next comes: game
  // code that turns a parked car on and then puts it on its lane places it there directly
  // (a whole parked town woken at once is not piled up at the parking spot first).
  std::vector<physics_detail::BodyRecord*> waking;
  std::vector<physics_detail::WheelRecord*> flaggedWheels;
  uint64_t checkedLayerChanges = ~0ull;  // GameObject::LayerChanges() at the last layer check
  uint64_t nextOrder = 1;
  uint32_t nextObjectId = 1;
  bool resolvePending = false;
  bool solverDirty = true;
  uint32_t bodyLayerUnion = 0;    // every layer a body's object has had: what queries must sync for
  long long steps = 0;
  float lastDt = 0.02f;

  std::array<uint32_t, 32> matrix;  // matrix[a] bit b: layers a and b touch
  Vector3 gravity{0, -9.81f, 0};

  // Contact pairs touching after the last step (collisions) and triggers with something inside.
  struct Pair {
    uint64_t key;
    bool trigger;
    // For trigger pairs, who to tell on exit.
    ObjectRef triggerObject, otherCollider, otherBody;
  };
  std::vector<Pair> pairs;

  // --- helpers -----------------------------------------------------------------------------
  physics_detail::BodyRecord* FindBodyFor(GameObject* obj) const;
  void Resolve();
  // Lists a record whose flag was just raised (once, however often it is raised).
  void Flag(physics_detail::ColliderRecord& r);
  void Flag(physics_detail::BodyRecord& r);
  void Flag(physics_detail::WheelRecord& r);
  bool AnythingFlagged() const {
    return !flaggedColliders.empty() || !flaggedBodies.empty() || !flaggedWheels.empty();
  }
  // Drops the records whose flags are all down again.
  void UnlistSettled();
  // Every record with a flag up is listed (checked in debug builds).
  bool AllFlagsListed() const;
  void ResolveCollider(physics_detail::ColliderRecord& r);
  void ResolveWheel(physics_detail::WheelRecord& r);
  void Attach(physics_detail::ColliderRecord& r, physics_detail::BodyRecord* body);
  void BuildColliderShape(physics_detail::ColliderRecord& r);
  void BuildOwnObject(physics_detail::ColliderRecord& r);
  void DestroyOwnObject(physics_detail::ColliderRecord& r);
  void BuildBody(physics_detail::BodyRecord& b);
  void RemoveBodyFromWorld(physics_detail::BodyRecord& b);
  // Puts a body in the world into liveDynamic or kinematicSaving, after its kind may have changed.
  void ClassifyLive(physics_detail::BodyRecord& b);
  // Bullet derives the velocity of this kinematic body in the world for the next two steps.
  void SaveKinematicMoves(physics_detail::BodyRecord& b);
  // A dormant body that may come back is listed to join later, unless joinNow.
  void AddBodyToWorld(physics_detail::BodyRecord& b, bool joinNow = false);
  // Brings the woken bodies into the world.
  void JoinWaking();
  // Takes a body that has just become kinematic without collision detection out of the world,
  // or brings a dormant one back; after a change of either property.
  void UpdateDormancy(physics_detail::BodyRecord& b);
  static bool WantsDormancy(const physics_detail::BodyRecord& b);
  void ApplyBodyProps(physics_detail::BodyRecord& b);
  void UpdateMassProps(physics_detail::BodyRecord& b);
  void RefreshInfo(physics_detail::ObjectInfo& info, uint32_t layerBits);
  void RefreshProxy(btCollisionObject* obj);
  void SyncTransforms(bool stepping, float dt);
  // Where a query with this mask looks: the static world when it can meet no body and no trigger.
  btCollisionWorld* QueryWorld(uint32_t mask, bool hitTriggers) const {
    return hitTriggers || (mask & bodyLayerUnion) ? static_cast<btCollisionWorld*>(world.get()) : staticWorld.get();
  }
  void SyncBodyPose(physics_detail::BodyRecord& b, bool stepping, float dt);
  void PlaceAttachedTriggers(physics_detail::BodyRecord& b);
  void CheckLayers();
  void StepWheels(physics_detail::BodyRecord& b, float dt);
  void WriteBack();
  void ScanContacts();
  void UpdateSolverIterations();
  void Unlink(physics_detail::BodyRecord& b);

  btTransform ObjectPose(const physics_detail::BodyRecord& b) const;  // from the Bullet body
  void SetBodyPose(physics_detail::BodyRecord& b, const Vector3& p, const Quaternion& q, bool teleport);

  bool ShouldCollide(const physics_detail::ObjectInfo& a, const physics_detail::ObjectInfo& b) const;
  // The collider of an object hit at a compound child index (or the object's only collider).
  physics_detail::ColliderRecord* ColliderAt(const btCollisionObject* obj, int childIndex) const;
  void FillHit(RaycastHit& hit, const physics_detail::ColliderRecord* c) const;
};

namespace physics_detail {
inline ObjectInfo* InfoOf(const btCollisionObject* o) { return static_cast<ObjectInfo*>(o->getUserPointer()); }
inline btTransform ToBullet(const Vector3& p, const Quaternion& q) {
  return btTransform(tc::ToBullet(q), tc::ToBullet(p));
}
// Bullet's ray test finds a large box's face only to a few centimetres; a wheel resting on a
// big slab needs it exact. Redoes the hit of a box (an object's own or a compound's child)
// analytically; false (values untouched) when the shape is not a box or the exact test misses.
bool RefineBoxHit(const btCollisionObject* obj, int child, const btVector3& from, const btVector3& to,
                  btScalar& fraction, btVector3& normal);
// Rough volume for the automatic centre of mass.
float ShapeVolume(const Collider& c, const Vector3& scale);
}  // namespace physics_detail

}  // namespace tc
