/*
 * Turns a city into JSON text by appending to one string, section by section in a fixed order, and
 * saves that text to disk. Fractional numbers pass through one formatter, the city's strings
 * through one quoting function, and the larger lists through one template that calls back for each
 * item, so layout and escaping are settled in a few places. The helpers either append to the
 * string they are given or return a piece for it, and keep no state between calls. Saving builds
 * the whole text before it opens a file.
 */
#include "traffic/city_writer.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <initializer_list>

namespace tc {
namespace {

// Also used for headings, radii and mesh vertices, and by RoundPosition, so a change here moves
// the written text and the in-memory rounding together.
constexpr int kPositionDecimals = 3;
constexpr int kLengthDecimals = 4;
constexpr int kRotationDecimals = 6;

// Fixed decimals, trailing zeros dropped, never "-0".
std::string Fmt(double v, int decimals) {
  // Rounding comes before the zero test: -0.0004 at 3 decimals rounds to -0.0, which compares
  // equal to 0.0 and so is written as "0".
  double scale = std::pow(10.0, decimals);
  double r = std::round(v * scale) / scale;
  if (r == 0.0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, r);
  std::string s = buf;
  // The test for a point guards the stripping, since with 0 decimals "100" would shrink to "1".
  // With 3 decimals, 2.5 goes from "2.500" to "2.5", and 3 from "3.000" through "3." to "3".
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would be
        // negative there and be taken for control characters. With it they pass through unchanged.
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// Built by appending (chains of literal + string trip a false -Wrestrict in GCC 12).
std::string Numbers(std::initializer_list<float> values, int decimals) {
  std::string s = "[";
  bool first = true;
  for (float v : values) {
    if (!first) s += ", ";
    s += Fmt(v, decimals);
    first = false;
  }
  s += "]";
  return s;
}

std::string Vec(const Vector3& v) { return Numbers({v.x, v.y, v.z}, kPositionDecimals); }
std::string Quat(const Quaternion& q) { return Numbers({q.x, q.y, q.z, q.w}, kRotationDecimals); }

// Calls `one(item, index)` for each item, and that callback must append to the same `out`. An
// empty list comes out as "[]" on one line.
template <class T, class F>
void List(std::string& out, const std::vector<T>& items, const char* indent, F&& one) {
  out += "[";
  for (size_t i = 0; i < items.size(); ++i) {
    out += i ? ",\n" : "\n";
    out += indent;
    one(items[i], i);
  }
  if (!items.empty()) {
    out += "\n";
    // Skipping two characters of the indent sets the closing bracket two spaces further left than
    // the items, so `indent` must be at least two characters long.
    out.append(indent + 2);
  }
  out += "]";
}

// CachedPoints holds the start at 0, the control points at 1 and 2, and the end at 3.
void Lane(std::string& out, const TrafficLaneData& lane, bool caches) {
  const LaneBezierHandler& c = lane.Bezier;
  out += "{\"start\": " + Vec(c.CachedPoints[0]) + ", \"end\": " + Vec(c.CachedPoints[3]);
  // The count decides how many control points are written: 0 leaves the field out, 1 writes
  // CachedPoints[1] alone, and anything above 2 is held to 2.
  int cps = std::min(c.BezierPointCount, 2);
  if (cps > 0) {
    out += ", \"controlPoints\": [" + Vec(c.CachedPoints[1]);
    if (cps > 1) out += ", " + Vec(c.CachedPoints[2]);
    out += "]";
  }
  out += ", \"JointLanes\": [";
  for (size_t j = 0; j < lane.JointLanes.size(); ++j) {
    if (j) out += ", ";
    out += "{\"road\": " + std::to_string(lane.JointLanes[j].RoadID) +
           ", \"lane\": " + std::to_string(lane.JointLanes[j].LaneID) + "}";
  }
  out += "]";
  // The flags are written only when true, so an absent flag stands for false.
  if (c.IsIntersection) out += ", \"IsIntersection\": true";
  if (lane.WaitForClearIntersection) out += ", \"WaitForClearIntersection\": true";
  if (lane.DontWaitForThisLane) out += ", \"DontWaitForThisLane\": true";
  if (caches) {
    out += ", \"CachedLength\": " + Fmt(c.CachedLength, kLengthDecimals);
    out += ", \"CachedDir\": [";
    for (size_t k = 0; k < 6; ++k) out += (k ? ", " : "") + Quat(c.CachedDir[k]);
    out += "]";
  }
  out += "}";
}

}  // namespace

float CityWriter::RoundPosition(float v) {
  double scale = std::pow(10.0, kPositionDecimals);
  return static_cast<float>(std::round(static_cast<double>(v) * scale) / scale);
}

Vector3 CityWriter::RoundPosition(const Vector3& v) { return {RoundPosition(v.x), RoundPosition(v.y), RoundPosition(v.z)}; }

std::string CityWriter::Write(const CityData& city, bool caches) {
  std::string out;
  // Reserves 1 MiB up front, so that the many small appends cause fewer reallocations.
  out.reserve(1 << 20);
  out += "{\n";
  out += "  \"format\": \"truckcity-city\",\n";
  out += "  \"version\": " + std::to_string(CityData::kFormatVersion) + ",\n";
  out += "  \"name\": " + Quote(city.name) + ",\n";
  out += "  \"seed\": " + std::to_string(city.seed) + ",\n";
  out += "  \"spawn\": {\"position\": " + Vec(city.spawnPosition) +
         ", \"heading\": " + Fmt(city.spawnHeading, kPositionDecimals) + "},\n";
  out += "  \"trafficAnchor\": {\"position\": " + Vec(city.trafficAnchorStart) + "},\n";

  out += "  \"intersections\": ";
  List(out, city.intersections, "    ", [&](const CityIntersection& x, size_t) {
    out += "{\"name\": " + Quote(x.name) + ", \"center\": " + Vec(x.center) +
           ", \"radius\": " + Fmt(x.radius, kPositionDecimals) + "}";
  });
  out += ",\n  \"closures\": ";
  List(out, city.closures, "    ", [&](const CityClosure& c, size_t) {
    out += "{\"name\": " + Quote(c.name) + ", \"roads\": [";
    for (size_t i = 0; i < c.roads.size(); ++i) out += (i ? ", " : "") + std::to_string(c.roads[i]);
    out += "]}";
  });

  out += ",\n  \"roads\": ";
  List(out, city.traffic.RoadData, "    ", [&](const TrafficRoadData& road, size_t r) {
    // roadNames may be shorter than RoadData; a road past its end gets an empty name instead of an
    // out-of-range read.
    std::string name = r < city.roadNames.size() ? city.roadNames[r] : std::string();
    out += "{\"name\": " + Quote(name) + ", \"intersection\": " + std::to_string(road.IntersectionID) +
           ", \"lanes\": ";
    List(out, road.Lanes, "      ", [&](const TrafficLaneData& lane, size_t) { Lane(out, lane, caches); });
    out += "}";
  });

  out += ",\n  \"meshes\": ";
  List(out, city.meshes, "    ", [&](const CityMesh& m, size_t) {
    out += "{\"name\": " + Quote(m.name) + ", \"layer\": " + Quote(m.layer) + ",\n     \"vertices\": [";
    for (size_t i = 0; i < m.vertices.size(); ++i) {
      // Vertices go out as one flat run of numbers, not as triples in brackets, with a line break
      // after every six vertices (18 numbers).
      if (i) out += (i % 6 == 0) ? ",\n       " : ", ";
      const Vector3& v = m.vertices[i];
      out += Fmt(v.x, kPositionDecimals) + ", " + Fmt(v.y, kPositionDecimals) + ", " + Fmt(v.z, kPositionDecimals);
    }
    out += "],\n     \"indices\": [";
    for (size_t i = 0; i < m.indices.size(); ++i) {
      if (i) out += (i % 24 == 0) ? ",\n       " : ", ";
      out += std::to_string(m.indices[i]);
    }
    out += "]}";
  });

  out += ",\n  \"boxes\": ";
  List(out, city.boxes, "    ", [&](const CityBox& b, size_t) {
    out += "{\"name\": " + Quote(b.name) + ", \"layer\": " + Quote(b.layer) + ", \"center\": " + Vec(b.center) +
           ", \"size\": " + Vec(b.size) + ", \"heading\": " + Fmt(b.heading, kPositionDecimals) + "}";
  });
  out += ",\n  \"props\": ";
  List(out, city.props, "    ", [&](const CityProp& p, size_t) {
    out += "{\"kind\": " + Quote(p.kind) + ", \"position\": " + Vec(p.position) +
           ", \"heading\": " + Fmt(p.heading, kPositionDecimals) + "}";
  });
  out += "\n}\n";
  return out;
}

bool CityWriter::WriteFile(const CityData& city, const std::string& path, std::string& error, bool caches) {
  std::string text = Write(city, caches);
  // Written beside the target and renamed, so a failed write never leaves half a city.
  std::string tmp = path + ".tmp";
  {
    // The inner scope closes the stream before the rename below. Binary mode keeps newlines as
    // they are, so the bytes do not vary with the platform.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = path + ": cannot write the file";
      return false;
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Flushing pushes buffered data out while the stream can still be tested; otherwise a full
    // disk might show up only in the destructor, where the error would be lost.
    out.flush();
    if (!out) {
      error = path + ": writing failed";
      std::remove(tmp.c_str());
      return false;
    }
  }
  // The target path is touched by this step alone. If it fails, the temporary is removed and the
  // error names the target.
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    error = path + ": cannot replace the file";
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace tc
