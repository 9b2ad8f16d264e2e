// Reading the stunt course files with the content readers the towns' files use.
#include "game/stunt_content.h"

#include "game/stunt_check.h"

#include <algorithm>

#include "traffic/content_reader.h"

namespace tc {

using namespace content;

namespace {

// Turns the JSON text of a course into a StuntCourse or into one error message. The field readers
// throw ContentError at the first bad value; LoadStuntCourseText catches it, then runs the course
// check on what was read, and hands the course over only when both pass. The file loader adds
// reading the text, and the directory loader calls it once per file, so one bad file does not stop
// the rest. The two lists below are the words the reader accepts for kinds and tags.
constexpr const char* kSolidKinds[] = {"road", "ramp", "bank", "ceiling", "wall", "pad", "pillar"};
// Matched exactly, case included: "pickup" or "C1" is refused.
constexpr const char* kTriggerTags[] = {"Pickup", "GravityTrigger", "Dead", "c1", "c2"};

Vector3 Size(const json& v, const std::string& path) {
  const Vector3 s = Vec3(v, path);
  // Written as !(x > 0) so that a NaN would fail along with zero and negatives. A goal size of [4,
  // 0, 2] fails at i = 1 and is reported as goal.size[1].
  for (size_t i = 0; i < 3; ++i)
    if (!(s[static_cast<int>(i)] > 0)) Fail(Index(path, i), "expected a size above 0");
  return s;
}

StuntPose Pose(const json& v, const std::string& path) {
  Object(v, path);
  OnlyKeys(v, path, {"position", "heading"});
  StuntPose p;
  p.position = Vec3(Need(v, path, "position"), Join(path, "position"));
  p.heading = OptFloat(v, path, "heading", 0);
  return p;
}

// Fills `c` field by field and leaves it half filled when a reader throws, so the caller must pass
// a scratch course. A new field has to be added to the OnlyKeys list as well as read below.
void ReadCourse(const json& j, StuntCourse& c) {
  Object(j, "");
  OnlyKeys(j, "", {"format", "level", "name", "seed", "missionTime", "start", "revive", "goal", "solids", "triggers",
                   "path"});
  if (String(Need(j, "", "format"), "format") != kStuntCourseFormat)
    Fail("format", std::string("expected \"") + kStuntCourseFormat + "\"");
  c.level = Int32(Need(j, "", "level"), "level", 1, 999);
  c.name = String(Need(j, "", "name"), "name");
  if (c.name.empty()) Fail("name", "expected a name");
  // An absent seed stays 0. It is read as a signed number, hence the upper bound of 2147483647 on
  // an unsigned field.
  if (const json* s = Find(j, "seed")) c.seed = static_cast<unsigned>(Int32(*s, "seed", 0, INT32_MAX));
  c.missionTime = Int32(Need(j, "", "missionTime"), "missionTime", 1, 3600);
  c.start = Pose(Need(j, "", "start"), "start");

  const json& revive = Array(Need(j, "", "revive"), "revive");
  if (revive.size() != 3) Fail("revive", "expected exactly three revive points, found " + std::to_string(revive.size()));
  for (size_t i = 0; i < revive.size(); ++i) c.revive.push_back(Pose(revive[i], Index("revive", i)));

  const json& goal = Object(Need(j, "", "goal"), "goal");
  OnlyKeys(goal, "goal", {"center", "size"});
  c.goalCenter = Vec3(Need(goal, "goal", "center"), "goal.center");
  c.goalSize = Size(Need(goal, "goal", "size"), "goal.size");

  const json& solids = Array(Need(j, "", "solids"), "solids");
  if (solids.empty()) Fail("solids", "expected at least one solid to drive on");
  for (size_t i = 0; i < solids.size(); ++i) {
    const std::string at = Index("solids", i);
    const json& s = Object(solids[i], at);
    OnlyKeys(s, at, {"kind", "center", "size", "rotation"});
    StuntSolid solid;
    solid.kind = String(Need(s, at, "kind"), Join(at, "kind"));
    if (!IsStuntSolidKind(solid.kind)) Fail(Join(at, "kind"), "unknown solid kind \"" + solid.kind + "\"");
    solid.center = Vec3(Need(s, at, "center"), Join(at, "center"));
    solid.size = Size(Need(s, at, "size"), Join(at, "size"));
    if (const json* r = Find(s, "rotation")) solid.rotation = Vec3(*r, Join(at, "rotation"));
    c.solids.push_back(std::move(solid));
  }

  // The key is required, but unlike solids and path an empty array passes this reader.
  const json& triggers = Array(Need(j, "", "triggers"), "triggers");
  for (size_t i = 0; i < triggers.size(); ++i) {
    const std::string at = Index("triggers", i);
    const json& t = Object(triggers[i], at);
    OnlyKeys(t, at, {"tag", "center", "size", "heading"});
    StuntTrigger trigger;
    trigger.tag = String(Need(t, at, "tag"), Join(at, "tag"));
    if (!IsStuntTriggerTag(trigger.tag)) Fail(Join(at, "tag"), "unknown trigger tag \"" + trigger.tag + "\"");
    trigger.center = Vec3(Need(t, at, "center"), Join(at, "center"));
    trigger.size = Size(Need(t, at, "size"), Join(at, "size"));
    trigger.heading = OptFloat(t, at, "heading", 0);
    c.triggers.push_back(std::move(trigger));
  }

  const json& path = Array(Need(j, "", "path"), "path");
  if (path.empty()) Fail("path", "expected the centre line from the start to the goal");
  for (size_t i = 0; i < path.size(); ++i) {
    const std::string at = Index("path", i);
    const json& p = Object(path[i], at);
    OnlyKeys(p, at, {"position", "speed"});
    StuntPathPoint point;
    point.position = Vec3(Need(p, at, "position"), Join(at, "position"));
    point.speed = FloatIn(Need(p, at, "speed"), Join(at, "speed"), 0, 200);
    c.path.push_back(point);
  }
}

}  // namespace

bool IsStuntSolidKind(const std::string& kind) {
  // Because `kind` is a std::string, std::find compares the text; two const char* would be
  // compared by address.
  return std::find(std::begin(kSolidKinds), std::end(kSolidKinds), kind) != std::end(kSolidKinds);
}
bool IsStuntTriggerTag(const std::string& tag) {
  return std::find(std::begin(kTriggerTags), std::end(kTriggerTags), tag) != std::end(kTriggerTags);
}

// `out` is assigned only on success, so a refused text leaves the caller's course as it was.
// `error` is written only on failure and is not cleared on success.
bool LoadStuntCourseText(const std::string& text, const std::string& fileName, StuntCourse& out, std::string& error) {
  json j;
  if (std::string why; !content::ParseText(text, j, why)) {
    error = fileName + ": " + why;
    return false;
  }
  StuntCourse c;
  c.file = fileName;
  try {
    ReadCourse(j, c);
  } catch (const ContentError& e) {
    // A fault in the document itself has an empty path and reads "file: reason"; a fault in a
    // field reads "file: path: reason".
    error = fileName + ": " + (e.path.empty() ? "" : e.path + ": ") + e.reason;
    return false;
  }
  // A course the game cannot play, or the proof driver cannot prove, is refused too.
  if (const std::vector<std::string> problems = CheckStuntCourse(c); !problems.empty()) {
    error = fileName + ": " + problems.front();
    // Three problems give the first one followed by " (and 2 more)".
    if (problems.size() > 1) error += " (and " + std::to_string(problems.size() - 1) + " more)";
    return false;
  }
  out = std::move(c);
  return true;
}

bool LoadStuntCourseFile(const std::string& path, StuntCourse& out, std::string& error) {
  std::string text;
  if (!ReadFile(path, text, error)) return false;
  return LoadStuntCourseText(text, path, out, error);
}

std::vector<StuntCourse> LoadStuntCourseDirectory(const std::string& dir, std::vector<std::string>& errors) {
  std::vector<StuntCourse> out;
  std::vector<std::string> files;
  if (!JsonFiles(dir, files, /*missingIsEmpty=*/true)) errors.push_back(dir + ": cannot be read");
  // A refused file leaves no gap in the result: if the third of four files is bad, the fourth ends
  // up at index 2.
  for (const std::string& f : files) {
    StuntCourse c;
    std::string error;
    if (LoadStuntCourseFile(f, c, error))
      out.push_back(std::move(c));
    else
      errors.push_back(error);
  }
  return out;
}

}  // namespace tc
