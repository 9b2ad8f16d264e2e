#pragma once
// Small worlds for navigation tests: flat rectangles of road, blocks, ramps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "platform/nav/nav_mesh.h"

namespace tc::navtest {

// A fine grid keeps borders close to the geometry, so tolerances can be tight.
inline NavBakeSettings FineSettings(float agentRadius = 0.5f) {
  NavBakeSettings s;
  s.cellSize = 0.25f;
  s.cellHeight = 0.1f;
  s.agentRadius = agentRadius;
  s.agentHeight = 2.0f;
  s.agentMaxClimb = 0.3f;
  s.tileSize = 64;  // 16 m tiles: even small worlds span several, so tile seams are exercised
  return s;
}

// Adds a flat rectangle [x0, x1] x [z0, z1] at height y as two walkable triangles.
inline void AddRect(NavBakeInput& in, float x0, float z0, float x1, float z1, float y = 0, bool flipWinding = false) {
  const auto base = static_cast<uint32_t>(in.vertices.size());
  in.vertices.insert(in.vertices.end(), {{x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0}});
  if (flipWinding)
    in.indices.insert(in.indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
  else
    in.indices.insert(in.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

// Adds a closed axis-aligned box as blocking triangles.
inline void AddBlockingBox(NavBakeInput& in, Vector3 mn, Vector3 mx) {
  const auto base = static_cast<uint32_t>(in.blockingVertices.size());
  for (int i = 0; i < 8; ++i)
    in.blockingVertices.push_back({(i & 1) ? mx.x : mn.x, (i & 2) ? mx.y : mn.y, (i & 4) ? mx.z : mn.z});
  const uint32_t faces[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                                 {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
  for (auto& f : faces) in.blockingIndices.insert(in.blockingIndices.end(), {base + f[0], base + f[1], base + f[2]});
}

// Horizontal distance from a point to an axis-aligned rectangle (0 inside).
inline float DistanceToRect(float x, float z, float x0, float z0, float x1, float z1) {
  const float dx = std::max({x0 - x, 0.0f, x - x1});
  const float dz = std::max({z0 - z, 0.0f, z - z1});
  return std::sqrt(dx * dx + dz * dz);
}

// Horizontal distance from a segment to an axis-aligned rectangle, by dense sampling: exact enough
// for clearance checks at centimetre scale.
inline float SegmentDistanceToRect(Vector3 a, Vector3 b, float x0, float z0, float x1, float z1) {
  float best = Mathf::Infinity;
  const int steps = std::max(1, static_cast<int>(Vector3::Distance(a, b) / 0.01f));
  for (int i = 0; i <= steps; ++i) {
    Vector3 p = Vector3::LerpUnclamped(a, b, static_cast<float>(i) / static_cast<float>(steps));
    best = std::min(best, DistanceToRect(p.x, p.z, x0, z0, x1, z1));
  }
  return best;
}

inline float PathLength(const NavPath& path) {
  float len = 0;
  for (size_t i = 1; i < path.corners.size(); ++i) len += Vector3::Distance(path.corners[i - 1], path.corners[i]);
  return len;
}

inline float Horizontal(Vector3 a, Vector3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

// A fresh folder per test, removed when the test ends.
class TempDir {
 public:
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    path_ = std::filesystem::temp_directory_path() / ("tcnav_" + std::to_string(::getpid()) + "_" + name);
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string Str() const { return path_.string(); }
  std::filesystem::path Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tc::navtest
