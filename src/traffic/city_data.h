#pragma once
// A city as the game is given it: static geometry (road surface, ground, kerbs, buildings), props,
// the player's spawn point, the traffic anchor's start, the intersection groups and road closures,
// and the lane network as traffic records ready for the traffic manager.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "traffic/traffic_data.h"

namespace tc {

// Triangles on one layer: "Road" for the drivable surface (ground probes and the navigation
// mesh use it), "Ground" for the terrain beside the roads.
struct CityMesh {
  std::string name;
  std::string layer;
  std::vector<Vector3> vertices;
  std::vector<uint32_t> indices;  // three per triangle a, b, c with cross(b - a, c - a) pointing up
};

// A solid box: a building, a kerb, a bridge rail. Turned about the vertical by `heading` degrees.
struct CityBox {
  std::string name;
  std::string layer;
  Vector3 center;
  Vector3 size{1, 1, 1};
  float heading = 0.0f;
};

// A loose prop (cone, barrel, bench) that sleeps until the player touches it.
struct CityProp {
  std::string kind;
  Vector3 position;
  float heading = 0.0f;
};

// An intersection group: every road that carries its index is a set of paths through it.
struct CityIntersection {
  std::string name;
  Vector3 center;
  float radius = 0.0f;  // for pictures and checks: the junction's extent
};

// A named set of roads that may be closed together (roadworks).
struct CityClosure {
  std::string name;
  std::vector<int32_t> roads;
};

struct CityData {
  static constexpr int kFormatVersion = 1;

  std::string name;
  uint64_t seed = 0;  // the generator's seed, for the record
  Vector3 spawnPosition;
  float spawnHeading = 0.0f;  // degrees, clockwise from +z seen from above
  Vector3 trafficAnchorStart;
  std::vector<CityMesh> meshes;
  std::vector<CityBox> boxes;
  std::vector<CityProp> props;
  std::vector<CityIntersection> intersections;
  std::vector<CityClosure> closures;
  std::vector<std::string> roadNames;  // one per road of `traffic`
  MapTrafficData traffic;
};

}  // namespace tc
