/*
 * Turns the JSON text of a city into a CityData, checking each field as it is copied. LoadCached
 * falls back on Load, which calls LoadFile and then LoadText; LoadText parses the text and hands
 * the root to ReadCity, which fills a local city through the smaller readers. Those readers stop
 * at the first bad field by raising an error with its JSON path, and LoadText turns that into a
 * message. Order matters inside ReadCity: intersection groups come before the roads that name
 * them, and references between lanes wait until the last road is in. Only LoadCached keeps state
 * between calls.
 */
#include "traffic/city_loader.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/core/log.h"
#include "traffic/content_reader.h"

namespace tc {
namespace {

using namespace content;

// Appends one CityMesh per array element. Vertices are read before indices because each index is
// checked against the number of vertices already stored.
void ReadMeshes(const json& arr, const std::string& path, const LayerTable& layers, CityData& city) {
  Array(arr, path);
  for (size_t i = 0; i < arr.size(); ++i) {
    std::string p = Index(path, i);
    const json& m = Object(arr[i], p);
    OnlyKeys(m, p, {"name", "layer", "vertices", "indices"});
    CityMesh mesh;
    mesh.name = OptString(m, p, "name");
    mesh.layer = Layer(Need(m, p, "layer"), Join(p, "layer"), layers);
    const json& verts = Array(Need(m, p, "vertices"), Join(p, "vertices"));
    // The loop below reads k, k + 1 and k + 2 together, so a leftover number would send it past
    // the end. Six numbers give two vertices; seven are refused, since 7 % 3 is 1.
    if (verts.size() % 3 != 0) Fail(Join(p, "vertices"), "expected x, y, z triples");
    mesh.vertices.reserve(verts.size() / 3);
    for (size_t k = 0; k < verts.size(); k += 3)
      mesh.vertices.push_back({Float(verts[k], Index(Join(p, "vertices"), k)),
                               Float(verts[k + 1], Index(Join(p, "vertices"), k + 1)),
                               Float(verts[k + 2], Index(Join(p, "vertices"), k + 2))});
    const json& idx = Array(Need(m, p, "indices"), Join(p, "indices"));
    if (idx.size() % 3 != 0) Fail(Join(p, "indices"), "expected three indices per triangle");
    mesh.indices.reserve(idx.size());
    for (size_t k = 0; k < idx.size(); ++k) {
      std::string ip = Index(Join(p, "indices"), k);
      int64_t v = Integer(idx[k], ip);
      // The value is still signed here, so -1 is caught before the cast could turn it into a huge
      // index. A mesh of 4 vertices accepts 0 to 3.
      if (v < 0 || static_cast<size_t>(v) >= mesh.vertices.size())
        Fail(ip, "vertex " + std::to_string(v) + " does not exist (the mesh has " +
                     std::to_string(mesh.vertices.size()) + ")");
      mesh.indices.push_back(static_cast<uint32_t>(v));
    }
    city.meshes.push_back(std::move(mesh));
  }
}

void ReadBoxes(const json& arr, const std::string& path, const LayerTable& layers, CityData& city) {
  Array(arr, path);
  for (size_t i = 0; i < arr.size(); ++i) {
    std::string p = Index(path, i);
    const json& b = Object(arr[i], p);
    OnlyKeys(b, p, {"name", "layer", "center", "size", "heading"});
    CityBox box;
    box.name = OptString(b, p, "name");
    box.layer = Layer(Need(b, p, "layer"), Join(p, "layer"), layers);
    box.center = Vec3(Need(b, p, "center"), Join(p, "center"));
    box.size = Vec3(Need(b, p, "size"), Join(p, "size"));
    // A side of exactly 0 is refused as well as a negative one, so a flat box cannot be loaded.
    if (box.size.x <= 0 || box.size.y <= 0 || box.size.z <= 0) Fail(Join(p, "size"), "every side must be above 0");
    box.heading = OptFloat(b, p, "heading", 0.0f);
    city.boxes.push_back(std::move(box));
  }
}

void ReadProps(const json& arr, const std::string& path, CityData& city) {
  Array(arr, path);
  for (size_t i = 0; i < arr.size(); ++i) {
    std::string p = Index(path, i);
    const json& o = Object(arr[i], p);
    OnlyKeys(o, p, {"kind", "position", "heading"});
    CityProp prop;
    prop.kind = String(Need(o, p, "kind"), Join(p, "kind"));
    // Any non-empty kind passes; the name is not compared with a list of known props here.
    if (prop.kind.empty()) Fail(Join(p, "kind"), "must not be empty");
    prop.position = Vec3(Need(o, p, "position"), Join(p, "position"));
    prop.heading = OptFloat(o, p, "heading", 0.0f);
    city.props.push_back(std::move(prop));
  }
}

// Joint lanes are checked once every road is known.
struct PendingJoint {
  // Path of the JointLanes entry itself, kept so that a late failure still points at the reference
  // and not at the lane it names.
  std::string path;
  int32_t road, lane;
};

// Fills one lane that the caller has already placed in its road. The steps build on each other:
// end and control points first, then the length measured from them, then the directions. Joint
// lanes are stored at once but also queued in `joints`, because the road they name may not have
// been read yet.
void ReadLane(const json& l, const std::string& p, int32_t roadId, bool intersectionRoad, TrafficLaneData& lane,
              std::vector<PendingJoint>& joints) {
  Object(l, p);
  OnlyKeys(l, p,
           {"start", "end", "controlPoints", "JointLanes", "IsIntersection", "WaitForClearIntersection",
            "DontWaitForThisLane", "CachedLength", "CachedDir"});
  LaneBezierHandler& curve = lane.Bezier;
  curve.IsStartPoint = true;
  // CachedPoints holds the start in slot 0 and the end in slot 3, leaving slots 1 and 2 for the
  // optional control points.
  curve.CachedPoints[0] = Vec3(Need(l, p, "start"), Join(p, "start"));
  curve.CachedPoints[3] = Vec3(Need(l, p, "end"), Join(p, "end"));
  if (const json* cps = Find(l, "controlPoints")) {
    std::string cp = Join(p, "controlPoints");
    Array(*cps, cp);
    // A third control point would land in slot 3 and overwrite the lane's end.
    if (cps->size() > 2) Fail(cp, "a lane has at most 2 control points");
    for (size_t k = 0; k < cps->size(); ++k) curve.CachedPoints[1 + k] = Vec3((*cps)[k], Index(cp, k));
    // Counts the control points only, not the two ends, so it is 0, 1 or 2.
    curve.BezierPointCount = static_cast<int>(cps->size());
  }

  curve.IsIntersection = OptBool(l, p, "IsIntersection");
  // The lane's flag and its road's group must agree in both directions, so a mismatch is refused
  // instead of one silently overruling the other.
  if (curve.IsIntersection != intersectionRoad)
    Fail(Join(p, "IsIntersection"), intersectionRoad ? "the lane's road is part of an intersection but the lane is not"
                                                     : "the lane is a path through an intersection but its road "
                                                       "belongs to no intersection group");
  // This flag and the next are held by both the curve and the lane; assigning them together keeps
  // the two copies equal.
  curve.WaitForClearIntersection = lane.WaitForClearIntersection = OptBool(l, p, "WaitForClearIntersection");
  curve.DontWaitForThisLane = lane.DontWaitForThisLane = OptBool(l, p, "DontWaitForThisLane");

  // Lane following divides by the length: a lane must have one.
  float measured = curve.GetLength(10, true);
  // Written as a negated comparison so that a NaN length, for which every ordering test is false,
  // is refused too.
  if (!(measured > 1e-3f)) Fail(p, "the lane has zero length");
  if (measured > CityLoader::kMaxLaneLength)
    Fail(p, "the lane is " + Num(measured) + " m long, more than the " + Num(CityLoader::kMaxLaneLength) +
                " m a lane may be (split it into shorter lanes)");
  if (const json* cl = Find(l, "CachedLength")) {
    std::string lp = Join(p, "CachedLength");
    float stored = Float(*cl, lp);
    // The allowance is 1 cm plus a thousandth of the length. For a lane measured at 100 m that is
    // 0.11 m, so a stored 100.1 passes and 100.2 is refused.
    if (std::fabs(stored - measured) > 0.01f + 0.001f * measured)
      Fail(lp, Num(stored) + " does not match the lane's measured length " + Num(measured));
    curve.CachedLength = stored;
  } else {
    curve.CachedLength = measured;
  }

  if (const json* cd = Find(l, "CachedDir")) {
    std::string dp = Join(p, "CachedDir");
    if (!cd->is_array() || cd->size() != 6) Fail(dp, "expected 6 orientations");
    for (size_t k = 0; k < 6; ++k) {
      std::string qp = Index(dp, k);
      const json& q = (*cd)[k];
      if (!q.is_array() || q.size() != 4) Fail(qp, "expected a quaternion [x, y, z, w]");
      Quaternion r{Float(q[0], Index(qp, 0)), Float(q[1], Index(qp, 1)), Float(q[2], Index(qp, 2)),
                   Float(q[3], Index(qp, 3))};
      // Lengths within 0.01 of 1 are taken as rounding in the file and scaled back to unit length:
      // [0, 0, 0, 1.005] becomes [0, 0, 0, 1]. An all-zero quaternion fails here, before
      // Normalized could divide by its length.
      float n = std::sqrt(Quaternion::Dot(r, r));
      if (std::fabs(n - 1.0f) > 0.01f) Fail(qp, "not a rotation (length " + Num(n) + ")");
      curve.CachedDir[k] = r.Normalized();
    }
  } else {
    curve.UpdateCachedDirections();
  }

  lane.RoadID = roadId;
  if (const json* jl = Find(l, "JointLanes")) {
    std::string jp = Join(p, "JointLanes");
    Array(*jl, jp);
    for (size_t k = 0; k < jl->size(); ++k) {
      std::string ep = Index(jp, k);
      const json& e = Object((*jl)[k], ep);
      OnlyKeys(e, ep, {"road", "lane"});
      // Only the range is checked here, which rules out negative numbers; whether the road and
      // lane exist is settled in ReadCity.
      int32_t r = Int32(Need(e, ep, "road"), Join(ep, "road"), 0, INT32_MAX);
      int32_t ln = Int32(Need(e, ep, "lane"), Join(ep, "lane"), 0, INT32_MAX);
      lane.JointLanes.emplace_back(r, ln);
      joints.push_back({ep, r, ln});
    }
  }
  lane.JointLaneCount = static_cast<int32_t>(lane.JointLanes.size());
}

// Reads the whole document into `city`, which may be left half filled when a check fails; LoadText
// therefore passes a local object and discards it on error.
void ReadCity(const json& root, const LayerTable& layers, CityData& city) {
  Object(root, "");
  OnlyKeys(root, "",
           {"format", "version", "name", "seed", "spawn", "trafficAnchor", "meshes", "boxes", "props", "intersections",
            "closures", "roads"});
  Header(root, "truckcity-city", CityData::kFormatVersion);
  city.name = OptString(root, "", "name");
  if (const json* s = Find(root, "seed")) {
    // The JSON library keeps a parsed non-negative integer as unsigned, so seeds above the signed
    // 64-bit maximum are accepted. A number with a fraction part, even 1.0, is not an integer to
    // it and is refused.
    if (!s->is_number_unsigned() && !(s->is_number_integer() && s->get<int64_t>() >= 0))
      Fail("seed", "expected a whole number of 0 or more");
    city.seed = s->get<uint64_t>();
  }

  const json& spawn = Object(Need(root, "", "spawn"), "spawn");
  OnlyKeys(spawn, "spawn", {"position", "heading"});
  city.spawnPosition = Vec3(Need(spawn, "spawn", "position"), "spawn.position");
  city.spawnHeading = OptFloat(spawn, "spawn", "heading", 0.0f);
  const json& anchor = Object(Need(root, "", "trafficAnchor"), "trafficAnchor");
  OnlyKeys(anchor, "trafficAnchor", {"position"});
  city.trafficAnchorStart = Vec3(Need(anchor, "trafficAnchor", "position"), "trafficAnchor.position");

  if (const json* m = Find(root, "meshes")) ReadMeshes(*m, "meshes", layers, city);
  if (const json* b = Find(root, "boxes")) ReadBoxes(*b, "boxes", layers, city);
  if (const json* pr = Find(root, "props")) ReadProps(*pr, "props", city);

  if (const json* is = Find(root, "intersections")) {
    Array(*is, "intersections");
    for (size_t i = 0; i < is->size(); ++i) {
      std::string p = Index("intersections", i);
      const json& o = Object((*is)[i], p);
      OnlyKeys(o, p, {"name", "center", "radius"});
      CityIntersection x;
      x.name = OptString(o, p, "name");
      x.center = Vec3(Need(o, p, "center"), Join(p, "center"));
      x.radius = OptFloat(o, p, "radius", 0.0f);
      if (x.radius < 0) Fail(Join(p, "radius"), "must not be negative");
      city.intersections.push_back(std::move(x));
    }
  }

  const json& roads = Array(Need(root, "", "roads"), "roads");
  std::vector<PendingJoint> joints;
  MapTrafficData& map = city.traffic;
  // Sized once before the loop, so a road's position in the file is its id and the references
  // taken below stay valid while lanes are read.
  map.RoadData.resize(roads.size());
  city.roadNames.resize(roads.size());
  for (size_t r = 0; r < roads.size(); ++r) {
    std::string p = Index("roads", r);
    const json& ro = Object(roads[r], p);
    OnlyKeys(ro, p, {"name", "intersection", "lanes"});
    TrafficRoadData& road = map.RoadData[r];
    city.roadNames[r] = OptString(ro, p, "name");
    if (const json* ix = Find(ro, "intersection")) {
      const int64_t id = Integer(*ix, Join(p, "intersection"));
      // -1 stands for no group and is the only negative value allowed. With two groups the
      // accepted values are -1, 0 and 1.
      if (id != -1 && (id < 0 || static_cast<size_t>(id) >= city.intersections.size()))
        Fail(Join(p, "intersection"), "intersection group " + std::to_string(id) + " does not exist");
      road.IntersectionID = static_cast<int32_t>(id);
    }
    const json& lanes = Array(Need(ro, p, "lanes"), Join(p, "lanes"));
    if (lanes.empty()) Fail(Join(p, "lanes"), "a road needs at least one lane");
    road.Lanes.resize(lanes.size());
    // IntersectionID must be set by now, as ReadLane compares each lane's flag with it.
    for (size_t l = 0; l < lanes.size(); ++l)
      ReadLane(lanes[l], Index(Join(p, "lanes"), l), static_cast<int32_t>(r), road.IntersectionID >= 0,
               road.Lanes[l], joints);
    road.LaneCount = static_cast<int32_t>(road.Lanes.size());
  }
  map.RoadCount = static_cast<int32_t>(map.RoadData.size());

  // Runs after the last road, so a lane of road 0 may join one of road 5. The road is checked
  // first because the lane check indexes RoadData with it; both numbers are already known to be
  // non-negative.
  for (const PendingJoint& j : joints) {
    if (static_cast<size_t>(j.road) >= map.RoadData.size())
      Fail(j.path, "road " + std::to_string(j.road) + " does not exist");
    if (j.lane >= map.RoadData[static_cast<size_t>(j.road)].LaneCount)
      Fail(j.path, "lane " + std::to_string(j.lane) + " of road " + std::to_string(j.road) + " does not exist");
  }

  bool spawnable = false;
  // One road outside the intersection groups is enough. An empty list leaves the flag false, which
  // gives it its own message.
  for (const TrafficRoadData& road : map.RoadData) spawnable = spawnable || road.IntersectionID < 0;
  if (!spawnable)
    Fail("roads", map.RoadData.empty() ? "the city has no roads"
                                       : "no road can receive spawned vehicles (every road is part of an intersection)");

  if (const json* cs = Find(root, "closures")) {
    Array(*cs, "closures");
    for (size_t i = 0; i < cs->size(); ++i) {
      std::string p = Index("closures", i);
      const json& o = Object((*cs)[i], p);
      OnlyKeys(o, p, {"name", "roads"});
      CityClosure c;
      c.name = OptString(o, p, "name");
      const json& rs = Array(Need(o, p, "roads"), Join(p, "roads"));
      for (size_t k = 0; k < rs.size(); ++k) {
        std::string rp = Index(Join(p, "roads"), k);
        int32_t id = Int32(rs[k], rp, 0, INT32_MAX);
        // RoadCount is final at this point. A closure may list no roads, and a road listed twice
        // is kept twice.
        if (id >= map.RoadCount) Fail(rp, "road " + std::to_string(id) + " does not exist");
        c.roads.push_back(id);
      }
      city.closures.push_back(std::move(c));
    }
  }
}

}  // namespace

bool CityLoader::LoadText(const std::string& text, const std::string& fileName, CityData& out, std::string& error,
                          const LayerTable* layers) {
  json root;
  if (!ParseText(text, root, error)) {
    error = fileName + ": " + error;
    return false;
  }
  LayerTable builtIn;
  CityData city;
  try {
    ReadCity(root, layers ? *layers : builtIn, city);
  } catch (const ContentError& e) {
    // An error on the root object has an empty path, so a readable label takes its place.
    error = fileName + ": " + (e.path.empty() ? std::string("(top level)") : e.path) + ": " + e.reason;
    return false;
  }
  // The caller's city is replaced only here, after every check has passed.
  out = std::move(city);
  error.clear();
  return true;
}

bool CityLoader::LoadFile(const std::string& path, CityData& out, std::string& error, const LayerTable* layers) {
  std::string text;
  if (!content::ReadFile(path, text, error)) return false;
  return LoadText(text, path, out, error, layers);
}

std::unique_ptr<CityData> CityLoader::Load(const std::string& path, const LayerTable* layers) {
  auto city = std::make_unique<CityData>();
  std::string error;
  if (!LoadFile(path, *city, error, layers)) {
    Console::Error(error);
    return nullptr;
  }
  return city;
}

// Compares the file's time, size and the layer names with the entry for this path, and parses
// again when any differs. The path is used as spelled, so two spellings of one file get separate
// entries.
std::unique_ptr<CityData> CityLoader::LoadCached(const std::string& path, const LayerTable* layers) {
  struct Entry {
    std::filesystem::file_time_type written;
    uintmax_t size = 0;
    std::string layerNames;
    // The cache's own copy, never handed out: callers get a fresh CityData they may change without
    // affecting later loads.
    std::shared_ptr<const CityData> city;
  };
  static std::map<std::string, Entry> cache;
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(path, ec);
  // Skipped after a failed time lookup, since a successful size lookup would clear `ec` and hide
  // that failure.
  const uintmax_t size = ec ? 0 : std::filesystem::file_size(path, ec);
  if (ec) return Load(path, layers);  // Load says why the file cannot be read
  const LayerTable builtIn;
  const LayerTable& table = layers ? *layers : builtIn;
  std::string names;
  // The newline after each name keeps the boundaries, so "ab", "c" and "a", "bc" do not compare
  // equal.
  for (int i = 0; i < LayerTable::kCount; ++i) names += table.LayerToName(i) + '\n';
  auto it = cache.find(path);
  if (it != cache.end() && it->second.written == written && it->second.size == size && it->second.layerNames == names)
    return std::make_unique<CityData>(*it->second.city);
  std::unique_ptr<CityData> city = Load(path, layers);
  // Stores the time and size taken before parsing, so a write during the load that alters them
  // causes a fresh parse next time. A refused file is not stored.
  if (city) cache[path] = Entry{written, size, std::move(names), std::make_shared<const CityData>(*city)};
  return city;
}

std::string CityLoader::ContentPath(const std::string& relative) {
  // A variable that is set but empty counts as unset; otherwise the result would start at the file
  // system root.
  if (const char* env = std::getenv("TRUCKCITY_CONTENT"); env && *env) return std::string(env) + "/" + relative;
  return std::string(TC_SOURCE_DIR) + "/content/" + relative;
}

}  // namespace tc
