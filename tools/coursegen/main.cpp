// truckcity-coursegen: writes the twenty stunt courses (level01.json ... level20.json) from a seed,
// and with --pictures a picture of each. A course that fails the course check is not written.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "course_picture.h"
#include "game/stunt_check.h"
#include "game/stunt_generator.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: truckcity-coursegen --seed S --out DIR [--pictures DIR]\n"
               "       writes level01.json ... level20.json into DIR (and level01.png ... into the\n"
               "       pictures folder); the same seed always writes the same files\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Minus one stands for no seed given. Accepted seeds start at 0, so the test after the loop can
  // tell a missing seed from seed 0.
  long long seed = -1;
  std::string out, pictures;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the word after the option and moves i onto it, so the loop does not read that word
    // again as an option. When the option is the last word, the program ends here with code 2.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "truckcity-coursegen: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      Usage();
      return 0;
    } else if (a == "--seed") {
      const char* s = value();
      char* end = nullptr;
      seed = std::strtoll(s, &end, 10);
      // The whole word must be a number: end == s catches a word with no digits, and *end catches
      // a tail such as the x in 12x. The upper bound is there because the seed is narrowed to
      // unsigned further down, where a larger one would wrap onto another seed.
      if (!end || *end || end == s || seed < 0 || seed > 0xffffffffLL) {
        std::fprintf(stderr, "truckcity-coursegen: --seed takes a whole number from 0 to 4294967295, not '%s'\n", s);
        return 2;
      }
    } else if (a == "--out") {
      out = value();
    } else if (a == "--pictures") {
      pictures = value();
    } else {
      std::fprintf(stderr, "truckcity-coursegen: unknown option '%s'\n", a.c_str());
      Usage();
      return 2;
    }
  }
  if (seed < 0 || out.empty()) {
    std::fprintf(stderr, "truckcity-coursegen: --seed S and --out DIR are needed\n");
    Usage();
    return 2;
  }
  std::error_code ec;
  for (const std::string& dir : {out, pictures}) {
    // Without --pictures the second name is empty, and no folder is made for it.
    if (dir.empty()) continue;
    std::filesystem::create_directories(dir, ec);
    // The test is on the folder itself and not on ec, so a folder that was there before is
    // accepted too.
    if (!std::filesystem::is_directory(dir)) {
      std::fprintf(stderr, "truckcity-coursegen: cannot make the folder %s\n", dir.c_str());
      return 1;
    }
  }
  const std::vector<tc::StuntCourse> courses = tc::GenerateStuntCourses(static_cast<unsigned>(seed));
  // Check them all before writing any, so a bad seed leaves the folder as it was.
  bool sound = true;
  // Every problem of every course is printed before giving up, so one run shows all that is wrong
  // with a seed.
  for (const tc::StuntCourse& c : courses)
    for (const std::string& p : tc::CheckStuntCourse(c)) {
      std::fprintf(stderr, "truckcity-coursegen: level %d: %s\n", c.level, p.c_str());
      sound = false;
    }
  if (!sound) {
    std::fprintf(stderr, "truckcity-coursegen: nothing written\n");
    return 1;
  }
  for (const tc::StuntCourse& c : courses) {
    std::string error;
    const std::string file = (std::filesystem::path(out) / tc::StuntCourseFileName(c.level)).string();
    // A failed write ends the run at once. The courses before this one are already in the folder
    // by then.
    if (!tc::WriteStuntCourseFile(c, file, error)) {
      std::fprintf(stderr, "truckcity-coursegen: %s\n", error.c_str());
      return 1;
    }
    if (!pictures.empty()) {
      std::string name = tc::StuntCourseFileName(c.level);
      // Swaps the five characters of .json for .png, so level01.json gets its picture in
      // level01.png. The name must be at least five characters long.
      name.replace(name.size() - 5, 5, ".png");
      if (!tc::coursegen::CoursePicture(c).SavePng((std::filesystem::path(pictures) / name).string(), error)) {
        std::fprintf(stderr, "truckcity-coursegen: %s\n", error.c_str());
        return 1;
      }
    }
    std::printf("%s: level %d \"%s\", %zu solids, %zu triggers, %zu path points\n", file.c_str(), c.level,
                c.name.c_str(), c.solids.size(), c.triggers.size(), c.path.size());
  }
  return 0;
}
