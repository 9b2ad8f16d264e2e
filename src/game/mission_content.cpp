// Reading the mission files and checking that each goal can be reached.
#include "game/mission_content.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/core/settings_reader.h"
#include "traffic/city_scene.h"
#include "traffic/content_reader.h"

namespace tc {

using nlohmann::json;

namespace {

// Turns a mission's JSON into world-space meshes and boxes shaped like a town's CityData, and can
// test the result on a navigation mesh. LoadMissionText first checks the top-level keys, keeping
// roads and blocks as raw JSON, then builds the geometry once origin and ground size are known. It
// fills a local MissionContent and moves it to the caller after the last check, so a failure
// leaves the caller's object as it was. Loading does not test whether the goal can be reached;
// CheckMissionReachable does so separately, by baking a mesh and passing it to FindMissionRoute.
constexpr float kWallHeight = 3.0f, kWallThickness = 2.0f;
constexpr int kJointSides = 12;
// Positions and sizes within 1000 km of the world's centre: the area's corners, a point plus a
// size, stay finite (a float holds 3e38, but a sum of two near it does not).
constexpr double kMaxCoordinate = 1e6;
constexpr double kMaxRoadWidth = 1000, kMaxBlockSide = 10000;

// A number within [-limit, limit] (a JSON number beyond a float's range reads as infinite).
bool ReadNumber(const json& j, double limit, float& out) {
  if (!j.is_number()) return false;
  const double d = j.get<double>();
  // Written as "not within" so that a NaN fails too; a plain test for d > limit would let it
  // through.
  if (!(std::fabs(d) <= limit)) return false;
  out = static_cast<float>(d);
  return true;
}

// The first number may already be written when the second fails, so on false a caller must give up
// and not use the pair.
bool ReadPair(const json& j, float& a, float& b) {
  return j.is_array() && j.size() == 2 && ReadNumber(j[0], kMaxCoordinate, a) && ReadNumber(j[1], kMaxCoordinate, b);
}

// A heading in degrees when the key is there (0 when not); false when it is not a finite number.
bool ReadHeading(const json& obj, float& out) {
  // A missing heading is valid and means 0. Degrees are not brought into one turn, so 370 stays
  // 370.
  out = 0;
  return !obj.contains("heading") || ReadNumber(obj["heading"], 1e6, out);
}

void AddQuad(CityMesh& m, Vector3 a, Vector3 b, Vector3 c, Vector3 d) {
  // a b c d counter-clockwise seen from above, so that the faces point up.
  const uint32_t base = static_cast<uint32_t>(m.vertices.size());
  m.vertices.insert(m.vertices.end(), {a, b, c, d});
  m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

// A strip from p to q, and a round joint at q so that bends have no gaps.
void AddRoadSegment(CityMesh& m, Vector3 p, Vector3 q, float width) {
  Vector3 dir = q - p;
  dir.y = 0;
  const float len = dir.Magnitude();
  // Points within a millimetre of each other have no usable direction, and dividing by such a
  // length would blow up; they get no strip, and their joints still cover the spot.
  if (len > 1e-3f) {
    dir = dir * (1.0f / len);
    // The level vector at right angles to the road, half a width long. A road 14 m wide running
    // along +z has side (7, 0, 0), so its strip reaches from x - 7 to x + 7.
    const Vector3 side{dir.z * width * 0.5f, 0, -dir.x * width * 0.5f};
    AddQuad(m, p - side, q - side, q + side, p + side);
  }
}
// A fan of 12 triangles about the centre, with rim points every 30 degrees at half the road's
// width. LoadMissionText puts one at each point of a road, the ends included, so a road 14 m wide
// reaches 7 m past its last point.
void AddJoint(CityMesh& m, Vector3 c, float width) {
  const uint32_t base = static_cast<uint32_t>(m.vertices.size());
  m.vertices.push_back(c);
  for (int i = 0; i < kJointSides; ++i) {
    const float a = static_cast<float>(i) / kJointSides * 2.0f * 3.14159265f;
    m.vertices.push_back(c + Vector3{std::sin(a) * width * 0.5f, 0, std::cos(a) * width * 0.5f});
  }
  for (int i = 0; i < kJointSides; ++i) {
    // The remainder closes the circle: for i = 11, a is the last rim vertex, base + 12, and b is
    // the first, base + 1.
    const uint32_t a = base + 1 + static_cast<uint32_t>(i), b = base + 1 + static_cast<uint32_t>((i + 1) % kJointSides);
    // Vertices go clockwise seen from above (sin, cos), so b before a points the face up.
    m.indices.insert(m.indices.end(), {base, b, a});
  }
}

// Faces pointing down are turned up (the builders above may be wound either way).
void FaceUp(CityMesh& m) {
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    const Vector3 a = m.vertices[m.indices[t]], b = m.vertices[m.indices[t + 1]], c = m.vertices[m.indices[t + 2]];
    const Vector3 ab = b - a, ac = c - a;
    const float upY = ab.z * ac.x - ab.x * ac.z;  // y of cross(ab, ac)
    // Swapping two corners turns the face over without moving it. With ab = (1, 0, 0) and ac = (0,
    // 0, 1), upY is 0 * 0 - 1 * 1 = -1, so the triangle is turned. A triangle with no area seen
    // from above gives 0 and is left alone.
    if (upY < 0) std::swap(m.indices[t + 1], m.indices[t + 2]);
  }
}

}  // namespace

bool LoadMissionText(const std::string& text, const std::string& fileName, MissionContent& out, std::string& error) {
  json j;
  if (std::string why; !content::ParseText(text, j, why)) {
    error = fileName + ": " + why;
    return false;
  }
  if (!j.is_object()) {
    error = fileName + ": not a JSON object";
    return false;
  }
  MissionContent m;
  m.file = fileName;
  // Always returns false, so that a check can set the message and leave in one statement. A
  // missing ground in a.json reads "a.json: ground: missing".
  auto fail = [&](const std::string& where, const std::string& why) {
    error = fileName + ": " + where + ": " + why;
    return false;
  };
  // Flags are needed because zeros are valid values: an origin of [0, 0] looks just like one never
  // given. The name has no flag, since an empty one is refused, and blocks may be left out, which
  // means none.
  bool hasOrigin = false, hasGround = false, hasTime = false, hasStart = false, hasGoal = false, hasRoads = false;
  json roads, blocks = json::array();
  // Going through the keys that are there, instead of looking up the expected ones, is what
  // catches a misspelt key. The library hands them over sorted by name, not in the file's order,
  // so checks that compare two keys wait until after the loop.
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& key = it.key();
    const json& v = it.value();
    if (key == "format") {
      if (v != "truckcity-mission") return fail(key, "expected \"truckcity-mission\"");
    } else if (key == "name") {
      if (!v.is_string() || v.get<std::string>().empty()) return fail(key, "expected a name");
      m.name = v.get<std::string>();
    } else if (key == "origin") {
      if (!ReadPair(v, m.origin.x, m.origin.z)) return fail(key, "expected [x, z]");
      hasOrigin = true;
    } else if (key == "ground") {
      if (!ReadPair(v, m.sizeX, m.sizeZ) || m.sizeX < 20 || m.sizeZ < 20) return fail(key, "expected [x, z] of 20 m or more");
      hasGround = true;
    } else if (key == "missionTime") {
      // The parser holds whole numbers from 0 up as unsigned and negative ones as signed. Each is
      // read as its own kind, because a huge unsigned value could turn negative if it were read as
      // signed.
      if (!v.is_number_integer() || (v.is_number_unsigned() ? v.get<uint64_t>() == 0 : v.get<int64_t>() <= 0))
        return fail(key, "expected a whole number of seconds above 0");
      // Read whole: 2^32 + 50 must not wrap into a countdown of 50.
      if (v.is_number_unsigned() ? v.get<uint64_t>() > INT32_MAX : v.get<int64_t>() > INT32_MAX)
        return fail(key, "integer beyond 32 bits");
      m.missionTime = static_cast<int>(v.get<int64_t>());
      hasTime = true;
    } else if (key == "start") {
      // The order of the tests matters: looking up an absent key in a const JSON object is
      // undefined, so the object test and contains must come before v["position"].
      if (!v.is_object() || !v.contains("position") || !ReadPair(v["position"], m.start.x, m.start.z))
        return fail(key + ".position", "expected [x, z]");
      if (!ReadHeading(v, m.startHeading)) return fail(key + ".heading", "expected degrees");
      for (auto k = v.begin(); k != v.end(); ++k)
        if (k.key() != "position" && k.key() != "heading") return fail(key + "." + k.key(), "unknown key");
      hasStart = true;
    } else if (key == "goal") {
      if (!v.is_object() || !v.contains("position") || !ReadPair(v["position"], m.goal.x, m.goal.z))
        return fail(key + ".position", "expected [x, z]");
      if (!v.contains("size") || !ReadPair(v["size"], m.goalSizeX, m.goalSizeZ) || m.goalSizeX < 2 || m.goalSizeZ < 2)
        return fail(key + ".size", "expected [x, z] of 2 m or more");
      for (auto k = v.begin(); k != v.end(); ++k)
        if (k.key() != "position" && k.key() != "size") return fail(key + "." + k.key(), "unknown key");
      hasGoal = true;
    } else if (key == "roads") {
      if (!v.is_array() || v.empty()) return fail(key, "expected a list of roads");
      // Kept raw, as the points need the origin and the ground size, and whether both were given
      // is known only after the loop.
      roads = v;
      hasRoads = true;
    } else if (key == "blocks") {
      if (!v.is_array()) return fail(key, "expected a list of blocks");
      blocks = v;
    } else {
      return fail(key, "unknown key");
    }
  }
  if (m.name.empty()) return fail("name", "missing");
  if (!hasOrigin) return fail("origin", "missing");
  if (!hasGround) return fail("ground", "missing");
  if (!hasTime) return fail("missionTime", "missing");
  if (!hasStart) return fail("start", "missing");
  if (!hasGoal) return fail("goal", "missing");
  if (!hasRoads) return fail("roads", "missing");
  // Works on positions relative to the origin, with the area centred on 0. On a ground 360 m wide,
  // the start's margin of 5 allows x from -175 to 175.
  auto inside = [&](float x, float z, float margin) {
    return std::fabs(x) <= m.sizeX * 0.5f - margin && std::fabs(z) <= m.sizeZ * 0.5f - margin;
  };
  if (!inside(m.start.x, m.start.z, 5)) return fail("start.position", "outside the ground");
  if (!inside(m.goal.x, m.goal.z, 2)) return fail("goal.position", "outside the ground");

  const Vector3 o{m.origin.x, 0, m.origin.z};
  CityData& g = m.ground;
  g.name = "Mission " + m.name;
  CityMesh road{"Mission road", "Road", {}, {}};
  for (size_t r = 0; r < roads.size(); ++r) {
    const std::string where = "roads[" + std::to_string(r) + "]";
    const json& rd = roads[r];
    if (!rd.is_object() || !rd.contains("points") || !rd["points"].is_array() || rd["points"].size() < 2)
      return fail(where + ".points", "expected two points or more");
    if (!rd.contains("width") || !rd["width"].is_number() || rd["width"].get<double>() < 6)
      return fail(where + ".width", "expected a width of 6 m or more");
    if (!(rd["width"].get<double>() <= kMaxRoadWidth)) return fail(where + ".width", "expected a width of 1000 m or less");
    for (auto k = rd.begin(); k != rd.end(); ++k)
      if (k.key() != "points" && k.key() != "width") return fail(where + "." + k.key(), "unknown key");
    const float width = rd["width"].get<float>();
    std::vector<Vector3> pts;
    for (size_t p = 0; p < rd["points"].size(); ++p) {
      float x, z;
      if (!ReadPair(rd["points"][p], x, z)) return fail(where + ".points[" + std::to_string(p) + "]", "expected [x, z]");
      // Tested while x and z are still relative; the next line turns the point into a world
      // position.
      if (!inside(x, z, 0)) return fail(where + ".points[" + std::to_string(p) + "]", "outside the ground");
      pts.push_back(o + Vector3{x, 0, z});
    }
    // Three points give two strips and three joints, all in one mesh for all the roads.
    for (size_t p = 0; p + 1 < pts.size(); ++p) AddRoadSegment(road, pts[p], pts[p + 1], width);
    m.roads.push_back({pts, width});
    for (const Vector3& p : pts) AddJoint(road, p, width);
  }
  FaceUp(road);
  // The ground a hair under the roads, so that the truck drives on the roads where both are.
  CityMesh ground{"Mission ground", "Ground", {}, {}};
  const float hx = m.sizeX * 0.5f, hz = m.sizeZ * 0.5f;
  AddQuad(ground, o + Vector3{-hx, -0.02f, -hz}, o + Vector3{-hx, -0.02f, hz}, o + Vector3{hx, -0.02f, hz},
          o + Vector3{hx, -0.02f, -hz});
  FaceUp(ground);
  g.meshes.push_back(std::move(road));
  g.meshes.push_back(std::move(ground));
  const float t = kWallThickness, h = kWallHeight;
  // Each wall's centre lies half a thickness outside the ground, so its inner face stands on the
  // edge: with a depth of 360, Wall N runs from z = 180 to 182. The N and S walls are longer by
  // two thicknesses, 364 for a width of 360, and so fill the corners that E and W leave open.
  // Raising the centre by half the height puts the foot at 0.
  g.boxes.push_back({"Wall N", "Obstacle", o + Vector3{0, h * 0.5f, hz + t * 0.5f}, {m.sizeX + 2 * t, h, t}, 0});
  g.boxes.push_back({"Wall S", "Obstacle", o + Vector3{0, h * 0.5f, -hz - t * 0.5f}, {m.sizeX + 2 * t, h, t}, 0});
  g.boxes.push_back({"Wall E", "Obstacle", o + Vector3{hx + t * 0.5f, h * 0.5f, 0}, {t, h, m.sizeZ}, 0});
  g.boxes.push_back({"Wall W", "Obstacle", o + Vector3{-hx - t * 0.5f, h * 0.5f, 0}, {t, h, m.sizeZ}, 0});
  for (size_t b = 0; b < blocks.size(); ++b) {
    const std::string where = "blocks[" + std::to_string(b) + "]";
    const json& bl = blocks[b];
    float cx, cz;
    if (!bl.is_object() || !bl.contains("center") || !ReadPair(bl["center"], cx, cz))
      return fail(where + ".center", "expected [x, z]");
    // A missing size comes back as null and fails the array test below, so one message serves for
    // missing and malformed.
    const json& size = bl.value("size", json());
    Vector3 s;
    if (!size.is_array() || size.size() != 3 || !ReadNumber(size[0], kMaxBlockSide, s.x) ||
        !ReadNumber(size[1], kMaxBlockSide, s.y) || !ReadNumber(size[2], kMaxBlockSide, s.z))
      return fail(where + ".size", "expected [x, y, z] of 10 km or less");
    // ReadNumber limits how far a number is from 0, not its sign, so a side of -5 gets this far.
    if (s.x <= 0 || s.y <= 0 || s.z <= 0) return fail(where + ".size", "expected [x, y, z] above 0");
    float heading = 0;
    if (!ReadHeading(bl, heading)) return fail(where + ".heading", "expected degrees");
    for (auto k = bl.begin(); k != bl.end(); ++k)
      if (k.key() != "center" && k.key() != "size" && k.key() != "heading") return fail(where + "." + k.key(), "unknown key");
    // The block stands on the ground: one 6 m high has its centre at y = 3. The heading turns the
    // box and leaves its centre where it is.
    g.boxes.push_back({"Block " + std::to_string(b), "Obstacle", o + Vector3{cx, s.y * 0.5f, cz}, s, heading});
  }
  // Turned into world positions this late because the inside tests above need the relative ones.
  // With an origin of [3000, 3000], a start of [0, -150] becomes (3000, 0, 2850). The spawn below
  // is copied from the result, so it has to follow.
  m.start = o + Vector3{m.start.x, 0, m.start.z};
  m.goal = o + Vector3{m.goal.x, 0, m.goal.z};
  g.spawnPosition = m.start;
  g.spawnHeading = m.startHeading;
  out = std::move(m);
  return true;
}

bool LoadMissionFile(const std::string& path, MissionContent& out, std::string& error) {
  std::string text;
  // The text is parsed only if the file could be read, so the error comes from the first step that
  // failed. The path serves as the file name in messages.
  return settings::ReadTextFile(path, text, error) && LoadMissionText(text, path, out, error);
}

std::vector<MissionContent> LoadMissionDirectory(const std::string& dir, std::vector<std::string>& errors) {
  std::vector<std::string> files;
  // An unreadable folder is reported but does not end the call; the loop runs over whatever names
  // were gathered.
  if (!content::JsonFiles(dir, files)) errors.push_back(dir + ": cannot be read");
  std::vector<MissionContent> out;
  for (const std::string& f : files) {
    MissionContent m;
    std::string error;
    if (LoadMissionFile(f, m, error))
      out.push_back(std::move(m));
    else
      errors.push_back(error);
  }
  return out;
}

NavBakeSettings MissionNavSettings() {
  // The towns' mesh is baked for rammed traffic cars threading narrow junctions; a mission's
  // route is driven by the player's truck, which needs a truck's width of room beside it.
  NavBakeSettings s = CityNavSettings();
  // The bake keeps this distance from the edges of the walkable surface, so the narrowest road
  // allowed, 6 m, is left with a strip about 2 m wide.
  s.agentRadius = 2.0f;
  return s;
}

MissionRoute FindMissionRoute(NavMesh& mesh, const MissionContent& m) {
  MissionRoute r;
  Vector3 from, to;
  // The start is moved to a mesh point found within 4 m; the route is measured from there, not
  // from the authored spot.
  if (!mesh.SamplePosition(m.start, 4.0f, from)) {
    r.why = m.file + ": start: not on a road of the mission area";
    return r;
  }
  // The search reaches half the goal's shorter side, so that a point it finds still lies within
  // the goal: a size of [18, 10] gives 5 m.
  if (!mesh.SamplePosition(m.goal, std::min(m.goalSizeX, m.goalSizeZ) * 0.5f, to)) {
    r.why = m.file + ": goal: not on a road of the mission area";
    return r;
  }
  NavPath path;
  const NavPathStatus status = mesh.CalculatePath(from, to, path);
  // A path that gets only part of the way is refused like no path at all.
  if (status != NavPathStatus::Complete) {
    r.why = m.file + ": goal: no path on the navigation mesh from the start";
    return r;
  }
  r.reachable = true;
  r.corners = path.corners;
  // Starts from the second corner, so a path of one corner or none has length 0. Corners at (0,
  // 0), (0, 30) and (40, 30) give 30 + 40 = 70.
  for (size_t i = 1; i < r.corners.size(); ++i) r.length += (r.corners[i] - r.corners[i - 1]).Magnitude();
  return r;
}

// The mesh is baked from the ground that loading built, so the mission must have been loaded
// first. The mesh is dropped on return; the route keeps its own copy of the corners.
MissionRoute CheckMissionReachable(const MissionContent& m, const std::string& cacheDir) {
  std::unique_ptr<NavMesh> mesh = NavMesh::BakeOrLoad(CityNavInput(m.ground, MissionNavSettings()), cacheDir);
  if (!mesh) {
    MissionRoute r;
    r.why = m.file + ": roads: no navigation mesh could be baked";
    return r;
  }
  return FindMissionRoute(*mesh, m);
}

}  // namespace tc
