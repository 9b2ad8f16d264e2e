#pragma once
// A picture of a city's lane network seen from above, written as a PNG: the road surface,
// buildings, intersections, lanes coloured by kind with arrows along the direction of travel,
// dead ends, and closed roads. The traffic run draws its vehicles on top.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "traffic/city_data.h"

namespace tc::sim {

class NetworkPicture {
 public:
  // A picture whose longer side is `maxPixels`, framing the whole city.
  NetworkPicture(const CityData& city, int maxPixels = 1600);
  // The same, framing only the rectangle [x0, x1] x [z0, z1] of the ground plane.
  NetworkPicture(const CityData& city, int maxPixels, float x0, float z0, float x1, float z1);

  // `closed`: roads drawn as closed. Roads of the file's closures that are not closed are drawn
  // as closable.
  void DrawCity(const std::set<int32_t>& closed = {});
  // A vehicle as a small box, turned to `heading` degrees.
  void DrawVehicle(const Vector3& position, float heading, uint8_t r, uint8_t g, uint8_t b);
  void DrawText(int x, int y, const std::string& text, uint8_t r, uint8_t g, uint8_t b, int scale = 2);
  // Only the road surface, with no lanes and no legend (a mission area's roads).
  void DrawRoadSurface();
  // Every box of the city whatever its layer (a mission area's walls and blocks).
  void DrawBoxes(uint8_t r, uint8_t g, uint8_t b);
  // A line through the points (a route), `thickness` in pixels.
  void DrawPath(const std::vector<Vector3>& points, float thickness, uint8_t r, uint8_t g, uint8_t b);
  // A ring of `radius` metres about c.
  void DrawRing(const Vector3& c, float radius, float thickness, uint8_t r, uint8_t g, uint8_t b);

  bool SavePng(const std::string& path, std::string& error) const;
  int Width() const { return width_; }
  int Height() const { return height_; }
  const std::vector<uint8_t>& Pixels() const { return rgb_; }

 private:
  struct P {
    float x, y;
  };
  void Frame(int maxPixels, float minX, float minZ, float maxX, float maxZ);
  P ToPixel(const Vector3& w) const;
  void Put(int x, int y, uint8_t r, uint8_t g, uint8_t b);
  void Line(P a, P b, float thickness, uint8_t r, uint8_t g, uint8_t bl);
  void Triangle(P a, P b, P c, uint8_t r, uint8_t g, uint8_t bl);
  void Circle(P c, float radius, float thickness, uint8_t r, uint8_t g, uint8_t b);
  void Lane(const TrafficLaneData& lane, float thickness, uint8_t r, uint8_t g, uint8_t b, bool dashed);

  const CityData& city_;
  int width_ = 0, height_ = 0;
  float minX_ = 0, maxZ_ = 0, scale_ = 1;
  std::vector<uint8_t> rgb_;
};

}  // namespace tc::sim
