#pragma once
// Reading the stunt course files (the layout is in game/stunt_course.h). A file the game cannot
// play is refused whole with a message naming the field: "file: solids[3].size[1]: expected a
// size above 0".
#include <string>
#include <vector>

#include "game/stunt_course.h"

namespace tc {

bool LoadStuntCourseText(const std::string& text, const std::string& fileName, StuntCourse& out, std::string& error);
bool LoadStuntCourseFile(const std::string& path, StuntCourse& out, std::string& error);
// Every *.json of the folder in file-name order; a bad file is refused whole (its error is added
// to `errors`) and the others are still read. A missing folder gives no courses and no error.
std::vector<StuntCourse> LoadStuntCourseDirectory(const std::string& dir, std::vector<std::string>& errors);

// The kinds of solid and the tags of trigger a course may use.
bool IsStuntSolidKind(const std::string& kind);
bool IsStuntTriggerTag(const std::string& tag);

}  // namespace tc
