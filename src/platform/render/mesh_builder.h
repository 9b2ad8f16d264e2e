#pragma once
// Builds one mesh out of many placed parts (boxes, cylinders, other meshes), one sub-mesh per
// material slot. A truck's whole body drawn with four materials costs four draw calls, however
// many panels, lamps and bars it is made of.
#include <memory>
#include <string>
#include <vector>

#include "platform/render/mesh.h"

namespace tc {

class MeshBuilder {
 public:
  explicit MeshBuilder(int slots = 1);

  // A copy of `part` (all of its triangles) scaled, turned and moved, into `slot` (clamped to
  // the builder's slots).
  MeshBuilder& Add(int slot, const Mesh& part, const Vector3& position, const Quaternion& rotation = Quaternion::Identity(),
                   const Vector3& scale = Vector3::One());
  MeshBuilder& Box(int slot, const Vector3& center, const Vector3& size, const Quaternion& rotation = Quaternion::Identity());
  // A cylinder whose axis is the part's local x axis (as Mesh::Cylinder).
  MeshBuilder& Cylinder(int slot, const Vector3& center, float radius, float width, int segments = 12,
                        const Quaternion& rotation = Quaternion::Identity());
  // A bar of the given thickness from a to b (nothing when they meet).
  MeshBuilder& Bar(int slot, const Vector3& a, const Vector3& b, float thickness);

  int Slots() const { return static_cast<int>(slots_.size()); }
  size_t TriangleCount() const;
  // The mesh: slot i is sub-mesh i (empty slots stay, with no triangles).
  std::shared_ptr<Mesh> Build(const std::string& name) const;

 private:
  struct Slot {
    std::vector<Vector3> vertices, normals;
    std::vector<Vector2> uvs;
    std::vector<uint32_t> indices;
  };
  std::vector<Slot> slots_;
};

}  // namespace tc
