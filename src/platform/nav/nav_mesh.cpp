/*
 * Builds a Detour mesh from baked tiles and answers position, path and border queries on it. Both
 * ways of getting a mesh validate the input first and end in NavMeshBuilder::Create; BakeOrLoad
 * tries a cache file before it bakes and writes one afterwards. Path and border queries first snap
 * their points to a polygon, then search from there. The query object and the path buffers are
 * shared by the calls on one mesh, so calls on the same mesh must not overlap, and a search's node
 * pool has to be read before the next search replaces it.
 */
#include "platform/nav/nav_mesh.h"

#include <DetourNavMesh.h>
#include <DetourCommon.h>
#include <DetourNavMeshQuery.h>
#include <DetourNode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/nav/nav_cache.h"
#include "platform/nav/nav_tiles.h"

namespace tc {
namespace {

// References pass between Detour's type and uint32_t throughout, which would lose bits if Detour
// were built with 64-bit references.
static_assert(sizeof(dtPolyRef) == sizeof(uint32_t), "polygon references are 32 bits here");
// InputKey hashes whole vertex arrays as bytes, so padding inside Vector3 would bring undefined
// content into the key.
static_assert(sizeof(Vector3) == 3 * sizeof(float), "vertices are hashed as packed floats");

constexpr int kMaxPathPolys = 4096;
constexpr int kMaxCorners = 4096;
// Search boxes larger than this would only walk every tile of any city.
constexpr float kMaxSearch = 100000.0f;

// Gives a Vector3 the plain float array that Detour's calls read and write.
struct F3 {
  float v[3];
  explicit F3(const Vector3& p) : v{p.x, p.y, p.z} {}
  F3() : v{0, 0, 0} {}
  Vector3 ToVector() const { return {v[0], v[1], v[2]}; }
};

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float HorizontalDistance(const Vector3& a, const Vector3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

// The position reported when a query finds nothing.
Vector3 Infinite() { return {Mathf::Infinity, Mathf::Infinity, Mathf::Infinity}; }

}  // namespace

NavMesh::NavMesh() = default;

NavMesh::~NavMesh() {
  // The query holds a pointer to the mesh, so it goes first. Both calls accept null, which a
  // half-built object from Create may still hold.
  dtFreeNavMeshQuery(query_);
  dtFreeNavMesh(mesh_);
}

std::unique_ptr<NavMesh> NavMeshBuilder::Create(const NavTileSet& tiles, const NavBakeSettings& settings,
                                                bool fromCache, std::string& error) {
  std::unique_ptr<NavMesh> nav(new NavMesh());
  nav->settings_ = settings;
  nav->loadedFromCache_ = fromCache;
  nav->mesh_ = dtAllocNavMesh();
  nav->query_ = dtAllocNavMeshQuery();
  if (!nav->mesh_ || !nav->query_) {
    error = "out of memory";
    return nullptr;
  }
  dtNavMeshParams params;
  std::memset(&params, 0, sizeof params);
  std::memcpy(params.orig, tiles.origin, sizeof params.orig);
  params.tileWidth = tiles.tileWidth;
  params.tileHeight = tiles.tileHeight;
  params.maxTiles = tiles.maxTiles;
  params.maxPolys = tiles.maxPolys;
  if (dtStatusFailed(nav->mesh_->init(&params))) {
    error = "Detour refused the tile grid";
    return nullptr;
  }
  for (const auto& blob : tiles.tiles) {
    // DT_TILE_FREE_DATA makes the mesh release the tile with dtFree, so the copy must come from
    // dtAlloc. Ownership passes only when addTile succeeds; on failure the copy is freed here.
    auto* data = static_cast<unsigned char*>(dtAlloc(blob.size(), DT_ALLOC_PERM));
    if (!data) {
      error = "out of memory";
      return nullptr;
    }
    std::memcpy(data, blob.data(), blob.size());
    if (dtStatusFailed(nav->mesh_->addTile(data, static_cast<int>(blob.size()), DT_TILE_FREE_DATA, 0, nullptr))) {
      dtFree(data);
      error = "Detour refused a tile (two at one place?)";
      return nullptr;
    }
    dtMeshHeader header;
    std::memcpy(&header, blob.data(), sizeof header);
    nav->polyCount_ += header.polyCount;
    ++nav->tileCount_;
  }
  // One node per polygon lets a path search cross the whole mesh (Detour's node index is 16 bits).
  const int maxNodes = std::clamp(nav->polyCount_ + 64, 2048, 65535);
  if (dtStatusFailed(nav->query_->init(nav->mesh_, maxNodes))) {
    error = "out of memory for the path search";
    return nullptr;
  }
  nav->filter_ = std::make_unique<dtQueryFilter>();
  nav->pathPolys_.resize(kMaxPathPolys);
  nav->straight_.resize(kMaxCorners * 3);
  nav->straightFlags_.resize(kMaxCorners);
  const float cs = settings.cellSize, ch = settings.cellHeight;
  // Half sizes of the box in which Snap looks for a polygon: two cells to each side and one agent
  // height up and down.
  nav->snapExtents_[0] = nav->snapExtents_[2] = 2 * cs;
  nav->snapExtents_[1] = settings.agentHeight;
  // How far a point may lie above or below the mesh surface without that counting as distance, as
  // the baked surface only approximates the input. With a cell height of 0.2 and a sample error of
  // 1 it is 0.2 * 3 = 0.6.
  nav->verticalSlack_ = ch * (2 + settings.detailSampleMaxError);
  return nav;
}

std::unique_ptr<NavMesh> NavMesh::Bake(const NavBakeInput& input) {
  std::string why = ValidateNavInput(input);
  NavTileSet tiles;
  if (why.empty() && BakeNavTiles(input, tiles, why)) {
    if (auto mesh = NavMeshBuilder::Create(tiles, input.settings, false, why)) return mesh;
  }
  Console::Error("Navigation mesh not baked: " + why);
  return nullptr;
}

std::unique_ptr<NavMesh> NavMesh::BakeOrLoad(const NavBakeInput& input, const std::string& cacheDir) {
  std::string why = ValidateNavInput(input);
  if (!why.empty()) {
    Console::Error("Navigation mesh not baked: " + why);
    return nullptr;
  }
  const std::string dir = cacheDir.empty() ? DefaultCacheDir() : cacheDir;
  const std::string path = (std::filesystem::path(dir) / CacheFileName(input)).string();
  // The key is part of the file name and is also stored in the header, so a file renamed to match
  // other input is still refused.
  const uint64_t key = InputKey(input);

  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    std::vector<unsigned char> bytes;
    // These tiles live only in this block. If reading, decoding or building fails, control falls
    // through to a fresh bake with an empty set.
    NavTileSet tiles;
    if (!ReadNavCacheFile(path, bytes)) {
      why = "unreadable";
    } else if (DecodeNavCache(bytes, key, tiles, why)) {
      if (auto mesh = NavMeshBuilder::Create(tiles, input.settings, true, why)) return mesh;
    }
    Console::Warning("Navigation cache " + path + " is damaged (" + why + "); baking it again");
  }

  NavTileSet tiles;
  if (!BakeNavTiles(input, tiles, why)) {
    Console::Error("Navigation mesh not baked: " + why);
    return nullptr;
  }
  auto mesh = NavMeshBuilder::Create(tiles, input.settings, false, why);
  if (!mesh) {
    Console::Error("Navigation mesh not baked: " + why);
    return nullptr;
  }
  // The mesh is usable without its cache, so a failed write costs only a warning and another bake
  // next time.
  if (!WriteNavCacheFile(path, EncodeNavCache(key, tiles), why))
    Console::Warning("Navigation cache not written: " + why);
  return mesh;
}

std::string NavMesh::DefaultCacheDir() {
  namespace fs = std::filesystem;
  auto env = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    return v ? v : "";
  };
  fs::path data;
  // The first variable that is set and not empty wins; an empty one counts as unset.
  if (std::string d = env("TRUCKCITY_DATA_DIR"); !d.empty())
    data = d;
  else if (std::string x = env("XDG_DATA_HOME"); !x.empty())
    data = fs::path(x) / "truckcity";
  else if (std::string h = env("HOME"); !h.empty())
    data = fs::path(h) / ".local" / "share" / "truckcity";
  else
    data = fs::temp_directory_path() / "truckcity";
  return (data / "navcache").string();
}

// Hashes the format versions, the settings and the geometry. A new input that affects the bake
// must be added here, or a cache baked without it would still match.
uint64_t NavMesh::InputKey(const NavBakeInput& in) {
  StateHasher h;
  h.Add(std::string_view("truckcity navigation mesh"));
  h.Add(static_cast<int>(kNavCacheVersion));
  h.Add(DT_NAVMESH_VERSION);
  const NavBakeSettings& s = in.settings;
  for (float v : {s.cellSize, s.cellHeight, s.agentHeight, s.agentRadius, s.agentMaxClimb, s.agentMaxSlope,
                  s.regionMinSize, s.regionMergeSize, s.edgeMaxLength, s.edgeMaxError, s.detailSampleDistance,
                  s.detailSampleMaxError})
    h.Add(v);
  h.Add(s.tileSize);
  h.Add(s.vertsPerPoly);
  // Each array's length is hashed before its content. Without it, one vertex (12 bytes) and three
  // indices (also 12) could trade places across the boundary and give the same byte stream.
  auto addArrays = [&](const std::vector<Vector3>& verts, const std::vector<uint32_t>& idx) {
    h.Add(static_cast<uint64_t>(verts.size()));
    h.Add(verts.data(), verts.size() * sizeof(Vector3));
    h.Add(static_cast<uint64_t>(idx.size()));
    h.Add(idx.data(), idx.size() * sizeof(uint32_t));
  };
  addArrays(in.vertices, in.indices);
  addArrays(in.blockingVertices, in.blockingIndices);
  h.Add(static_cast<uint64_t>(in.obstacles.size()));
  for (const NavObstacle& o : in.obstacles) {
    h.Add(o.center);
    h.Add(o.size);
    h.Add(o.rotation);
  }
  return h.Value();
}

std::string NavMesh::CacheFileName(const NavBakeInput& input) {
  char name[40];
  std::snprintf(name, sizeof name, "navmesh-%016llx.bin", static_cast<unsigned long long>(InputKey(input)));
  return name;
}

// Finds the polygon nearest to `p` within the snap box. On failure `ref` is 0 and `onMesh` is not
// written.
bool NavMesh::Snap(const Vector3& p, uint32_t& ref, Vector3& onMesh) const {
  ref = 0;
  if (!Finite(p)) return false;
  F3 centre(p), nearest;
  dtPolyRef r = 0;
  if (dtStatusFailed(query_->findNearestPoly(centre.v, snapExtents_, filter_.get(), &r, nearest.v)) || r == 0)
    return false;
  ref = r;
  onMesh = nearest.ToVector();
  return true;
}

bool NavMesh::SamplePosition(Vector3 p, float maxDistance, Vector3& out) {
  out = Infinite();
  // The negated comparison also turns away NaN. A distance of 0 is allowed and accepts only points
  // directly above or below the mesh, within the vertical slack.
  if (!Finite(p) || !(maxDistance >= 0)) return false;
  maxDistance = std::min(maxDistance, kMaxSearch);
  const float extents[3] = {maxDistance, maxDistance + verticalSlack_, maxDistance};
  F3 centre(p), nearest;
  dtPolyRef ref = 0;
  if (dtStatusFailed(query_->findNearestPoly(centre.v, extents, filter_.get(), &ref, nearest.v)) || ref == 0)
    return false;
  const Vector3 q = nearest.ToVector();
  // Height differences within the slack cost nothing: with a slack of 0.6, a gap of 0.5 counts as
  // 0 and a gap of 1.0 as 0.4. The test below then drops points in the corners of the search box
  // that lie outside the radius.
  const float dy = std::max(0.0f, std::fabs(q.y - p.y) - verticalSlack_);
  const float dx = q.x - p.x, dz = q.z - p.z;
  if (dx * dx + dy * dy + dz * dz > maxDistance * maxDistance) return false;
  out = q;
  return true;
}

NavPathStatus NavMesh::CalculatePath(Vector3 from, Vector3 to, NavPath& path) {
  path.corners.clear();
  path.status = NavPathStatus::Invalid;
  uint32_t startRef = 0, endRef = 0;
  Vector3 start, end;
  // An end that cannot be snapped leaves the status Invalid and the corners empty.
  if (!Snap(from, startRef, start) || !Snap(to, endRef, end)) return path.status;

  F3 s(start), e(end);
  int polys = 0;
  dtStatus st = query_->findPath(startRef, endRef, s.v, e.v, filter_.get(), pathPolys_.data(), &polys, kMaxPathPolys);
  if (dtStatusFailed(st) || polys == 0) return path.status;
  // The path is also partial if the corridor ends in another polygon than the target's, whatever
  // the status bits say.
  bool partial = dtStatusDetail(st, DT_PARTIAL_RESULT) || dtStatusDetail(st, DT_BUFFER_TOO_SMALL) ||
                 pathPolys_[static_cast<size_t>(polys - 1)] != endRef;
  if (partial) {
    // Detour stops at the polygon whose entry point came nearest the target, which is not always
    // the reachable point nearest to it. Every polygon it searched is reachable: end at the one
    // that truly comes nearest.
    const dtPolyRef last = pathPolys_[static_cast<size_t>(polys - 1)];
    dtPolyRef best = 0;
    F3 bestPoint;
    float bestDist = Mathf::Infinity;
    const dtNodePool* pool = query_->getNodePool();
    // The pool still holds the nodes of the findPath call above, so this loop must run before the
    // second one. Its indices start at 1, hence i + 1.
    for (int i = 0; i < pool->getNodeCount(); ++i) {
      const dtNode* node = pool->getNodeAtIdx(static_cast<unsigned>(i + 1));
      F3 c;
      if (!node || node->id == 0 || dtStatusFailed(query_->closestPointOnPoly(node->id, e.v, c.v, nullptr))) continue;
      const float d = dtVdistSqr(c.v, e.v);
      // On a tie the polygon the corridor already ends in is preferred, which saves the second
      // search.
      if (d < bestDist || (d == bestDist && node->id == last)) {
        bestDist = d;
        best = node->id;
        bestPoint = c;
      }
    }
    if (best == 0) return path.status;
    // pathPolys_ still leads to the old end, so a different best polygon needs its own corridor
    // before corners can be drawn through it.
    if (best != last) {
      st = query_->findPath(startRef, best, s.v, bestPoint.v, filter_.get(), pathPolys_.data(), &polys, kMaxPathPolys);
      if (dtStatusFailed(st) || polys == 0) return path.status;
    }
    e = bestPoint;
  }
  int corners = 0;
  st = query_->findStraightPath(s.v, e.v, pathPolys_.data(), polys, straight_.data(), straightFlags_.data(), nullptr,
                                &corners, kMaxCorners, 0);
  if (dtStatusFailed(st) || corners == 0) return path.status;
  // With the corner buffer full the list stops short of the end, so it may not be called complete.
  if (dtStatusDetail(st, DT_BUFFER_TOO_SMALL)) partial = true;
  for (int i = 0; i < corners; ++i)
    path.corners.push_back({straight_[static_cast<size_t>(i) * 3], straight_[static_cast<size_t>(i) * 3 + 1],
                            straight_[static_cast<size_t>(i) * 3 + 2]});
  path.status = partial ? NavPathStatus::Partial : NavPathStatus::Complete;
  return path.status;
}

bool NavMesh::FindClosestEdge(Vector3 p, NavEdgeHit& hit, float maxDistance) {
  hit = NavEdgeHit{};
  hit.position = Infinite();
  uint32_t ref = 0;
  Vector3 onMesh;
  // The search needs a positive radius; the negated test refuses NaN too.
  if (!(maxDistance > 0) || !Snap(p, ref, onMesh)) return false;
  maxDistance = std::min(maxDistance, kMaxSearch);
  F3 centre(onMesh), wall, normal;
  float dist = 0;
  const dtStatus st = query_->findDistanceToWall(ref, centre.v, maxDistance, filter_.get(), &dist, wall.v, normal.v);
  // Detour answers maxDistance itself when no border lies within it.
  if (dtStatusFailed(st) || !(dist < maxDistance)) return false;
  hit.position = wall.ToVector();
  // The search ran from the snapped point, but the distance reported is measured from the caller's
  // own point and ignores height.
  hit.distance = HorizontalDistance(p, hit.position);
  // Points from the border back to the snapped point, flattened to the ground plane. Within a
  // millimetre-scale 1e-3 units that direction is mostly rounding noise, so the segment itself
  // supplies the normal.
  Vector3 n{onMesh.x - hit.position.x, 0, onMesh.z - hit.position.z};
  if (n.Magnitude() > 1e-3f)
    hit.normal = n.Normalized();
  else
    hit.normal = WallNormalAt(hit.position);  // on the border itself: no direction to it
  return true;
}

// The inward normal of the border segment nearest to a point on it: perpendicular to the segment,
// pointing to the centre of the polygon that owns the segment.
Vector3 NavMesh::WallNormalAt(const Vector3& wallPoint) const {
  constexpr int kMaxPolys = 16, kMaxSegments = 32;
  dtPolyRef polys[kMaxPolys];
  int count = 0;
  F3 centre(wallPoint);
  if (dtStatusFailed(query_->queryPolygons(centre.v, snapExtents_, filter_.get(), polys, &count, kMaxPolys)))
    return {};
  float bestDist = Mathf::Infinity;
  Vector3 best;
  for (int i = 0; i < count; ++i) {
    float segs[kMaxSegments * 6];
    dtPolyRef refs[kMaxSegments];
    int n = 0;
    if (dtStatusFailed(query_->getPolyWallSegments(polys[i], filter_.get(), segs, refs, &n, kMaxSegments))) continue;
    const dtMeshTile* tile = nullptr;
    const dtPoly* poly = nullptr;
    if (dtStatusFailed(mesh_->getTileAndPolyByRef(polys[i], &tile, &poly))) continue;
    Vector3 mid;
    for (int k = 0; k < poly->vertCount; ++k) {
      const float* v = &tile->verts[poly->verts[k] * 3];
      mid += Vector3{v[0], v[1], v[2]};
    }
    // Polygons are convex, so the mean of the corners lies inside and tells which side of a
    // segment is inward.
    mid = mid / static_cast<float>(poly->vertCount);
    for (int s = 0; s < n; ++s) {
      if (refs[s] != 0) continue;  // a portal to a neighbour, not a border
      const float* a = &segs[s * 6];
      const float* b = a + 3;
      const float ex = b[0] - a[0], ez = b[2] - a[2];
      const float len2 = ex * ex + ez * ez;
      if (len2 < 1e-12f) continue;
      // The position along the segment nearest to the point, held between its ends. From x = 0 to
      // x = 4 with the point at x = 1, t is 1 * 4 / 16 = 0.25. Segments of almost no length were
      // skipped above because this divides by len2.
      const float t = std::clamp(((wallPoint.x - a[0]) * ex + (wallPoint.z - a[2]) * ez) / len2, 0.0f, 1.0f);
      const float px = a[0] + ex * t - wallPoint.x, pz = a[2] + ez * t - wallPoint.z;
      const float d = px * px + pz * pz;
      if (d >= bestDist) continue;
      Vector3 perp = Vector3{-ez, 0, ex}.Normalized();
      // A segment along +x gives a perpendicular of +z. If the polygon's centre lies at z = -2
      // relative to it, the product is negative and the normal flips to -z.
      if (perp.x * (mid.x - a[0]) + perp.z * (mid.z - a[2]) < 0) perp = -perp;
      bestDist = d;
      best = perp;
    }
  }
  // Still the default vector if no border segment was found.
  return best;
}

}  // namespace tc
