// The store when the disk refuses: writes SQLite cannot make (a file-size limit stands in for a
// full file system, and works for root too), a bad file that cannot be moved aside, a journal
// that cannot be made. Nothing is reported as kept that was not, and nothing is lost that the
// store could keep.
#include <signal.h>
#include <sys/resource.h>

#include "prefs_fixture.h"

namespace tc::test {
namespace {

// While alive, no file of this process may grow past `bytes` (writes past it fail with EFBIG
// instead of raising SIGXFSZ), as on a file system that is full.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, oldHandler_);
  }
  bool Ok() const { return ok_; }

 private:
  rlimit saved_{};
  sighandler_t oldHandler_ = SIG_DFL;
  bool ok_ = false;
};

using PrefsFailures = PrefsTest;

// Every write the SQLite file refuses: the failure is reported (one console line for a run of
// failures, a new one for the next run), the writes are kept and retried, and the journal keeps
// the frames it holds until a fold succeeds.
TEST_F(PrefsFailures, WritesTheFileRefusesAreReportedKeptAndRetried) {
  struct Case {
    const char* name;
    PrefsStore::Options options;
    bool journaled;  // a flush lands in the journal, and only folds meet the refusal
  };
  const Case cases[] = {
      {"with a journal", {64 * 1024, 32 * 1024}, true},
      {"without a journal", {0, 0}, false},
      {"with a journal too small for the frame", {512, 512}, false},
  };
  const std::string bulk(700, 'q');  // too big for the small journal's frames
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& f : FilesStartingWith("prefs.sqlite")) std::filesystem::remove(f);
    Console::Clear();
    {
      auto s = PrefsStore::OpenFile(path_, c.options);
      ASSERT_TRUE(s->IsPersistent());
      s->SetInt("CityNo", 1);
      ASSERT_TRUE(s->Flush());
      ASSERT_TRUE(s->Fold());
      ASSERT_EQ(ErrorLines(), 0);
      const long long folds = s->Folds();

      {
        FileSizeLimit full(1);
        ASSERT_TRUE(full.Ok());
        s->SetInt("CityNo", 2);
        s->SetString("Garage", bulk);
        EXPECT_EQ(s->Flush(), c.journaled) << "a flush is true only when the frame is kept";
        if (c.journaled) {
          EXPECT_EQ(s->PendingWrites(), 0u);
          EXPECT_EQ(s->UnfoldedWrites(), 2u);
          EXPECT_GT(s->JournalBytes(), 0u);
        } else {
          EXPECT_EQ(s->PendingWrites(), 2u) << "the writes wait for the next flush";
        }
        EXPECT_FALSE(s->Fold());
        EXPECT_EQ(ErrorLines(), 1);
        // More play while the disk stays full: still refused, still one line.
        s->SetFloat("TotalDistance", 12.5f);
        EXPECT_EQ(s->Flush(), c.journaled);
        EXPECT_FALSE(s->Fold());
        EXPECT_FALSE(s->Fold());
        EXPECT_EQ(ErrorLines(), 1);
        EXPECT_EQ(s->Folds(), folds);
        if (c.journaled) {
          EXPECT_EQ(s->UnfoldedWrites(), 3u) << "the journal keeps its frames";
          EXPECT_GT(s->JournalBytes(), 0u);
        } else {
          EXPECT_EQ(s->PendingWrites(), 3u);
        }
        EXPECT_EQ(s->GetInt("CityNo"), 2) << "the game reads what it wrote";
      }
      ASSERT_EQ(Console::Lines().size(), 1u);
      EXPECT_NE(Console::Lines()[0].text.find("Preferences store " + path_), std::string::npos)
          << Console::Lines()[0].text;
      EXPECT_NE(Console::Lines()[0].text.find("will retry"), std::string::npos) << Console::Lines()[0].text;

      // Room again: the next flush or fold writes everything that waited.
      EXPECT_TRUE(c.journaled ? s->Fold() : s->Flush());
      EXPECT_EQ(s->PendingWrites(), 0u);
      EXPECT_EQ(s->UnfoldedWrites(), 0u);
      EXPECT_EQ(s->JournalBytes(), 0u);
      EXPECT_EQ(s->Folds(), folds + 1);

      // A later run of failures is reported again, once.
      {
        FileSizeLimit full(1);
        s->SetInt("CityNo", 3);
        s->Flush();
        EXPECT_FALSE(s->Fold());
        EXPECT_FALSE(s->Fold());
      }
      EXPECT_EQ(ErrorLines(), 2);
      EXPECT_TRUE(s->Fold());
      EXPECT_EQ(ErrorLines(), 2);
    }
    auto again = PrefsStore::OpenFile(path_, c.options);
    EXPECT_EQ(again->GetInt("CityNo"), 3);
    EXPECT_EQ(again->GetString("Garage"), bulk);
    EXPECT_EQ(again->GetFloat("TotalDistance"), 12.5f);
    EXPECT_EQ(ErrorLines(), 2);
  }
}

// The disk fills up and the game ends: by being killed, or by closing the store, whose last fold
// is refused. What the journal holds comes back at the next start, including writes that were
// still waiting for their flush at the close.
TEST_F(PrefsFailures, FramesKeptInTheJournalWhileTheFileRefusesComeBackAtTheNextStart) {
  for (bool closes : {false, true}) {
    SCOPED_TRACE(closes ? "the store is closed" : "the game is killed");
    for (auto& f : FilesStartingWith("prefs.sqlite")) std::filesystem::remove(f);
    const int code = RunChild([&] {
      auto s = PrefsStore::OpenFile(path_);
      if (!s->IsPersistent() || !s->HasJournal()) return 2;
      s->SetInt("CityNo", 1);
      if (!s->Fold()) return 3;
      FileSizeLimit full(1);
      if (!full.Ok()) return 4;
      s->SetInt("CityNo", 2);
      s->SetString("Truck", "Mud Monster");
      if (!s->Flush() || s->Fold()) return 5;  // journaled; the fold is refused
      s->SetInt("Coins", 40);                   // written, never flushed
      if (closes) s.reset();                    // the closing fold is refused too
      return 0;                                 // _exit: nothing else runs
    });
    ASSERT_EQ(code, 0);
    Console::Clear();
    auto s = PrefsStore::OpenFile(path_);
    EXPECT_EQ(ErrorLines(), 0);
    EXPECT_EQ(s->GetInt("CityNo"), 2);
    EXPECT_EQ(s->GetString("Truck"), "Mud Monster");
    if (closes) {
      EXPECT_EQ(s->GetInt("Coins"), 40) << "the close keeps the unflushed writes in the journal";
    }
    EXPECT_EQ(s->UnfoldedWrites(), 0u) << "folded at the start";
  }
}

// Without a journal, writes the closing fold cannot make are lost: the game says so.
TEST_F(PrefsFailures, WritesLostAtTheCloseAreReported) {
  auto s = PrefsStore::OpenFile(path_, {0, 0});
  ASSERT_TRUE(s->IsPersistent());
  s->SetInt("CityNo", 1);
  s->SetInt("Coins", 7);
  FileSizeLimit full(1);
  s.reset();
  EXPECT_EQ(ErrorLines(), 2);
  EXPECT_TRUE(Console::Contains("closed with 2 writes that could not be kept"));
}

// A bad file that cannot be moved aside is left exactly as it is; the game plays from memory.
// A file name that leaves no room for the aside copy's suffix makes the rename fail.
TEST_F(PrefsFailures, ABadFileThatCannotBeMovedAsideIsLeftAsItIs) {
  const std::string path = dir_ + "/" + std::string(230, 'p') + ".sqlite";  // 237 of 255 bytes
  const std::string garbage(4096, '\x5a');
  WriteFile(path, garbage);
  const auto before = FilesStartingWith("");
  Console::Clear();
  auto s = PrefsStore::OpenFile(path);
  EXPECT_FALSE(s->IsPersistent());
  EXPECT_TRUE(s->MovedAsidePath().empty());
  ASSERT_EQ(Console::Lines().size(), 1u);
  const std::string line = Console::Lines()[0].text;
  EXPECT_EQ(Console::Lines()[0].level, LogLevel::Error);
  EXPECT_NE(line.find("Preferences store " + path + " is unreadable"), std::string::npos) << line;
  EXPECT_NE(line.find("could not be moved aside (File name too long)"), std::string::npos) << line;
  EXPECT_TRUE(ReadFile(path) == garbage);
  EXPECT_EQ(FilesStartingWith(""), before);
  s->SetInt("CityNo", 4);
  EXPECT_TRUE(s->Flush());
  EXPECT_EQ(s->GetInt("CityNo"), 4);
  s.reset();
  EXPECT_TRUE(ReadFile(path) == garbage) << "closing the memory store leaves the file alone";
}

// No journal can be made: one warning, and every flush commits to the store file instead.
TEST_F(PrefsFailures, WithoutRoomForAJournalEveryFlushCommitsToTheFile) {
  struct Case {
    const char* name;
    std::function<void()> block;  // done before the store opens
    rlim_t fileSizeLimit;         // 0: none
  };
  const Case cases[] = {
      {"a folder where it is made", [&] { std::filesystem::create_directory(path_ + ".journal.new"); }, 0},
      // The store's own pages fit; the journal's 64 KiB do not.
      {"no room for its size", [] {}, 48 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    c.block();
    Console::Clear();
    {
      std::optional<FileSizeLimit> limit;
      if (c.fileSizeLimit) limit.emplace(c.fileSizeLimit);
      auto s = PrefsStore::OpenFile(path_);
      EXPECT_TRUE(s->IsPersistent());
      EXPECT_FALSE(s->HasJournal());
      ASSERT_EQ(Console::Lines().size(), 1u);
      const std::string line = Console::Lines()[0].text;
      EXPECT_EQ(Console::Lines()[0].level, LogLevel::Warning);
      EXPECT_NE(line.find("cannot make its frame journal " + path_ + ".journal"), std::string::npos) << line;
      EXPECT_NE(line.find("every frame is committed to the store file instead"), std::string::npos) << line;
      for (int frame = 1; frame <= 3; ++frame) {
        s->SetInt("CityNo", frame);
        EXPECT_TRUE(s->Flush());
        EXPECT_EQ(s->Folds(), frame);
        EXPECT_EQ(s->PendingWrites(), 0u);
      }
      EXPECT_FALSE(std::filesystem::exists(path_ + ".journal"));
      EXPECT_EQ(ErrorLines(), 0);
    }
    auto again = PrefsStore::OpenFile(path_, {0, 0});
    EXPECT_EQ(again->GetInt("CityNo"), 3);
  }
}

}  // namespace
}  // namespace tc::test
