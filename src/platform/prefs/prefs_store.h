#pragma once
// The key/value preferences store: 32-bit ints, 32-bit floats and strings under case-sensitive
// keys. Reads and writes touch only memory. Flush(), at the end of each frame that wrote, makes
// that frame's writes durable together by appending them as one record to the frame journal, a
// memory-mapped file beside the store (PrefsJournal): a memcpy, no system call. Fold() commits
// everything journaled to the SQLite file in one transaction and starts the journal over; the
// store folds by itself when the journal fills up, PrefsSystem also every few seconds, and
// closing the store folds. Opening loads the SQLite file, then replays the complete frames of the
// journal in order and folds them.
//
// A process killed at any moment loses at most the frame it was writing and never leaves a
// half-written store: the kernel keeps the mapped journal pages, a torn last record fails its
// checksum and is ignored, and the SQLite file is in WAL mode with synchronous=NORMAL. A power
// cut may also drop the latest frames and folds, but the store stays whole.
//
// Main thread only: the game reads and writes it from components, never from workers.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/prefs/prefs_journal.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tc {

class PrefsStore {
 public:
  enum class Kind { Int = 0, Float = 1, String = 2 };

  struct Options {
    // Frame bytes of a new journal; 0 makes none, and every flush commits to the SQLite file (an
    // existing journal is still replayed and used).
    size_t journalBytes = 64 * 1024;
    // A flush that leaves more than this in the journal folds it.
    size_t foldAtBytes = 32 * 1024;
  };

  // Opens (or creates) the store file at `path`, creating its folder. Never fails: a file that
  // cannot be opened, or is held by another running game, leaves a console line and gives a
  // store in memory; a corrupt file (or one that is not a preferences store) is renamed aside
  // with its -wal/-shm/.journal companions, never deleted, and a fresh store is made in its place.
  // A journal that is not one of this store's is renamed aside the same way (one console line)
  // and the store's own data is used.
  static std::unique_ptr<PrefsStore> OpenFile(const std::string& path);
  static std::unique_ptr<PrefsStore> OpenFile(const std::string& path, const Options& options);
  // A store that lives in memory only (tests, and the fallback above).
  static std::unique_ptr<PrefsStore> OpenInMemory();

  ~PrefsStore();  // flushes, then folds (a refused fold leaves the writes in the journal)
  PrefsStore(const PrefsStore&) = delete;
  PrefsStore& operator=(const PrefsStore&) = delete;

  // A read names a default that is returned when the key is absent or holds another kind.
  int32_t GetInt(std::string_view key, int32_t defaultValue = 0) const;
  float GetFloat(std::string_view key, float defaultValue = 0.0f) const;
  std::string GetString(std::string_view key, std::string_view defaultValue = {}) const;
  // A write replaces the key's value and kind.
  void SetInt(std::string_view key, int32_t value);
  void SetFloat(std::string_view key, float value);
  void SetString(std::string_view key, std::string_view value);
  bool HasKey(std::string_view key) const;
  // The kind of the stored value; false when the key is absent.
  bool KindOf(std::string_view key, Kind& kind) const;
  std::vector<std::string> Keys() const;  // sorted

  // Makes the pending writes durable together: one journal record, or (without a journal, or
  // when the record does not fit) a fold. False (with one console line per run of failures) when
  // that failed; the writes stay pending and the next flush retries them.
  bool Flush();
  // Commits what the journal holds and the pending writes to the SQLite file in one transaction
  // and starts the journal over. False (with a console line as above) when the commit failed;
  // nothing is lost, the journal keeps its frames.
  bool Fold();
  size_t PendingWrites() const { return pending_.size(); }
  // Keys whose latest value is in the journal but not yet in the SQLite file.
  size_t UnfoldedWrites() const { return unfolded_.size(); }
  // Journal bytes written since the last fold.
  size_t JournalBytes() const { return journal_.Used(); }
  bool HasJournal() const { return journal_.IsOpen(); }
  long long Folds() const { return folds_; }

  // True when backed by a file; false for a memory store (including the fallback).
  bool IsPersistent() const { return db_ != nullptr; }
  const std::string& Path() const { return path_; }
  // Where a corrupt file was moved at open; empty when nothing was moved.
  const std::string& MovedAsidePath() const { return movedAside_; }
  // "<Path()>.journal" for a file store, and where a bad journal was moved at open.
  const std::string& JournalPath() const { return journalPath_; }
  const std::string& JournalAsidePath() const { return journalAside_; }

 private:
  using Value = std::variant<int32_t, float, std::string>;
  struct Entry {
    Value value;
    bool dirty = false;      // written since the last flush
    bool unfolded = false;   // in the journal, not yet in the SQLite file
  };
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Map = std::unordered_map<std::string, Entry, KeyHash, std::equal_to<>>;

  enum class OpenResult { Ok, Corrupt, Busy, Failed };

  PrefsStore() = default;
  OpenResult Connect(const std::string& path, std::string& why);
  void Disconnect();
  OpenResult Load(std::string& why);
  OpenResult LoadMeta(std::string& why);
  void AttachJournal();
  bool Replay(size_t& end, std::string& anomaly);
  bool ApplyFrame(const PrefsJournal::Frame& frame);
  bool SetJournalAside(const std::string& why);
  void MarkUnfolded(Map::value_type* node);
  bool Commit(uint64_t foldedSeq, bool writeSeq);
  const Value* Find(std::string_view key) const;
  void Store(std::string_view key, Value value);

  Map values_;
  std::vector<Map::value_type*> pending_;  // map nodes never move, so pointers stay valid
  std::vector<Map::value_type*> unfolded_;
  std::string path_;
  std::string movedAside_;
  std::string journalPath_;
  std::string journalAside_;
  bool flushFailing_ = false;
  Options options_;

  PrefsJournal journal_;
  uint64_t storeId_ = 0;  // ties a journal to its store
  uint64_t seq_ = 0;      // the latest frame's sequence number, journaled or folded
  long long folds_ = 0;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
  sqlite3_stmt* setFolded_ = nullptr;
};

}  // namespace tc
