// The course check: a small sound course passes, and each fault a course can carry is found,
// named, and only that one.
#include "game/stunt_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "game/stunt_content.h"
#include "game/stunt_generator.h"
#include "platform/core/log.h"

namespace tc {
namespace {

// A straight course: 300 m of road along +z, start at z = 10, checkpoints at 100 and 150 with
// revive points 15 m past them, a gravity zone under a ceiling at 200, the goal at 280.
StuntCourse Sound() {
  // Each fault below starts from this course, so it must satisfy every rule of the check by
  // itself; otherwise a case could pass on a problem it did not cause.
  StuntCourse c;
  c.level = 1;
  c.name = "Test";
  // The slab is 1 m thick with its centre at y -0.5, so its top is at y 0, the height at which the
  // start, the revive points and the path lie. It runs from z 0 to 300 and 6 m to each side.
  c.solids.push_back({"road", {0, -0.5f, 150}, {12, 1, 300}, {0, 0, 0}});
  // The underside is at y 3.5, exactly where the gravity zone below ends: that zone is 3.5 m high
  // around 1.75, so it fills the space from the road to the ceiling.
  c.solids.push_back({"ceiling", {0, 4, 200}, {12, 1, 30}, {0, 0, 0}});
  c.start = {{0, 0, 10}, 0};
  // The first revive point is the start itself, so the one named "revive point 1" in the faults
  // below is the one at z 115.
  c.revive = {c.start, {{0, 0, 115}, 0}, {{0, 0, 165}, 0}};
  // c1 and c2 have to stay the first two triggers, in this order, because two of the faults remove
  // them by position.
  c.triggers.push_back({"c1", {0, 2, 100}, {14, 4, 3}, 0});
  c.triggers.push_back({"c2", {0, 2, 150}, {14, 4, 3}, 0});
  c.triggers.push_back({"GravityTrigger", {0, 1.75f, 200}, {12, 3.5f, 16}, 0});
  c.triggers.push_back({"Dead", {0, -30, 150}, {200, 10, 500}, 0});
  c.goalCenter = {0, 2.5f, 280};
  // The goal reaches from y -0.5 to 5.5 and from z 272 to 288, so the last path point at (0, 0,
  // 280) lies inside it.
  c.goalSize = {16, 6, 16};
  // The path has to begin at the start and end in the goal, and each of its points needs a speed
  // above 0.
  c.path = {{{0, 0, 10}, 16}, {{0, 0, 150}, 16}, {{0, 0, 280}, 16}};
  return c;
}

struct Fault {
  const char* name;
  // Changes the sound course in place, adding one fault to it.
  std::function<void(StuntCourse&)> apply;
  const char* found;  // a part of the problem's text
};

TEST(StuntCheck, ASoundCourseHasNoProblems) {
  const std::vector<std::string> problems = CheckStuntCourse(Sound());
  EXPECT_TRUE(problems.empty()) << problems.front();
}

TEST(StuntCheck, EachFaultIsFoundAndNamed) {
  // Where a fault moves something that another rule ties to the path, the path is moved along with
  // it, as with the start in mid-air. The two sideways cases differ: x 7.5 is past the road's edge
  // at 6, while 5.5 is still on the road but too near the edge to be accepted.
  const Fault faults[] = {
      {"a second gravity zone overlapping the first",
       [](StuntCourse& c) { c.triggers.push_back({"GravityTrigger", {3, 1.75f, 208}, {12, 3.5f, 16}, 30}); }, "overlap"},
      {"the start inside a checkpoint", [](StuntCourse& c) { c.triggers.push_back({"c1", {0, 2, 11}, {14, 4, 3}, 0}); },
       "the start"},
      {"a revive point right by a boost pad",
       [](StuntCourse& c) { c.triggers.push_back({"Pickup", {0, 1.5f, 119}, {11, 3, 4}, 0}); }, "revive point 1"},
      {"a revive point inside a turned gravity zone",
       [](StuntCourse& c) { c.triggers.push_back({"GravityTrigger", {2, 1.75f, 165}, {4, 3.5f, 30}, 90}); },
       "revive point 2"},
      {"the goal reachable in the start-up",
       [](StuntCourse& c) {
         // The path's last point moves along with the goal, so the course still ends in its goal
         // and what remains wrong is how near it lies to the start.
         c.goalCenter = {0, 2.5f, 80};
         c.path.back().position = {0, 0, 80};
       },
       "start-up"},
      {"a revive point off the road", [](StuntCourse& c) { c.revive[1].position = {7.5f, 0, 115}; }, "not on the level top"},
      {"a revive point at the edge of the road", [](StuntCourse& c) { c.revive[1].position = {5.5f, 0, 115}; },
       "not on the level top"},
      {"a revive point floating above the road", [](StuntCourse& c) { c.revive[2].position = {0, 1.5f, 165}; },
       "not on the level top"},
      {"a revive point on a ramp",
       [](StuntCourse& c) {
         // The ramp stands by itself beyond the road's end at z 300. The revive point is put at
         // about the height of its surface, so what fails is the 12 degree slope and not a gap
         // beneath it.
         c.solids.push_back({"ramp", {0, 10, 400}, {12, 1, 40}, {-12, 0, 0}});
         c.revive[2].position = {0, 10.5f, 400};
       },
       "not on the level top"},
      {"the start in mid-air", [](StuntCourse& c) { c.start.position = c.path.front().position = {0, 3, 10}; },
       "the start (0.0, 3.0, 10.0) is not on the level top"},
      {"the path starting elsewhere", [](StuntCourse& c) { c.path.front().position = {0, 0, 30}; }, "does not begin"},
      {"the path stopping short of the goal", [](StuntCourse& c) { c.path.back().position = {0, 0, 260}; },
       "does not end in the goal"},
      {"no c1", [](StuntCourse& c) { c.triggers.erase(c.triggers.begin()); }, "no checkpoint \"c1\""},
      {"no c2", [](StuntCourse& c) { c.triggers.erase(c.triggers.begin() + 1); }, "no checkpoint \"c2\""},
      {"no goal", [](StuntCourse& c) { c.goalSize = {}; }, "no goal"},
      {"a tag of something else", [](StuntCourse& c) { c.triggers.push_back({"Finish", {0, 2, 250}, {4, 4, 4}, 0}); },
       "unknown tag \"Finish\""},
      {"two revive points", [](StuntCourse& c) { c.revive.pop_back(); }, "revive points instead of three"},
      {"a path point with no speed", [](StuntCourse& c) { c.path[1].speed = 0; }, "no speed"},
      {"a solid with no thickness", [](StuntCourse& c) { c.solids[1].size.y = 0; }, "size that is not positive"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    // A fresh course for each case, so faults do not pile up.
    StuntCourse c = Sound();
    f.apply(c);
    const std::vector<std::string> problems = CheckStuntCourse(c);
    bool found = false;
    // One problem containing the text is enough; further problems in the list do not fail the
    // case.
    for (const std::string& p : problems) found = found || p.find(f.found) != std::string::npos;
    EXPECT_TRUE(found) << (problems.empty() ? "no problem found" : problems.front());
  }
}

TEST(StuntCheck, SideBySideGravityZonesAndZonesAboveOneAnotherDoNotOverlap) {
  StuntCourse c = Sound();
  // The first zone ends at x 6 and this one begins at 6.5, so half a metre separates them.
  c.triggers.push_back({"GravityTrigger", {12.5f, 1.75f, 200}, {12, 3.5f, 16}, 0});  // beside it
  // Both cover the same ground, so only height keeps them apart: the lower one ends at y 3.5 and
  // this one begins at 4.
  c.triggers.push_back({"GravityTrigger", {0, 6, 200}, {12, 4, 16}, 0});            // above the ceiling
  const std::vector<std::string> problems = CheckStuntCourse(c);
  EXPECT_TRUE(problems.empty()) << problems.front();
}

TEST(StuntCheck, TheLoaderRefusesACourseThatFailsTheCheckAndReadsBackWhatTheGeneratorWrites) {
  Console::SetEcho(false);
  const StuntCourse generated = GenerateStuntCourse(kStuntContentSeed, 3);
  const std::string text = StuntCourseText(generated);
  StuntCourse read;
  std::string error;
  ASSERT_TRUE(LoadStuntCourseText(text, "level03.json", read, error)) << error;
  // Writing the course out again compares all that the format carries at once, so a field lost or
  // rounded differently in reading would show.
  EXPECT_EQ(StuntCourseText(read), text) << "the file reads back to the same course";

  // The same course with its goal pulled up to the start.
  const std::string start = "\"goal\": {\"center\":[";
  std::string bad = text;
  const size_t at = bad.find(start);
  ASSERT_NE(at, std::string::npos);
  // The first closing bracket after the key ends the three numbers of the goal's centre.
  const size_t end = bad.find(']', at);
  char goal[96];
  // The new centre lies 30 m from the start along z, near enough for the start-up rule to refuse
  // it, and far from where the path ends.
  std::snprintf(goal, sizeof goal, "%g,%g,%g", generated.start.position.x, generated.start.position.y + 2.5,
                generated.start.position.z - 30);
  // Replaces just what stands between the brackets, leaving the rest of the text as it was.
  bad.replace(at + start.size(), end - at - start.size(), goal);
  EXPECT_FALSE(LoadStuntCourseText(bad, "level03.json", read, error));
  EXPECT_NE(error.find("level03.json: the goal is"), std::string::npos) << error;
  EXPECT_NE(error.find("start-up"), std::string::npos) << error;
  // The message quotes one problem and mentions that there are others, so this shows that the
  // check goes on after its first find.
  EXPECT_NE(error.find("more)"), std::string::npos) << error << ": the path no longer ends in the goal either";
}

}  // namespace
}  // namespace tc
