// The data folder service of the web cache.
#include "platform/web/data_folder.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/core/log.h"

namespace tc {

namespace fs = std::filesystem;

// Keeps files in a single folder and reaches them by plain name only. When the root is empty or
// the subfolder name is not plain, dir_ stays empty; PathOf then answers with an empty path, which
// the other methods take as failure before touching the disk. File-system calls report through an
// error_code, so a missing file or folder becomes false, nullopt or an empty list.
DataFolder::DataFolder(std::string root, std::string subfolder) {
  if (root.empty() || !IsPlainName(subfolder)) return;
  dir_ = (fs::path(root) / subfolder).string();
}

bool DataFolder::IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Both slashes are refused on every platform. A NUL would cut the name short when it reaches the
  // system as a C string.
  return name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

std::string DataFolder::PathOf(const std::string& name) const {
  if (!Available() || !IsPlainName(name)) return {};
  return (fs::path(dir_) / name).string();
}

bool DataFolder::Exists(const std::string& name) const {
  const std::string p = PathOf(name);
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}

bool DataFolder::Read(const std::string& name, size_t maxBytes, std::vector<uint8_t>& out) const {
  // Cleared first, so a failed read never leaves old bytes behind.
  out.clear();
  const std::string p = PathOf(name);
  std::error_code ec;
  if (p.empty() || !fs::is_regular_file(p, ec)) return false;
  const auto size = fs::file_size(p, ec);
  // Checked before the buffer is sized, so an oversized file costs no memory. A file of exactly
  // maxBytes passes.
  if (ec || size > maxBytes) return false;
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out.resize(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  // The file may shrink after its size was taken: if 500 bytes were expected and 300 came, the
  // part read is dropped.
  if (static_cast<size_t>(in.gcount()) != out.size()) {
    out.clear();
    return false;
  }
  return true;
}

bool DataFolder::WriteAtomic(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string p = PathOf(name);
  if (p.empty()) return false;
  std::error_code ec;
  // The result is not checked here, because without the folder opening the temporary file fails
  // below.
  fs::create_directories(dir_, ec);
  const std::string tmp = p + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      fs::remove(tmp, ec);
      return false;
    }
  }
  // The inner block has closed the stream, so all bytes are handed over before the name changes.
  // Both names are in one folder, which keeps the rename within one file system.
  fs::rename(tmp, p, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

bool DataFolder::Remove(const std::string& name) {
  const std::string p = PathOf(name);
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link is refused even when it points to a
  // regular file, whereas Exists follows it.
  if (p.empty() || !fs::is_regular_file(fs::symlink_status(p, ec))) return false;
  return fs::remove(p, ec) && !ec;
}

std::vector<std::string> DataFolder::List() const {
  std::vector<std::string> names;
  if (!Available()) return names;
  std::error_code ec;
  // A missing folder sets ec and gives an empty list; an error midway ends the loop with the names
  // found so far.
  for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    // Links are not ours to age or delete.
    if (it->is_regular_file(e2) && !it->is_symlink(e2)) names.push_back(it->path().filename().string());
  }
  // Directory order is unspecified, so sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<int64_t> DataFolder::LastWrite(const std::string& name) const {
  const std::string p = PathOf(name);
  std::error_code ec;
  if (p.empty()) return std::nullopt;
  const auto t = fs::last_write_time(p, ec);
  if (ec) return std::nullopt;
  // The file clock may count from another epoch than 1970, hence the conversion before whole
  // seconds are taken.
  const auto sys = std::chrono::file_clock::to_sys(t);
  return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
}

bool DataFolder::SetLastWrite(const std::string& name, int64_t secondsSince1970) {
  const std::string p = PathOf(name);
  if (p.empty()) return false;
  std::error_code ec;
  const std::chrono::sys_seconds sys{std::chrono::seconds(secondsSince1970)};
  fs::last_write_time(p, std::chrono::file_clock::from_sys(sys), ec);
  if (ec) Console::Warning("Web cache: cannot set the last-write time of " + name + " (" + ec.message() + ")");
  return !ec;
}

int64_t DataFolder::Now() const {
  if (clock) return clock();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace tc
