// truckcity-sim draw CITY --png FILE: the lane network seen from above.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "commands.h"
#include "network_picture.h"
#include "traffic/city_loader.h"

namespace tc::sim {

// Draws a city's lane network to a PNG, whole or cut to a region, with chosen roads shown as
// closed. Roads from --close-road and, with --closed, from the city's own closures end up in one
// set, so a road named twice counts once, and DrawCity gets that set. Exit code 2 means a bad
// command line, including a road id the city lacks; 1 means that loading or saving failed.
int Draw(const Args& args) {
  std::string path, png;
  int size = 1600;
  std::set<int32_t> closed;
  bool closeAll = false, hasRegion = false;
  float region[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves i on to the value, so one call uses up one argument. The upper limits given by the
    // callers fit in 32 bits, which keeps their casts from long exact.
    auto number = [&](long lo, long hi, long& out) {
      if (i + 1 >= args.size()) return false;
      char* end = nullptr;
      out = std::strtol(args[++i].c_str(), &end, 10);
      return end && !*end && out >= lo && out <= hi;
    };
    long v = 0;
    // With --png as the last argument this test fails and the argument ends up in the unknown
    // option branch. --region works the same way.
    if (a == "--png" && i + 1 < args.size()) {
      png = args[++i];
    } else if (a == "--size") {
      if (!number(64, 8192, v)) {
        std::fprintf(stderr, "truckcity-sim draw: --size takes 64 to 8192 pixels\n");
        return 2;
      }
      size = static_cast<int>(v);
    } else if (a == "--close-road") {
      if (!number(0, 1L << 30, v)) {
        std::fprintf(stderr, "truckcity-sim draw: --close-road takes a road id\n");
        return 2;
      }
      closed.insert(static_cast<int32_t>(v));
    } else if (a == "--region" && i + 1 < args.size()) {
      if (std::sscanf(args[++i].c_str(), "%f,%f,%f,%f", &region[0], &region[1], &region[2], &region[3]) != 4) {
        std::fprintf(stderr, "truckcity-sim draw: --region takes X0,Z0,X1,Z1\n");
        return 2;
      }
      hasRegion = true;
    } else if (a == "--closed") {
      closeAll = true;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "truckcity-sim draw: unknown option '%s'\n", a.c_str());
      return 2;
    } else if (path.empty()) {
      path = a;
    } else {
      std::fprintf(stderr, "truckcity-sim draw: one city file only\n");
      return 2;
    }
  }
  if (path.empty() || png.empty()) {
    std::fprintf(stderr, "usage: truckcity-sim draw CITY --png FILE [--size PIXELS] [--region X0,Z0,X1,Z1]\n"
                 "       [--close-road R]... [--closed]\n");
    return 2;
  }
  CityData city;
  std::string error;
  if (!CityLoader::LoadFile(path, city, error)) {
    std::fprintf(stderr, "truckcity-sim draw: %s\n", error.c_str());
    return 1;
  }
  // Ids can be checked only now, because the count comes from the city. They start at 0, so a city
  // of 40 roads takes 0 to 39; negative ones were refused while parsing.
  for (int32_t r : closed)
    if (r >= city.traffic.RoadCount) {
      std::fprintf(stderr, "truckcity-sim draw: --close-road %d: the city has %d roads\n", r, city.traffic.RoadCount);
      return 2;
    }
  // --closed draws the file's closures as closed.
  if (closeAll)
    for (const CityClosure& c : city.closures) closed.insert(c.roads.begin(), c.roads.end());
  // The flag decides, not the numbers, since 0 is a valid coordinate.
  NetworkPicture picture = hasRegion ? NetworkPicture(city, size, region[0], region[1], region[2], region[3])
                                     : NetworkPicture(city, size);
  picture.DrawCity(closed);
  if (!picture.SavePng(png, error)) {
    std::fprintf(stderr, "truckcity-sim draw: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %d x %d pixels\n", png.c_str(), picture.Width(), picture.Height());
  return 0;
}

}  // namespace tc::sim
