// truckcity-coursegen as an author runs it: it writes the twenty committed courses and a picture
// of each, refuses bad options without writing anything, and the pictures show what the course
// holds (ramps, boost pads, death zones, the path) where the course has them.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "course_picture.h"
#include "game/stunt_generator.h"

namespace tc {
namespace {

namespace fs = std::filesystem;

// Checks the generator from two sides: as a separate process, judged by its exit code, output and
// files, and within the test, where a generated course is drawn and its pixels are counted by
// colour. Process runs go through Coursegen, which hands back a ToolRun, and write below the
// fixture's directory. The code starts at -1, so a tool that could not be started never looks like
// a success or a refusal.
struct ToolRun {
  int code = -1;
  std::string out;
};

ToolRun Coursegen(const std::string& args) {
  ToolRun r;
  // Standard error is folded into the pipe, so the output holds error messages as well as normal
  // text.
  FILE* p = popen((std::string(TRUCKCITY_COURSEGEN) + " " + args + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, got);
  // pclose waits for the process and returns a wait status, not the exit code, so it has to be
  // decoded. A process killed by a signal gives -1.
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string ReadFile(const fs::path& path) {
  // Binary mode keeps the comparison byte for byte. A file that cannot be opened reads as an empty
  // string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class CoursegenTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart. The directory is only named
    // and cleared here, not created, because the refusal test takes its existence as a sign that
    // something was written.
    dir_ = fs::path(::testing::TempDir()) / ("coursegen_" + std::to_string(getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(CoursegenTool, WritesTheCommittedCoursesAndAPictureOfEach) {
  const ToolRun r = Coursegen("--seed " + std::to_string(kStuntContentSeed) + " --out " + (dir_ / "c").string() +
                              " --pictures " + (dir_ / "p").string());
  ASSERT_EQ(r.code, 0) << r.out;
  const fs::path content = fs::path(TC_SOURCE_DIR) / "content" / "stunts";
  for (int level = 1; level <= kStuntLevelCount; ++level) {
    const std::string name = StuntCourseFileName(level);
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFile(dir_ / "c" / name), ReadFile(content / name));
    int w = 0, h = 0, n = 0;
    std::string png = (dir_ / "p" / name).replace_extension(".png").string();
    // Only the decoding and the size matter, so the pixels are freed at once; w and h keep their
    // values.
    unsigned char* px = stbi_load(png.c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr) << png;
    stbi_image_free(px);
    EXPECT_EQ(w, 1200);
    EXPECT_EQ(h, 900);
  }
  // The loop looks only at the expected names; the entry count also rules out extra files.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "c"), fs::directory_iterator()), kStuntLevelCount);
}

TEST_F(CoursegenTool, RefusesBadOptionsAndWritesNothing) {
  struct Case {
    const char* args;
    const char* said;
  };
  for (const Case& c : {Case{"--out DIR", "--seed S and --out DIR are needed"}, Case{"--seed 4", "are needed"},
                        Case{"--seed -1 --out DIR", "--seed takes a whole number"},
                        Case{"--seed x1 --out DIR", "--seed takes a whole number"},
                        Case{"--seed 99999999999 --out DIR", "--seed takes a whole number"},
                        Case{"--seed 1 --out DIR --colour red", "unknown option '--colour'"},
                        Case{"--seed 1 --out", "--out needs a value"}}) {
    std::string args = c.args;
    // DIR stands for the test's directory, whose path is known only at run time. Cases without it,
    // such as "--seed 4", are passed on unchanged.
    const size_t at = args.find("DIR");
    if (at != std::string::npos) args.replace(at, 3, dir_.string());
    const ToolRun r = Coursegen(args);
    EXPECT_EQ(r.code, 2) << args;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << args << ": " << r.out;
    EXPECT_FALSE(fs::exists(dir_)) << args;
  }
}

// How many pixels of a band of the picture have one colour.
long Pixels(const coursegen::CoursePicture& p, uint32_t rgb, int y0, int y1) {
  // Only an exact colour match counts, so a blended or shaded pixel is left out. Row y0 is
  // included and y1 is not.
  long hits = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < p.Width(); ++x) hits += p.At(x, y) == rgb;
  return hits;
}

TEST(CoursePicture, ShowsRampsPadsDeathZonesAndGravitySectionsInBothViews) {
  const StuntCourse c = GenerateStuntCourse(kStuntContentSeed, 15);
  const coursegen::CoursePicture p(c);
  const int sideTop = p.Height() - 240;  // the side view is the lower band
  // The first entry spells out std::pair because the list's type is deduced from it; the bare
  // braces after it could not supply one.
  for (auto [name, rgb] : {std::pair{"road", 0x6e7378u}, {"ramp", 0xd98c2bu}, {"ceiling", 0x3d9bd6u},
                           {"death zone", 0xe8413cu}, {"gravity zone", 0x4fe3ffu}, {"boost pad", 0x7cff8au}}) {
    // The top 60 rows are left out. In a picture 900 high, the top view is counted over rows 60 to
    // 659 and the side view over 660 to 899.
    EXPECT_GE(Pixels(p, rgb, 60, sideTop), 20) << name << " in the top view";
    EXPECT_GE(Pixels(p, rgb, sideTop, p.Height()), 20) << name << " in the side view";
  }
  // A course without gravity sections shows none.
  const coursegen::CoursePicture early(GenerateStuntCourse(kStuntContentSeed, 2));
  // One band from row 60 to the bottom covers both views, and the two colours are those of the
  // gravity zone and the ceiling above.
  EXPECT_EQ(Pixels(early, 0x4fe3ffu, 60, early.Height()), 0);
  EXPECT_EQ(Pixels(early, 0x3d9bd6u, 60, early.Height()), 0);
}

}  // namespace
}  // namespace tc
