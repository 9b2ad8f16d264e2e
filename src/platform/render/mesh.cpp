/*
 * Generates boxes, planes, cylinders, spheres and meshes from given triangles, and keeps derived
 * data in step with the vertex arrays. Each generator fills positions, normals, texture
 * coordinates and indices, then ends with MarkChanged, which works out the bounds and raises the
 * version. Code that edits the public arrays has to make the same call, or the bounds and version
 * go on describing the old data.
 */
#include "platform/render/mesh.h"

#include <cmath>

#include "platform/core/log.h"

namespace tc {

std::function<void(const Mesh&)> Mesh::releaseGpu;

Mesh::~Mesh() {
  // An unset hook is skipped, so a mesh can be destroyed where no renderer is installed.
  if ((glVao || glVbo || glEbo) && releaseGpu) releaseGpu(*this);
}

// An index out of range yields an empty range rather than an error. With no sub-meshes listed,
// only index 0 covers the whole index array.
SubMesh Mesh::GetSubMesh(int i) const {
  if (subMeshes.empty()) return i == 0 ? SubMesh{0, static_cast<uint32_t>(indices.size())} : SubMesh{};
  if (i < 0 || i >= static_cast<int>(subMeshes.size())) return {};
  return subMeshes[static_cast<size_t>(i)];
}

void Mesh::MarkChanged() {
  if (vertices.empty()) {
    bounds_ = {};
  } else {
    Vector3 mn = vertices[0], mx = vertices[0];
    // Takes in every vertex, including those no triangle uses, so stray vertices widen the bounds.
    for (const Vector3& v : vertices) {
      mn = {std::min(mn.x, v.x), std::min(mn.y, v.y), std::min(mn.z, v.z)};
      mx = {std::max(mx.x, v.x), std::max(mx.y, v.y), std::max(mx.z, v.z)};
    }
    bounds_ = Bounds::FromMinMax(mn, mx);
  }
  // Only a count mismatch triggers a rebuild. After moving vertices without adding any, call
  // RecalculateNormals as well if the shading should follow.
  if (normals.size() != vertices.size()) RecalculateNormals();
  if (uvs.size() != vertices.size()) uvs.resize(vertices.size());
  ++version_;
}

void Mesh::RecalculateNormals() {
  normals.assign(vertices.size(), Vector3::Zero());
  // Written as i + 2 < size so that an empty array cannot wrap the unsigned arithmetic and
  // leftover indices are ignored.
  for (size_t i = 0; i + 2 < indices.size(); i += 3) {
    uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
    if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size()) continue;
    // Not normalised: larger faces weigh more.
    Vector3 n = Vector3::Cross(vertices[b] - vertices[a], vertices[c] - vertices[a]);
    // The cross product's length is twice the face's area: a right triangle with legs of 1 adds a
    // vector of length 1, one with legs of 2 adds length 4.
    normals[a] += n;
    normals[b] += n;
    normals[c] += n;
  }
  for (Vector3& n : normals) {
    n = n.Normalized();
    // Reached by vertices that no valid face uses or whose faces cancel out; shading needs a unit
    // vector, not zero.
    if (n.SqrMagnitude() == 0) n = Vector3::Up();
  }
}

// Triangles wind so that Cross(b - a, c - a) points out of the solid.
namespace {
// Appends four corners of its own and splits them along the a-c diagonal. The corners must run so
// that Cross(b - a, c - a) points along n, which is not checked here.
void AddQuad(Mesh& m, Vector3 a, Vector3 b, Vector3 c, Vector3 d, Vector3 n) {
  uint32_t base = static_cast<uint32_t>(m.vertices.size());
  m.vertices.insert(m.vertices.end(), {a, b, c, d});
  m.normals.insert(m.normals.end(), {n, n, n, n});
  m.uvs.insert(m.uvs.end(), {Vector2(0, 0), Vector2(1, 0), Vector2(1, 1), Vector2(0, 1)});
  m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}
}  // namespace

// The six faces share no corners, because each box corner needs three different normals: 24
// vertices and 12 triangles.
std::shared_ptr<Mesh> Mesh::Box(const Vector3& size) {
  auto m = std::make_shared<Mesh>();
  m->name = "Box";
  Vector3 h = size * 0.5f;
  float x = h.x, y = h.y, z = h.z;
  // For each face: corners counter-clockwise about the outward normal (right-hand rule).
  AddQuad(*m, {x, -y, -z}, {x, y, -z}, {x, y, z}, {x, -y, z}, Vector3::Right());
  AddQuad(*m, {-x, -y, z}, {-x, y, z}, {-x, y, -z}, {-x, -y, -z}, Vector3::Left());
  AddQuad(*m, {-x, y, -z}, {-x, y, z}, {x, y, z}, {x, y, -z}, Vector3::Up());
  AddQuad(*m, {-x, -y, z}, {-x, -y, -z}, {x, -y, -z}, {x, -y, z}, Vector3::Down());
  AddQuad(*m, {x, -y, z}, {x, y, z}, {-x, y, z}, {-x, -y, z}, Vector3::Forward());
  AddQuad(*m, {-x, -y, -z}, {-x, y, -z}, {x, y, -z}, {x, -y, -z}, Vector3::Back());
  m->MarkChanged();
  return m;
}

std::shared_ptr<Mesh> Mesh::Plane(float sx, float sz) {
  auto m = std::make_shared<Mesh>();
  m->name = "Plane";
  float x = sx * 0.5f, z = sz * 0.5f;
  AddQuad(*m, {-x, 0, -z}, {-x, 0, z}, {x, 0, z}, {x, 0, -z}, Vector3::Up());
  // Tile the texture once per metre.
  size_t n = m->uvs.size();
  // Replaces the 0 to 1 coordinates from AddQuad, in the same corner order. A plane of 10 by 20
  // runs to u = 10 and v = 20, so it relies on a repeating texture.
  m->uvs[n - 4] = {0, 0};
  m->uvs[n - 3] = {0, sz};
  m->uvs[n - 2] = {sx, sz};
  m->uvs[n - 1] = {sx, 0};
  m->MarkChanged();
  return m;
}

// Every segment adds 4 side vertices and 3 for each cap, so 16 segments make 160 vertices and 64
// triangles.
std::shared_ptr<Mesh> Mesh::Cylinder(float radius, float width, int segments) {
  if (segments < 3) segments = 3;
  auto m = std::make_shared<Mesh>();
  m->name = "Cylinder";
  float hx = width * 0.5f;
  // Angle 0 is at +y and turns towards +z, which is counter-clockwise seen from +x.
  auto ring = [&](int i) {
    float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
    return Vector3(0, std::cos(a) * radius, std::sin(a) * radius);
  };
  for (int i = 0; i < segments; ++i) {
    // The last segment computes ring(segments) instead of reusing the first corners, so the seam
    // can have u = 1 on one side and 0 on the other.
    Vector3 p0 = ring(i), p1 = ring(i + 1);
    Vector3 n0 = p0.Normalized(), n1 = p1.Normalized();
    uint32_t base = static_cast<uint32_t>(m->vertices.size());
    // Side: two triangles with smooth normals.
    m->vertices.insert(m->vertices.end(), {Vector3(-hx, p0.y, p0.z), Vector3(hx, p0.y, p0.z),
                                           Vector3(hx, p1.y, p1.z), Vector3(-hx, p1.y, p1.z)});
    m->normals.insert(m->normals.end(), {n0, n0, n1, n1});
    float u0 = static_cast<float>(i) / static_cast<float>(segments), u1 = static_cast<float>(i + 1) / static_cast<float>(segments);
    m->uvs.insert(m->uvs.end(), {Vector2(u0, 0), Vector2(u0, 1), Vector2(u1, 1), Vector2(u1, 0)});
    // The corners go along the axle first, so the order 0, 1, 2 would face inwards; 0, 2, 1 and 0,
    // 3, 2 face outwards.
    m->indices.insert(m->indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    // Caps: fans around the axle ends.
    for (int side = -1; side <= 1; side += 2) {
      float x = hx * static_cast<float>(side);
      Vector3 n(static_cast<float>(side), 0, 0);
      uint32_t b = static_cast<uint32_t>(m->vertices.size());
      m->vertices.insert(m->vertices.end(), {Vector3(x, 0, 0), Vector3(x, p0.y, p0.z), Vector3(x, p1.y, p1.z)});
      m->normals.insert(m->normals.end(), {n, n, n});
      m->uvs.insert(m->uvs.end(), {Vector2(0.5f, 0.5f), Vector2(0, 0), Vector2(1, 0)});
      // The rim order faces +x, so the cap at -x swaps two indices to face outwards too.
      if (side > 0)
        m->indices.insert(m->indices.end(), {b, b + 1, b + 2});
      else
        m->indices.insert(m->indices.end(), {b, b + 2, b + 1});
    }
  }
  m->MarkChanged();
  return m;
}

std::shared_ptr<Mesh> Mesh::Sphere(float radius, int segments) {
  if (segments < 3) segments = 3;
  auto m = std::make_shared<Mesh>();
  m->name = "Sphere";
  // Twice as many sectors as rings keeps the angular steps equal, as the circle spans 360 degrees
  // and pole to pole 180. With 12 segments that is 13 * 25 = 325 vertices and 576 triangles.
  int rings = segments, sectors = segments * 2;
  for (int r = 0; r <= rings; ++r) {
    float phi = kPi * static_cast<float>(r) / static_cast<float>(rings);
    // Runs to sectors inclusive: the seam column is stored twice so that u reaches 1 without
    // wrapping back across a whole face.
    for (int s = 0; s <= sectors; ++s) {
      float th = 2 * kPi * static_cast<float>(s) / static_cast<float>(sectors);
      Vector3 n(std::sin(phi) * std::cos(th), std::cos(phi), std::sin(phi) * std::sin(th));
      m->vertices.push_back(n * radius);
      m->normals.push_back(n);
      m->uvs.push_back({static_cast<float>(s) / static_cast<float>(sectors), static_cast<float>(r) / static_cast<float>(rings)});
    }
  }
  uint32_t row = static_cast<uint32_t>(sectors + 1);
  for (uint32_t r = 0; r < static_cast<uint32_t>(rings); ++r)
    for (uint32_t s = 0; s < static_cast<uint32_t>(sectors); ++s) {
      // a and a + 1 lie on one ring, b and b + 1 just below them. At the poles a ring shrinks to a
      // point, so one triangle of each pair there has no area.
      uint32_t a = r * row + s, b = a + row;
      m->indices.insert(m->indices.end(), {a, a + 1, b, a + 1, b + 1, b});
    }
  m->MarkChanged();
  return m;
}

std::shared_ptr<Mesh> Mesh::FromTriangles(std::vector<Vector3> vertices, std::vector<uint32_t> indices,
                                          std::vector<Vector3> normals) {
  auto m = std::make_shared<Mesh>();
  m->name = "Triangles";
  size_t dropped = 0;
  std::vector<uint32_t> good;
  good.reserve(indices.size());
  for (size_t i = 0; i + 2 < indices.size(); i += 3) {
    uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
    if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size()) {
      ++dropped;
      continue;
    }
    good.insert(good.end(), {a, b, c});
  }
  // One or two leftover indices count as a single dropped triangle.
  if (indices.size() % 3 != 0) ++dropped;
  if (dropped)
    Console::Error("Mesh: " + std::to_string(dropped) + " triangle(s) with indices past the " +
                   std::to_string(vertices.size()) + " vertices were dropped");
  // Given normals are used only when there is exactly one per vertex; the vertices then stay
  // shared between triangles.
  if (normals.size() == vertices.size()) {
    m->vertices = std::move(vertices);
    m->normals = std::move(normals);
    m->indices = std::move(good);
  } else {
    // Flat shading: every triangle gets its own corners and its face normal (city blocks have
    // hard edges).
    m->vertices.reserve(good.size());
    m->normals.reserve(good.size());
    // good holds whole, checked triangles, so i + 2 stays in range. A cube given as 8 vertices and
    // 36 indices comes out with 36 vertices.
    for (size_t i = 0; i < good.size(); i += 3) {
      Vector3 a = vertices[good[i]], b = vertices[good[i + 1]], c = vertices[good[i + 2]];
      Vector3 n = Vector3::Cross(b - a, c - a).Normalized();
      if (n.SqrMagnitude() == 0) n = Vector3::Up();
      uint32_t base = static_cast<uint32_t>(m->vertices.size());
      m->vertices.insert(m->vertices.end(), {a, b, c});
      m->normals.insert(m->normals.end(), {n, n, n});
      m->indices.insert(m->indices.end(), {base, base + 1, base + 2});
    }
  }
  // World-aligned texture coordinates (one tile per 4 m) so that roads and walls tile.
  m->uvs.resize(m->vertices.size());
  for (size_t i = 0; i < m->vertices.size(); ++i) {
    const Vector3& v = m->vertices[i];
    const Vector3& n = m->normals[i];
    // Projects along the normal's main axis; 0.7 puts surfaces tilted up to about 45 degrees in
    // the floor case. A floor vertex at x = 8, z = -4 gets (2, -1).
    if (std::fabs(n.y) > 0.7f)
      m->uvs[i] = {v.x * 0.25f, v.z * 0.25f};
    else if (std::fabs(n.x) > std::fabs(n.z))
      m->uvs[i] = {v.z * 0.25f, v.y * 0.25f};
    else
      m->uvs[i] = {v.x * 0.25f, v.y * 0.25f};
  }
  m->MarkChanged();
  return m;
}

}  // namespace tc
