// The frame journal: replay after a crash, torn last frames, journals that cannot be used, folds.
#include <sqlite3.h>

#include <map>

#include "platform/core/engine.h"
#include "platform/core/random.h"
#include "prefs_fixture.h"

namespace tc::test {
namespace {

// Opens a store that is never closed: a child process that uses it ends the way a killed one
// does, without the fold of a clean exit.
PrefsStore& OpenAbandoned(const std::string& path, const PrefsStore::Options& options = {}) {
  return *PrefsStore::OpenFile(path, options).release();
}

// What the SQLite file alone holds (values as text), read without the store and so without its
// journal.
std::map<std::string, std::string> FileRows(const std::string& path) {
  std::map<std::string, std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT key, CAST(value AS TEXT) FROM prefs", -1, &q, nullptr) == SQLITE_OK)
      while (sqlite3_step(q) == SQLITE_ROW)
        rows[reinterpret_cast<const char*>(sqlite3_column_text(q, 0))] =
            reinterpret_cast<const char*>(sqlite3_column_text(q, 1));
    sqlite3_finalize(q);
  }
  sqlite3_close(db);
  return rows;
}

// One frame of play in which every kind of value changes.
void PlayFrame(PrefsStore& s, int i) {
  s.SetInt("frame", i);
  s.SetFloat("TotalDistance", static_cast<float>(i) * 0.25f);
  s.SetString("label", "frame " + std::to_string(i));
  // A key that changes kind from one frame to the next.
  if (i % 2)
    s.SetInt("mixed", i);
  else
    s.SetString("mixed", std::to_string(i));
}

// The state PlayFrame(i) leaves, as a failure message ("" when it matches).
std::string StateOfFrame(const PrefsStore& s, int i) {
  std::string bad;
  if (s.GetInt("frame", -1) != i) bad += " frame=" + std::to_string(s.GetInt("frame", -1));
  if (s.GetFloat("TotalDistance", -1) != static_cast<float>(i) * 0.25f) bad += " distance";
  if (s.GetString("label") != "frame " + std::to_string(i)) bad += " label=" + s.GetString("label");
  PrefsStore::Kind kind{};
  const bool mixedOk = i % 2 ? s.GetInt("mixed", -1) == i : s.GetString("mixed") == std::to_string(i);
  if (i > 0 && (!s.KindOf("mixed", kind) || !mixedOk)) bad += " mixed";
  return bad.empty() ? "" : "not frame " + std::to_string(i) + ":" + bad;
}

class JournalTest : public PrefsTest {
 protected:
  std::string Journal() const { return path_ + ".journal"; }
  // Saves the store's files as they are, and puts them back (a journal test changes them).
  void Snapshot() {
    saved_.clear();
    for (auto& f : FilesStartingWith("prefs.sqlite")) saved_[f] = ReadFile(f);
  }
  void Restore() {
    for (auto& f : FilesStartingWith("prefs.sqlite")) std::filesystem::remove(f);
    for (auto& [f, bytes] : saved_) WriteFile(f, bytes);
  }
  std::map<std::string, std::string> saved_;
};

TEST_F(JournalTest, AKilledGameGetsItsJournaledFramesBackAtTheNextStart) {
  ASSERT_EQ(RunChild([&] {
              PrefsStore& s = OpenAbandoned(path_);
              if (!s.HasJournal()) return 1;
              for (int i = 1; i <= 5; ++i) {
                PlayFrame(s, i);
                if (!s.Flush()) return 2;
              }
              return s.Folds() == 0 ? 0 : 3;
            }),
            0);
  // The frames went to the journal only: the file has none of them.
  EXPECT_EQ(FileRows(path_).count("frame"), 0u);

  {
    auto s = PrefsStore::OpenFile(path_);
    EXPECT_EQ(StateOfFrame(*s, 5), "");
    EXPECT_TRUE(Console::Lines().empty()) << Console::Texts()[0];
    // Replayed frames are folded at once, and the journal starts over.
    EXPECT_EQ(s->Folds(), 1);
    EXPECT_EQ(s->UnfoldedWrites(), 0u);
    EXPECT_EQ(s->JournalBytes(), 0u);
    EXPECT_TRUE(s->HasJournal());
  }
  const auto rows = FileRows(path_);
  ASSERT_EQ(rows.count("frame"), 1u);
  EXPECT_EQ(rows.at("frame"), "5");
  EXPECT_EQ(rows.at("label"), "frame 5");
}

// A process killed while appending leaves part of its last frame. Cut the last frame at every
// byte, with the rest left as zeros (a fresh journal) or as old bytes: the frames before it are
// all there, and nothing is reported.
TEST_F(JournalTest, ATornLastFrameIsIgnoredWhereverItWasCut) {
  const std::string ends = dir_ + "/ends";
  ASSERT_EQ(RunChild([&] {
              PrefsStore& s = OpenAbandoned(path_);
              std::string out;
              for (int i = 1; i <= 3; ++i) {
                PlayFrame(s, i);
                if (!s.Flush()) return 1;
                out += std::to_string(s.JournalBytes()) + " ";
              }
              WriteFile(ends, out);
              return 0;
            }),
            0);
  size_t end1 = 0, end2 = 0, end3 = 0;
  ASSERT_EQ(std::sscanf(ReadFile(ends).c_str(), "%zu %zu %zu", &end1, &end2, &end3), 3);
  ASSERT_GT(end3, end2);
  std::filesystem::remove(ends);
  Snapshot();
  const std::string journal = saved_.at(Journal());
  const size_t area = PrefsJournal::kHeaderBytes;

  struct Fill {
    const char* name;
    char byte;
  };
  for (const Fill& fill : {Fill{"zeros", '\0'}, Fill{"old bytes", '\xa5'}}) {
    for (size_t cut = end2; cut <= end3; ++cut) {
      SCOPED_TRACE(std::string(fill.name) + ", cut at " + std::to_string(cut - end2) + " of " +
                   std::to_string(end3 - end2));
      Restore();
      std::string torn = journal;
      std::fill(torn.begin() + static_cast<long>(area + cut), torn.begin() + static_cast<long>(area + end3), fill.byte);
      WriteFile(Journal(), torn);
      Console::Clear();
      auto s = PrefsStore::OpenFile(path_);
      EXPECT_EQ(StateOfFrame(*s, cut == end3 ? 3 : 2), "");
      EXPECT_TRUE(Console::Lines().empty());
      EXPECT_TRUE(s->JournalAsidePath().empty());
      if (HasFailure()) return;
    }
  }
}

// Makes the journal beside a store whose file holds frame 2 into something the store cannot use.
struct BadJournal {
  const char* name;
  bool reported;  // false: there was nothing in it to keep
  std::function<void(JournalTest& t, const std::string& journal)> make;
};

TEST_F(JournalTest, AJournalThatCannotBeUsedIsKeptAsideAndTheFileIsUsed) {
  // The store file: frame 2, folded. A second store elsewhere, with a journal of its own.
  ASSERT_EQ(RunChild([&] {
              PrefsStore& s = OpenAbandoned(path_);
              for (int i = 1; i <= 2; ++i) PlayFrame(s, i), s.Flush();
              return s.Fold() ? 0 : 1;
            }),
            0);
  const std::string other = dir_ + "/other/prefs.sqlite";
  ASSERT_EQ(RunChild([&] {
              PrefsStore& s = OpenAbandoned(other);
              PlayFrame(s, 7);
              return s.Flush() ? 0 : 1;
            }),
            0);
  // The same store with frames that skip ahead of its file: a fold the file lost (the power went
  // off before it reached the disk), then more frames in the journal.
  Snapshot();
  ASSERT_EQ(RunChild([&] {
              PrefsStore& s = OpenAbandoned(path_);
              PlayFrame(s, 3);
              if (!s.Fold()) return 1;
              PlayFrame(s, 4);
              return s.Flush() ? 0 : 2;
            }),
            0);
  const std::string aheadJournal = ReadFile(Journal());
  Restore();
  const std::string goodJournal = ReadFile(Journal());
  const size_t journalSize = goodJournal.size();

  const BadJournal cases[] = {
      {"random bytes", true, [&](JournalTest&, const std::string& j) { WriteFile(j, std::string(journalSize, 'q')); }},
      {"another store's journal", true,
       [&](JournalTest&, const std::string& j) { WriteFile(j, ReadFile(other + ".journal")); }},
      {"cut short", true, [&](JournalTest&, const std::string& j) { WriteFile(j, goodJournal.substr(0, 1000)); }},
      {"a damaged header", true,
       [&](JournalTest&, const std::string& j) {
         std::string b = goodJournal;
         b[17] ^= 0x40;  // its size field
         WriteFile(j, b);
       }},
      {"frames that skip ahead of the file", true, [&](JournalTest&, const std::string& j) { WriteFile(j, aheadJournal); }},
      {"an empty file", false, [&](JournalTest&, const std::string& j) { WriteFile(j, ""); }},
      {"all zeros", false, [&](JournalTest&, const std::string& j) { WriteFile(j, std::string(journalSize, '\0')); }},
  };
  for (const BadJournal& bad : cases) {
    SCOPED_TRACE(bad.name);
    Restore();
    bad.make(*this, Journal());
    const std::string original = ReadFile(Journal());
    Console::Clear();
    {
      auto s = PrefsStore::OpenFile(path_);
      EXPECT_TRUE(s->IsPersistent());
      EXPECT_TRUE(s->MovedAsidePath().empty());
      EXPECT_EQ(StateOfFrame(*s, 2), "");
      const std::string aside = s->JournalAsidePath();
      if (bad.reported) {
        ASSERT_EQ(Console::Lines().size(), 1u);
        const std::string line = Console::Lines()[0].text;
        EXPECT_EQ(Console::Lines()[0].level, LogLevel::Error);
        ASSERT_FALSE(aside.empty());
        EXPECT_NE(line.find(Journal()), std::string::npos) << line;
        EXPECT_NE(line.find(aside), std::string::npos) << line;
        EXPECT_TRUE(ReadFile(aside) == original);
      } else {
        EXPECT_TRUE(Console::Lines().empty());
        EXPECT_TRUE(aside.empty());
      }
      // A fresh journal in its place, which carries the next frames.
      EXPECT_TRUE(s->HasJournal());
    }
    ASSERT_EQ(RunChild([&] {
                PrefsStore& s = OpenAbandoned(path_);
                PlayFrame(s, 9);
                return s.Flush() && s.Folds() == 0 ? 0 : 1;
              }),
              0);
    Console::Clear();
    auto again = PrefsStore::OpenFile(path_);
    EXPECT_EQ(StateOfFrame(*again, 9), "");
    EXPECT_TRUE(again->JournalAsidePath().empty());
    EXPECT_TRUE(Console::Lines().empty());
    for (auto& f : FilesStartingWith("prefs.sqlite.journal.corrupt")) std::filesystem::remove(f);
  }
}

// A journal that is there but cannot be opened: every frame goes straight to the file. Its old
// frames must never come back over what was played meanwhile.
TEST_F(JournalTest, WithoutAUsableJournalEveryFrameIsCommittedAndOldFramesStayBuried) {
  ASSERT_EQ(RunChild([&] {
              PrefsStore& s = OpenAbandoned(path_);
              PlayFrame(s, 1);
              return s.Flush() ? 0 : 1;
            }),
            0);
  const std::string hidden = dir_ + "/hidden-journal";
  std::filesystem::rename(Journal(), hidden);
  std::filesystem::create_directory(Journal());  // opening it fails; it is not a bad file either
  ASSERT_EQ(RunChild([&] {
              PrefsStore& s = OpenAbandoned(path_);
              if (s.HasJournal() || !s.IsPersistent()) return 1;
              PlayFrame(s, 2);
              return s.Flush() ? 0 : 2;  // committed to the file at once: nothing to lose at a kill
            }),
            0);
  EXPECT_EQ(FileRows(path_).at("frame"), "2");
  {
    auto s = PrefsStore::OpenFile(path_);
    EXPECT_FALSE(s->HasJournal());
    ASSERT_EQ(Console::Lines().size(), 1u);
    EXPECT_EQ(Console::Lines()[0].level, LogLevel::Warning);
    EXPECT_NE(Console::Lines()[0].text.find(Journal()), std::string::npos);
  }
  // The old journal returns: its frame 1 is older than the file.
  std::filesystem::remove(Journal());
  std::filesystem::rename(hidden, Journal());
  Console::Clear();
  auto s = PrefsStore::OpenFile(path_);
  EXPECT_EQ(StateOfFrame(*s, 2), "");
  EXPECT_TRUE(s->HasJournal());
  EXPECT_TRUE(Console::Lines().empty());
}

// A journal of 1 KiB that folds past 512 bytes; each frame of PlayFrame takes about 100.
TEST_F(JournalTest, AFullJournalFoldsIntoTheFileAndStartsOver) {
  PrefsStore::Options small;
  small.journalBytes = 1024;
  small.foldAtBytes = 512;
  const std::string folded = dir_ + "/folded";
  ASSERT_EQ(RunChild([&] {
              PrefsStore& s = OpenAbandoned(path_, small);
              int lastFolded = 0, i = 0;
              // Forty frames at least, and up to one that stays in the journal only.
              while (++i <= 40 || s.JournalBytes() == 0) {
                PlayFrame(s, i);
                const long long before = s.Folds();
                if (!s.Flush()) return 1;
                if (s.JournalBytes() > small.foldAtBytes) return 2;
                if (s.Folds() != before) {
                  if (s.JournalBytes() != 0 || s.UnfoldedWrites() != 0) return 3;
                  lastFolded = i;
                }
              }
              WriteFile(folded, std::to_string(s.Folds()) + " " + std::to_string(lastFolded) + " " + std::to_string(i - 1));
              return 0;
            }),
            0);
  int folds = 0, lastFolded = 0, last = 0;
  ASSERT_EQ(std::sscanf(ReadFile(folded).c_str(), "%d %d %d", &folds, &lastFolded, &last), 3);
  EXPECT_GE(folds, 4);
  EXPECT_LT(lastFolded, last);  // the last frames are in the journal only
  EXPECT_EQ(FileRows(path_).at("frame"), std::to_string(lastFolded));
  auto s = PrefsStore::OpenFile(path_, small);
  EXPECT_EQ(StateOfFrame(*s, last), "");
}

// After a fold the journal keeps its old frames (starting over writes nothing). They must never
// be laid over the file, whether the process is killed right after the fold or after a frame
// too big for the journal went straight to the file.
TEST_F(JournalTest, FramesLeftInTheJournalAfterAFoldAreNeverReplayed) {
  PrefsStore::Options small;
  small.journalBytes = 1024;
  small.foldAtBytes = 1024;
  struct Case {
    const char* name;
    std::function<bool(PrefsStore&)> play;
    int frame;
  };
  const Case cases[] = {
      {"killed right after a fold",
       [](PrefsStore& s) {
         for (int i = 1; i <= 3; ++i) PlayFrame(s, i), s.Flush();
         return s.Fold() && s.JournalBytes() == 0;
       },
       3},
      {"a frame too big for the journal",
       [](PrefsStore& s) {
         for (int i = 1; i <= 3; ++i) PlayFrame(s, i), s.Flush();
         PlayFrame(s, 4);
         s.SetString("bulk", std::string(4000, 'b'));
         const long long before = s.Folds();
         return s.Flush() && s.Folds() == before + 1 && s.UnfoldedWrites() == 0;
       },
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& f : FilesStartingWith("prefs.sqlite")) std::filesystem::remove(f);
    ASSERT_EQ(RunChild([&] { return c.play(OpenAbandoned(path_, small)) ? 0 : 1; }), 0);
    Console::Clear();
    auto s = PrefsStore::OpenFile(path_, small);
    EXPECT_EQ(StateOfFrame(*s, c.frame), "");
    EXPECT_EQ(s->Folds(), 0);  // nothing was replayed
    EXPECT_TRUE(Console::Lines().empty());
  }
}

class DistanceDriver : public ComponentT<DistanceDriver> {
 public:
  void Update() override { PlayerPrefs::SetFloat("TotalDistance", PlayerPrefs::GetFloat("TotalDistance") + 1.0f); }
};

TEST_F(JournalTest, TheEngineFoldsEveryFewSecondsOfRealTimeAndAtShutdown) {
  PlayerPrefs::Open(path_);
  PrefsStore& store = PlayerPrefs::Store();
  {
    Engine engine;
    PrefsSystem& system = PlayerPrefs::Install(engine);
    system.foldInterval = 1.0;
    engine.CreateObject("truck")->AddComponent<DistanceDriver>();
    // Real time, not game time: a paused game (time scale 0) still folds.
    engine.time().timeScale = 0.0f;
    std::vector<long long> folds;
    for (int i = 0; i < 10; ++i) {
      engine.Frame(0.25f);
      folds.push_back(store.Folds());
    }
    EXPECT_EQ(folds, (std::vector<long long>{0, 0, 0, 1, 1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(system.Commits(), 10);
    EXPECT_EQ(store.UnfoldedWrites(), 1u);
  }
  EXPECT_EQ(store.UnfoldedWrites(), 0u);
  EXPECT_EQ(store.Folds(), 3);
  PlayerPrefs::Close();
  // The file alone holds everything: the journal is not needed any more.
  std::filesystem::remove(Journal());
  auto s = PrefsStore::OpenFile(path_);
  EXPECT_EQ(s->GetFloat("TotalDistance"), 10.0f);
}

}  // namespace
}  // namespace tc::test
