#include "platform/prefs/prefs_files.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace tc::prefs_files {

namespace fs = std::filesystem;

bool Exists(const std::string& p) {
  std::error_code ec;
  auto st = fs::symlink_status(p, ec);
  if (ec) return ec != std::errc::no_such_file_or_directory;
  return st.type() != fs::file_type::not_found;
}

bool RenameNoReplace(const std::string& from, const std::string& to, std::string& err) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS) {
    // The file system cannot rename atomically without replacing; the name was checked free.
    if (!Exists(to) && std::rename(from.c_str(), to.c_str()) == 0) return true;
  }
  err = std::strerror(errno);
  return false;
}

bool MoveAside(const std::string& path, const std::vector<std::string>& companionSuffixes, std::string& aside,
               std::string& err) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  const std::string stem = path + ".corrupt-" + stamp;
  for (int n = 0; n < 1000; ++n) {
    std::string base = n == 0 ? stem : stem + "-" + std::to_string(n);
    // A name that cannot even be looked up (too long for the file system...) is no use trying.
    std::error_code ec;
    (void)fs::symlink_status(base, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      err = ec.message();
      return false;
    }
    bool taken = Exists(base);
    for (const std::string& suffix : companionSuffixes) taken = taken || Exists(base + suffix);
    if (taken) continue;
    if (!RenameNoReplace(path, base, err)) {
      if (errno == EEXIST) continue;
      return false;
    }
    aside = base;
    for (const std::string& suffix : companionSuffixes) {
      std::string companion = path + suffix;
      // Without this a fresh file would pick up the old companion on its first open.
      if (Exists(companion) && !RenameNoReplace(companion, base + suffix, err)) return false;
    }
    return true;
  }
  err = "no free name for the copy";
  return false;
}

}  // namespace tc::prefs_files
