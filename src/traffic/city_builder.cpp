/*
 * Fills the city passed to the constructor piece by piece: roads and lanes go in as traffic
 * records, geometry as meshes, boxes and props. An intersection's index goes into its roads and a
 * road's index into its lanes, so each must be added before what refers to it. Counts, lane
 * lengths and orientations are not kept up to date along the way; Finish, called last, derives
 * them from the rounded positions.
 */
#include "traffic/city_builder.h"

#include <cmath>

#include "traffic/city_writer.h"

namespace tc {

int CityBuilder::AddIntersection(std::string name, const Vector3& center, float radius) {
  city_.intersections.push_back({std::move(name), center, radius});
  return static_cast<int>(city_.intersections.size()) - 1;
}

int CityBuilder::AddRoad(std::string name, int intersection) {
  TrafficRoadData road;
  road.IntersectionID = intersection;
  city_.traffic.RoadData.push_back(std::move(road));
  // Names sit in a list parallel to RoadData, so both must grow together for one index to fit
  // both.
  city_.roadNames.push_back(std::move(name));
  return static_cast<int>(city_.traffic.RoadData.size()) - 1;
}

LaneRef CityBuilder::AddLane(int road, const Vector3& start, const Vector3& end, std::vector<Vector3> controls) {
  // The road index is not checked: it must come from AddRoad.
  TrafficRoadData& r = city_.traffic.RoadData[static_cast<size_t>(road)];
  TrafficLaneData lane;
  LaneBezierHandler& c = lane.Bezier;
  c.IsStartPoint = true;
  // The default intersection of -1 marks a plain street; 0 is already a valid group.
  c.IsIntersection = r.IntersectionID >= 0;
  c.CachedPoints[0] = start;
  c.CachedPoints[3] = end;
  // The end always sits in slot 3, so a single control leaves slot 2 unset and BezierPointCount
  // tells which slots count. Controls beyond the second are dropped.
  for (size_t i = 0; i < controls.size() && i < 2; ++i) c.CachedPoints[1 + i] = controls[i];
  c.BezierPointCount = static_cast<int>(std::min<size_t>(controls.size(), 2));
  lane.RoadID = road;
  r.Lanes.push_back(std::move(lane));
  return {road, static_cast<int32_t>(r.Lanes.size()) - 1};
}

LaneRef CityBuilder::AddLaneBetween(int road, const Vector3& start, const Vector3& startDir, const Vector3& end,
                                    const Vector3& endDir) {
  Vector3 d0 = startDir.Normalized(), d3 = endDir.Normalized();
  Vector3 chord = end - start;
  float dist = chord.Magnitude();
  float turn = Vector3::Angle(d0, d3) * kDeg2Rad;
  // The floor avoids dividing by zero when both ends coincide; the chord direction is then zero,
  // so the straight test below fails.
  Vector3 along = chord / std::max(dist, 1e-6f);
  // Equal headings are not enough: a lane that shifts sideways also has turn 0, but its chord
  // leaves the heading, so it gets a curve.
  if (turn < 1e-3f && Vector3::Dot(along, d0) > 0.9999f) return AddLane(road, start, end);
  // Handle length of a circular arc of angle `turn` over this chord: 4/3 tan(turn/4) r with
  // chord = 2 r sin(turn/2); a third of the chord for an (almost) straight lane.
  float handle = turn < 1e-3f ? dist / 3.0f : dist * (4.0f / 3.0f) * std::tan(turn / 4.0f) / (2.0f * std::sin(turn / 2.0f));
  // The second handle is subtracted because endDir points onward past the end. A quarter turn over
  // a 10 m chord gets handles of about 3.9 m.
  return AddLane(road, start, end, {start + d0 * handle, end - d3 * handle});
}

void CityBuilder::Join(const LaneRef& from, const LaneRef& to) {
  // The link is stored on the lane being left only, and repeated calls add repeated entries.
  Lane(from).JointLanes.emplace_back(to.road, to.lane);
}

TrafficLaneData& CityBuilder::Lane(const LaneRef& l) {
  // Adding roads or lanes can move these records, so fetch the reference again afterwards.
  return city_.traffic.RoadData[static_cast<size_t>(l.road)].Lanes[static_cast<size_t>(l.lane)];
}

CityMesh& CityBuilder::Mesh(const std::string& name, const std::string& layer) {
  // A mesh found by name keeps its first layer, whatever layer is passed now. Creating another
  // mesh may invalidate references returned earlier.
  for (CityMesh& m : city_.meshes)
    if (m.name == name) return m;
  city_.meshes.push_back({name, layer, {}, {}});
  return city_.meshes.back();
}

void CityBuilder::AddQuad(CityMesh& mesh, const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d) {
  // Indices count from the vertices already present, so shapes can share a mesh: after 8 vertices
  // the triangles are 8, 9, 10 and 8, 10, 11.
  uint32_t base = static_cast<uint32_t>(mesh.vertices.size());
  mesh.vertices.insert(mesh.vertices.end(), {a, b, c, d});
  mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

void CityBuilder::AddStrip(CityMesh& mesh, const std::vector<Vector3>& centre, float halfWidth,
                           const std::function<float(float, float)>& height) {
  if (centre.size() < 2) return;
  uint32_t base = static_cast<uint32_t>(mesh.vertices.size());
  const size_t n = centre.size();
  // A closed loop (last point on the first) turns its seam like every other point, so the two
  // ends meet without a sliver of a gap.
  const bool closed = n > 2 && centre.front() == centre.back();
  for (size_t i = 0; i < n; ++i) {
    Vector3 dir;
    // Inner points face along the line between their neighbours, which makes adjoining segments
    // share one edge; open ends use their only segment.
    if (i > 0 && i + 1 < n) dir = centre[i + 1] - centre[i - 1];
    else if (closed) dir = centre[1] - centre[n - 2];
    else dir = i + 1 < n ? centre[i + 1] - centre[i] : centre[i] - centre[i - 1];
    // Dropping y keeps the width horizontal on slopes. The centre points' own heights are not
    // used, as each edge asks for its own.
    Vector3 right = RightOf(Vector3{dir.x, 0, dir.z}) * halfWidth;
    Vector3 l = centre[i] - right, r = centre[i] + right;
    l.y = height(l.x, l.z);
    r.y = height(r.x, r.z);
    mesh.vertices.push_back(l);
    mesh.vertices.push_back(r);
  }
  for (uint32_t i = 0; i + 1 < centre.size(); ++i) {
    uint32_t a = base + 2 * i;  // left, right, next left, next right
    // Counter-clockwise seen from above for a strip running in any direction.
    mesh.indices.insert(mesh.indices.end(), {a, a + 2, a + 1, a + 1, a + 2, a + 3});
  }
}

void CityBuilder::AddHeightField(CityMesh& mesh, float x0, float z0, float x1, float z1, float cell,
                                 const std::function<float(float, float)>& height) {
  // Rounding up keeps cells no larger than about the requested size, and the sides are then
  // divided evenly: 100 m at 30 m gives 4 cells of 25 m. The cell size must be above zero.
  int nx = std::max(1, static_cast<int>(std::ceil((x1 - x0) / cell)));
  int nz = std::max(1, static_cast<int>(std::ceil((z1 - z0) / cell)));
  uint32_t base = static_cast<uint32_t>(mesh.vertices.size());
  for (int j = 0; j <= nz; ++j)
    for (int i = 0; i <= nx; ++i) {
      float x = x0 + (x1 - x0) * static_cast<float>(i) / static_cast<float>(nx);
      float z = z0 + (z1 - z0) * static_cast<float>(j) / static_cast<float>(nz);
      mesh.vertices.push_back({x, height(x, z), z});
    }
  // Vertices lie row by row along x and are shared by neighbouring cells; with nx = 4, at(1, 2) is
  // base + 11.
  auto at = [&](int i, int j) { return base + static_cast<uint32_t>(j * (nx + 1) + i); };
  for (int j = 0; j < nz; ++j)
    for (int i = 0; i < nx; ++i)
      mesh.indices.insert(mesh.indices.end(),
                          {at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i + 1, j)});
}

void CityBuilder::AddBox(std::string name, std::string layer, const Vector3& center, const Vector3& size,
                         float heading) {
  city_.boxes.push_back({std::move(name), std::move(layer), center, size, heading});
}

void CityBuilder::AddProp(std::string kind, const Vector3& position, float heading) {
  city_.props.push_back({std::move(kind), position, heading});
}

// Taking x before z measures from +z: +z gives 0, +x gives 90 and -x gives -90. Height is ignored.
float CityBuilder::HeadingOf(const Vector3& dir) { return std::atan2(dir.x, dir.z) * kRad2Deg; }

void CityBuilder::Finish() {
  auto round = [](Vector3& v) { v = CityWriter::RoundPosition(v); };
  round(city_.spawnPosition);
  round(city_.trafficAnchorStart);
  city_.spawnHeading = CityWriter::RoundPosition(city_.spawnHeading);
  for (CityMesh& m : city_.meshes)
    for (Vector3& v : m.vertices) round(v);
  for (CityBox& b : city_.boxes) {
    round(b.center);
    round(b.size);
    b.heading = CityWriter::RoundPosition(b.heading);
  }
  for (CityProp& p : city_.props) {
    round(p.position);
    p.heading = CityWriter::RoundPosition(p.heading);
  }
  for (CityIntersection& x : city_.intersections) {
    round(x.center);
    x.radius = CityWriter::RoundPosition(x.radius);
  }
  MapTrafficData& map = city_.traffic;
  map.RoadCount = static_cast<int32_t>(map.RoadData.size());
  for (size_t r = 0; r < map.RoadData.size(); ++r) {
    TrafficRoadData& road = map.RoadData[r];
    road.LaneCount = static_cast<int32_t>(road.Lanes.size());
    for (TrafficLaneData& lane : road.Lanes) {
      // The position in RoadData decides the id, overriding whatever the lane held.
      lane.RoadID = static_cast<int32_t>(r);
      lane.JointLaneCount = static_cast<int32_t>(lane.JointLanes.size());
      LaneBezierHandler& c = lane.Bezier;
      // Rounding has to come before the measuring below, or the length would belong to slightly
      // different points.
      for (Vector3& p : c.CachedPoints) round(p);
      // Callers set these two flags on the lane after AddLane has returned, so the curve's copies
      // can only be filled in here.
      c.WaitForClearIntersection = lane.WaitForClearIntersection;
      c.DontWaitForThisLane = lane.DontWaitForThisLane;
      c.GetLength(10, true);
      c.UpdateCachedDirections();
    }
  }
}

}  // namespace tc
