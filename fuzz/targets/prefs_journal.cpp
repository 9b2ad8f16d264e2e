// The preferences store's frame journal, replayed when the store opens.
//
// Each input is laid beside a copy of a small store as its journal, then the store is opened,
// read, closed (which folds what was replayed into the file) and opened again: the second opening
// must read exactly what the first did, since replayed progress that does not survive the fold
// is progress lost.
//
// The first byte chooses how the rest becomes the journal:
//   bit 0 clear: frames. The rest is a run of [u8 sequence step][u16 body size][body]; each
//                becomes a complete frame (header, the sequence number so far plus the step, the
//                body, a correct checksum), so that the fuzzer works on the frame bodies.
//                Bit 1 tears the last frame (a wrong checksum), as a kill during a write does.
//   bit 0 set:   the rest is the whole journal file as it lies on the disk.
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <variant>

#include "fuzz_support.h"
#include "platform/prefs/prefs_journal.h"
#include "platform/prefs/prefs_store.h"

namespace {

namespace fs = std::filesystem;
using tc::PrefsJournal;
using tc::PrefsStore;

// The template store's id and folded sequence number, fixed so that the corpus can carry
// journals made for it.
constexpr uint64_t kStoreId = 0x54434655'5A5A0001ull;
constexpr uint64_t kFoldedSeq = 0;

fs::path g_dir;
std::string g_template;  // the store file's bytes

void WriteFile(const fs::path& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

template <class T>
void Put(std::string& out, T v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

std::string Header(uint64_t capacity) {
  std::string h;
  h.append("TCPREFJ1", 8);
  Put<uint32_t>(h, 1);
  Put<uint32_t>(h, static_cast<uint32_t>(PrefsJournal::kHeaderBytes));
  Put<uint64_t>(h, capacity);
  Put<uint64_t>(h, kStoreId);
  Put<uint64_t>(h, PrefsJournal::Checksum(reinterpret_cast<const uint8_t*>(h.data()), h.size(), 0));
  h.resize(PrefsJournal::kHeaderBytes, '\0');
  return h;
}

std::string FramesJournal(const uint8_t* data, size_t size, bool tearLast) {
  std::string frames;
  uint64_t seq = kFoldedSeq;
  size_t at = 0, lastChecksum = std::string::npos;
  while (at + 3 <= size) {
    seq += data[at];
    uint16_t bytes;
    std::memcpy(&bytes, data + at + 1, 2);
    at += 3;
    bytes = static_cast<uint16_t>(std::min<size_t>(bytes, size - at));
    const size_t start = frames.size();
    Put<uint32_t>(frames, PrefsJournal::kFrameMagic);
    Put<uint32_t>(frames, bytes);
    Put<uint64_t>(frames, seq);
    frames.append(reinterpret_cast<const char*>(data + at), bytes);
    at += bytes;
    lastChecksum = frames.size();
    Put<uint64_t>(frames, PrefsJournal::Checksum(reinterpret_cast<const uint8_t*>(frames.data() + start),
                                                 frames.size() - start, kStoreId));
  }
  if (tearLast && lastChecksum != std::string::npos) frames[lastChecksum] ^= 0x5a;
  frames.append(16, '\0');  // room after the frames, as a journal has
  return Header(frames.size()) + frames;
}

using Value = std::variant<int32_t, uint32_t, std::string>;  // an int, a float's bits, a string

std::map<std::string, Value> Snapshot(const PrefsStore& store) {
  std::map<std::string, Value> out;
  for (const std::string& key : store.Keys()) {
    PrefsStore::Kind kind;
    if (!store.KindOf(key, kind)) tc::fuzz::Fail("a listed key has no kind", key);
    if (kind == PrefsStore::Kind::Int) {
      out[key] = store.GetInt(key);
    } else if (kind == PrefsStore::Kind::Float) {
      // The store's file keeps every NaN as the one quiet NaN; its sign and payload are no
      // progress, so NaNs count as one value here.
      const float f = store.GetFloat(key);
      uint32_t bits = 0x7fc00000u;
      if (!std::isnan(f)) std::memcpy(&bits, &f, 4);
      out[key] = bits;
    } else {
      out[key] = store.GetString(key);
    }
  }
  return out;
}

void ClearDir() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(g_dir, ec)) fs::remove_all(entry.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tc::fuzz::QuietConsole();
  const char* tmp = std::getenv("TMPDIR");
  g_dir = fs::path(tmp && *tmp ? tmp : "/tmp") / ("truckcity-fuzz-prefs-" + std::to_string(getpid()));
  fs::create_directories(g_dir);
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_dir, ec);
  });
  // The template: a store holding a little progress, its journal folded away, its id fixed.
  const fs::path path = g_dir / "template.sqlite";
  {
    auto store = PrefsStore::OpenFile(path.string());
    store->SetInt("TotalDistance", 1200);
    store->SetFloat("MusicVolume", 0.5f);
    store->SetString("Name", "truck");
    store->Flush();
  }
  sqlite3* db = nullptr;
  const std::string sql = "UPDATE prefs_meta SET value = " + std::to_string(static_cast<int64_t>(kStoreId)) +
                          " WHERE name = 'store_id'; UPDATE prefs_meta SET value = " + std::to_string(kFoldedSeq) +
                          " WHERE name = 'folded_seq'";
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK || sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    tc::fuzz::Fail("cannot make the template store");
  sqlite3_close(db);
  std::ifstream in(path, std::ios::binary);
  g_template.assign(std::istreambuf_iterator<char>(in), {});
  ClearDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ClearDir();
  const fs::path store = g_dir / "store.sqlite";
  WriteFile(store, g_template.data(), g_template.size());
  const bool raw = data[0] & 1;
  const std::string journal = raw ? std::string(reinterpret_cast<const char*>(data + 1), size - 1)
                                  : FramesJournal(data + 1, size - 1, data[0] & 2);
  WriteFile(store.string() + ".journal", journal.data(), journal.size());

  PrefsStore::Options options;
  options.journalBytes = 4096;
  options.foldAtBytes = 2048;
  std::map<std::string, Value> first;
  {
    auto opened = PrefsStore::OpenFile(store.string(), options);
    if (!opened->IsPersistent()) tc::fuzz::Fail("a store with a bad journal did not open its file");
    first = Snapshot(*opened);
  }
  auto again = PrefsStore::OpenFile(store.string(), options);
  if (Snapshot(*again) != first) tc::fuzz::Fail("what the journal replayed did not survive closing the store");
  return 0;
}
