#pragma once
// Collision shapes. A collider belongs to the nearest Rigidbody on its object or above it;
// without one it is static. Its layer is its object's layer.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/physics/physics_types.h"

namespace tc {

class PhysicsWorld;

namespace physics_detail {
struct ColliderRecord;
struct ColliderLink {
  PhysicsWorld* world = nullptr;
  ColliderRecord* record = nullptr;
  ColliderLink() = default;
  ColliderLink(const ColliderLink&) {}
  ColliderLink& operator=(const ColliderLink&) { return *this; }
  void Reset() {
    world = nullptr;
    record = nullptr;
  }
};
struct TriangleMeshData;
}  // namespace physics_detail

class Collider : public Component {
 public:
  ~Collider() override;

  // A trigger reports objects entering and leaving it and pushes nothing.
  bool IsTrigger() const { return trigger_; }
  void SetTrigger(bool trigger);
  // Offset of the shape in its object's frame.
  const Vector3& Center() const { return center_; }
  void SetCenter(const Vector3& c);
  // Surface friction and bounciness; a contact uses the product of both colliders' values.
  // A body with several colliders uses those of its first one.
  float Friction() const { return friction_; }
  void SetFriction(float f);
  float Bounciness() const { return bounciness_; }
  void SetBounciness(float b);

  // The body this collider moves with, or null when static.
  Rigidbody* AttachedRigidbody() const;

  void OnEnable() override;
  void OnDisable() override;

  enum class Kind { Box, Sphere, Capsule, Mesh };
  virtual Kind ShapeKind() const = 0;

 protected:
  Collider() = default;
  Collider(const Collider&) = default;
  // Shape settings changed: the world rebuilds the shape before its next step or query.
  void ShapeChanged();

 private:
  friend class PhysicsWorld;
  bool trigger_ = false;
  Vector3 center_;
  float friction_ = 0.6f;
  float bounciness_ = 0.0f;
  physics_detail::ColliderLink link_;
};

class BoxCollider : public ComponentT<BoxCollider, Collider> {
 public:
  // Full edge lengths in the object's frame.
  const Vector3& Size() const { return size_; }
  void SetSize(const Vector3& s);
  Kind ShapeKind() const override { return Kind::Box; }

 private:
  Vector3 size_ = Vector3::One();
};

class SphereCollider : public ComponentT<SphereCollider, Collider> {
 public:
  float Radius() const { return radius_; }
  void SetRadius(float r);
  Kind ShapeKind() const override { return Kind::Sphere; }

 private:
  float radius_ = 0.5f;
};

class CapsuleCollider : public ComponentT<CapsuleCollider, Collider> {
 public:
  enum class Axis { X = 0, Y = 1, Z = 2 };
  float Radius() const { return radius_; }
  void SetRadius(float r);
  // Total length including both caps; never shorter than the diameter.
  float Height() const { return height_; }
  void SetHeight(float h);
  Axis Direction() const { return direction_; }
  void SetDirection(Axis a);
  Kind ShapeKind() const override { return Kind::Capsule; }

 private:
  float radius_ = 0.5f;
  float height_ = 2.0f;
  Axis direction_ = Axis::Y;
};

// A triangle mesh: the city's roads and buildings. Meant for static (or kinematic) use; on a
// simulated body its convex hull stands in for it.
class MeshCollider : public ComponentT<MeshCollider, Collider> {
 public:
  // Indices come in threes; an index out of range drops that triangle with a console warning.
  void SetMesh(std::vector<Vector3> vertices, std::vector<uint32_t> indices);
  const std::vector<Vector3>& Vertices() const;
  const std::vector<uint32_t>& Indices() const;
  int TriangleCount() const;
  Kind ShapeKind() const override { return Kind::Mesh; }
  // Copies of a mesh collider share the data (and the built search tree).
  const std::shared_ptr<physics_detail::TriangleMeshData>& Data() const { return data_; }

 private:
  std::shared_ptr<physics_detail::TriangleMeshData> data_;
};

}  // namespace tc
