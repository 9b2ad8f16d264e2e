#pragma once
// The game's persistent data folder as the web cache sees it: one subfolder of its own, reads with
// a size cap, atomic writes (a temporary file in the same folder, then a rename), listing and
// removing regular files, last-write times, and a clock that tests can set.
//
// A folder with an empty root is "no data folder": every operation fails and nothing touches the
// file system (callers keep what they have in memory).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tc {

class DataFolder {
 public:
  DataFolder() = default;
  // `root` is the data folder; the files live in root/`subfolder`.
  DataFolder(std::string root, std::string subfolder);

  bool Available() const { return !dir_.empty(); }
  const std::string& Path() const { return dir_; }  // the subfolder; empty when unavailable
  std::string PathOf(const std::string& name) const;

  // Names must be plain file names: no separators, not "." or "..", not empty.
  static bool IsPlainName(const std::string& name);

  bool Exists(const std::string& name) const;
  // Fails (false) when the file is missing, unreadable or larger than maxBytes.
  bool Read(const std::string& name, size_t maxBytes, std::vector<uint8_t>& out) const;
  // Creates the subfolder when needed; the file appears whole or not at all.
  bool WriteAtomic(const std::string& name, const std::vector<uint8_t>& bytes);
  bool Remove(const std::string& name);
  // Regular files directly in the subfolder, sorted by name.
  std::vector<std::string> List() const;

  // Seconds since 1970 (UTC).
  std::optional<int64_t> LastWrite(const std::string& name) const;
  bool SetLastWrite(const std::string& name, int64_t secondsSince1970);

  // The clock the cache ages files by: the system clock unless a test sets one.
  int64_t Now() const;
  std::function<int64_t()> clock;

 private:
  std::string dir_;
};

}  // namespace tc
