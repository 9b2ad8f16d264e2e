#pragma once
// The course check: what a stunt course must hold for the game to play it and for the proof
// driver to show it can be finished. Pure data, no physics. The generator refuses to write a
// course that fails it, and the game refuses to load one.
#include <string>
#include <vector>

#include "game/stunt_course.h"

namespace tc {

// How far a truck can get in the two seconds a level takes to start, m: the goal must be farther
// from the start than this. Top speed on the stunt handling plus one boost pad, for two seconds.
inline constexpr float kStuntStartUpReach = 2.0f * (35.0f + 10.0f);

// A spawn or revive point must keep this far from every trigger box, m (about half a truck).
inline constexpr float kStuntSpawnClearance = 3.0f;

// Every problem found, one sentence each; empty when the course is fine.
std::vector<std::string> CheckStuntCourse(const StuntCourse& course);

}  // namespace tc
