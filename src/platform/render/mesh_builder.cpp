/*
 * Collects transformed copies of parts in separate arrays per slot and joins them into one mesh.
 * Box, Cylinder and Bar all end in Add, which numbers indices from the start of the slot's own
 * vertices; Build shifts them to their place in the joined array. Build only copies, so the
 * builder can be extended and built again.
 */
#include "platform/render/mesh_builder.h"

#include <algorithm>

namespace tc {

// At least one slot always exists; Add's clamp needs that, since a range of 0 to -1 is not valid.
MeshBuilder::MeshBuilder(int slots) : slots_(static_cast<size_t>(std::max(1, slots))) {}

MeshBuilder& MeshBuilder::Add(int slot, const Mesh& part, const Vector3& position, const Quaternion& rotation,
                              const Vector3& scale) {
  Slot& s = slots_[static_cast<size_t>(std::clamp(slot, 0, Slots() - 1))];
  // Taken before the part's vertices are appended, so it is the offset of the first one.
  const uint32_t base = static_cast<uint32_t>(s.vertices.size());
  const bool flip = scale.x * scale.y * scale.z < 0;  // a mirrored part turns its triangles inside out
  // Normals scale by the inverse to stay perpendicular to the stretched surface: with x scaled by
  // 2, (1, 1, 0) turns into (0.5, 1, 0) before normalising. A flattened axis gives 0 instead of a
  // division by zero.
  const Vector3 inv{scale.x != 0 ? 1 / scale.x : 0, scale.y != 0 ? 1 / scale.y : 0, scale.z != 0 ? 1 / scale.z : 0};
  for (size_t i = 0; i < part.vertices.size(); ++i) {
    s.vertices.push_back(position + rotation * Vector3::Scale(part.vertices[i], scale));
    Vector3 n = i < part.normals.size() ? part.normals[i] : Vector3::Up();
    s.normals.push_back((rotation * Vector3::Scale(n, inv)).Normalized());
    s.uvs.push_back(i < part.uvs.size() ? part.uvs[i] : Vector2());
  }
  for (size_t i = 0; i + 2 < part.indices.size(); i += 3) {
    uint32_t a = part.indices[i], b = part.indices[i + 1], c = part.indices[i + 2];
    if (a >= part.vertices.size() || b >= part.vertices.size() || c >= part.vertices.size()) continue;
    if (flip) std::swap(b, c);
    s.indices.insert(s.indices.end(), {base + a, base + b, base + c});
  }
  return *this;
}

MeshBuilder& MeshBuilder::Box(int slot, const Vector3& center, const Vector3& size, const Quaternion& rotation) {
  // One unit box is built on first use and shared by all builders. The size goes in as the scale,
  // so texture coordinates stay 0 to 1 on a box of any size.
  static const std::shared_ptr<Mesh> unit = Mesh::Box(Vector3::One());
  return Add(slot, *unit, center, rotation, size);
}

MeshBuilder& MeshBuilder::Cylinder(int slot, const Vector3& center, float radius, float width, int segments,
                                   const Quaternion& rotation) {
  return Add(slot, *Mesh::Cylinder(radius, width, segments), center, rotation);
}

MeshBuilder& MeshBuilder::Bar(int slot, const Vector3& a, const Vector3& b, float thickness) {
  Vector3 d = b - a;
  float length = d.Magnitude();
  // Points this close give no usable direction, and 1 / length below would blow up.
  if (length < 1e-5f) return *this;
  // The unit box's z axis along the bar.
  return Box(slot, (a + b) * 0.5f, {thickness, thickness, length}, Quaternion::FromToRotation(Vector3::Forward(), d * (1 / length)));
}

size_t MeshBuilder::TriangleCount() const {
  size_t n = 0;
  for (const Slot& s : slots_) n += s.indices.size() / 3;
  return n;
}

std::shared_ptr<Mesh> MeshBuilder::Build(const std::string& name) const {
  auto m = std::make_shared<Mesh>();
  m->name = name;
  for (const Slot& s : slots_) {
    // An index of 2 in a slot whose vertices start at 24 becomes 26 in the joined mesh.
    const uint32_t base = static_cast<uint32_t>(m->vertices.size());
    SubMesh sm{static_cast<uint32_t>(m->indices.size()), static_cast<uint32_t>(s.indices.size())};
    m->vertices.insert(m->vertices.end(), s.vertices.begin(), s.vertices.end());
    m->normals.insert(m->normals.end(), s.normals.begin(), s.normals.end());
    m->uvs.insert(m->uvs.end(), s.uvs.begin(), s.uvs.end());
    for (uint32_t i : s.indices) m->indices.push_back(base + i);
    m->subMeshes.push_back(sm);
  }
  // Add stored one normal and one texture coordinate per vertex, so this keeps them and sets only
  // the bounds and version.
  m->MarkChanged();
  return m;
}

}  // namespace tc
