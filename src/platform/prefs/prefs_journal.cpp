#include "platform/prefs/prefs_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/prefs/prefs_files.h"

namespace tc {
namespace {

constexpr char kMagic[8] = {'T', 'C', 'P', 'R', 'E', 'F', 'J', '1'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderFieldBytes = 32;  // what the header checksum covers

template <class T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void Put(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

uint64_t Rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
uint64_t Fmix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Reads all of `n` bytes at `offset`; false on a short read or an error.
bool ReadAll(int fd, uint8_t* out, size_t n, off_t offset) {
  while (n > 0) {
    ssize_t got = pread(fd, out, n, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    n -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t n, off_t offset) {
  while (n > 0) {
    ssize_t put = pwrite(fd, data, n, offset);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    n -= static_cast<size_t>(put);
    offset += put;
  }
  return true;
}

}  // namespace

// Murmur-style mixing over 8-byte words: not for security, only to tell a finished frame from a
// torn one or from stale bytes, with odds of a false match of about 2^-64.
uint64_t PrefsJournal::Checksum(const uint8_t* data, size_t n, uint64_t seed) {
  constexpr uint64_t c1 = 0x87c37b91114253d5ull, c2 = 0x4cf5ad432745937full;
  uint64_t h = seed ^ (static_cast<uint64_t>(n) * 0x9e3779b97f4a7c15ull);
  auto mix = [&](uint64_t k) {
    k *= c1;
    k = Rotl(k, 31);
    k *= c2;
    h ^= k;
    h = Rotl(h, 27) * 5 + 0x52dce729;
  };
  size_t i = 0;
  for (; i + 8 <= n; i += 8) mix(Load<uint64_t>(data + i));
  uint64_t tail = 0;
  std::memcpy(&tail, data + i, n - i);
  mix(tail ^ (static_cast<uint64_t>(n - i) << 56));
  return Fmix(h);
}

PrefsJournal::OpenResult PrefsJournal::Open(const std::string& path, uint64_t storeId, std::string& why) {
  Close();
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return OpenResult::Absent;
    why = Errno("cannot open it");
    // A link in its place is not ours to follow; other errors (too many open files...) may pass.
    return err == ELOOP ? OpenResult::Garbage : OpenResult::Failed;
  }
  auto fail = [&](OpenResult r, std::string w) {
    why = std::move(w);
    ::close(fd);
    return r;
  };
  // Only the game that holds the store writes its journal; the lock keeps it that way.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(OpenResult::Failed, Errno("cannot lock it"));
  struct stat st {};
  if (fstat(fd, &st) != 0) return fail(OpenResult::Failed, Errno("cannot read it"));
  if (!S_ISREG(st.st_mode)) return fail(OpenResult::Garbage, "not a plain file");
  const size_t fileBytes = static_cast<size_t>(st.st_size);
  // An empty file holds nothing; it goes, so that a fresh journal can take its name.
  auto empty = [&] {
    ::unlink(path.c_str());
    return fail(OpenResult::Absent, "");
  };
  if (fileBytes == 0) return empty();
  if (fileBytes > kHeaderBytes + kMaxCapacity) return fail(OpenResult::Garbage, "far too large");
  if (fileBytes < kHeaderBytes) return fail(OpenResult::Garbage, "shorter than its header");

  uint8_t header[kHeaderBytes];
  if (!ReadAll(fd, header, kHeaderBytes, 0)) return fail(OpenResult::Failed, Errno("cannot read its header"));
  bool zeros = true;
  for (uint8_t b : header) zeros = zeros && b == 0;
  if (zeros) {
    // A file that was given its name but whose bytes never reached the disk: nothing to keep.
    std::vector<uint8_t> rest(fileBytes);
    if (ReadAll(fd, rest.data(), fileBytes, 0)) {
      bool all = true;
      for (uint8_t b : rest) all = all && b == 0;
      if (all) return empty();
    }
  }
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return fail(OpenResult::Garbage, "not a preferences journal");
  if (Load<uint64_t>(header + kHeaderFieldBytes) != Checksum(header, kHeaderFieldBytes, 0))
    return fail(OpenResult::Garbage, "damaged header");
  if (Load<uint32_t>(header + 8) != kVersion || Load<uint32_t>(header + 12) != kHeaderBytes)
    return fail(OpenResult::Garbage, "unknown journal version");
  const uint64_t capacity = Load<uint64_t>(header + 16);
  if (capacity == 0 || capacity > kMaxCapacity || kHeaderBytes + capacity != fileBytes)
    return fail(OpenResult::Garbage, "its size does not match its header");
  if (Load<uint64_t>(header + 24) != storeId) return fail(OpenResult::Garbage, "it was made for another store");

  storeId_ = storeId;
  if (!Map(fd, fileBytes, why)) {
    ::close(fd);
    return OpenResult::Failed;
  }
  used_ = 0;
  return OpenResult::Ok;
}

bool PrefsJournal::Create(const std::string& path, uint64_t storeId, size_t capacity, std::string& why) {
  Close();
  if (capacity == 0 || capacity > kMaxCapacity) {
    why = "unsupported size";
    return false;
  }
  const std::string temp = path + ".new";
  // A leftover from a start that was killed half-way holds nothing: start it over.
  int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    why = Errno("cannot create it");
    return false;
  }
  auto fail = [&](std::string w) {
    why = std::move(w);
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  };
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(Errno("cannot lock it"));
  const size_t fileBytes = kHeaderBytes + capacity;
  // Blocks reserved now: a write through the mapping to a block the disk has no room for would
  // kill the game with SIGBUS instead of failing.
  if (int err = posix_fallocate(fd, 0, static_cast<off_t>(fileBytes)); err != 0) {
    errno = err;
    return fail(Errno("cannot reserve its space"));
  }
  uint8_t header[kHeaderBytes] = {};
  std::memcpy(header, kMagic, sizeof kMagic);
  Put<uint32_t>(header + 8, kVersion);
  Put<uint32_t>(header + 12, static_cast<uint32_t>(kHeaderBytes));
  Put<uint64_t>(header + 16, capacity);
  Put<uint64_t>(header + 24, storeId);
  Put<uint64_t>(header + kHeaderFieldBytes, Checksum(header, kHeaderFieldBytes, 0));
  if (!WriteAll(fd, header, kHeaderBytes, 0)) return fail(Errno("cannot write its header"));
  std::string err;
  if (!prefs_files::RenameNoReplace(temp, path, err)) return fail("cannot give it its name: " + err);
  storeId_ = storeId;
  if (!Map(fd, fileBytes, why)) {
    ::close(fd);
    return false;
  }
  used_ = 0;
  return true;
}

bool PrefsJournal::Map(int fd, size_t fileBytes, std::string& why) {
  // Populated up front, so that the first frame written to each page does not wait for a fault.
  void* p = mmap(nullptr, fileBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (p == MAP_FAILED) {
    why = Errno("cannot map it");
    return false;
  }
  fd_ = fd;
  base_ = static_cast<uint8_t*>(p);
  mapped_ = fileBytes;
  frames_ = base_ + kHeaderBytes;
  capacity_ = fileBytes - kHeaderBytes;
  return true;
}

void PrefsJournal::Close() {
  if (base_) munmap(base_, mapped_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  base_ = frames_ = nullptr;
  mapped_ = capacity_ = used_ = 0;
}

bool PrefsJournal::ReadFrame(size_t offset, Frame& frame) const {
  if (!base_ || offset > capacity_ || capacity_ - offset < kFrameOverhead) return false;
  const uint8_t* p = frames_ + offset;
  if (Load<uint32_t>(p) != kFrameMagic) return false;
  const size_t body = Load<uint32_t>(p + 4);
  if (body > capacity_ - offset - kFrameOverhead) return false;
  if (Load<uint64_t>(p + 16 + body) != Checksum(p, 16 + body, storeId_)) return false;
  frame.seq = Load<uint64_t>(p + 8);
  frame.body = p + 16;
  frame.bodyBytes = body;
  frame.next = offset + FrameBytes(body);
  return true;
}

uint8_t* PrefsJournal::Reserve(size_t bodyBytes) {
  if (!base_ || bodyBytes > UINT32_MAX || FrameBytes(bodyBytes) > capacity_ - used_) return nullptr;
  return frames_ + used_ + 16;
}

void PrefsJournal::Commit(uint64_t seq, size_t bodyBytes) {
  uint8_t* p = frames_ + used_;
  Put<uint32_t>(p, kFrameMagic);
  Put<uint32_t>(p + 4, static_cast<uint32_t>(bodyBytes));
  Put<uint64_t>(p + 8, seq);
  const uint64_t sum = Checksum(p, 16 + bodyBytes, storeId_);
  // The checksum goes in last: a frame whose checksum is in place is complete.
  std::atomic_signal_fence(std::memory_order_release);
  Put<uint64_t>(p + 16 + bodyBytes, sum);
  used_ += FrameBytes(bodyBytes);
}

}  // namespace tc
