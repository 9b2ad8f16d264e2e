// The course generator: the same seed writes the same bytes and the committed courses are what
// it writes; every course passes the course check, stands far from the towns, the missions and
// the other courses, has a death zone under each gap, and the levels grow harder in order.
#include "game/stunt_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "game/stunt_check.h"

namespace tc {
namespace {

std::string ContentDir() {
  const char* c = std::getenv("TRUCKCITY_CONTENT");
  return c ? c : TC_SOURCE_DIR "/content";
}

// Opened in binary so that line ends are not translated and the comparison is byte for byte. A
// file that cannot be opened gives an empty string, which then shows up as a difference from the
// generated text.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Extent {
  // The bounds start inside out, so the first solid replaces all four of them. An extent with
  // nothing in it has no useful distance.
  float minX = 1e30f, maxX = -1e30f, minZ = 1e30f, maxZ = -1e30f;
  // Gives 0 for a point inside the rectangle. At most one of the two differences on an axis is
  // positive: with x from 100 to 200, a point at 50 is 50 away, one at 150 is 0 and one at 260 is
  // 60.
  float DistanceTo(float x, float z) const {
    const float dx = std::max({minX - x, 0.0f, x - maxX}), dz = std::max({minZ - z, 0.0f, z - maxZ});
    return std::sqrt(dx * dx + dz * dz);
  }
};

Extent ExtentOf(const StuntCourse& c) {
  Extent e;
  for (const StuntSolid& s : c.solids) {
    // Half of the longer side is used in both directions, so a road piece counts about the same
    // whichever way it is turned. It is an estimate: the corner of a square of 10 m turned by 45
    // degrees lies 7.1 m out and not 5, which is little beside the hundreds of metres asked for
    // below.
    const float r = std::max({s.size.x, s.size.z}) / 2;
    e.minX = std::min(e.minX, s.center.x - r), e.maxX = std::max(e.maxX, s.center.x + r);
    e.minZ = std::min(e.minZ, s.center.z - r), e.maxZ = std::max(e.maxZ, s.center.z + r);
  }
  return e;
}

// Adds up the straight lines between the points; a path of fewer than two points has length 0.
float PathLength(const StuntCourse& c) {
  float s = 0;
  for (size_t i = 1; i < c.path.size(); ++i) s += Vector3::Distance(c.path[i - 1].position, c.path[i].position);
  return s;
}

int Count(const StuntCourse& c, const std::string& tag) {
  return static_cast<int>(std::count_if(c.triggers.begin(), c.triggers.end(), [&](const StuntTrigger& t) { return t.tag == tag; }));
}

// The gaps: the stretches of path between consecutive points with no solid a little under the
// middle of the line.
int GapsUnder(const StuntCourse& c, int& gapsWithDeath) {
  int gaps = 0;
  // Set here so that the result does not depend on what the caller's variable held.
  gapsWithDeath = 0;
  for (size_t i = 1; i < c.path.size(); ++i) {
    // Only the middle of each stretch is looked at, so a gap is counted when two consecutive path
    // points stand on either side of it.
    const Vector3 mid = (c.path[i - 1].position + c.path[i].position) * 0.5f;
    const bool solid = std::any_of(c.solids.begin(), c.solids.end(), [&](const StuntSolid& s) {
      // Turning the offset back by the solid's rotation puts the point into the solid's own axes,
      // where a tilted ramp can be tested like an upright box. The height may be from 1 m under
      // the top to 6 m over it: for a slab 1 m thick, from -0.5 to 6.5 above its centre.
      const Vector3 l = Quaternion::Euler(s.rotation).Inverse() * (mid - s.center);
      return std::fabs(l.x) <= s.size.x / 2 && std::fabs(l.z) <= s.size.z / 2 && l.y > s.size.y / 2 - 1 &&
             l.y < s.size.y / 2 + 6;
    });
    if (solid) continue;
    ++gaps;
    const bool dead = std::any_of(c.triggers.begin(), c.triggers.end(), [&](const StuntTrigger& t) {
      // A trigger turns about the vertical axis only, so its heading is all that has to be undone.
      const Vector3 l = Quaternion::Euler(0, t.heading, 0).Inverse() * (mid - t.center);
      // Close below the gap, not only the death plane far down.
      return t.tag == "Dead" && std::fabs(l.x) <= t.size.x / 2 && std::fabs(l.z) <= t.size.z / 2 && l.y > t.size.y / 2 &&
             l.y < t.size.y / 2 + 10;
    });
    // Each gap counts once however many zones lie under it, so this number cannot exceed the
    // number of gaps.
    if (dead) ++gapsWithDeath;
  }
  return gaps;
}

TEST(StuntGenerator, TheSameSeedWritesTheSameBytesAndAnotherSeedOtherCourses) {
  // A low, a middle and the last level, so the various sections a course can have get a chance to
  // differ.
  for (int level : {1, 9, 20}) {
    SCOPED_TRACE(level);
    const std::string a = StuntCourseText(GenerateStuntCourse(3, level));
    // The second call must not be affected by the first, so any random state left over between
    // calls would fail here.
    EXPECT_EQ(a, StuntCourseText(GenerateStuntCourse(3, level)));
    EXPECT_NE(a, StuntCourseText(GenerateStuntCourse(4, level)));
  }
}

TEST(StuntGenerator, TheCommittedCoursesAreWhatTheContentSeedWrites) {
  const std::vector<StuntCourse> courses = GenerateStuntCourses(kStuntContentSeed);
  ASSERT_EQ(courses.size(), static_cast<size_t>(kStuntLevelCount));
  for (const StuntCourse& c : courses) {
    SCOPED_TRACE(c.file);
    // Any change to the generator or to the way numbers are written fails here until the files are
    // written again, which the message explains how to do.
    EXPECT_EQ(StuntCourseText(c), ReadFile(ContentDir() + "/stunts/" + StuntCourseFileName(c.level)))
        << "regenerate with: truckcity-coursegen --seed " << kStuntContentSeed << " --out content/stunts";
  }
}

TEST(StuntGenerator, EveryCourseOfSeveralSeedsPassesTheCheck) {
  // The seeds include 0 and 4000000000, which is above the largest signed 32-bit number
  // (2147483647), so a seed squeezed into a signed integer would be noticed.
  for (unsigned seed : {kStuntContentSeed, 0u, 1u, 2u, 77u, 4000000000u})
    for (const StuntCourse& c : GenerateStuntCourses(seed)) {
      const std::vector<std::string> problems = CheckStuntCourse(c);
      EXPECT_TRUE(problems.empty()) << "seed " << seed << " level " << c.level << ": " << problems.front();
    }
}

TEST(StuntGenerator, CoursesStandFarFromTheTownsTheMissionsTheShowroomAndEachOther) {
  const std::vector<StuntCourse> courses = GenerateStuntCourses(kStuntContentSeed);
  for (size_t i = 0; i < courses.size(); ++i) {
    // The distances are measured from the nearest edge of the course and not from its centre, so a
    // long course gets no allowance.
    const Extent e = ExtentOf(courses[i]);
    EXPECT_GT(e.DistanceTo(0, 0), 3000) << courses[i].file;       // the towns
    EXPECT_GT(e.DistanceTo(3000, 3000), 3000) << courses[i].file; // the missions
    EXPECT_GT(e.DistanceTo(0, -2500), 2000) << courses[i].file;   // the showroom
    for (size_t j = i + 1; j < courses.size(); ++j) {
      const Extent o = ExtentOf(courses[j]);
      // The space between two rectangles: on each axis at most one difference is positive, and
      // both are negative when they overlap there, leaving 0. With one course ending at x 100 and
      // the next beginning at 500, dx is 400; courses that overlap on both axes get 0 and fail.
      const float dx = std::max({o.minX - e.maxX, e.minX - o.maxX, 0.0f}), dz = std::max({o.minZ - e.maxZ, e.minZ - o.maxZ, 0.0f});
      EXPECT_GT(std::sqrt(dx * dx + dz * dz), 300) << courses[i].file << " and " << courses[j].file;
    }
  }
}

TEST(StuntGenerator, EveryGapHasADeathZoneCloseUnderIt) {
  for (const StuntCourse& c : GenerateStuntCourses(kStuntContentSeed)) {
    int withDeath = 0;
    const int gaps = GapsUnder(c, withDeath);
    // The gaps are found from the geometry alone and then compared with the plan, so a jump the
    // plan asks for but the road closes, or a hole it does not know of, fails here.
    EXPECT_EQ(gaps, PlanForLevel(c.level).jumps) << c.file;
    EXPECT_EQ(withDeath, gaps) << c.file;
    // This compares the numbers only; where the pads stand is not looked at.
    EXPECT_EQ(Count(c, "Pickup"), gaps) << c.file << ": a boost pad before every jump";
  }
}

TEST(StuntGenerator, LevelsGrowHarderInOrder) {
  const std::vector<StuntCourse> courses = GenerateStuntCourses(kStuntContentSeed);
  for (int level = 2; level <= kStuntLevelCount; ++level) {
    SCOPED_TRACE(level);
    // Comparing neighbours is enough to prove the order over all levels. The counts are whole
    // numbers and may stay equal from one level to the next, while the widths must shrink and the
    // largest gap must grow at every step.
    const StuntLevelPlan a = PlanForLevel(level - 1), b = PlanForLevel(level);
    EXPECT_GE(b.jumps, a.jumps);
    EXPECT_GE(b.turns, a.turns);
    EXPECT_GE(b.gravitySections, a.gravitySections);
    EXPECT_LT(b.roadWidth, a.roadWidth);
    EXPECT_LT(b.rampWidth, a.rampWidth);
    EXPECT_GT(b.gapMax, a.gapMax);
    // Levels count from 1 and the list from 0, so level 2 is courses[1].
    EXPECT_EQ(Count(courses[level - 1], "GravityTrigger"), b.gravitySections);
  }
  // Gravity zones from the middle levels on; the last level is far longer than the first.
  EXPECT_EQ(PlanForLevel(7).gravitySections, 0);
  // Steps that may stay equal would also accept a plan that does not grow at all, so these lines
  // pin down a few levels and the distance between the first and the last.
  EXPECT_GE(PlanForLevel(10).gravitySections, 1);
  EXPECT_GT(PathLength(courses.back()), 2.5f * PathLength(courses.front()));
  EXPECT_GT(PlanForLevel(20).jumps, 3 * PlanForLevel(1).jumps);
}

TEST(StuntGenerator, TheFilesAreOneEntryALineWithEveryKeyOfTheFormat) {
  const std::string text = StuntCourseText(GenerateStuntCourse(kStuntContentSeed, 8));
  // The line break after an opening bracket is part of what is looked for, as it shows that a list
  // starts its entries on a new line.
  for (const char* key : {"\"format\": \"truckcity-stunt-course\"", "\"level\": 8", "\"missionTime\": 250", "\"start\":",
                          "\"revive\": [\n", "\"goal\":", "\"solids\": [\n", "\"triggers\": [\n", "\"path\": [\n"})
    EXPECT_NE(text.find(key), std::string::npos) << key;
  // The comma is part of the pattern, so a number such as -0.5 is not mistaken for a negative
  // zero.
  EXPECT_EQ(text.find("-0,"), std::string::npos) << "no negative zeros";
  EXPECT_EQ(text.back(), '\n');
  // The number is padded to two digits so that sorting by name keeps the order of the levels:
  // without it, level10 would come before level7.
  EXPECT_EQ(StuntCourseFileName(7), "level07.json");
}

}  // namespace
}  // namespace tc
