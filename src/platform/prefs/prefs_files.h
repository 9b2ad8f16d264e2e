#pragma once
// File moves shared by the store and its journal: a bad file is always kept, under a name that
// no other file has, and never replaces anything.
#include <string>
#include <vector>

namespace tc::prefs_files {

// Errors other than "absent" count as existing, so that we never pick a name we cannot vouch for.
bool Exists(const std::string& path);
// Renames without ever replacing an existing file.
bool RenameNoReplace(const std::string& from, const std::string& to, std::string& err);
// Moves `path` to "<path>.corrupt-<UTC time>[-n]", and each of its companions "<path><suffix>"
// that exists to "<new name><suffix>", picking a name under which none of them exists yet.
bool MoveAside(const std::string& path, const std::vector<std::string>& companionSuffixes, std::string& aside,
               std::string& err);

}  // namespace tc::prefs_files
