#pragma once
// The stunt-course generator behind truckcity-coursegen: from one seed it lays out the twenty
// levels as chains of pieces along a path (straights, take-off ramps over gaps with a boost pad
// before each, banked turns, reversed-gravity sections under a ceiling road), harder level by
// level, with the death zones, checkpoints, revive points and goal each course needs. The same
// seed always gives the same courses and the same file bytes.
//
// A jump is sized from the launch: the gap is what the truck clears with a good margin at 85 %
// of the speed the path asks for at the lip, and the landing deck is long enough for 115 % of it.
// A reversed-gravity section is short with a ceiling close above the road, so the truck lifts
// onto the ceiling, slides along it and drops back onto a long road when gravity returns.
#include <string>
#include <vector>

#include "game/stunt_course.h"

namespace tc {

inline constexpr int kStuntLevelCount = 20;
// The seed of the courses under content/stunts/.
inline constexpr unsigned kStuntContentSeed = 15;

// How a level's difficulty shows; filled from the level number by StuntLevelPlan.
struct StuntLevelPlan {
  int level = 1;
  int jumps = 1;
  int turns = 0;
  int gravitySections = 0;
  float roadWidth = 14;    // m
  float rampWidth = 12;    // m, the take-off ramps
  float gapMin = 8, gapMax = 9;  // m, the gaps the jumps are drawn from
};
StuntLevelPlan PlanForLevel(int level);

// The course of one level (1-based). Deterministic in (seed, level).
StuntCourse GenerateStuntCourse(unsigned seed, int level);
// All twenty, level 1 first.
std::vector<StuntCourse> GenerateStuntCourses(unsigned seed);

// The file a course is written to: "level01.json" ...
std::string StuntCourseFileName(int level);
// The course as the text of its content file (the layout of stunt_course.h), ending in a newline.
std::string StuntCourseText(const StuntCourse& course);
// Writes the text; false with a reason when the file cannot be written.
bool WriteStuntCourseFile(const StuntCourse& course, const std::string& path, std::string& error);

}  // namespace tc
