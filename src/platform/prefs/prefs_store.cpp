#include "platform/prefs/prefs_store.h"

#include <sqlite3.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>

#include "platform/core/log.h"
#include "platform/prefs/prefs_files.h"

namespace tc {
namespace {

namespace fs = std::filesystem;

// Kinds as stored in the file's `kind` column.
constexpr int kKindInt = 0, kKindFloat = 1, kKindString = 2;

constexpr const char* kJournalSuffix = ".journal";

// How far a journal's frames can run past the store's folded sequence number: a frame takes at
// least the frame overhead, in a journal of at most the largest size.
constexpr uint64_t kMaxFramesPerJournal = PrefsJournal::kMaxCapacity / PrefsJournal::kFrameOverhead + 1;

uint64_t NewStoreId() {
  uint64_t id = 0;
  if (getrandom(&id, sizeof id, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof id)) {
    // No entropy to be had: the time and the process still tell stores apart.
    id = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
         (static_cast<uint64_t>(getpid()) << 40) ^ static_cast<uint64_t>(std::time(nullptr));
  }
  return id == 0 ? 1 : id;
}

// A journal entry: u8 kind, u32 key size, u32 value size, the key, the value (an int or a
// float's 4 bytes, or the string's bytes).
constexpr size_t kEntryHeader = 9;

size_t ValueBytes(const std::variant<int32_t, float, std::string>& v) {
  return v.index() == 2 ? std::get<2>(v).size() : 4;
}

bool SameValue(const std::variant<int32_t, float, std::string>& a, const std::variant<int32_t, float, std::string>& b) {
  if (a.index() != b.index()) return false;
  if (a.index() == 1) {
    // Bit patterns, so that NaN equals itself and -0 differs from 0.
    float x = std::get<1>(a), y = std::get<1>(b);
    return std::memcmp(&x, &y, sizeof x) == 0;
  }
  return a == b;
}

}  // namespace

std::unique_ptr<PrefsStore> PrefsStore::OpenInMemory() { return std::unique_ptr<PrefsStore>(new PrefsStore); }

std::unique_ptr<PrefsStore> PrefsStore::OpenFile(const std::string& path) { return OpenFile(path, Options{}); }

std::unique_ptr<PrefsStore> PrefsStore::OpenFile(const std::string& path, const Options& options) {
  std::unique_ptr<PrefsStore> s(new PrefsStore);
  s->path_ = path;
  s->options_ = options;
  const std::string lost = "; playing with the defaults, this run's progress will not be kept";

  if (path.empty()) {
    // SQLite would make a private temporary file of an empty name, and lose it at exit.
    Console::Error("Preferences store (no file name given) could not be opened" + lost);
    return s;
  }
  std::error_code ec;
  fs::path folder = fs::path(path).parent_path();
  if (!folder.empty()) fs::create_directories(folder, ec);
  if (ec) {
    Console::Error("Preferences store " + path + " could not be opened (cannot make its folder: " + ec.message() + ")" +
                   lost);
    return s;
  }

  std::string why;
  OpenResult r = s->Connect(path, why);
  if (r == OpenResult::Ok) {
    s->AttachJournal();
    return s;
  }
  s->Disconnect();
  s->values_.clear();

  if (r != OpenResult::Corrupt) {
    // A locked or unreachable file is not a bad file: leave it exactly as it is.
    Console::Error("Preferences store " + path + " could not be opened (" + why +
                   (r == OpenResult::Busy ? ", another running game holds it" : "") + ")" + lost);
    return s;
  }
  std::string aside, err;
  // The journal goes with the file: its frames only make sense on top of that file.
  if (!prefs_files::MoveAside(path, {"-wal", "-shm", kJournalSuffix}, aside, err)) {
    Console::Error("Preferences store " + path + " is unreadable (" + why + ") and could not be moved aside (" + err +
                   ")" + lost);
    return s;
  }
  s->movedAside_ = aside;
  std::string why2;
  if (s->Connect(path, why2) == OpenResult::Ok) {
    Console::Error("Preferences store " + path + " was unreadable (" + why + "); kept it as " + aside +
                   " and started a fresh store with the defaults");
    s->AttachJournal();
    return s;
  }
  s->Disconnect();
  s->values_.clear();
  Console::Error("Preferences store " + path + " was unreadable (" + why + "); kept it as " + aside +
                 " but could not start a fresh one (" + why2 + ")" + lost);
  return s;
}

PrefsStore::OpenResult PrefsStore::Connect(const std::string& path, std::string& why) {
  auto classify = [&](int rc) {
    if (why.empty()) why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    switch (rc & 0xff) {
      case SQLITE_CORRUPT:
      case SQLITE_NOTADB:
        return OpenResult::Corrupt;
      case SQLITE_BUSY:
      case SQLITE_LOCKED:
        return OpenResult::Busy;
      default:
        return OpenResult::Failed;
    }
  };
  int rc = sqlite3_open_v2(path.c_str(), &db_,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
                           nullptr);
  if (rc != SQLITE_OK) return classify(rc);
  sqlite3_busy_timeout(db_, 200);
  // Until the file has passed its checks, closing must not checkpoint: that would write into a
  // bad file, or delete its log, before we keep them aside.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

  // Exclusive locking before WAL: the log index then lives in our memory (no -shm file, no lock
  // calls per commit), and the write lock taken below is held for the whole run, so a second
  // copy of the game cannot interleave its progress with ours.
  rc = sqlite3_exec(db_, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return classify(rc);

  // Everything is checked before anything is written, so that a bad file is kept as it was found.
  // A damaged page may sit where no query of ours looks at first.
  sqlite3_stmt* q = nullptr;
  rc = sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &q, nullptr);
  if (rc != SQLITE_OK) return classify(rc);
  rc = sqlite3_step(q);
  std::string verdict = rc == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(q, 0)) : "";
  sqlite3_finalize(q);
  if (rc != SQLITE_ROW) return classify(rc);
  if (verdict != "ok") {
    why = "damaged: " + verdict;
    return OpenResult::Corrupt;
  }
  // Our file holds our two tables and nothing else; anything more is some other program's
  // database. (Stores from before the journal have no prefs_meta yet; it is added below.)
  rc = sqlite3_prepare_v2(db_,
                          "SELECT count(*), count(*) FILTER (WHERE type = 'table' AND name = 'prefs'), "
                          "count(*) FILTER (WHERE type = 'table' AND name = 'prefs_meta') "
                          "FROM sqlite_schema WHERE name NOT LIKE 'sqlite_autoindex_prefs_%'",
                          -1, &q, nullptr);
  if (rc != SQLITE_OK) return classify(rc);
  rc = sqlite3_step(q);
  const int objects = rc == SQLITE_ROW ? sqlite3_column_int(q, 0) : 0;
  const int prefsTable = rc == SQLITE_ROW ? sqlite3_column_int(q, 1) : 0;
  const int metaTable = rc == SQLITE_ROW ? sqlite3_column_int(q, 2) : 0;
  sqlite3_finalize(q);
  if (rc != SQLITE_ROW) return classify(rc);
  if (objects > prefsTable + metaTable) {
    why = "not a preferences store: it holds other tables";
    return OpenResult::Corrupt;
  }
  const std::pair<int, const char*> shapes[] = {{prefsTable, "SELECT key, kind, value FROM prefs"},
                                                {metaTable, "SELECT name, value FROM prefs_meta"}};
  for (auto& [present, sql] : shapes) {
    if (!present) continue;
    rc = sqlite3_prepare_v2(db_, sql, -1, &q, nullptr);
    sqlite3_finalize(q);
    if (rc != SQLITE_OK) {
      why = std::string("not a preferences store: ") + sqlite3_errmsg(db_);
      return OpenResult::Corrupt;
    }
  }

  // synchronous=NORMAL: in WAL mode a commit is durable against a killed process and the file is
  // never corrupted; only a power cut can drop the latest commits.
  // Small pages for a new store: a commit writes one page to the log, and the whole store of a
  // few dozen keys fits in a couple of pages anyway (no effect on an existing file).
  static const char* const kSetup[] = {
      "PRAGMA page_size=1024",
      "PRAGMA journal_mode=WAL",
      "PRAGMA synchronous=NORMAL",
      "BEGIN IMMEDIATE",
      "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value) WITHOUT ROWID",
      // store_id ties a journal to this file; folded_seq is the latest journal frame in it.
      "CREATE TABLE IF NOT EXISTS prefs_meta(name TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID",
  };
  for (const char* sql : kSetup) {
    rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return classify(rc);
  }
  OpenResult meta = LoadMeta(why);
  if (meta != OpenResult::Ok) return meta;
  rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return classify(rc);

  OpenResult loaded = Load(why);
  if (loaded != OpenResult::Ok) return loaded;

  const std::pair<const char*, sqlite3_stmt**> statements[] = {
      {"INSERT OR REPLACE INTO prefs(key, kind, value) VALUES(?1, ?2, ?3)", &upsert_},
      {"BEGIN", &begin_},
      {"COMMIT", &commit_},
      {"ROLLBACK", &rollback_},
      {"INSERT OR REPLACE INTO prefs_meta(name, value) VALUES('folded_seq', ?1)", &setFolded_},
  };
  for (auto& [sql, stmt] : statements) {
    rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr);
    if (rc != SQLITE_OK) return classify(rc);
  }
  // A clean exit folds the log back into the file.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  return OpenResult::Ok;
}

PrefsStore::OpenResult PrefsStore::Load(std::string& why) {
  sqlite3_stmt* select = nullptr;
  int rc = sqlite3_prepare_v2(db_, "SELECT key, kind, value FROM prefs", -1, &select, nullptr);
  if (rc != SQLITE_OK) {
    why = sqlite3_errmsg(db_);
    return OpenResult::Failed;
  }
  int skipped = 0;
  while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
    if (sqlite3_column_type(select, 0) != SQLITE_TEXT) {
      ++skipped;
      continue;
    }
    std::string key(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)),
                    static_cast<size_t>(sqlite3_column_bytes(select, 0)));
    int valueType = sqlite3_column_type(select, 2);
    Value value;
    switch (sqlite3_column_int(select, 1)) {
      case kKindInt: {
        sqlite3_int64 v = sqlite3_column_int64(select, 2);
        if (valueType != SQLITE_INTEGER || v < std::numeric_limits<int32_t>::min() ||
            v > std::numeric_limits<int32_t>::max()) {
          ++skipped;
          continue;
        }
        value = static_cast<int32_t>(v);
        break;
      }
      case kKindFloat:
        // SQLite keeps NaN as NULL.
        if (valueType == SQLITE_NULL) {
          value = std::numeric_limits<float>::quiet_NaN();
        } else if (valueType == SQLITE_FLOAT || valueType == SQLITE_INTEGER) {
          value = static_cast<float>(sqlite3_column_double(select, 2));
        } else {
          ++skipped;
          continue;
        }
        break;
      case kKindString:
        if (valueType != SQLITE_TEXT) {
          ++skipped;
          continue;
        }
        value = std::string(reinterpret_cast<const char*>(sqlite3_column_text(select, 2)),
                            static_cast<size_t>(sqlite3_column_bytes(select, 2)));
        break;
      default:
        ++skipped;
        continue;
    }
    values_.insert_or_assign(std::move(key), Entry{std::move(value), false});
  }
  sqlite3_finalize(select);
  if (rc != SQLITE_DONE) {
    why = sqlite3_errmsg(db_);
    return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB ? OpenResult::Corrupt : OpenResult::Failed;
  }
  if (skipped > 0)
    Console::Warning("Preferences store " + path_ + ": ignored " + std::to_string(skipped) +
                     " entries that are not an int, a float or a string");
  return OpenResult::Ok;
}

// Inside the set-up transaction: reads the store's id and folded sequence number, giving a store
// without them (a new one, or one from before the journal) a fresh id.
PrefsStore::OpenResult PrefsStore::LoadMeta(std::string& why) {
  storeId_ = seq_ = 0;
  sqlite3_stmt* q = nullptr;
  int rc = sqlite3_prepare_v2(db_, "SELECT name, value FROM prefs_meta", -1, &q, nullptr);
  if (rc != SQLITE_OK) {
    why = sqlite3_errmsg(db_);
    return OpenResult::Failed;
  }
  bool haveId = false;
  while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
    if (sqlite3_column_type(q, 0) != SQLITE_TEXT || sqlite3_column_type(q, 1) != SQLITE_INTEGER) continue;
    const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
    const auto value = static_cast<uint64_t>(sqlite3_column_int64(q, 1));
    if (name == "store_id" && value != 0) {
      storeId_ = value;
      haveId = true;
    } else if (name == "folded_seq") {
      seq_ = value;
    }
  }
  sqlite3_finalize(q);
  if (rc != SQLITE_DONE) {
    why = sqlite3_errmsg(db_);
    return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB ? OpenResult::Corrupt : OpenResult::Failed;
  }
  if (haveId) return OpenResult::Ok;
  // A new id makes any journal lying beside the file a stranger to it, so it is never replayed.
  storeId_ = NewStoreId();
  rc = sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO prefs_meta(name, value) VALUES('store_id', ?1), ('folded_seq', 0)",
                          -1, &q, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(q, 1, static_cast<sqlite3_int64>(storeId_));
    rc = sqlite3_step(q);
  }
  sqlite3_finalize(q);
  if (rc != SQLITE_DONE && rc != SQLITE_OK) {
    why = sqlite3_errmsg(db_);
    return OpenResult::Failed;
  }
  return OpenResult::Ok;
}

void PrefsStore::AttachJournal() {
  journalPath_ = path_ + kJournalSuffix;
  std::string why;
  PrefsJournal::OpenResult r = journal_.Open(journalPath_, storeId_, why);
  if (r == PrefsJournal::OpenResult::Garbage) {
    // Nothing of it can be used; keep it for whoever wants to look, and go on from the file.
    if (!SetJournalAside(why)) return;
    r = PrefsJournal::OpenResult::Absent;
  }
  if (r == PrefsJournal::OpenResult::Failed) {
    // Its frames may be newer than the file, but they cannot be read. Move the folded sequence
    // number past any frame it can hold, so that a later run that can read it never lays those
    // old frames over this run's progress.
    const uint64_t past = seq_ + kMaxFramesPerJournal;
    if (Commit(past, true)) seq_ = past;
    Console::Warning("Preferences store " + path_ + ": cannot use its frame journal " + journalPath_ + " (" + why +
                     "); every frame is committed to the store file instead");
    return;
  }
  if (r == PrefsJournal::OpenResult::Ok) {
    size_t end = 0;
    std::string anomaly;
    const bool replayed = Replay(end, anomaly);
    const bool folded = !replayed || Fold();
    if (!folded) {
      // The frames stay the only durable copy: append after them until a fold succeeds.
      journal_.ContinueAt(end);
      return;
    }
    journal_.Reset();
    if (anomaly.empty() || !SetJournalAside(anomaly)) return;
    r = PrefsJournal::OpenResult::Absent;
  }
  if (options_.journalBytes == 0) return;
  if (!journal_.Create(journalPath_, storeId_, options_.journalBytes, why))
    Console::Warning("Preferences store " + path_ + ": cannot make its frame journal " + journalPath_ + " (" + why +
                     "); every frame is committed to the store file instead");
}

// Applies the journal's frames that follow the file, in order, up to the first that is torn or
// stale (left from before the latest fold). True when any was applied; `end` is where the last
// applied frame ends. `anomaly` is set when a whole frame does not follow or cannot be read,
// which no crash can cause: the journal is then kept aside once its good frames are folded.
bool PrefsStore::Replay(size_t& end, std::string& anomaly) {
  end = 0;
  bool applied = false;
  PrefsJournal::Frame frame;
  while (journal_.ReadFrame(end, frame)) {
    if (frame.seq <= seq_) break;
    if (frame.seq != seq_ + 1) {
      anomaly = "frames " + std::to_string(seq_ + 1) + " to " + std::to_string(frame.seq - 1) + " are missing";
      break;
    }
    if (!ApplyFrame(frame)) {
      anomaly = "frame " + std::to_string(frame.seq) + " holds entries that cannot be read";
      break;
    }
    seq_ = frame.seq;
    end = frame.next;
    applied = true;
  }
  return applied;
}

bool PrefsStore::ApplyFrame(const PrefsJournal::Frame& frame) {
  // Checked whole before anything is applied, so that a bad frame leaves no trace.
  auto walk = [&](bool apply) {
    size_t at = 0;
    const uint8_t* p = frame.body;
    while (at < frame.bodyBytes) {
      if (frame.bodyBytes - at < kEntryHeader) return false;
      const uint8_t kind = p[at];
      uint32_t keyBytes = 0, valueBytes = 0;
      std::memcpy(&keyBytes, p + at + 1, 4);
      std::memcpy(&valueBytes, p + at + 5, 4);
      at += kEntryHeader;
      if (kind > kKindString || (kind != kKindString && valueBytes != 4)) return false;
      if (keyBytes > frame.bodyBytes - at || valueBytes > frame.bodyBytes - at - keyBytes) return false;
      if (apply) {
        std::string_view key(reinterpret_cast<const char*>(p + at), keyBytes);
        const uint8_t* v = p + at + keyBytes;
        Value value;
        if (kind == kKindInt) {
          int32_t i;
          std::memcpy(&i, v, 4);
          value = i;
        } else if (kind == kKindFloat) {
          float f;
          std::memcpy(&f, v, 4);
          value = f;
        } else {
          value = std::string(reinterpret_cast<const char*>(v), valueBytes);
        }
        auto it = values_.find(key);
        if (it == values_.end()) it = values_.emplace(std::string(key), Entry{}).first;
        it->second.value = std::move(value);
        MarkUnfolded(&*it);
      }
      at += keyBytes + valueBytes;
    }
    return true;
  };
  return walk(false) && walk(true);
}

bool PrefsStore::SetJournalAside(const std::string& why) {
  journal_.Close();
  std::string aside, err;
  if (!prefs_files::MoveAside(journalPath_, {}, aside, err)) {
    Console::Error("Preferences store " + path_ + ": its frame journal " + journalPath_ + " is unusable (" + why +
                   ") and could not be moved aside (" + err + "); every frame is committed to the store file instead");
    return false;
  }
  journalAside_ = aside;
  Console::Error("Preferences store " + path_ + ": its frame journal " + journalPath_ + " was unusable (" + why +
                 "); kept it as " + aside + " and went on with the store file");
  return true;
}

void PrefsStore::MarkUnfolded(Map::value_type* node) {
  if (node->second.unfolded) return;
  node->second.unfolded = true;
  unfolded_.push_back(node);
}

void PrefsStore::Disconnect() {
  journal_.Close();
  for (sqlite3_stmt** s : {&upsert_, &begin_, &commit_, &rollback_, &setFolded_}) {
    sqlite3_finalize(*s);
    *s = nullptr;
  }
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

PrefsStore::~PrefsStore() {
  // The writes go to the journal first: when the closing fold is refused (a full disk), the next
  // start finds them there.
  Flush();
  if (!Fold() && !pending_.empty())
    Console::Error("Preferences store " + path_ + ": closed with " + std::to_string(pending_.size()) +
                   " writes that could not be kept");
  Disconnect();
}

const PrefsStore::Value* PrefsStore::Find(std::string_view key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second.value;
}

int32_t PrefsStore::GetInt(std::string_view key, int32_t defaultValue) const {
  const Value* v = Find(key);
  return v && v->index() == 0 ? std::get<0>(*v) : defaultValue;
}

float PrefsStore::GetFloat(std::string_view key, float defaultValue) const {
  const Value* v = Find(key);
  return v && v->index() == 1 ? std::get<1>(*v) : defaultValue;
}

std::string PrefsStore::GetString(std::string_view key, std::string_view defaultValue) const {
  const Value* v = Find(key);
  return v && v->index() == 2 ? std::get<2>(*v) : std::string(defaultValue);
}

bool PrefsStore::HasKey(std::string_view key) const { return Find(key) != nullptr; }

bool PrefsStore::KindOf(std::string_view key, Kind& kind) const {
  const Value* v = Find(key);
  if (!v) return false;
  kind = static_cast<Kind>(v->index());
  return true;
}

std::vector<std::string> PrefsStore::Keys() const {
  std::vector<std::string> keys;
  keys.reserve(values_.size());
  for (auto& [k, e] : values_) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  return keys;
}

void PrefsStore::SetInt(std::string_view key, int32_t value) { Store(key, value); }
void PrefsStore::SetFloat(std::string_view key, float value) { Store(key, value); }
void PrefsStore::SetString(std::string_view key, std::string_view value) { Store(key, std::string(value)); }

void PrefsStore::Store(std::string_view key, Value value) {
  auto it = values_.find(key);
  if (it == values_.end()) {
    it = values_.emplace(std::string(key), Entry{std::move(value), false}).first;
  } else {
    // Writing the value already held costs no commit (the game rewrites flags on every load).
    if (SameValue(it->second.value, value)) return;
    it->second.value = std::move(value);
  }
  if (!it->second.dirty) {
    it->second.dirty = true;
    pending_.push_back(&*it);
  }
}

bool PrefsStore::Flush() {
  if (pending_.empty()) return true;
  if (!db_) {
    for (auto* node : pending_) node->second.dirty = false;
    pending_.clear();
    return true;
  }
  if (journal_.IsOpen()) {
    size_t body = 0;
    for (auto* node : pending_) body += kEntryHeader + node->first.size() + ValueBytes(node->second.value);
    if (uint8_t* out = journal_.Reserve(body)) {
      for (auto* node : pending_) {
        const std::string& key = node->first;
        const Value& v = node->second.value;
        const auto keyBytes = static_cast<uint32_t>(key.size());
        const auto valueBytes = static_cast<uint32_t>(ValueBytes(v));
        out[0] = static_cast<uint8_t>(v.index());
        std::memcpy(out + 1, &keyBytes, 4);
        std::memcpy(out + 5, &valueBytes, 4);
        out += kEntryHeader;
        std::memcpy(out, key.data(), keyBytes);
        out += keyBytes;
        // Ints and floats go as their 4 bytes (a float's exact bits, NaN and -0 included).
        const void* bytes = v.index() == 0   ? static_cast<const void*>(&std::get<0>(v))
                            : v.index() == 1 ? static_cast<const void*>(&std::get<1>(v))
                                             : static_cast<const void*>(std::get<2>(v).data());
        if (valueBytes) std::memcpy(out, bytes, valueBytes);
        out += valueBytes;
      }
      journal_.Commit(seq_ + 1, body);
      ++seq_;
      for (auto* node : pending_) {
        node->second.dirty = false;
        MarkUnfolded(node);
      }
      pending_.clear();
      // The frame is durable already; a fold that fails now is retried by a later flush.
      if (journal_.Used() > options_.foldAtBytes) Fold();
      return true;
    }
  }
  return Fold();
}

bool PrefsStore::Fold() {
  if (!db_) {
    for (auto* node : pending_) node->second.dirty = false;
    pending_.clear();
    return true;
  }
  if (pending_.empty() && unfolded_.empty()) return true;
  // Pending writes folded directly take a sequence number of their own, so that the frames the
  // journal still holds all count as folded.
  const bool numbered = journal_.IsOpen() || !unfolded_.empty();
  const uint64_t folded = numbered && !pending_.empty() ? seq_ + 1 : seq_;
  if (!Commit(folded, numbered)) return false;
  seq_ = folded;
  for (auto* node : unfolded_) node->second.unfolded = false;
  for (auto* node : pending_) node->second.dirty = false;
  unfolded_.clear();
  pending_.clear();
  journal_.Reset();
  ++folds_;
  return true;
}

// One transaction: every unfolded and pending entry's current value, and (when `writeSeq`) the
// folded sequence number. Without a journal there is nothing to number, and the commit stays as
// small as one page.
bool PrefsStore::Commit(uint64_t foldedSeq, bool writeSeq) {
  auto fail = [&](const std::string& what) {
    std::string why = sqlite3_errmsg(db_);
    if (!sqlite3_get_autocommit(db_)) {
      sqlite3_reset(rollback_);
      sqlite3_step(rollback_);
      sqlite3_reset(rollback_);
    }
    if (!flushFailing_)
      Console::Error("Preferences store " + path_ + ": could not " + what + " (" + why + "); will retry");
    flushFailing_ = true;
    return false;
  };
  auto upsert = [&](const Map::value_type& node) {
    const std::string& key = node.first;
    const Value& v = node.second.value;
    sqlite3_bind_text(upsert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_int(upsert_, 2, static_cast<int>(v.index()));
    switch (v.index()) {
      case 0:
        sqlite3_bind_int(upsert_, 3, std::get<0>(v));
        break;
      case 1:
        sqlite3_bind_double(upsert_, 3, std::get<1>(v));
        break;
      default: {
        const std::string& str = std::get<2>(v);
        sqlite3_bind_text(upsert_, 3, str.data(), static_cast<int>(str.size()), SQLITE_STATIC);
      }
    }
    int rc = sqlite3_step(upsert_);
    sqlite3_reset(upsert_);
    sqlite3_clear_bindings(upsert_);
    return rc == SQLITE_DONE;
  };

  int rc = sqlite3_step(begin_);
  sqlite3_reset(begin_);
  if (rc != SQLITE_DONE) return fail("begin a commit");
  for (auto* node : unfolded_)
    if (!upsert(*node)) return fail("write \"" + node->first + "\"");
  for (auto* node : pending_)
    if (!node->second.unfolded && !upsert(*node)) return fail("write \"" + node->first + "\"");
  if (writeSeq) {
    sqlite3_bind_int64(setFolded_, 1, static_cast<sqlite3_int64>(foldedSeq));
    rc = sqlite3_step(setFolded_);
    sqlite3_reset(setFolded_);
    if (rc != SQLITE_DONE) return fail("write the folded frame number");
  }
  rc = sqlite3_step(commit_);
  sqlite3_reset(commit_);
  if (rc != SQLITE_DONE) return fail("commit");
  flushFailing_ = false;
  return true;
}

}  // namespace tc
