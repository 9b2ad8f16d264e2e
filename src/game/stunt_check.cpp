// The course check: geometry on boxes only (solids turned every way, triggers about the vertical).
#include "game/stunt_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/stunt_content.h"

namespace tc {
namespace {

std::string Format(const char* fmt, double a = 0, double b = 0, double c = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  return buf;
}

std::string Where(const Vector3& p) { return Format("(%.1f, %.1f, %.1f)", p.x, p.y, p.z); }

bool Positive(const Vector3& s) { return s.x > 0 && s.y > 0 && s.z > 0; }

// A point in a trigger's own frame (turned about the vertical by its heading).
Vector3 TriggerLocal(const StuntTrigger& t, const Vector3& p) {
  return Quaternion::Euler(0, -t.heading, 0) * (p - t.center);
}

// How far a point is outside a trigger box; 0 inside.
float DistanceToTrigger(const StuntTrigger& t, const Vector3& p) {
  const Vector3 l = TriggerLocal(t, p);
  const Vector3 out{std::max(0.0f, std::fabs(l.x) - t.size.x / 2), std::max(0.0f, std::fabs(l.y) - t.size.y / 2),
                    std::max(0.0f, std::fabs(l.z) - t.size.z / 2)};
  return out.Magnitude();
}

// Whether a point lies on the top face of a solid that is level enough to start a truck on.
bool OnTopOf(const StuntSolid& s, const Vector3& p) {
  const Quaternion r = Quaternion::Euler(s.rotation);
  if ((r * Vector3::Up()).y < 0.985f) return false;
  const Vector3 l = r.Inverse() * (p - s.center);
  return std::fabs(l.y - s.size.y / 2) <= 0.3f && std::fabs(l.x) <= s.size.x / 2 && std::fabs(l.z) <= s.size.z / 2;
}

// Whether a truck put at a point stands on level solid ground: the point and the ground a metre
// round it each on some solid's top (a point may lie where two road pieces meet).
bool StandsOnSolid(const std::vector<StuntSolid>& solids, const Vector3& p) {
  for (const Vector3& d : {Vector3{}, Vector3{1, 0, 0}, Vector3{-1, 0, 0}, Vector3{0, 0, 1}, Vector3{0, 0, -1}})
    if (std::none_of(solids.begin(), solids.end(), [&](const StuntSolid& s) { return OnTopOf(s, p + d); })) return false;
  return true;
}

// The four corners of a trigger's footprint.
std::vector<Vector3> Footprint(const StuntTrigger& t) {
  const Quaternion r = Quaternion::Euler(0, t.heading, 0);
  std::vector<Vector3> c;
  for (float sx : {-1.0f, 1.0f})
    for (float sz : {-1.0f, 1.0f}) c.push_back(t.center + r * Vector3{sx * t.size.x / 2, 0, sz * t.size.z / 2});
  return c;
}

bool Overlap(const StuntTrigger& a, const StuntTrigger& b) {
  if (std::fabs(a.center.y - b.center.y) >= (a.size.y + b.size.y) / 2) return false;
  const std::vector<Vector3> ca = Footprint(a), cb = Footprint(b);
  // Separating axes of two rectangles: the edge directions of each.
  for (float heading : {a.heading, b.heading}) {
    const Quaternion r = Quaternion::Euler(0, heading, 0);
    for (const Vector3& axis : {r * Vector3::Right(), r * Vector3::Forward()}) {
      float minA = 1e30f, maxA = -1e30f, minB = 1e30f, maxB = -1e30f;
      for (const Vector3& p : ca) minA = std::min(minA, Vector3::Dot(p, axis)), maxA = std::max(maxA, Vector3::Dot(p, axis));
      for (const Vector3& p : cb) minB = std::min(minB, Vector3::Dot(p, axis)), maxB = std::max(maxB, Vector3::Dot(p, axis));
      if (maxA <= minB || maxB <= minA) return false;
    }
  }
  return true;
}

bool InsideGoal(const StuntCourse& c, const Vector3& p) {
  const Vector3 d = p - c.goalCenter;
  return std::fabs(d.x) <= c.goalSize.x / 2 && std::fabs(d.y) <= c.goalSize.y / 2 && std::fabs(d.z) <= c.goalSize.z / 2;
}

// Horizontal distance from a point to the goal box.
float FlatDistanceToGoal(const StuntCourse& c, const Vector3& p) {
  const float dx = std::max(0.0f, std::fabs(p.x - c.goalCenter.x) - c.goalSize.x / 2);
  const float dz = std::max(0.0f, std::fabs(p.z - c.goalCenter.z) - c.goalSize.z / 2);
  return std::sqrt(dx * dx + dz * dz);
}

}  // namespace

std::vector<std::string> CheckStuntCourse(const StuntCourse& c) {
  std::vector<std::string> problems;
  auto problem = [&](std::string text) { problems.push_back(std::move(text)); };

  if (c.missionTime <= 0) problem("the countdown is not positive");
  for (size_t i = 0; i < c.solids.size(); ++i)
    if (!Positive(c.solids[i].size)) problem(Format("solid %.0f has a size that is not positive", double(i)));

  int checkpoints[2] = {0, 0};
  for (size_t i = 0; i < c.triggers.size(); ++i) {
    const StuntTrigger& t = c.triggers[i];
    if (!IsStuntTriggerTag(t.tag)) problem("trigger " + std::to_string(i) + " has the unknown tag \"" + t.tag + "\"");
    if (!Positive(t.size)) problem("trigger " + std::to_string(i) + " has a size that is not positive");
    if (t.tag == "c1") ++checkpoints[0];
    if (t.tag == "c2") ++checkpoints[1];
  }
  if (checkpoints[0] == 0) problem("no checkpoint \"c1\"");
  if (checkpoints[1] == 0) problem("no checkpoint \"c2\"");

  for (size_t i = 0; i < c.triggers.size(); ++i)
    for (size_t j = i + 1; j < c.triggers.size(); ++j)
      if (c.triggers[i].tag == "GravityTrigger" && c.triggers[j].tag == "GravityTrigger" &&
          Overlap(c.triggers[i], c.triggers[j]))
        problem("the gravity zones " + std::to_string(i) + " and " + std::to_string(j) + " overlap");

  // Every point a truck is put at: clear of the triggers and standing on a level top face.
  std::vector<std::pair<std::string, Vector3>> spawns{{"the start", c.start.position}};
  if (c.revive.size() != 3) problem(Format("%.0f revive points instead of three", double(c.revive.size())));
  for (size_t i = 0; i < c.revive.size(); ++i) spawns.push_back({"revive point " + std::to_string(i), c.revive[i].position});
  for (const auto& [name, p] : spawns) {
    for (size_t i = 0; i < c.triggers.size(); ++i)
      if (DistanceToTrigger(c.triggers[i], p) < kStuntSpawnClearance)
        problem(name + " " + Where(p) + " is inside or next to the \"" + c.triggers[i].tag + "\" trigger " +
                std::to_string(i));
    if (!StandsOnSolid(c.solids, p))
      problem(name + " " + Where(p) + " is not on the level top of a solid");
  }

  if (!Positive(c.goalSize)) {
    problem("no goal");
  } else {
    const float reach = FlatDistanceToGoal(c, c.start.position);
    if (reach <= kStuntStartUpReach)
      problem(Format("the goal is %.0f m from the start, within reach during the start-up (%.0f m)", reach,
                     kStuntStartUpReach));
  }

  if (c.path.size() < 2) {
    problem("the path has fewer than two points");
  } else {
    if (Vector3::Distance(c.path.front().position, c.start.position) > 1.5f)
      problem("the path does not begin at the start");
    if (Positive(c.goalSize) && !InsideGoal(c, c.path.back().position)) problem("the path does not end in the goal");
    for (size_t i = 0; i < c.path.size(); ++i)
      if (!(c.path[i].speed > 0)) {
        problem("path point " + std::to_string(i) + " has no speed");
        break;
      }
  }
  return problems;
}

}  // namespace tc
