#pragma once
// Triangle meshes: boxes for buildings and bodies, cylinders for wheels, arbitrary triangles for
// city geometry from content. A mesh may have several sub-meshes, one per material slot.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/render/bounds.h"

namespace tc {

struct SubMesh {
  uint32_t firstIndex = 0;
  uint32_t indexCount = 0;
};

class Mesh {
 public:
  Mesh() = default;
  ~Mesh();
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  // A box centred on the origin.
  static std::shared_ptr<Mesh> Box(const Vector3& size);
  // A wheel: a cylinder whose axis is the local x axis (the axle), centred on the origin.
  static std::shared_ptr<Mesh> Cylinder(float radius, float width, int segments = 16);
  static std::shared_ptr<Mesh> Sphere(float radius, int segments = 12);
  // A flat rectangle in the xz plane facing up.
  static std::shared_ptr<Mesh> Plane(float sizeX, float sizeZ);
  // Triangles from content. Indices that point past the vertices drop their triangle (with one
  // console line); missing normals are computed flat per face.
  static std::shared_ptr<Mesh> FromTriangles(std::vector<Vector3> vertices, std::vector<uint32_t> indices,
                                             std::vector<Vector3> normals = {});

  std::string name;
  std::vector<Vector3> vertices;
  std::vector<Vector3> normals;
  std::vector<Vector2> uvs;
  std::vector<uint32_t> indices;
  // Empty means one sub-mesh holding every index.
  std::vector<SubMesh> subMeshes;

  int SubMeshCount() const { return subMeshes.empty() ? 1 : static_cast<int>(subMeshes.size()); }
  SubMesh GetSubMesh(int i) const;
  const Bounds& LocalBounds() const { return bounds_; }
  // Call after editing the arrays: recomputes the bounds and makes the GL side upload again.
  void MarkChanged();
  void RecalculateNormals();  // per vertex, from face normals
  uint64_t Version() const { return version_; }

  // GPU copy, managed by the GL renderer.
  mutable uint32_t glVao = 0, glVbo = 0, glEbo = 0;
  mutable uint64_t glVersion = 0;
  mutable uint64_t glContext = 0;  // which GL context the handles belong to
  static std::function<void(const Mesh&)> releaseGpu;

 private:
  Bounds bounds_;
  uint64_t version_ = 1;
};

}  // namespace tc
