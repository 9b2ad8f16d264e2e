#pragma once
// The navigation mesh: the drivable surface of a scene, baked from its road triangles, and the
// queries that traffic uses to find its way back to the road: nearest mesh point, a path of
// corners between two mesh points, and the nearest border of the mesh.
//
// The mesh is tiled so that a city of several square kilometres bakes in pieces and stays
// addressable. A bake is cached in a file keyed by a hash of its input; the next start-up with the
// same input loads the file instead of baking again.
//
// Queries never allocate once the path object passed in has grown to its largest size.
// A mesh is used from the main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/math.h"

class dtNavMesh;
class dtNavMeshQuery;
class dtQueryFilter;

namespace tc {

// What the bake is tuned with. Every field is part of the cache key.
struct NavBakeSettings {
  float cellSize = 0.5f;       // horizontal voxel size, metres
  float cellHeight = 0.2f;     // vertical voxel size, metres
  float agentHeight = 2.0f;    // clearance needed above the surface
  float agentRadius = 1.0f;    // the mesh keeps this far from every border
  float agentMaxClimb = 0.4f;  // steps up to this height are driven over
  float agentMaxSlope = 45.0f; // degrees; steeper walkable triangles are left out
  int tileSize = 128;          // cells along a tile side (grown automatically for huge inputs)
  float regionMinSize = 8;     // cells; smaller islands are dropped
  float regionMergeSize = 20;  // cells; smaller regions are merged into neighbours
  float edgeMaxLength = 12;    // metres; longer border edges are split (0: never)
  float edgeMaxError = 1.3f;   // cells; how far a simplified border may stray
  int vertsPerPoly = 6;        // 3..6
  float detailSampleDistance = 6;  // cells between height samples of the detail mesh
  float detailSampleMaxError = 1;  // cell heights the detail mesh may stray from the surface
};

// A solid box (a building, a barrier). Blocks the mesh where it stands on a walkable surface.
struct NavObstacle {
  Vector3 center;
  Vector3 size{1, 1, 1};
  Quaternion rotation;
};

struct NavBakeInput {
  // The walkable surface (the road), as triangles. Anything not covered is off the mesh.
  std::vector<Vector3> vertices;
  std::vector<uint32_t> indices;
  // Solid geometry that is never walkable (kerbs, walls); it blocks where it rises above the road.
  std::vector<Vector3> blockingVertices;
  std::vector<uint32_t> blockingIndices;
  std::vector<NavObstacle> obstacles;
  NavBakeSettings settings;

  // How the bake runs, not what it makes: not part of the cache key.
  int threads = 0;                    // 0: one per core (at most 8); the result is the same
  float progressAfterSeconds = 1.0f;  // progress lines once a bake has run this long
};

enum class NavPathStatus { Complete, Partial, Invalid };

struct NavPath {
  NavPathStatus status = NavPathStatus::Invalid;
  std::vector<Vector3> corners;  // from the start to the end (or as near the end as the mesh goes)
};

struct NavEdgeHit {
  Vector3 position;  // the nearest point on a border of the mesh
  Vector3 normal;    // horizontal unit vector from the border into the mesh
  float distance = 0;  // horizontal distance from the query point to `position`
};

class NavMesh {
 public:
  ~NavMesh();
  NavMesh(const NavMesh&) = delete;
  NavMesh& operator=(const NavMesh&) = delete;

  // Bakes without touching any cache. Null (with a console error) when the input is unusable
  // or has no walkable area left after the agent's clearance is taken off.
  static std::unique_ptr<NavMesh> Bake(const NavBakeInput& input);
  // Loads the cached bake of this input from `cacheDir` (DefaultCacheDir() when empty), or bakes
  // and writes the cache. A damaged cache file is never used: it is reported and baked again.
  static std::unique_ptr<NavMesh> BakeOrLoad(const NavBakeInput& input, const std::string& cacheDir = {});

  // <data folder>/navcache: $TRUCKCITY_DATA_DIR, else $XDG_DATA_HOME/truckcity, else
  // ~/.local/share/truckcity.
  static std::string DefaultCacheDir();
  // The hash of everything that decides the baked mesh (geometry, settings, format versions).
  static uint64_t InputKey(const NavBakeInput& input);
  static std::string CacheFileName(const NavBakeInput& input);

  // The nearest mesh point within `maxDistance` of p. On failure `out` is set to infinity.
  // The mesh floats up to a couple of cell heights over the road, so that much vertical
  // slack is allowed on top of `maxDistance`.
  bool SamplePosition(Vector3 p, float maxDistance, Vector3& out);
  // A path of corners from `from` to `to`; both must be on the mesh (within the agent's height
  // above it and two cells beside it). Complete: it reaches `to`. Partial: `to` cannot be
  // reached and the path ends at the nearest point to it. Invalid: an end is off the mesh;
  // no corners. The path's corner array is reused.
  NavPathStatus CalculatePath(Vector3 from, Vector3 to, NavPath& path);
  // The nearest border of the mesh from p, which must be on the mesh. False when p is off the
  // mesh or no border lies within `maxDistance`.
  bool FindClosestEdge(Vector3 p, NavEdgeHit& hit, float maxDistance = 10000.0f);

  bool LoadedFromCache() const { return loadedFromCache_; }
  int TileCount() const { return tileCount_; }
  int PolygonCount() const { return polyCount_; }
  const NavBakeSettings& Settings() const { return settings_; }

 private:
  NavMesh();
  friend struct NavMeshBuilder;

  bool Snap(const Vector3& p, uint32_t& ref, Vector3& onMesh) const;
  Vector3 WallNormalAt(const Vector3& wallPoint) const;

  NavBakeSettings settings_;
  dtNavMesh* mesh_ = nullptr;
  dtNavMeshQuery* query_ = nullptr;
  std::unique_ptr<dtQueryFilter> filter_;
  std::vector<uint32_t> pathPolys_;
  std::vector<float> straight_;
  std::vector<unsigned char> straightFlags_;
  float snapExtents_[3] = {1, 2, 1};
  float verticalSlack_ = 0.4f;
  int tileCount_ = 0;
  int polyCount_ = 0;
  bool loadedFromCache_ = false;
};

}  // namespace tc
