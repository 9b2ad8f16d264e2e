#pragma once
// Helpers for making cities in code (the city generator, tests, tools): roads and lanes with
// their hand-overs, curves between lane ends, and the static geometry.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "traffic/city_data.h"
#include "traffic/network_check.h"

namespace tc {

class CityBuilder {
 public:
  explicit CityBuilder(CityData& city) : city_(city) {}

  int AddIntersection(std::string name, const Vector3& center, float radius);
  int AddRoad(std::string name, int intersection = -1);
  // A lane from `start` to `end` with 0-2 control points.
  LaneRef AddLane(int road, const Vector3& start, const Vector3& end, std::vector<Vector3> controls = {});
  // A lane leaving `start` heading `startDir` and arriving at `end` heading `endDir`: straight
  // when the two line up, otherwise a cubic whose handles make a circular-looking arc.
  LaneRef AddLaneBetween(int road, const Vector3& start, const Vector3& startDir, const Vector3& end,
                         const Vector3& endDir);
  void Join(const LaneRef& from, const LaneRef& to);
  TrafficLaneData& Lane(const LaneRef& l);

  // The mesh of that name, made on first use.
  CityMesh& Mesh(const std::string& name, const std::string& layer);
  // Two triangles a-b-c, a-c-d (counter-clockwise seen from above when a, b, c, d run so).
  static void AddQuad(CityMesh& mesh, const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d);
  // A strip of constant width along a polyline; `height` gives the surface height at (x, z).
  static void AddStrip(CityMesh& mesh, const std::vector<Vector3>& centre, float halfWidth,
                       const std::function<float(float, float)>& height);
  // A height field over the rectangle [x0, x1] x [z0, z1] with cells of about `cell` metres.
  static void AddHeightField(CityMesh& mesh, float x0, float z0, float x1, float z1, float cell,
                             const std::function<float(float, float)>& height);
  void AddBox(std::string name, std::string layer, const Vector3& center, const Vector3& size, float heading);
  void AddProp(std::string kind, const Vector3& position, float heading);

  // Rounds every position to the file's precision, then sets every count and measures every
  // lane (length and orientations), so that a city built in code is exactly what its file holds.
  void Finish();

  // Right of a direction of travel, in the ground plane.
  static Vector3 RightOf(const Vector3& dir) { return Vector3{dir.z, 0, -dir.x}.Normalized(); }
  // Heading in degrees of a direction (clockwise from +z seen from above).
  static float HeadingOf(const Vector3& dir);

 private:
  CityData& city_;
};

}  // namespace tc
