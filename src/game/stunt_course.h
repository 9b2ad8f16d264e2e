#pragma once
// A stunt course as authored content: one file a level under content/stunts/ (level01.json ...
// level20.json, read in the order of the file names; level index = position in that order).
// The files are written by truckcity-coursegen; a person may edit them, and the loader and the
// course check refuse what the game cannot play.
//
//   {
//     "format": "truckcity-stunt-course",
//     "level": 1,                          1-based, as the player reads it
//     "name": "First Flight",
//     "seed": 7,                           the generator's seed (for the record)
//     "missionTime": 250,                  countdown, seconds
//     "start":  {"position": [x, y, z], "heading": 0},     on the driving surface, world metres,
//                                                         heading in degrees about the vertical
//     "revive": [{"position": [...], "heading": 0}, ...],  exactly three: [0] no checkpoint
//                                                         passed, [1] after "c1", [2] after "c2"
//     "goal":   {"center": [x, y, z], "size": [sx, sy, sz]},  an upright box
//     "solids": [{"kind": "road", "center": [...], "size": [sx, sy, sz],
//                 "rotation": [pitch, heading, roll]}, ...],  solid boxes, degrees; the kind
//                 picks the look: "road", "ramp", "bank", "ceiling", "wall", "pad", "pillar"
//     "triggers": [{"tag": "Dead", "center": [...], "size": [...], "heading": 0}, ...],
//                 trigger boxes tagged "Pickup" (boost pad), "GravityTrigger" (reversed
//                 gravity), "Dead" (death zone), "c1", "c2" (checkpoints)
//     "path": [{"position": [x, y, z], "speed": 20}, ...]   the centre line in driving order
//                 from the start to the goal, on the driving surface, with the speed (m/s) a
//                 driver should hold from that point on; the autopilot and the pictures use it
//   }
//
// Only courses carry those five trigger tags: nothing else in the game uses them.
#include <string>
#include <vector>

#include "platform/core/math.h"

namespace tc {

inline constexpr const char* kStuntCourseFormat = "truckcity-stunt-course";

struct StuntPose {
  Vector3 position;  // on the driving surface
  float heading = 0;
};

struct StuntSolid {
  std::string kind;  // "road", "ramp", "bank", "ceiling", "wall", "pad", "pillar"
  Vector3 center;
  Vector3 size;
  Vector3 rotation;  // pitch, heading, roll in degrees (Quaternion::Euler order)
};

struct StuntTrigger {
  std::string tag;  // "Pickup", "GravityTrigger", "Dead", "c1", "c2"
  Vector3 center;
  Vector3 size;
  float heading = 0;
};

struct StuntPathPoint {
  Vector3 position;
  float speed = 0;  // m/s to hold from here on
};

struct StuntCourse {
  std::string file;  // the file it came from, for messages
  int level = 0;     // 1-based
  std::string name;
  unsigned seed = 0;
  int missionTime = 250;
  StuntPose start;
  std::vector<StuntPose> revive;  // three
  Vector3 goalCenter, goalSize;
  std::vector<StuntSolid> solids;
  std::vector<StuntTrigger> triggers;
  std::vector<StuntPathPoint> path;
};

}  // namespace tc
