#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/render/mesh_builder.h"

namespace tc {
namespace {

// The outward direction of each triangle (by its winding) agrees with the direction from the
// part's centre to the triangle: a part placed inside out would fail.
int InwardTriangles(const Mesh& m, const Vector3& centre) {
  int bad = 0;
  for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
    Vector3 a = m.vertices[m.indices[i]], b = m.vertices[m.indices[i + 1]], c = m.vertices[m.indices[i + 2]];
    Vector3 n = Vector3::Cross(b - a, c - a);
    if (Vector3::Dot(n, (a + b + c) * (1.0f / 3) - centre) <= 0) ++bad;
  }
  return bad;
}

TEST(MeshBuilder, EachSlotIsOneSubMeshHoldingItsOwnParts) {
  MeshBuilder b(3);
  b.Box(2, {0, 0, 0}, {1, 1, 1});
  b.Box(0, {5, 0, 0}, {1, 1, 1});
  b.Box(2, {-5, 0, 0}, {1, 1, 1});
  auto m = b.Build("parts");
  ASSERT_EQ(m->SubMeshCount(), 3);
  EXPECT_EQ(m->GetSubMesh(0).indexCount, 36u);
  EXPECT_EQ(m->GetSubMesh(1).indexCount, 0u);  // an empty slot keeps its place
  EXPECT_EQ(m->GetSubMesh(2).indexCount, 72u);
  // Slot 0's triangles are the box at x = 5 and nothing else.
  SubMesh s0 = m->GetSubMesh(0);
  for (uint32_t i = s0.firstIndex; i < s0.firstIndex + s0.indexCount; ++i)
    EXPECT_NEAR(std::fabs(m->vertices[m->indices[i]].x - 5), 0.5f, 1e-5f);
  SubMesh s2 = m->GetSubMesh(2);
  for (uint32_t i = s2.firstIndex; i < s2.firstIndex + s2.indexCount; ++i) EXPECT_LT(m->indices[i], m->vertices.size());
  EXPECT_NEAR(m->LocalBounds().Min().x, -5.5f, 1e-5f);
  EXPECT_NEAR(m->LocalBounds().Max().x, 5.5f, 1e-5f);
}

TEST(MeshBuilder, PlacedPartsKeepTheirFacesOutwardAndTheirNormalsUnit) {
  struct Case {
    const char* what;
    Quaternion rotation;
    Vector3 scale;
  } cases[] = {{"turned", Quaternion::Euler(30, 70, 10), {1, 1, 1}},
               {"stretched", Quaternion::Euler(0, 45, 0), {4, 0.5f, 2}},
               {"mirrored", Quaternion::Identity(), {-2, 1, 1}}};
  auto box = Mesh::Box({1, 1, 1});
  for (const Case& c : cases) {
    MeshBuilder b(1);
    const Vector3 at{3, -2, 7};
    b.Add(0, *box, at, c.rotation, c.scale);
    auto m = b.Build(c.what);
    EXPECT_EQ(InwardTriangles(*m, at), 0) << c.what;
    for (size_t i = 0; i < m->normals.size(); ++i) {
      EXPECT_NEAR(m->normals[i].Magnitude(), 1, 1e-4f) << c.what;
      // A face's normal points away from the centre, as its winding does.
      EXPECT_GT(Vector3::Dot(m->normals[i], m->vertices[i] - at), 0) << c.what;
    }
  }
}

TEST(MeshBuilder, ABarRunsFromEndToEnd) {
  MeshBuilder b(1);
  const Vector3 a{1, 2, 3}, e{4, 6, 3};
  b.Bar(0, a, e, 0.1f);
  b.Bar(0, a, a, 0.1f);  // no length: nothing
  auto m = b.Build("bar");
  ASSERT_EQ(m->indices.size(), 36u);
  // Every corner lies within the thickness of the segment a-e, and both ends are reached.
  const Vector3 d = (e - a).Normalized();
  float lo = 1e9f, hi = -1e9f;
  for (const Vector3& v : m->vertices) {
    float t = Vector3::Dot(v - a, d);
    lo = std::min(lo, t), hi = std::max(hi, t);
    EXPECT_LT((v - a - d * t).Magnitude(), 0.075f);
  }
  EXPECT_NEAR(lo, 0, 1e-4f);
  EXPECT_NEAR(hi, 5, 1e-4f);
}

}  // namespace
}  // namespace tc
