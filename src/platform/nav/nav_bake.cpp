// Baking the navigation mesh with Recast, one tile at a time, tiles spread over worker threads.
// Each tile is built from the same inputs whatever thread takes it, so the result does not depend
// on the thread count.
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/core/log.h"
#include "platform/nav/nav_tiles.h"

namespace tc {
namespace {

// Tile references are 32 bits: salt (at least 10) + tile bits + polygon bits.
constexpr int kRefBitsForTilesAndPolys = 22;
// Limits the tile grid to 16384 tiles, which leaves at least 8 of the 22 shared bits for polygon
// numbers.
constexpr int kMaxTileBits = 14;
constexpr int kMaxTileSize = 4096;

// The smallest number of bits that can number n things: 1 needs 0 bits, 5 needs 3, 8 needs 3 and 9
// needs 4.
int BitsFor(int n) {
  int bits = 0;
  while ((1 << bits) < n) ++bits;
  return bits;
}

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Returns the first fault as a message, or an empty string when the arrays are usable. The range
// check matters most: GatherGeometry and the tile code index the vertex array with these numbers
// without checking again.
std::string CheckTriangles(const char* what, const std::vector<Vector3>& verts, const std::vector<uint32_t>& idx,
                           const char* vertsName) {
  if (idx.size() % 3 != 0)
    return std::string(what) + " has " + std::to_string(idx.size()) + " entries, not a multiple of 3";
  for (size_t i = 0; i < idx.size(); ++i)
    if (idx[i] >= verts.size())
      return std::string(what) + "[" + std::to_string(i) + "] = " + std::to_string(idx[i]) + " is past the " +
             std::to_string(verts.size()) + " " + vertsName;
  for (size_t i = 0; i < verts.size(); ++i)
    if (!Finite(verts[i])) return std::string(vertsName) + "[" + std::to_string(i) + "] is not a finite point";
  return {};
}

// Collects Recast's first error; its warnings are routine.
class BakeContext : public rcContext {
 public:
  BakeContext() : rcContext(true) {}
  std::string firstError;

 protected:
  void doLog(const rcLogCategory category, const char* msg, const int len) override {
    // Later errors usually follow from the first, so that one is kept until Build clears it for
    // the next tile. The length is held at zero or above because the cast would turn a negative
    // one into a huge size.
    if (category == RC_LOG_ERROR && firstError.empty()) firstError.assign(msg, static_cast<size_t>(std::max(len, 0)));
  }
};

// Recast's objects must go back through Recast's own free functions. These deleters let unique_ptr
// do that on each early return in TileBaker::Build.
struct HeightfieldDeleter {
  void operator()(rcHeightfield* p) const { rcFreeHeightField(p); }
};
struct CompactDeleter {
  void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); }
};
struct ContourDeleter {
  void operator()(rcContourSet* p) const { rcFreeContourSet(p); }
};
struct PolyMeshDeleter {
  void operator()(rcPolyMesh* p) const { rcFreePolyMesh(p); }
};
struct DetailDeleter {
  void operator()(rcPolyMeshDetail* p) const { rcFreePolyMeshDetail(p); }
};

// All triangles of the input in one array, walkable ones first, then blocking ones; and the
// obstacle boxes. Both are binned by the tiles their footprint touches.
struct BakeGeometry {
  std::vector<float> verts;
  // Three vertex numbers per triangle: triangle t owns entries 3t to 3t+2, and it is walkable when
  // t is below walkableTris. The tile jobs refer to triangles by this number.
  std::vector<int> tris;
  size_t walkableTris = 0;
  std::vector<NavObstacle> boxes;  // rotations normalised
  float bmin[3] = {0, 0, 0};
  float bmax[3] = {0, 0, 0};
};

// How far a box reaches horizontally from its centre, whatever its rotation.
float FootprintRadius(const NavObstacle& box) {
  const Vector3 half = box.size * 0.5f;
  float reach = 0;
  // The three low bits of i pick the sign of each half extent, so i = 5 is the corner (+x, -y,
  // +z). The farthest point of a box is a corner: an unrotated box of size 6 x 2 x 8 reaches
  // hypot(3, 4) = 5.
  for (int i = 0; i < 8; ++i) {
    const Vector3 corner =
        box.rotation * Vector3{(i & 1) ? half.x : -half.x, (i & 2) ? half.y : -half.y, (i & 4) ? half.z : -half.z};
    reach = std::max(reach, std::hypot(corner.x, corner.z));
  }
  return reach;
}

// Expects input that passed ValidateNavInput. Without a walkable triangle the bounds would stay
// infinite and no grid could be laid out.
BakeGeometry GatherGeometry(const NavBakeInput& in) {
  BakeGeometry g;
  g.verts.reserve((in.vertices.size() + in.blockingVertices.size()) * 3);
  for (const Vector3& v : in.vertices) g.verts.insert(g.verts.end(), {v.x, v.y, v.z});
  for (uint32_t i : in.indices) g.tris.push_back(static_cast<int>(i));
  g.walkableTris = in.indices.size() / 3;
  // Blocking indices count from their own vertex list, which is appended after the walkable one.
  // With 100 walkable vertices, blocking index 2 becomes 102.
  const int blockBase = static_cast<int>(in.vertices.size());
  for (const Vector3& v : in.blockingVertices) g.verts.insert(g.verts.end(), {v.x, v.y, v.z});
  for (uint32_t i : in.blockingIndices) g.tris.push_back(blockBase + static_cast<int>(i));
  for (NavObstacle box : in.obstacles) {
    // Validation asks just for finite components, so the rotation is brought to unit length once
    // here, before FootprintRadius and AddSolidBox use it.
    box.rotation = box.rotation.Normalized();
    g.boxes.push_back(box);
  }

  // The mesh can only lie over walkable triangles, so they alone decide the grid's extent.
  for (int k = 0; k < 3; ++k) {
    g.bmin[k] = Mathf::Infinity;
    g.bmax[k] = -Mathf::Infinity;
  }
  // Goes through the triangles and not the vertex list, so a vertex that no walkable triangle uses
  // does not widen the grid.
  for (size_t t = 0; t < g.walkableTris * 3; ++t) {
    const float* v = &g.verts[static_cast<size_t>(g.tris[t]) * 3];
    for (int k = 0; k < 3; ++k) {
      g.bmin[k] = std::min(g.bmin[k], v[k]);
      g.bmax[k] = std::max(g.bmax[k], v[k]);
    }
  }
  return g;
}

// The work for one tile, as numbers into BakeGeometry. A triangle or box near a tile edge is
// listed in several jobs, since each tile also looks at a border around itself.
struct TileJob {
  int x = 0, y = 0;
  std::vector<int> walkable;  // triangle numbers
  std::vector<int> blocking;
  std::vector<int> boxes;
};

// Empty data together with an empty error is a normal result: the tile has nothing to walk on and
// is left out of the set.
struct TileOutput {
  std::vector<unsigned char> data;
  int polys = 0;
  std::string error;
};

// Turns one job at a time into Detour tile data. Each worker thread needs its own baker, because
// the triangle list, the area list and the log context are reused from tile to tile. The geometry
// and base config are held by reference and shared between threads; they are only read, and must
// outlive the baker.
class TileBaker {
 public:
  TileBaker(const BakeGeometry& g, const rcConfig& base, float tileMetres) : g_(g), base_(base), tileMetres_(tileMetres) {}

  TileOutput Build(const TileJob& job) {
    TileOutput out;
    ctx_.firstError.clear();
    rcConfig cfg = base_;
    // The tile is widened by the border on each side, so that erosion and regions see what lies
    // beyond its edge. With 0.25 m cells, 64-cell tiles and a border of 5, the pad is 1.25 m: tile
    // 1 of a grid starting at 0 covers 14.75 to 33.25 m, which is 74 cells, the same as cfg.width.
    const float pad = static_cast<float>(cfg.borderSize) * cfg.cs;
    cfg.bmin[0] = g_.bmin[0] + static_cast<float>(job.x) * tileMetres_ - pad;
    // The base config carries just the vertical bounds, which all tiles share so that their
    // heights line up; x and z are set here for each tile.
    cfg.bmin[1] = base_.bmin[1];
    cfg.bmin[2] = g_.bmin[2] + static_cast<float>(job.y) * tileMetres_ - pad;
    cfg.bmax[0] = g_.bmin[0] + static_cast<float>(job.x + 1) * tileMetres_ + pad;
    cfg.bmax[1] = base_.bmax[1];
    cfg.bmax[2] = g_.bmin[2] + static_cast<float>(job.y + 1) * tileMetres_ + pad;

    const int nv = static_cast<int>(g_.verts.size() / 3);
    std::unique_ptr<rcHeightfield, HeightfieldDeleter> solid(rcAllocHeightfield());
    if (!solid || !rcCreateHeightfield(&ctx_, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
      return Fail(out, "out of memory for the heightfield");

    // Gather has to come first: MarkWalkable sizes and fills the area list from the triangles
    // gathered, and the rasterizer reads the two side by side.
    Gather(job.walkable);
    MarkWalkable(cfg.walkableSlopeAngle);
    if (!rcRasterizeTriangles(&ctx_, g_.verts.data(), nv, tris_.data(), areas_.data(), static_cast<int>(areas_.size()),
                              *solid, cfg.walkableClimb))
      return Fail(out, "could not rasterize the walkable triangles");
    if (!job.blocking.empty()) {
      Gather(job.blocking);
      // With the null area a blocking triangle takes up height in its columns without offering
      // anything to stand on.
      areas_.assign(tris_.size() / 3, RC_NULL_AREA);
      if (!rcRasterizeTriangles(&ctx_, g_.verts.data(), nv, tris_.data(), areas_.data(),
                                static_cast<int>(areas_.size()), *solid, cfg.walkableClimb))
        return Fail(out, "could not rasterize the blocking triangles");
    }

    for (int b : job.boxes) AddSolidBox(g_.boxes[static_cast<size_t>(b)], *solid, cfg.walkableClimb);

    // A blocked span whose top is within the climb of a walkable span just below it becomes
    // walkable, as a low kerb should. This runs before the height filter so that spans gained here
    // are checked for headroom too.
    rcFilterLowHangingWalkableObstacles(&ctx_, cfg.walkableClimb, *solid);
    // No ledge filter: the walkable input already ends where the road ends, and the filter would
    // pull every border in by another cell.
    rcFilterWalkableLowHeightSpans(&ctx_, cfg.walkableHeight, *solid);

    std::unique_ptr<rcCompactHeightfield, CompactDeleter> chf(rcAllocCompactHeightfield());
    if (!chf || !rcBuildCompactHeightfield(&ctx_, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf))
      return Fail(out, "could not build the compact heightfield");
    // The compact field has taken over what the later steps need, so the larger heightfield is
    // freed before they allocate more.
    solid.reset();
    // Pulls the walkable area in by the agent's radius, so the mesh marks where the agent's centre
    // may be. It must precede the distance field, which is measured from the borders that erosion
    // leaves and in turn feeds the region step.
    if (!rcErodeWalkableArea(&ctx_, cfg.walkableRadius, *chf)) return Fail(out, "could not erode the walkable area");
    if (!rcBuildDistanceField(&ctx_, *chf)) return Fail(out, "could not build the distance field");
    if (!rcBuildRegions(&ctx_, *chf, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea))
      return Fail(out, "could not build regions");

    std::unique_ptr<rcContourSet, ContourDeleter> cset(rcAllocContourSet());
    if (!cset || !rcBuildContours(&ctx_, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset))
      return Fail(out, "could not build contours");
    if (cset->nconts == 0) return out;  // nothing walkable left in this tile

    std::unique_ptr<rcPolyMesh, PolyMeshDeleter> pmesh(rcAllocPolyMesh());
    if (!pmesh || !rcBuildPolyMesh(&ctx_, *cset, cfg.maxVertsPerPoly, *pmesh))
      return Fail(out, "could not build polygons");
    if (pmesh->npolys == 0) return out;
    std::unique_ptr<rcPolyMeshDetail, DetailDeleter> dmesh(rcAllocPolyMeshDetail());
    if (!dmesh ||
        !rcBuildPolyMeshDetail(&ctx_, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh))
      return Fail(out, "could not build the detail mesh");
    // Detour's vertex numbers are 16 bits wide and it refuses such a tile itself; testing here
    // gives a message that says what to change.
    if (pmesh->nverts >= 0xffff) return Fail(out, "too many vertices in one tile; use smaller tiles");

    // Detour's default filter refuses polygons without flags: every walkable polygon gets one.
    for (int i = 0; i < pmesh->npolys; ++i) {
      // The flag is derived from Recast's area value, so it must be set before the next line
      // replaces that value with 0, the area number Detour queries start from.
      pmesh->flags[i] = pmesh->areas[i] == RC_WALKABLE_AREA ? 1 : 0;
      if (pmesh->areas[i] == RC_WALKABLE_AREA) pmesh->areas[i] = 0;
    }

    dtNavMeshCreateParams params;
    // Zeroing leaves the fields not set below, such as the off-mesh connections, at none.
    std::memset(&params, 0, sizeof params);
    params.verts = pmesh->verts;
    params.vertCount = pmesh->nverts;
    params.polys = pmesh->polys;
    params.polyAreas = pmesh->areas;
    params.polyFlags = pmesh->flags;
    params.polyCount = pmesh->npolys;
    params.nvp = pmesh->nvp;
    params.detailMeshes = dmesh->meshes;
    params.detailVerts = dmesh->verts;
    params.detailVertsCount = dmesh->nverts;
    params.detailTris = dmesh->tris;
    params.detailTriCount = dmesh->ntris;
    // Converted back from whole cells, so Detour gets the rounded sizes the mesh was really built
    // with. A radius of 0.6 m on 0.25 m cells was rounded up to 3 cells and is stored as 0.75 m.
    params.walkableHeight = static_cast<float>(cfg.walkableHeight) * cfg.ch;
    params.walkableRadius = static_cast<float>(cfg.walkableRadius) * cfg.cs;
    params.walkableClimb = static_cast<float>(cfg.walkableClimb) * cfg.ch;
    params.tileX = job.x;
    params.tileY = job.y;
    params.tileLayer = 0;
    std::memcpy(params.bmin, pmesh->bmin, sizeof params.bmin);
    std::memcpy(params.bmax, pmesh->bmax, sizeof params.bmax);
    params.cs = cfg.cs;
    params.ch = cfg.ch;
    params.buildBvTree = true;

    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &data, &size)) return Fail(out, "Detour refused the tile's polygons");
    // Detour allocated this buffer, so it is copied into the vector and handed back with dtFree.
    out.data.assign(data, data + size);
    dtFree(data);
    out.polys = pmesh->npolys;
    return out;
  }

 private:
  // Adds Recast's first logged error for this tile in brackets, when there is one. It returns out
  // itself so that Build can fail in a single return statement.
  TileOutput& Fail(TileOutput& out, const char* what) {
    out.error = what;
    if (!ctx_.firstError.empty()) out.error += " (" + ctx_.firstError + ")";
    return out;
  }
  // Recast rasterises surfaces, so a closed box would stay hollow with open road inside it.
  // A box is filled instead: every column whose centre it covers gets one solid span through it.
  void AddSolidBox(const NavObstacle& box, rcHeightfield& hf, int mergeThreshold) {
    const Vector3 half = box.size * 0.5f;
    // The column is turned into the box's frame instead of the box into the world, so the test
    // below works on plain axis-aligned slabs.
    const Quaternion toLocal = box.rotation.Inverse();
    const Vector3 up = toLocal * Vector3::Up();
    const float reach = FootprintRadius(box);
    const float top = hf.bmax[1] - hf.bmin[1];
    // Clamped while still a float, since converting an out-of-range float to int is undefined. The
    // results -1 and count mean off the grid on either side: a box wholly to the left gives x1 =
    // -1, so the loop over x does not run.
    auto column = [&](float v, float origin, int count) {
      return static_cast<int>(std::clamp(std::floor((v - origin) / hf.cs), -1.0f, static_cast<float>(count)));
    };
    const int x0 = std::max(0, column(box.center.x - reach, hf.bmin[0], hf.width));
    const int x1 = std::min(hf.width - 1, column(box.center.x + reach, hf.bmin[0], hf.width));
    const int z0 = std::max(0, column(box.center.z - reach, hf.bmin[2], hf.height));
    const int z1 = std::min(hf.height - 1, column(box.center.z + reach, hf.bmin[2], hf.height));
    for (int z = z0; z <= z1; ++z)
      for (int x = x0; x <= x1; ++x) {
        // The vertical line through the column's centre, in the box's frame, clipped by its slabs.
        const Vector3 at{hf.bmin[0] + (static_cast<float>(x) + 0.5f) * hf.cs, 0,
                         hf.bmin[2] + (static_cast<float>(z) + 0.5f) * hf.cs};
        // Because the point starts at world height 0 and the direction is a unit up vector, the
        // distance along the line is the world height itself. An unrotated box centred at height 2
        // and 4 m tall gives o.y = -2, and so tmin = 0 and tmax = 4.
        const Vector3 o = toLocal * (at - box.center);
        float tmin = -Mathf::Infinity, tmax = Mathf::Infinity;
        for (int k = 0; k < 3 && tmin <= tmax; ++k) {
          // The line runs parallel to this pair of faces, and dividing by the tiny value would be
          // useless. Outside the pair there is no hit, so tmin becomes infinite; an axis that is
          // not parallel keeps tmax finite, and the column is skipped.
          if (std::fabs(up[k]) < 1e-6f) {
            if (std::fabs(o[k]) > half[k]) tmin = Mathf::Infinity;
            continue;
          }
          const float t1 = (-half[k] - o[k]) / up[k], t2 = (half[k] - o[k]) / up[k];
          tmin = std::max(tmin, std::min(t1, t2));
          tmax = std::min(tmax, std::max(t1, t2));
        }
        if (!(tmin <= tmax)) continue;
        // Heights become cell numbers above the floor of the field. With the floor at -1 m and
        // 0.25 m cells, a box from 0 to 4 m gives 4 and 20.
        const float lo = std::clamp((tmin - hf.bmin[1]) / hf.ch, 0.0f, top / hf.ch);
        const float hi = std::clamp((tmax - hf.bmin[1]) / hf.ch, 0.0f, top / hf.ch);
        // A box wholly above or below the field is dropped here; the clamping alone would have
        // squashed it into a false span at the top or bottom.
        if (tmax < hf.bmin[1] || tmin > hf.bmax[1]) continue;
        const auto smin = static_cast<unsigned short>(std::floor(lo));
        // At least one cell tall, so that a box with no thickness still blocks.
        const auto smax = static_cast<unsigned short>(std::max(std::ceil(hi), std::floor(lo) + 1));
        rcAddSpan(&ctx_, hf, x, z, smin, smax, RC_NULL_AREA, mergeThreshold);
      }
  }

  // Like Recast's own marking, but either winding counts: road triangles facing down are still
  // road, and authored geometry is not always wound one way.
  void MarkWalkable(float maxSlopeDegrees) {
    // The upward part of a unit normal is the cosine of the slope. A limit of 45 degrees gives
    // about 0.707, so a 30 degree ramp at 0.866 passes and a 60 degree one at 0.5 does not.
    const float minUp = std::cos(maxSlopeDegrees * kDeg2Rad);
    areas_.assign(tris_.size() / 3, RC_NULL_AREA);
    for (size_t t = 0; t < areas_.size(); ++t) {
      const float* a = &g_.verts[static_cast<size_t>(tris_[t * 3]) * 3];
      const float* b = &g_.verts[static_cast<size_t>(tris_[t * 3 + 1]) * 3];
      const float* c = &g_.verts[static_cast<size_t>(tris_[t * 3 + 2]) * 3];
      const Vector3 n = Vector3::Cross({b[0] - a[0], b[1] - a[1], b[2] - a[2]}, {c[0] - a[0], c[1] - a[1], c[2] - a[2]});
      const float len = n.Magnitude();
      // A triangle with no area has no normal; it keeps the null area, and the length test also
      // prevents a division by zero.
      if (len > 0 && std::fabs(n.y) / len >= minUp) areas_[t] = RC_WALKABLE_AREA;
    }
  }
  void Gather(const std::vector<int>& triangles) {
    tris_.clear();
    for (int t : triangles) tris_.insert(tris_.end(), {g_.tris[t * 3], g_.tris[t * 3 + 1], g_.tris[t * 3 + 2]});
  }

  const BakeGeometry& g_;
  const rcConfig& base_;
  float tileMetres_;
  BakeContext ctx_;
  std::vector<int> tris_;
  std::vector<unsigned char> areas_;
};

// The settings in Recast's units, mostly whole cells, and the same for each tile. Only the
// vertical bounds are filled in; Build adds the horizontal ones.
rcConfig BaseConfig(const NavBakeSettings& s, const BakeGeometry& g, int tileSize) {
  rcConfig cfg;
  std::memset(&cfg, 0, sizeof cfg);
  cfg.cs = s.cellSize;
  cfg.ch = s.cellHeight;
  cfg.walkableSlopeAngle = s.agentMaxSlope;
  // Height and radius round up and climb rounds down, so the voxel agent is not smaller or more
  // agile than the real one. With 0.3 m cells a height of 2 m becomes 7 cells and a climb of 0.5 m
  // becomes 1.
  cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / s.cellHeight));
  cfg.walkableClimb = static_cast<int>(std::floor(s.agentMaxClimb / s.cellHeight));
  cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / s.cellSize));
  cfg.maxEdgeLen = static_cast<int>(s.edgeMaxLength / s.cellSize);
  cfg.maxSimplificationError = s.edgeMaxError;
  // The region settings are side lengths in cells while Recast wants areas: a size of 8 means 64
  // cells.
  cfg.minRegionArea = static_cast<int>(s.regionMinSize * s.regionMinSize);
  cfg.mergeRegionArea = static_cast<int>(s.regionMergeSize * s.regionMergeSize);
  cfg.maxVertsPerPoly = s.vertsPerPoly;
  cfg.tileSize = tileSize;
  cfg.borderSize = cfg.walkableRadius + 3;  // so that tiles meet without seams
  cfg.width = cfg.tileSize + cfg.borderSize * 2;
  cfg.height = cfg.width;
  // Recast takes 0 as no extra height samples and otherwise expects at least 0.9 cells. A setting
  // of 6 with 0.25 m cells samples every 1.5 m.
  cfg.detailSampleDist = s.detailSampleDistance < 0.9f ? 0 : s.cellSize * s.detailSampleDistance;
  cfg.detailSampleMaxError = s.cellHeight * s.detailSampleMaxError;
  // Room below the lowest road and above the highest for the agent's clearance.
  cfg.bmin[1] = g.bmin[1] - 1.0f;
  cfg.bmax[1] = g.bmax[1] + s.agentHeight + 1.0f;
  return cfg;
}

// Sorts triangles and boxes into the tiles that need them, and returns the jobs in row order. The
// pad must equal the border Build adds, or a tile would miss geometry lying in its border.
std::vector<TileJob> BinTriangles(const BakeGeometry& g, float tileMetres, float pad, int tilesX, int tilesY) {
  std::vector<TileJob> grid(static_cast<size_t>(tilesX) * static_cast<size_t>(tilesY));
  for (int y = 0; y < tilesY; ++y)
    for (int x = 0; x < tilesX; ++x) {
      grid[static_cast<size_t>(y) * tilesX + x].x = x;
      grid[static_cast<size_t>(y) * tilesX + x].y = y;
    }
  const size_t triCount = g.tris.size() / 3;
  for (size_t t = 0; t < triCount; ++t) {
    // Footprint on the ground: entry 0 is x and entry 1 is z, which the tile grid calls y.
    float mn[2] = {Mathf::Infinity, Mathf::Infinity}, mx[2] = {-Mathf::Infinity, -Mathf::Infinity};
    for (int k = 0; k < 3; ++k) {
      const float* v = &g.verts[static_cast<size_t>(g.tris[t * 3 + k]) * 3];
      mn[0] = std::min(mn[0], v[0]);
      mx[0] = std::max(mx[0], v[0]);
      mn[1] = std::min(mn[1], v[2]);
      mx[1] = std::max(mx[1], v[2]);
    }
    auto cell = [&](float v, float origin, int count) {
      // Clamped as a float first: blocking geometry may lie far outside the grid.
      return static_cast<int>(std::clamp(std::floor((v - origin) / tileMetres), -1.0f, static_cast<float>(count)));
    };
    // With 16 m tiles and a 1.25 m pad, a triangle from x = 15 to 15.5 covers 13.75 to 16.75 and
    // goes to tiles 0 and 1. One entirely left of the grid gets -1 for both ends, and the limits
    // below then leave an empty range.
    int x0 = cell(mn[0] - pad, g.bmin[0], tilesX), x1 = cell(mx[0] + pad, g.bmin[0], tilesX);
    int y0 = cell(mn[1] - pad, g.bmin[2], tilesY), y1 = cell(mx[1] + pad, g.bmin[2], tilesY);
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, tilesX - 1);
    y1 = std::min(y1, tilesY - 1);
    const bool walkable = t < g.walkableTris;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        TileJob& job = grid[static_cast<size_t>(y) * tilesX + x];
        (walkable ? job.walkable : job.blocking).push_back(static_cast<int>(t));
      }
  }
  for (size_t b = 0; b < g.boxes.size(); ++b) {
    const NavObstacle& box = g.boxes[b];
    // The reach is a circle around the box, so a tile may be given a box that misses it. That
    // costs a little time but changes nothing, as AddSolidBox tests each column.
    const float reach = FootprintRadius(box);
    auto cell = [&](float v, float origin, int count) {
      return static_cast<int>(std::clamp(std::floor((v - origin) / tileMetres), -1.0f, static_cast<float>(count)));
    };
    const int x0 = std::max(0, cell(box.center.x - reach - pad, g.bmin[0], tilesX));
    const int x1 = std::min(tilesX - 1, cell(box.center.x + reach + pad, g.bmin[0], tilesX));
    const int y0 = std::max(0, cell(box.center.z - reach - pad, g.bmin[2], tilesY));
    const int y1 = std::min(tilesY - 1, cell(box.center.z + reach + pad, g.bmin[2], tilesY));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) grid[static_cast<size_t>(y) * tilesX + x].boxes.push_back(static_cast<int>(b));
  }
  std::vector<TileJob> jobs;
  // Tiles with nothing walkable can yield no polygons, so blocking geometry alone does not make a
  // job.
  for (TileJob& j : grid)
    if (!j.walkable.empty()) jobs.push_back(std::move(j));
  return jobs;
}

// Progress lines once the bake has run for a while, at most one a second. Any bake thread may
// report: on a busy machine the other threads can take every tile before the first one does.
class BakeProgress {
 public:
  explicit BakeProgress(float afterSeconds) : after_(afterSeconds), start_(Clock::now()) {}
  // The lock covers both the time checks and the update of last_, so two threads finishing
  // together cannot print twice for the same second.
  void Report(int done, int total) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = Clock::now();
    if (std::chrono::duration<float>(now - start_).count() < after_) return;
    if (printed_ && std::chrono::duration<float>(now - last_).count() < 1.0f) return;
    printed_ = true;
    last_ = now;
    Console::Log("Baking navigation mesh: tile " + std::to_string(done) + "/" + std::to_string(total));
  }
  bool Printed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return printed_;
  }

 private:
  using Clock = std::chrono::steady_clock;
  mutable std::mutex mutex_;
  float after_;
  // last_ has no meaning until printed_ is true, which is why Report tests printed_ first.
  Clock::time_point start_, last_;
  bool printed_ = false;
};

}  // namespace

// Returns the first fault found, or an empty string when the input can be baked. BakeNavTiles
// relies on these limits and does not repeat them.
std::string ValidateNavInput(const NavBakeInput& in) {
  const NavBakeSettings& s = in.settings;
  // The finite test also catches NaN, which would slip through a plain test such as cellSize <
  // 0.01, since comparisons with NaN are false.
  auto positive = [](float v) { return std::isfinite(v) && v > 0; };
  auto nonNegative = [](float v) { return std::isfinite(v) && v >= 0; };
  if (!positive(s.cellSize) || s.cellSize < 0.01f) return "settings.cellSize must be at least 0.01";
  if (!positive(s.cellHeight) || s.cellHeight < 0.01f) return "settings.cellHeight must be at least 0.01";
  if (!positive(s.agentHeight)) return "settings.agentHeight must be positive";
  if (!nonNegative(s.agentRadius)) return "settings.agentRadius must not be negative";
  if (!nonNegative(s.agentMaxClimb)) return "settings.agentMaxClimb must not be negative";
  if (!nonNegative(s.agentMaxSlope) || s.agentMaxSlope >= 90) return "settings.agentMaxSlope must be in [0, 90)";
  if (s.tileSize < 8 || s.tileSize > kMaxTileSize) return "settings.tileSize must be in [8, 4096]";
  if (s.vertsPerPoly < 3 || s.vertsPerPoly > DT_VERTS_PER_POLYGON) return "settings.vertsPerPoly must be in [3, 6]";
  if (!nonNegative(s.regionMinSize) || !nonNegative(s.regionMergeSize) || !nonNegative(s.edgeMaxLength) ||
      !nonNegative(s.edgeMaxError) || !nonNegative(s.detailSampleDistance) || !nonNegative(s.detailSampleMaxError))
    return "settings: region, edge and detail sizes must be finite and not negative";
  if (std::string e = CheckTriangles("indices", in.vertices, in.indices, "vertices"); !e.empty()) return e;
  if (std::string e = CheckTriangles("blockingIndices", in.blockingVertices, in.blockingIndices, "blockingVertices");
      !e.empty())
    return e;
  for (size_t i = 0; i < in.obstacles.size(); ++i) {
    const NavObstacle& o = in.obstacles[i];
    // One sum tests four components: an infinity or NaN in any of them makes the sum infinite or
    // NaN.
    if (!Finite(o.center) || !Finite(o.size) || o.size.x < 0 || o.size.y < 0 || o.size.z < 0 ||
        !std::isfinite(o.rotation.x + o.rotation.y + o.rotation.z + o.rotation.w))
      return "obstacles[" + std::to_string(i) + "] needs a finite centre, rotation and a size not below zero";
  }
  if (in.indices.empty()) return "no walkable triangles";
  return {};
}

// Bakes all tiles at one tile size, then checks that tile and polygon numbers fit a reference
// together; if not, it doubles the tile size and starts over. On false the reason is in error, and
// out.tiles may hold part of a result, so it should not be used.
bool BakeNavTiles(const NavBakeInput& in, NavTileSet& out, std::string& error) {
  const NavBakeSettings& s = in.settings;
  const BakeGeometry g = GatherGeometry(in);
  // The added height matches the vertical room BaseConfig gives: 1 m below, the agent's height and
  // 1 m above. Recast keeps span heights in 13 bits, so with 0.2 m cells the limit comes to
  // roughly 1470 m.
  if ((g.bmax[1] - g.bmin[1] + s.agentHeight + 2.0f) / s.cellHeight > static_cast<float>(RC_SPAN_MAX_HEIGHT) * 0.9f) {
    error = "the walkable triangles span too much height for the cell height";
    return false;
  }
  const float cellsX = std::ceil((g.bmax[0] - g.bmin[0]) / s.cellSize);
  const float cellsZ = std::ceil((g.bmax[2] - g.bmin[2]) / s.cellSize);

  // Huge areas get larger tiles so that tile numbers fit in a polygon reference.
  int tileSize = s.tileSize;
  // At least one tile, even along an axis where the area has no width. For 20000 x 20000 cells,
  // 64-cell tiles give 313 x 313 = 97969, over the limit of 16384; 128 gives 157 x 157 = 24649,
  // still over; 256 gives 79 x 79 = 6241 and is taken.
  auto tilesAlong = [&](float cells, int size) { return std::max(1, static_cast<int>(std::ceil(cells / static_cast<float>(size)))); };
  while (tileSize < kMaxTileSize &&
         static_cast<double>(tilesAlong(cellsX, tileSize)) * tilesAlong(cellsZ, tileSize) > (1 << kMaxTileBits))
    tileSize *= 2;
  // Reached with too many tiles only when the size could not be doubled further. The product is
  // taken in double because it could overflow an int.
  if (static_cast<double>(tilesAlong(cellsX, tileSize)) * tilesAlong(cellsZ, tileSize) > (1 << kMaxTileBits)) {
    error = "the walkable area is too large for the cell size";
    return false;
  }

  for (;;) {
    const int tilesX = tilesAlong(cellsX, tileSize), tilesY = tilesAlong(cellsZ, tileSize);
    const rcConfig base = BaseConfig(s, g, tileSize);
    const float tileMetres = static_cast<float>(tileSize) * s.cellSize;
    std::vector<TileJob> jobs =
        BinTriangles(g, tileMetres, static_cast<float>(base.borderSize) * s.cellSize, tilesX, tilesY);
    const int total = static_cast<int>(jobs.size());

    // Sized before the threads start and not resized after. Each thread writes just the entries
    // whose numbers it drew, so no lock is needed, and the order follows the jobs whichever thread
    // did the work.
    std::vector<TileOutput> results(jobs.size());
    std::atomic<int> next{0}, done{0};
    std::atomic<bool> failed{false};
    BakeProgress progress(in.progressAfterSeconds);
    auto work = [&]() {
      TileBaker baker(g, base, tileMetres);
      for (;;) {
        const int i = next.fetch_add(1);
        // One failed tile spoils the whole mesh, so the other threads stop at their next draw.
        if (i >= total || failed.load()) break;
        results[static_cast<size_t>(i)] = baker.Build(jobs[static_cast<size_t>(i)]);
        if (!results[static_cast<size_t>(i)].error.empty()) failed = true;
        const int d = done.fetch_add(1) + 1;
        progress.Report(d, total);
      }
    };
    // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1. The
    // limit of 8 applies to the automatic choice, not to a count given in the input.
    int threads = in.threads > 0 ? in.threads : static_cast<int>(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
    threads = std::clamp(threads, 1, std::max(1, total));
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread does a share of the work itself.
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    // Joining makes the workers' results visible here, so the code below reads them without a
    // lock.
    for (auto& t : pool) t.join();

    int maxPolys = 0, polyTotal = 0;
    out.tiles.clear();
    // After a failure some tiles were never built and look just like empty ones. The failed tile
    // is still in the list, so the scan ends in an error and does not pass off a mesh with holes.
    for (size_t i = 0; i < results.size(); ++i) {
      if (!results[i].error.empty()) {
        error = "tile " + std::to_string(jobs[i].x) + "," + std::to_string(jobs[i].y) + ": " + results[i].error;
        return false;
      }
      if (results[i].data.empty()) continue;
      maxPolys = std::max(maxPolys, results[i].polys);
      polyTotal += results[i].polys;
      out.tiles.push_back(std::move(results[i].data));
    }
    if (out.tiles.empty()) {
      error = "nothing walkable is left once the agent's clearance is taken off";
      return false;
    }
    // Counts the tiles really kept, not the whole grid. 3000 tiles need 12 bits and 700 polygons
    // in the fullest tile need 10, which just fits in 22; with 1100 polygons the sum is 23 and the
    // bake is repeated with larger tiles.
    const int tileBits = BitsFor(static_cast<int>(out.tiles.size()));
    const int polyBits = BitsFor(maxPolys);
    if (tileBits + polyBits > kRefBitsForTilesAndPolys) {
      if (tileSize >= kMaxTileSize) {
        error = "too many polygons for one navigation mesh";
        return false;
      }
      tileSize *= 2;  // fewer, fuller tiles; bake again
      continue;
    }
    // The corner of tile 0,0 without its border, the same point Build measures tile positions
    // from.
    out.origin[0] = g.bmin[0];
    out.origin[1] = g.bmin[1];
    out.origin[2] = g.bmin[2];
    out.tileWidth = tileMetres;
    out.tileHeight = tileMetres;
    // Rounded up to powers of two, since Detour turns both limits into bit counts of its
    // references.
    out.maxTiles = 1 << tileBits;
    out.maxPolys = 1 << polyBits;
    if (progress.Printed())
      Console::Log("Baked navigation mesh: " + std::to_string(out.tiles.size()) + " tiles, " +
                   std::to_string(polyTotal) + " polygons");
    return true;
  }
}

}  // namespace tc
