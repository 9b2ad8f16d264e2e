// The mission files. An accepted mission must be one the game can build and drive: every point of
// its ground, roads, walls and blocks finite, the start and the goal on its ground, a countdown
// above zero.
#include <cmath>

#include "fuzz_support.h"
#include "game/mission_content.h"

// Hands each input to LoadMissionText as the text of a mission file. A refused input is judged by
// CheckRefusal alone; an accepted one goes on to be checked field by field, and a broken rule is
// reported through fuzz::Fail.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tc::fuzz::QuietConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tc;
  using fuzz::Finite;
  MissionContent m;
  std::string error;
  if (!LoadMissionText(fuzz::Text(data, size), "mission.json", m, error)) {
    fuzz::CheckRefusal(error, "mission.json");
    return 0;
  }
  if (m.name.empty()) fuzz::Fail("mission accepted without a name");
  if (m.missionTime <= 0) fuzz::Fail("mission accepted with a countdown of zero or less");
  if (!Finite(m.origin) || !Finite(m.start) || !Finite(m.goal) || !std::isfinite(m.startHeading))
    fuzz::Fail("mission accepted with a start, goal or origin that is not finite");
  // Written as a negated "all of these hold" so that NaN is refused too, since a comparison with
  // NaN is false. Infinity would pass the >= 20 test, which is why isfinite is asked as well.
  if (!(m.sizeX >= 20 && m.sizeZ >= 20 && std::isfinite(m.sizeX) && std::isfinite(m.sizeZ)))
    fuzz::Fail("mission accepted with a ground that is not finite or too small");
  if (!(m.goalSizeX >= 2 && m.goalSizeZ >= 2 && std::isfinite(m.goalSizeX) && std::isfinite(m.goalSizeZ)))
    fuzz::Fail("mission accepted with a goal size that is not finite or too small");
  // The ground is centred on the origin, so a point may lie up to half a side away: with origin.x
  // 100 and sizeX 20, an x from 90 to 110 passes, both edges included.
  if (std::fabs(m.start.x - m.origin.x) > m.sizeX * 0.5f || std::fabs(m.start.z - m.origin.z) > m.sizeZ * 0.5f ||
      std::fabs(m.goal.x - m.origin.x) > m.sizeX * 0.5f || std::fabs(m.goal.z - m.origin.z) > m.sizeZ * 0.5f)
    fuzz::Fail("mission accepted with the start or the goal off its ground");
  for (const CityMesh& mesh : m.ground.meshes) {
    for (const Vector3& v : mesh.vertices)
      if (!Finite(v)) fuzz::Fail("mission accepted with a mesh point that is not finite", mesh.name);
    // With four vertices the valid indices are 0 to 3, and a mesh without vertices may have no
    // indices.
    for (uint32_t i : mesh.indices)
      if (i >= mesh.vertices.size()) fuzz::Fail("mission mesh index out of range", mesh.name);
  }
  for (const CityBox& b : m.ground.boxes)
    if (!Finite(b.center) || !Finite(b.size) || !std::isfinite(b.heading) || !(b.size.x > 0 && b.size.y > 0 && b.size.z > 0))
      fuzz::Fail("mission accepted with a box that is not finite or has no size", b.name);
  return 0;
}
