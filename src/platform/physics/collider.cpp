/*
 * Turns collider settings into Bullet shapes. Setters store a cleaned value and flag the
 * collider's record; the shape changes later, when BuildColliderShape runs for that record, so
 * several changes can share one rebuild. While there is no record, setters just store, and the
 * values are read when a shape is built. Mesh data is shared between copied colliders: SetMesh
 * filters the triangles, TriangleMeshData::Shape builds one search tree from them on first use,
 * and each record holds a reference to the data its shape points into.
 */
#include "platform/physics/collider.h"

#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/physics_internal.h"

namespace tc {

using namespace physics_detail;

namespace {
// Lower limit for sizes, radii and box half extents, so that a zero setting or a flattened scale
// still gives a shape with some thickness.
constexpr float kMinSize = 1e-3f;
float AbsMax(float a, float b) { return std::max(std::fabs(a), std::fabs(b)); }
}  // namespace

// ---------------------------------------------------------------------------------------------
// Collider

Collider::~Collider() {
  // Covers destruction while still linked to a world, which would otherwise keep a record of a
  // dead collider.
  if (link_.world) link_.world->Unregister(this);
}

void Collider::OnEnable() { PhysicsWorld::Install(engine()).Register(this); }

void Collider::OnDisable() {
  if (link_.world) link_.world->Unregister(this);
}

void Collider::ShapeChanged() {
  if (!link_.record) return;
  link_.record->shapeDirty = true;
  link_.world->impl().Flag(*link_.record);
}

void Collider::SetTrigger(bool trigger) {
  if (trigger_ == trigger) return;
  trigger_ = trigger;
  if (link_.record) {
    // Moves between the body's compound and an object of its own.
    link_.record->needsResolve = true;
    link_.world->impl().Flag(*link_.record);
    link_.world->impl().resolvePending = true;
  }
}

void Collider::SetCenter(const Vector3& c) {
  if (center_ == c) return;
  center_ = c;
  ShapeChanged();
}

void Collider::SetFriction(float f) {
  friction_ = std::max(0.0f, f);
  ShapeChanged();
}

void Collider::SetBounciness(float b) {
  bounciness_ = Mathf::Clamp01(b);
  ShapeChanged();
}

// A registered collider resolves pending ownership first, then answers from its record. An
// unregistered one has no record, so the transform chain is walked upwards from its own object; a
// disabled Rigidbody is passed over and the search goes on to the parents.
Rigidbody* Collider::AttachedRigidbody() const {
  if (link_.record) {
    if (link_.world) link_.world->impl().Resolve();
    return link_.record->body ? link_.record->body->rb : nullptr;
  }
  for (const Transform* t = transform(); t; t = t->Parent())
    if (Rigidbody* rb = t->gameObject()->GetComponent<Rigidbody>(); rb && rb->IsActiveAndEnabled()) return rb;
  return nullptr;
}

void BoxCollider::SetSize(const Vector3& s) {
  // The sign is dropped and zero is raised: (-2, 0, 3) is stored as (2, 0.001, 3).
  size_ = {std::max(std::fabs(s.x), kMinSize), std::max(std::fabs(s.y), kMinSize), std::max(std::fabs(s.z), kMinSize)};
  ShapeChanged();
}

void SphereCollider::SetRadius(float r) {
  radius_ = std::max(std::fabs(r), kMinSize);
  ShapeChanged();
}

void CapsuleCollider::SetRadius(float r) {
  radius_ = std::max(std::fabs(r), kMinSize);
  ShapeChanged();
}

void CapsuleCollider::SetHeight(float h) {
  // Not raised to the diameter here, so radius and height can be set in either order;
  // BuildColliderShape deals with a height that is too short.
  height_ = std::fabs(h);
  ShapeChanged();
}

void CapsuleCollider::SetDirection(Axis a) {
  direction_ = a;
  ShapeChanged();
}

// ---------------------------------------------------------------------------------------------
// MeshCollider

void MeshCollider::SetMesh(std::vector<Vector3> vertices, std::vector<uint32_t> indices) {
  // A new data object is filled instead of changing the old one, because copies of this collider
  // and existing records may still use the old vertices and search tree.
  auto data = std::make_shared<TriangleMeshData>();
  size_t dropped = 0;
  // Rounds down to whole triangles: 8 indices give n = 6, and the two left over count as one
  // dropped triangle.
  size_t n = indices.size() / 3 * 3;
  dropped += (indices.size() - n) > 0 ? 1 : 0;
  for (size_t i = 0; i < n; i += 3) {
    uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
    if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size()) {
      ++dropped;
      continue;
    }
    Vector3 ab = vertices[b] - vertices[a], ac = vertices[c] - vertices[a];
    // The cross product's length is twice the area, so this skips triangles of up to 5e-7 square
    // units. They are not counted in the warning.
    if (Vector3::Cross(ab, ac).SqrMagnitude() <= 1e-12f) continue;  // no area: nothing to hit
    data->bulletIndices.insert(data->bulletIndices.end(), {static_cast<int>(a), static_cast<int>(b), static_cast<int>(c)});
  }
  if (dropped > 0)
    Console::Warning("MeshCollider on " + (gameObject() ? gameObject()->Name() : std::string("?")) + ": " +
                     std::to_string(dropped) + " triangle(s) with bad indices dropped");
  // Moved only after the loop, which still reads the vertices. The index list is kept as given,
  // while bulletIndices holds just the accepted triangles, so TriangleCount can be less than a
  // third of Indices().size().
  data->vertices = std::move(vertices);
  data->indices = std::move(indices);
  data_ = std::move(data);
  ShapeChanged();
}

const std::vector<Vector3>& MeshCollider::Vertices() const {
  static const std::vector<Vector3> none;
  return data_ ? data_->vertices : none;
}

const std::vector<uint32_t>& MeshCollider::Indices() const {
  static const std::vector<uint32_t> none;
  return data_ ? data_->indices : none;
}

int MeshCollider::TriangleCount() const { return data_ ? static_cast<int>(data_->bulletIndices.size() / 3) : 0; }

// Built once and reused. Bullet keeps pointers to the index and vertex arrays instead of copying
// them, so both must stay unchanged and alive as long as the shape.
btBvhTriangleMeshShape* TriangleMeshData::Shape() {
  if (shape) return shape.get();
  if (bulletIndices.empty()) return nullptr;
  bulletVertices.resize(vertices.size() * 3);
  for (size_t i = 0; i < vertices.size(); ++i) {
    bulletVertices[i * 3] = vertices[i].x;
    bulletVertices[i * 3 + 1] = vertices[i].y;
    bulletVertices[i * 3 + 2] = vertices[i].z;
  }
  btIndexedMesh part;
  part.m_numTriangles = static_cast<int>(bulletIndices.size() / 3);
  part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(bulletIndices.data());
  part.m_triangleIndexStride = 3 * sizeof(int);
  part.m_numVertices = static_cast<int>(vertices.size());
  part.m_vertexBase = reinterpret_cast<const unsigned char*>(bulletVertices.data());
  part.m_vertexStride = 3 * sizeof(btScalar);
  part.m_indexType = PHY_INTEGER;
  part.m_vertexType = PHY_FLOAT;
  array = std::make_unique<btTriangleIndexVertexArray>();
  array->addIndexedMesh(part, PHY_INTEGER);
  // The two flags ask for quantized bounds and for the search tree to be built now, not later.
  shape = std::make_unique<btBvhTriangleMeshShape>(array.get(), true, true);
  edges = std::make_unique<btTriangleInfoMap>();
  // Records the angles between neighbouring triangles, which Bullet's internal edge helper can use
  // to correct contact normals at seams. The shape keeps a pointer to this map.
  btGenerateInternalEdgeInfo(shape.get(), edges.get());
  return shape.get();
}

// ---------------------------------------------------------------------------------------------
// Shapes

float physics_detail::ShapeVolume(const Collider& c, const Vector3& s) {
  switch (c.ShapeKind()) {
    case Collider::Kind::Box: {
      Vector3 z = Vector3::Scale(static_cast<const BoxCollider&>(c).Size(), s);
      return std::fabs(z.x * z.y * z.z);
    }
    case Collider::Kind::Sphere: {
      // The largest scale axis wins, as in BuildColliderShape: radius 0.5 at scale (1, 2, 1) gives
      // r = 1 and a volume of about 4.19.
      float r = static_cast<const SphereCollider&>(c).Radius() * AbsMax(s.x, AbsMax(s.y, s.z));
      return 4.18879f * r * r * r;
    }
    case Collider::Kind::Capsule: {
      auto& k = static_cast<const CapsuleCollider&>(c);
      float r = k.Radius(), h = std::max(k.Height(), 2 * r);
      return 3.14159f * r * r * (h - 2 * r) + 4.18879f * r * r * r;
    }
    case Collider::Kind::Mesh:
      // Stays 0 even when a body uses the mesh's hull.
      return 0;
  }
  return 0;
}

void PhysicsWorld::Impl::BuildColliderShape(ColliderRecord& r) {
  Collider& c = *r.collider;
  Vector3 s = c.transform()->LossyScale();
  r.scale = s;
  // The old shape goes before the mesh reference, since a scaled shape points into that data. With
  // all three cleared, a mesh case that breaks early leaves the record without a shape.
  r.shape.reset();
  r.shared = nullptr;
  r.mesh.reset();
  // Boxes, spheres and capsules are symmetric, so they take the scale without its sign. Meshes use
  // the signed scale, which keeps a mirrored mesh mirrored.
  Vector3 as{std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)};
  switch (c.ShapeKind()) {
    case Collider::Kind::Box: {
      // Bullet takes half extents: size (2, 4, 6) at scale (1, 1, 2) gives (1, 2, 6).
      Vector3 h = Vector3::Scale(static_cast<BoxCollider&>(c).Size(), as) * 0.5f;
      h = {std::max(h.x, kMinSize), std::max(h.y, kMinSize), std::max(h.z, kMinSize)};
      auto box = std::make_unique<btBoxShape>(ToBullet(h));
      // Bullet keeps the margin inside a box; thin boxes need a thinner margin.
      box->setMargin(std::min(0.04f, 0.25f * std::min(h.x, std::min(h.y, h.z))));
      r.shape = std::move(box);
      break;
    }
    case Collider::Kind::Sphere:
      r.shape = std::make_unique<btSphereShape>(static_cast<SphereCollider&>(c).Radius() *
                                                std::max(as.x, std::max(as.y, as.z)));
      break;
    case Collider::Kind::Capsule: {
      auto& k = static_cast<CapsuleCollider&>(c);
      int axis = static_cast<int>(k.Direction());
      float along = as[axis];
      // The radius follows the larger of the two axes across the capsule, since its cross-section
      // must stay round.
      float across = axis == 0 ? std::max(as.y, as.z) : axis == 1 ? std::max(as.x, as.z) : std::max(as.x, as.y);
      float radius = std::max(k.Radius() * across, kMinSize);
      // Bullet's capsule height leaves out the caps. Height 2 and radius 0.5, scaled by 2 along
      // the axis only, give 4 - 1 = 3. A height below the diameter gives 0, which is a sphere.
      float cylinder = std::max(k.Height() * along - 2 * radius, 0.0f);
      if (axis == 0)
        r.shape = std::make_unique<btCapsuleShapeX>(radius, cylinder);
      else if (axis == 1)
        r.shape = std::make_unique<btCapsuleShape>(radius, cylinder);
      else
        r.shape = std::make_unique<btCapsuleShapeZ>(radius, cylinder);
      break;
    }
    case Collider::Kind::Mesh: {
      auto& m = static_cast<MeshCollider&>(c);
      if (!m.Data() || m.TriangleCount() == 0) break;
      // This reference keeps the triangle data alive for the record even if SetMesh gives the
      // collider new data.
      r.mesh = m.Data();
      // A trigger keeps its exact triangles even under a body.
      if (r.body && !c.IsTrigger()) {
        // A moving triangle soup has no inside; a body gets the hull of its points.
        auto hull = std::make_unique<btConvexHullShape>();
        // Passing false puts off the bounds update, done once after the loop. Every vertex counts,
        // including those no accepted triangle uses.
        for (const Vector3& v : r.mesh->vertices) hull->addPoint(ToBullet(Vector3::Scale(v, s)), false);
        hull->recalcLocalAabb();
        r.shape = std::move(hull);
        break;
      }
      btBvhTriangleMeshShape* tri = r.mesh->Shape();
      if (!tri) break;
      if (s == Vector3::One()) {
        // Not owned by the record: r.mesh keeps it alive, and it must not be altered for one
        // collider alone.
        r.shared = tri;  // the search tree is shared by every copy of this collider
      } else {
        // A thin wrapper owned by this record; it scales the same search tree instead of building
        // another.
        r.shape = std::make_unique<btScaledBvhTriangleMeshShape>(tri, ToBullet(s));
      }
      break;
    }
  }
  r.volume = ShapeVolume(c, as);
}

}  // namespace tc
