// The stunt course files. An accepted course must be one the course scene can build and the level
// flow can play: every position, size and angle finite, every box with sides above zero, the
// three revive points, a path to drive and something to drive on, known kinds and tags only.
#include <cmath>

#include "fuzz_support.h"
#include "game/stunt_content.h"

namespace {
bool Solid(const tc::Vector3& size) { return tc::fuzz::Finite(size) && size.x > 0 && size.y > 0 && size.z > 0; }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tc::fuzz::QuietConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tc;
  using fuzz::Finite;
  StuntCourse c;
  std::string error;
  if (!LoadStuntCourseText(fuzz::Text(data, size), "course.json", c, error)) {
    fuzz::CheckRefusal(error, "course.json");
    return 0;
  }
  if (c.level < 1 || c.name.empty() || c.missionTime <= 0) fuzz::Fail("course accepted without a level, a name or a countdown");
  if (c.revive.size() != 3) fuzz::Fail("course accepted without its three revive points");
  if (c.solids.empty() || c.path.empty()) fuzz::Fail("course accepted with nothing to drive on or no path");
  if (!Finite(c.start.position) || !std::isfinite(c.start.heading)) fuzz::Fail("course start not finite");
  for (const StuntPose& p : c.revive)
    if (!Finite(p.position) || !std::isfinite(p.heading)) fuzz::Fail("revive point not finite");
  if (!Finite(c.goalCenter) || !Solid(c.goalSize)) fuzz::Fail("goal box not finite or without size");
  for (const StuntSolid& s : c.solids) {
    if (!IsStuntSolidKind(s.kind)) fuzz::Fail("solid of an unknown kind", s.kind);
    if (!Finite(s.center) || !Solid(s.size) || !Finite(s.rotation)) fuzz::Fail("solid not finite or without size");
  }
  for (const StuntTrigger& t : c.triggers) {
    if (!IsStuntTriggerTag(t.tag)) fuzz::Fail("trigger of an unknown tag", t.tag);
    if (!Finite(t.center) || !Solid(t.size) || !std::isfinite(t.heading)) fuzz::Fail("trigger not finite or without size");
  }
  for (const StuntPathPoint& p : c.path)
    if (!Finite(p.position) || !(p.speed >= 0 && p.speed <= 200)) fuzz::Fail("path point not finite or its speed out of range");
  return 0;
}
