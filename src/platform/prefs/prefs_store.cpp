#include "platform/prefs/prefs_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>

#include "platform/core/log.h"

namespace tc {
namespace {

namespace fs = std::filesystem;

// Kinds as stored in the file's `kind` column.
constexpr int kKindInt = 0, kKindFloat = 1, kKindString = 2;

// Errors other than "absent" count as existing, so that we never pick a name we cannot vouch for.
bool Exists(const std::string& p) {
  std::error_code ec;
  auto st = fs::symlink_status(p, ec);
  if (ec) return ec != std::errc::no_such_file_or_directory;
  return st.type() != fs::file_type::not_found;
}

// Renames without ever replacing an existing file.
bool RenameNoReplace(const std::string& from, const std::string& to, std::string& err) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS) {
    // The file system cannot rename atomically without replacing; the name was checked free.
    if (!Exists(to) && std::rename(from.c_str(), to.c_str()) == 0) return true;
  }
  err = std::strerror(errno);
  return false;
}

// Moves a bad store file and its -wal/-shm companions to "<path>.corrupt-<UTC time>[-n]", a
// name no other file has, so that earlier bad copies are kept too.
bool MoveAside(const std::string& path, std::string& aside, std::string& err) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  const std::string stem = path + ".corrupt-" + stamp;
  for (int n = 0; n < 1000; ++n) {
    std::string base = n == 0 ? stem : stem + "-" + std::to_string(n);
    if (Exists(base) || Exists(base + "-wal") || Exists(base + "-shm")) continue;
    if (!RenameNoReplace(path, base, err)) {
      if (errno == EEXIST) continue;
      return false;
    }
    aside = base;
    for (const char* suffix : {"-wal", "-shm"}) {
      std::string companion = path + suffix;
      // Without this a fresh store would pick up the old log on its first open.
      if (Exists(companion) && !RenameNoReplace(companion, base + suffix, err)) return false;
    }
    return true;
  }
  err = "no free name for the copy";
  return false;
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

std::unique_ptr<PrefsStore> PrefsStore::OpenFile(const std::string& path) {
  std::unique_ptr<PrefsStore> s(new PrefsStore);
  s->path_ = path;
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
  if (r == OpenResult::Ok) return s;
  s->Disconnect();
  s->values_.clear();

  if (r != OpenResult::Corrupt) {
    // A locked or unreachable file is not a bad file: leave it exactly as it is.
    Console::Error("Preferences store " + path + " could not be opened (" + why +
                   (r == OpenResult::Busy ? ", another running game holds it" : "") + ")" + lost);
    return s;
  }
  std::string aside, err;
  if (!MoveAside(path, aside, err)) {
    Console::Error("Preferences store " + path + " is unreadable (" + why + ") and could not be moved aside (" + err +
                   ")" + lost);
    return s;
  }
  s->movedAside_ = aside;
  std::string why2;
  if (s->Connect(path, why2) == OpenResult::Ok) {
    Console::Error("Preferences store " + path + " was unreadable (" + why + "); kept it as " + aside +
                   " and started a fresh store with the defaults");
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
  // Our file holds our table and nothing else; anything more is some other program's database.
  rc = sqlite3_prepare_v2(db_,
                          "SELECT count(*), count(*) FILTER (WHERE type = 'table' AND name = 'prefs') "
                          "FROM sqlite_schema WHERE name NOT LIKE 'sqlite_autoindex_prefs_%'",
                          -1, &q, nullptr);
  if (rc != SQLITE_OK) return classify(rc);
  rc = sqlite3_step(q);
  const int objects = rc == SQLITE_ROW ? sqlite3_column_int(q, 0) : 0;
  const int ours = rc == SQLITE_ROW ? sqlite3_column_int(q, 1) : 0;
  sqlite3_finalize(q);
  if (rc != SQLITE_ROW) return classify(rc);
  if (objects > ours) {
    why = "not a preferences store: it holds other tables";
    return OpenResult::Corrupt;
  }
  if (ours == 1) {
    rc = sqlite3_prepare_v2(db_, "SELECT key, kind, value FROM prefs", -1, &q, nullptr);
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
      "COMMIT",
  };
  for (const char* sql : kSetup) {
    rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return classify(rc);
  }

  OpenResult loaded = Load(why);
  if (loaded != OpenResult::Ok) return loaded;

  const std::pair<const char*, sqlite3_stmt**> statements[] = {
      {"INSERT OR REPLACE INTO prefs(key, kind, value) VALUES(?1, ?2, ?3)", &upsert_},
      {"BEGIN", &begin_},
      {"COMMIT", &commit_},
      {"ROLLBACK", &rollback_},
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

void PrefsStore::Disconnect() {
  for (sqlite3_stmt** s : {&upsert_, &begin_, &commit_, &rollback_}) {
    sqlite3_finalize(*s);
    *s = nullptr;
  }
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

PrefsStore::~PrefsStore() {
  Flush();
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

  int rc = sqlite3_step(begin_);
  sqlite3_reset(begin_);
  if (rc != SQLITE_DONE) return fail("begin a commit");
  for (auto* node : pending_) {
    const std::string& key = node->first;
    const Value& v = node->second.value;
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
        const std::string& s = std::get<2>(v);
        sqlite3_bind_text(upsert_, 3, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
      }
    }
    rc = sqlite3_step(upsert_);
    sqlite3_reset(upsert_);
    sqlite3_clear_bindings(upsert_);
    if (rc != SQLITE_DONE) return fail("write \"" + key + "\"");
  }
  rc = sqlite3_step(commit_);
  sqlite3_reset(commit_);
  if (rc != SQLITE_DONE) return fail("commit");
  for (auto* node : pending_) node->second.dirty = false;
  pending_.clear();
  flushFailing_ = false;
  return true;
}

}  // namespace tc
