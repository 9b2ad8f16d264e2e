#pragma once
// The timed missions as authored content: one file a mission under content/missions/, read in
// the order of the file names. A file gives the mission area (a flat ground of its own with
// roads and solid blocks, walled round, far from the towns), the truck's start pose, the goal and
// the countdown:
//
//   {
//     "format": "truckcity-mission",
//     "name": "Harbour Run",
//     "origin": [3000, 3000],          where the area's centre lies in the world (x, z)
//     "ground": [360, 360],            size of the area (x, z), metres
//     "missionTime": 50,               countdown, seconds
//     "start": {"position": [0, -150], "heading": 0},   relative to the origin; heading in degrees
//     "goal": {"position": [0, 150], "size": [18, 18]},
//     "roads": [{"points": [[0, -160], [0, 160]], "width": 14}],   drivable strips (and the
//                                                                  navigation mesh)
//     "blocks": [{"center": [30, 0], "size": [20, 6, 40], "heading": 15}]   solid boxes
//   }
//
// A mission whose goal cannot be reached on its roads (no navigation-mesh path from the start)
// is refused by CheckMissionReachable.
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/nav/nav_mesh.h"
#include "traffic/city_data.h"

namespace tc {

struct MissionContent {
  std::string file;  // the file it came from, for messages
  std::string name;
  Vector3 origin;
  float sizeX = 0, sizeZ = 0;
  int missionTime = 0;
  Vector3 start;  // world position of the truck's start, on the ground
  float startHeading = 0;
  Vector3 goal;   // world centre of the goal, on the ground
  float goalSizeX = 0, goalSizeZ = 0;
  // The roads' centre lines in world positions, for their paint.
  struct Road {
    std::vector<Vector3> points;
    float width = 0;
  };
  std::vector<Road> roads;
  // The area's ground, roads, walls and blocks in world positions, as a town's would be (Road
  // and Ground meshes, Obstacle boxes), so that the towns' colliders, looks and navigation bake
  // serve it too.
  CityData ground;
};

bool LoadMissionText(const std::string& text, const std::string& fileName, MissionContent& out, std::string& error);
bool LoadMissionFile(const std::string& path, MissionContent& out, std::string& error);
// Every *.json of the folder in file-name order; a bad file is refused whole (its error is added
// to `errors`) and the others are still read.
std::vector<MissionContent> LoadMissionDirectory(const std::string& dir, std::vector<std::string>& errors);

// The bake of a mission area's navigation mesh: the towns' settings.
NavBakeSettings MissionNavSettings();

struct MissionRoute {
  bool reachable = false;
  std::string why;              // when not reachable
  std::vector<Vector3> corners;  // from the start to the goal
  float length = 0;             // metres along the corners
};
// Bakes the area's navigation mesh (or loads its cache) and looks for a complete path from the
// start to the goal.
MissionRoute CheckMissionReachable(const MissionContent& mission, const std::string& cacheDir = {});
MissionRoute FindMissionRoute(NavMesh& mesh, const MissionContent& mission);

}  // namespace tc
