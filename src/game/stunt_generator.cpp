// The stunt-course generator: a course is laid piece by piece from its start, each piece adding
// its solids, triggers and path points and moving the pen to where the next piece begins.
#include "game/stunt_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "game/stunt_check.h"
#include "platform/core/random.h"

namespace tc {
namespace {

using nlohmann::ordered_json;

constexpr float kGravity = 9.81f;
constexpr float kRoadThickness = 1.0f;
// Where the courses stand: a row far south of the towns (z = -6000), each in its own square.
constexpr float kRowZ = -6000;
constexpr float kSpacing = 2500;
constexpr float kBaseHeight = 60;
constexpr float kStartHeading = 180;     // away from the towns
constexpr float kHeadingDrift = 30;      // the course keeps within this of its start heading
constexpr float kPlannedAccel = 2.2f;    // m/s² the run-ups are sized for (the engine does more)
constexpr float kBoost = 10;             // m/s a boost pad adds
constexpr float kTopSpeed = 32;          // m/s the path never asks for more than
// The reversed-gravity sections: zone length and the gap from road to ceiling.
constexpr float kGravityZoneLength = 18;
constexpr float kCeilingHeight = 3.4f;

const char* const kNames[kStuntLevelCount] = {
    "First Flight",  "Hop Along",     "Bank Job",      "Double Take",  "Rail Runner",
    "Air Mail",      "Long Drop",     "Upside Run",    "Ceiling Fan",  "Gap Year",
    "Narrow Escape", "Sky Lane",      "Roof Walker",   "Leap Frog",    "Gravity Well",
    "Thin Ice",      "Stairway",      "Free Fall",     "Tightrope",    "Last Leap"};

Vector3 Forward(float heading) { return Quaternion::Euler(0, heading, 0) * Vector3::Forward(); }

float Round3(float v) {
  const double r = std::round(static_cast<double>(v) * 1000.0) / 1000.0;
  return static_cast<float>(r == 0 ? 0.0 : r);  // no "-0"
}

// Horizontal range of a launch at speed v and angle theta (radians) onto a deck at lip height.
float Range(float v, float theta) { return v * v * std::sin(2 * theta) / kGravity; }

// The pen that lays a course.
class Layout {
 public:
  Layout(StuntCourse& c, Vector3 origin, float heading, const StuntLevelPlan& plan)
      : c_(c), p_(origin), h_(heading), plan_(plan), base_(origin.y) {}

  Vector3 Pen() const { return p_; }
  float Heading() const { return h_; }

  void Point(float speed) { c_.path.push_back({p_, speed}); }

  // A box whose top face has its centre at `topCenter`, turned by `rotation`.
  void Solid(const char* kind, Vector3 topCenter, Vector3 size, Vector3 rotation) {
    const Vector3 normal = Quaternion::Euler(rotation) * Vector3::Up();
    c_.solids.push_back({kind, topCenter - normal * (size.y / 2), size, rotation});
  }
  void Trigger(const char* tag, Vector3 center, Vector3 size, float heading) {
    c_.triggers.push_back({tag, center, size, heading});
  }

  // Level road ahead; a path point at its start when `speed` is given.
  void Straight(float length, float speed, float width = 0) {
    if (speed > 0) Point(speed);
    const Vector3 f = Forward(h_);
    Solid("road", p_ + f * (length / 2), {width > 0 ? width : plan_.roadWidth, kRoadThickness, length + 0.4f},
          {0, h_, 0});
    p_ = p_ + f * length;
  }

  // A slope rising `rise` over `run` metres of ground.
  void Slope(const char* kind, float run, float rise, float width, float speed) {
    if (speed > 0) Point(speed);
    const Vector3 f = Forward(h_);
    const float pitch = -std::atan2(rise, run) * kRad2Deg;  // nose up is a negative pitch
    const float length = std::sqrt(run * run + rise * rise);
    Solid(kind, p_ + f * (run / 2) + Vector3::Up() * (rise / 2), {width, kRoadThickness, length + 0.4f},
          {pitch, h_, 0});
    p_ = p_ + f * run + Vector3::Up() * rise;
  }

  // The straight needed to get from the speed the truck may have (nothing, after a revive point)
  // up to `speed`, plus a margin.
  static float RunUp(float from, float speed) {
    return std::max(0.0f, (speed * speed - from * from) / (2 * kPlannedAccel)) + 20;
  }

  void Jump(float gap, float fromSpeed) {
    const float theta = 15 * kDeg2Rad;
    const float rise = 2.5f + 1.5f * Hardness();
    // The lip speed that clears the gap with the truck's length to spare at 85 % of it.
    float lip = std::sqrt((gap + 6) * kGravity / std::sin(2 * theta)) / 0.85f;
    float boosted = std::sqrt(lip * lip + kGravity * rise);  // the climb costs about half its height
    if (boosted > kTopSpeed) {
      boosted = kTopSpeed;
      lip = std::sqrt(boosted * boosted - kGravity * rise);
      gap = Range(0.85f * lip, theta) - 6;
    }
    const float approach = std::clamp(boosted - kBoost, 12.0f, 22.0f);
    boosted = std::max(boosted, approach + kBoost);
    boosted = std::min(boosted, kTopSpeed);

    Straight(RunUp(fromSpeed, approach), approach);
    // The boost pad, flush with the road, and its trigger.
    const Vector3 f = Forward(h_);
    Solid("pad", p_ + f * 4 + Vector3::Up() * 0.02f, {plan_.roadWidth - 1, 0.2f, 6}, {0, h_, 0});
    Trigger("Pickup", p_ + f * 4 + Vector3::Up() * 1.5f, {plan_.roadWidth - 1, 3, 6}, h_);
    Straight(8, approach);
    Straight(12, boosted);
    // The take-off: a gentle start then the full angle.
    const float rise1 = rise * 0.25f, rise2 = rise - rise1;
    Slope("ramp", rise1 / std::tan(theta / 2), rise1, plan_.rampWidth, boosted);
    Slope("ramp", rise2 / std::tan(theta), rise2, plan_.rampWidth, boosted);
    // The gap and its death zone, well below the flight.
    const Vector3 lipPoint = p_;
    c_.path.push_back({lipPoint, boosted});
    p_ = p_ + f * gap;
    Trigger("Dead", lipPoint + f * (gap / 2) + Vector3::Down() * (rise + 4), {plan_.roadWidth + 12, 6, gap}, h_);
    // The deck takes the longest flight the truck could make at 115 % of the planned speed.
    const float longest = Range(1.15f * boosted, theta);
    const float deck = std::max(45.0f, longest - gap + 15);
    Straight(30, boosted);
    Straight(deck - 30, 18);
    // Back down to the course's height.
    const float down = p_.y - base_;
    Slope("ramp", down / std::tan(5 * kDeg2Rad), -down, plan_.roadWidth, 18);
  }

  void Turn(float angle, float radius) {
    const float speed = std::min(16.0f, std::sqrt(4.0f * radius));
    Straight(20, speed);
    const float bank = 6 + 4 * Hardness();
    const int n = std::max(4, static_cast<int>(std::ceil(radius * std::fabs(angle) * kDeg2Rad / 7)));
    const float step = angle / n;
    const float chord = 2 * radius * std::sin(std::fabs(step) * kDeg2Rad / 2);
    for (int k = 0; k < n; ++k) {
      Point(speed);
      const float mid = h_ + step / 2;
      const float roll = (angle > 0 ? -1.0f : 1.0f) * bank * std::sin(kPi * (k + 0.5f) / n);
      const Vector3 f = Forward(mid);
      Solid("bank", p_ + f * (chord / 2), {plan_.roadWidth, kRoadThickness, chord + 1.6f}, {0, mid, roll});
      p_ = p_ + f * chord;
      h_ += step;
    }
    Straight(20, speed);
  }

  // Reversed gravity under a ceiling road: the truck lifts onto the ceiling, slides along it and
  // drops back onto the road past the zone.
  void Gravity(float fromSpeed) {
    const float speed = 16;
    Straight(RunUp(fromSpeed, speed), speed);
    const Vector3 f = Forward(h_);
    const float w = plan_.roadWidth;
    const float ceiling = kGravityZoneLength + 24;
    const Vector3 start = p_;
    Straight(ceiling + 70, speed);
    for (float side : {-1.0f, 1.0f}) {
      const Vector3 r = Quaternion::Euler(0, h_, 0) * Vector3::Right();
      Solid("wall", start + f * (8 + ceiling / 2) + r * (side * (w / 2 + 0.3f)) + Vector3::Up() * (kCeilingHeight + 1),
            {0.6f, kCeilingHeight + 1, ceiling}, {0, h_, 0});
    }
    Solid("ceiling", start + f * (8 + ceiling / 2) + Vector3::Up() * (kCeilingHeight + 1), {w + 1.2f, 1, ceiling},
          {0, h_, 0});
    Trigger("GravityTrigger", start + f * (20 + kGravityZoneLength / 2) + Vector3::Up() * (kCeilingHeight / 2),
            {w, kCeilingHeight, kGravityZoneLength}, h_);
    // Hold on after the drop back onto the road.
    c_.path.push_back({start + f * (20 + kGravityZoneLength + 12), speed});
  }

  // A checkpoint across the road, with its revive point on the road just past it.
  void Checkpoint(const char* tag) {
    const float speed = 16;
    const Vector3 f = Forward(h_);
    Trigger(tag, p_ + f * 6 + Vector3::Up() * 2, {plan_.roadWidth + 2, 4, 3}, h_);
    c_.revive.push_back({p_ + f * 20, h_});
    Straight(20, speed);
    Point(speed);  // the revive point is on the path
    Straight(20, 0);
  }

  float Hardness() const { return (plan_.level - 1) / float(kStuntLevelCount - 1); }

 private:
  StuntCourse& c_;
  Vector3 p_;
  float h_;
  const StuntLevelPlan& plan_;
  float base_;
};

ordered_json Vec(const Vector3& v) { return ordered_json::array({Round3(v.x), Round3(v.y), Round3(v.z)}); }
ordered_json Pose(const StuntPose& p) { return {{"position", Vec(p.position)}, {"heading", Round3(p.heading)}}; }

// Every number of a course as it will be read back, so the check sees what the file holds.
void RoundCourse(StuntCourse& c) {
  auto v = [](Vector3& x) { x = {Round3(x.x), Round3(x.y), Round3(x.z)}; };
  v(c.start.position);
  c.start.heading = Round3(c.start.heading);
  for (StuntPose& p : c.revive) v(p.position), p.heading = Round3(p.heading);
  v(c.goalCenter), v(c.goalSize);
  for (StuntSolid& s : c.solids) v(s.center), v(s.size), v(s.rotation);
  for (StuntTrigger& t : c.triggers) v(t.center), v(t.size), t.heading = Round3(t.heading);
  for (StuntPathPoint& p : c.path) v(p.position), p.speed = Round3(p.speed);
}

}  // namespace

StuntLevelPlan PlanForLevel(int level) {
  StuntLevelPlan p;
  p.level = std::clamp(level, 1, kStuntLevelCount);
  const float t = (p.level - 1) / float(kStuntLevelCount - 1);
  p.jumps = 1 + static_cast<int>(std::lround(5 * t));
  p.turns = p.level >= 2 ? 1 + static_cast<int>(std::lround(3 * t)) : 0;
  p.gravitySections = p.level >= 15 ? 2 : (p.level >= 8 ? 1 : 0);
  p.roadWidth = 14 - 5 * t;
  p.rampWidth = p.roadWidth - 1 - 2.5f * t;
  p.gapMin = 7 + 6 * t;
  p.gapMax = 9 + 9 * t;
  return p;
}

StuntCourse GenerateStuntCourse(unsigned seed, int level) {
  const StuntLevelPlan plan = PlanForLevel(level);
  Random rng(static_cast<uint64_t>(seed) * 1000003ull + static_cast<uint64_t>(plan.level));
  StuntCourse c;
  c.level = plan.level;
  c.name = kNames[plan.level - 1];
  c.seed = seed;
  c.missionTime = 250;
  const Vector3 origin{(plan.level - 10.5f) * kSpacing, kBaseHeight, kRowZ};
  Layout pen(c, origin, kStartHeading, plan);

  // Road behind the start, the start, and revive point 0 there.
  pen.Straight(15, 0);
  c.start = {pen.Pen(), pen.Heading()};
  c.revive.push_back(c.start);

  // The features in a seeded order; checkpoints after a third and two thirds of them.
  enum Feature { kJump, kTurn, kGravity };
  std::vector<Feature> features;
  features.insert(features.end(), plan.jumps, kJump);
  features.insert(features.end(), plan.turns, kTurn);
  features.insert(features.end(), plan.gravitySections, kGravity);
  for (size_t i = features.size(); i > 1; --i) std::swap(features[i - 1], features[rng.Range(0, static_cast<int>(i))]);
  // The first piece after the start is a jump, so even the shortest level starts with a leap.
  auto firstJump = std::find(features.begin(), features.end(), kJump);
  std::iter_swap(features.begin(), firstJump);
  const int n = static_cast<int>(features.size());
  const int c1After = std::max(0, static_cast<int>(std::lround(n / 3.0)) - 1);
  const int c2After = std::min(n - 1, std::max(c1After + 1, static_cast<int>(std::lround(2 * n / 3.0)) - 1));

  float speed = 0;  // the speed the truck may have entering the next piece
  for (int i = 0; i < n; ++i) {
    switch (features[i]) {
      case kJump:
        pen.Jump(rng.Range(plan.gapMin, plan.gapMax), speed);
        speed = 18;
        break;
      case kTurn: {
        // Turn back towards the start heading when the course has drifted.
        const float drift = pen.Heading() - kStartHeading;
        float angle = rng.Range(30.0f, 60.0f);
        if (drift > 5 || (std::fabs(drift) <= 5 && rng.Value() < 0.5f)) angle = -angle;
        angle = std::clamp(pen.Heading() + angle, kStartHeading - kHeadingDrift, kStartHeading + kHeadingDrift) -
                pen.Heading();
        if (std::fabs(angle) < 15) angle = drift > 0 ? -2 * kHeadingDrift : 2 * kHeadingDrift;
        pen.Turn(angle, rng.Range(45.0f, 65.0f));
        speed = 14;
        break;
      }
      case kGravity:
        pen.Gravity(speed);
        speed = 16;
        break;
    }
    if (i == c1After) {
      pen.Checkpoint("c1");
      speed = 0;
    }
    if (i == c2After) {
      if (c2After == c1After) pen.Straight(20, 16);
      pen.Checkpoint("c2");
      speed = 0;
    }
    pen.Straight(rng.Range(20.0f, 40.0f), 0);
  }

  // The finish: a straight with the goal on it, and road on past the goal.
  pen.Straight(40, 16);
  c.goalCenter = pen.Pen() + Vector3::Up() * 2.5f;
  const float side = plan.roadWidth + 4;
  c.goalSize = {side, 6, side};
  c.path.push_back({pen.Pen(), 16});
  pen.Straight(30, 0);

  // The death plane under everything, wide of the course all round.
  float minX = 1e30f, maxX = -1e30f, minZ = 1e30f, maxZ = -1e30f;
  for (const StuntSolid& s : c.solids) {
    minX = std::min(minX, s.center.x), maxX = std::max(maxX, s.center.x);
    minZ = std::min(minZ, s.center.z), maxZ = std::max(maxZ, s.center.z);
  }
  const float margin = 80;
  c.triggers.push_back({"Dead",
                        {(minX + maxX) / 2, kBaseHeight - 30, (minZ + maxZ) / 2},
                        {maxX - minX + 2 * margin, 10, maxZ - minZ + 2 * margin},
                        0});
  RoundCourse(c);
  c.file = StuntCourseFileName(plan.level);
  return c;
}

std::vector<StuntCourse> GenerateStuntCourses(unsigned seed) {
  std::vector<StuntCourse> all;
  for (int level = 1; level <= kStuntLevelCount; ++level) all.push_back(GenerateStuntCourse(seed, level));
  return all;
}

std::string StuntCourseFileName(int level) {
  char name[32];
  std::snprintf(name, sizeof name, "level%02d.json", level);
  return name;
}

std::string StuntCourseText(const StuntCourse& c) {
  ordered_json j;
  j["format"] = kStuntCourseFormat;
  j["level"] = c.level;
  j["name"] = c.name;
  j["seed"] = c.seed;
  j["missionTime"] = c.missionTime;
  j["start"] = Pose(c.start);
  j["revive"] = ordered_json::array();
  for (const StuntPose& p : c.revive) j["revive"].push_back(Pose(p));
  j["goal"] = {{"center", Vec(c.goalCenter)}, {"size", Vec(c.goalSize)}};
  j["solids"] = ordered_json::array();
  for (const StuntSolid& s : c.solids)
    j["solids"].push_back({{"kind", s.kind}, {"center", Vec(s.center)}, {"size", Vec(s.size)}, {"rotation", Vec(s.rotation)}});
  j["triggers"] = ordered_json::array();
  for (const StuntTrigger& t : c.triggers)
    j["triggers"].push_back({{"tag", t.tag}, {"center", Vec(t.center)}, {"size", Vec(t.size)}, {"heading", Round3(t.heading)}});
  j["path"] = ordered_json::array();
  for (const StuntPathPoint& p : c.path) j["path"].push_back({{"position", Vec(p.position)}, {"speed", Round3(p.speed)}});
  // One entry a line: readable in a diff, and not as tall as a fully indented file.
  std::string out = "{\n";
  bool firstKey = true;
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (!firstKey) out += ",\n";
    firstKey = false;
    out += "  " + ordered_json(it.key()).dump() + ": ";
    if (it->is_array() && !it->empty() && it->front().is_object()) {
      out += "[\n";
      for (size_t i = 0; i < it->size(); ++i) out += "    " + (*it)[i].dump() + (i + 1 < it->size() ? ",\n" : "\n");
      out += "  ]";
    } else {
      out += it->dump();
    }
  }
  out += "\n}\n";
  return out;
}

bool WriteStuntCourseFile(const StuntCourse& course, const std::string& path, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "cannot write " + path;
    return false;
  }
  out << StuntCourseText(course);
  out.close();
  if (!out) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace tc
