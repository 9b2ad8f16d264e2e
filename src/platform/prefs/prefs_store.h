#pragma once
// The key/value preferences store: 32-bit ints, 32-bit floats and strings under case-sensitive
// keys. Reads and writes touch only memory; Flush() commits the writes made since the last
// commit to the SQLite file in one transaction. The file is in WAL mode with synchronous=NORMAL:
// a committed transaction is in the operating system's hands, so a process killed at any moment
// loses at most the writes not yet flushed and never leaves a half-written store (a power cut may
// also drop the last commits, but the file stays whole).
//
// Main thread only: the game reads and writes it from components, never from workers.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tc {

class PrefsStore {
 public:
  enum class Kind { Int = 0, Float = 1, String = 2 };

  // Opens (or creates) the store file at `path`, creating its folder. Never fails: a file that
  // cannot be opened, or is held by another running game, leaves a console line and gives a
  // store in memory; a corrupt file (or one that is not a preferences store) is renamed aside
  // with its -wal/-shm companions, never deleted, and a fresh store is made in its place.
  static std::unique_ptr<PrefsStore> OpenFile(const std::string& path);
  // A store that lives in memory only (tests, and the fallback above).
  static std::unique_ptr<PrefsStore> OpenInMemory();

  ~PrefsStore();  // flushes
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

  // Commits the pending writes in one transaction. False (with one console line per run of
  // failures) when the commit failed; the writes stay pending and the next flush retries them.
  bool Flush();
  size_t PendingWrites() const { return pending_.size(); }

  // True when backed by a file; false for a memory store (including the fallback).
  bool IsPersistent() const { return db_ != nullptr; }
  const std::string& Path() const { return path_; }
  // Where a corrupt file was moved at open; empty when nothing was moved.
  const std::string& MovedAsidePath() const { return movedAside_; }

 private:
  using Value = std::variant<int32_t, float, std::string>;
  struct Entry {
    Value value;
    bool dirty = false;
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
  const Value* Find(std::string_view key) const;
  void Store(std::string_view key, Value value);

  Map values_;
  std::vector<Map::value_type*> pending_;  // map nodes never move, so pointers stay valid
  std::string path_;
  std::string movedAside_;
  bool flushFailing_ = false;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
};

}  // namespace tc
