// truckcity-sim mission FILE... [--png-dir DIR]: each mission file is read and refused when its
// goal cannot be reached on its roads (no navigation-mesh path from the start); with --png-dir
// each area is drawn from above with its start, goal and route.
#include <cstdio>
#include <filesystem>
#include <string>

#include "commands.h"
#include "game/mission_content.h"
#include "network_picture.h"

namespace tc::sim {

// Checks each mission by itself and goes on after a refusal, so one call reports every mission
// that cannot be loaded or reached. With --png-dir a mission that loads is drawn even when its
// goal is out of reach. The exit code is 2 for a bad command line, 1 if a mission was refused or a
// picture could not be saved, and 0 otherwise.
int Mission(const Args& args) {
  std::vector<std::string> files;
  std::string pngDir;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--png-dir" && i + 1 < args.size())
      pngDir = args[++i];
    else if (!args[i].empty() && args[i][0] == '-') {
      std::fprintf(stderr, "truckcity-sim mission: unknown option %s\n", args[i].c_str());
      return 2;
    } else
      files.push_back(args[i]);
  }
  if (files.empty()) {
    std::fprintf(stderr, "truckcity-sim mission: name one mission file or more\n");
    return 2;
  }
  int refused = 0;
  for (const std::string& f : files) {
    MissionContent m;
    std::string error;
    if (!LoadMissionFile(f, m, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      ++refused;
      // Nothing was loaded, so there is no area to draw.
      continue;
    }
    const MissionRoute route = CheckMissionReachable(m);
    if (!route.reachable) {
      std::fprintf(stderr, "%s\n", route.why.c_str());
      ++refused;
    } else {
      std::printf("%s: %s: route %.0f m, countdown %d s\n", f.c_str(), m.name.c_str(), route.length, m.missionTime);
    }
    if (pngDir.empty()) continue;
    // Half the area plus a margin of 4 on each side of the origin: a sizeX of 100 gives hx 54, a
    // picture 108 wide.
    const float hx = m.sizeX * 0.5f + 4, hz = m.sizeZ * 0.5f + 4;
    NetworkPicture pic(m.ground, 900, m.origin.x - hx, m.origin.z - hz, m.origin.x + hx, m.origin.z + hz);
    pic.DrawRoadSurface();
    pic.DrawBoxes(150, 110, 70);
    // An unreachable goal leaves the picture without a blue line.
    if (route.reachable) pic.DrawPath(route.corners, 3, 80, 170, 255);
    pic.DrawRing(m.start, 4, 3, 255, 255, 255);
    // The radius is half the longer side: a goal of 10 by 6 gets a ring of radius 5.
    pic.DrawRing(m.goal, std::max(m.goalSizeX, m.goalSizeZ) * 0.5f, 3, 60, 230, 90);
    pic.DrawText(12, 12, m.name, 255, 255, 255, 3);
    char line[96];
    std::snprintf(line, sizeof line, "countdown %d s   route %.0f m   start white, goal green, route blue", m.missionTime,
                  route.length);
    pic.DrawText(12, 44, line, 230, 230, 230, 2);
    const std::string out = pngDir + "/" + std::filesystem::path(f).stem().string() + ".png";
    if (!pic.SavePng(out, error)) {
      // Unlike a refused mission, a failed save ends the command at once, leaving the later files
      // unchecked.
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  return refused ? 1 : 0;
}

}  // namespace tc::sim
