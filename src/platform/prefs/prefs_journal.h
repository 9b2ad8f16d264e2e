#pragma once
// The frame journal beside a preferences store file: a fixed-size file mapped into memory, to
// which the end of each frame that wrote appends one frame record (the changed entries, a
// sequence number and a checksum). Appending is a memcpy into the mapping, no system call; the
// kernel keeps the mapped pages when the process is killed, so a frame is durable against a
// crash as soon as its record is complete. From time to time the store folds the journal into
// its SQLite file and starts the journal over from the front.
//
// Layout (native byte order; the file never leaves the machine):
//   header, kHeaderBytes: "TCPREFJ1", u32 version, u32 header size, u64 capacity, u64 store id,
//                         u64 checksum of the fields before it, zero padding
//   frames, back to back: u32 kFrameMagic, u32 body size, u64 sequence number, body,
//                         u64 checksum of everything before it in the frame (seeded with the id)
// A frame whose checksum does not match is a torn write (the process died while appending) and
// ends the readable part. Starting over writes nothing: the frames left from before have
// sequence numbers the store has already folded, so reading skips them.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tc {

class PrefsJournal {
 public:
  static constexpr size_t kHeaderBytes = 64;
  static constexpr size_t kFrameOverhead = 24;  // frame header and checksum around a body
  static constexpr uint32_t kFrameMagic = 0x4a465054u;
  static constexpr size_t kMaxCapacity = size_t{64} << 20;

  enum class OpenResult { Ok, Absent, Garbage, Failed };

  struct Frame {
    uint64_t seq = 0;
    const uint8_t* body = nullptr;
    size_t bodyBytes = 0;
    size_t next = 0;  // offset (from the start of the frame area) of the frame after it
  };

  PrefsJournal() = default;
  ~PrefsJournal() { Close(); }
  PrefsJournal(const PrefsJournal&) = delete;
  PrefsJournal& operator=(const PrefsJournal&) = delete;

  // Maps the journal at `path`. Absent: there is none, or it is empty or all zeros (made but never
  // written; nothing in it to keep, so it is removed). Garbage: something is there that is not a journal of the
  // store `storeId`. Failed: it could not be read or locked. `why` says what was wrong.
  OpenResult Open(const std::string& path, uint64_t storeId, std::string& why);
  // Makes an empty journal of `capacity` frame bytes (all of its blocks reserved up front, so
  // that writing through the mapping can never hit a full disk) and maps it. The file appears
  // under its name complete, by a rename; an existing file of that name is never replaced.
  bool Create(const std::string& path, uint64_t storeId, size_t capacity, std::string& why);
  void Close();
  bool IsOpen() const { return base_ != nullptr; }

  // Reads the frame at `offset` of the frame area; false when none starts there (the end of what
  // was written, or a torn write).
  bool ReadFrame(size_t offset, Frame& frame) const;

  // Room for a body of `bodyBytes` at the end: a pointer to fill, or nullptr when it does not fit.
  uint8_t* Reserve(size_t bodyBytes);
  // Completes the reserved frame: its header, then its checksum. Until the checksum is written
  // the frame does not count, so a process killed in between loses only this frame.
  void Commit(uint64_t seq, size_t bodyBytes);
  // Starts over at the front (after a fold); see the note on the layout above.
  void Reset() { used_ = 0; }
  // Appends after the frame that ends at `offset` (when the frames read at open stay unfolded).
  void ContinueAt(size_t offset) { used_ = offset; }

  size_t Used() const { return used_; }
  size_t Capacity() const { return capacity_; }
  static size_t FrameBytes(size_t bodyBytes) { return kFrameOverhead + bodyBytes; }

  static uint64_t Checksum(const uint8_t* data, size_t n, uint64_t seed);

 private:
  bool Map(int fd, size_t fileBytes, std::string& why);

  int fd_ = -1;
  uint8_t* base_ = nullptr;  // the whole file
  size_t mapped_ = 0;
  uint8_t* frames_ = nullptr;  // base_ + kHeaderBytes
  size_t capacity_ = 0;
  size_t used_ = 0;
  uint64_t storeId_ = 0;
};

}  // namespace tc
