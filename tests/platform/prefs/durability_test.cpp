// The store across processes: restarts, a killed writer, bad files and files it cannot use.
#include <signal.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstdio>

#include "platform/core/engine.h"
#include "platform/core/random.h"
#include "prefs_fixture.h"

namespace tc::test {
namespace {

class ProgressWriter : public ComponentT<ProgressWriter> {
 public:
  void Update() override {
    PlayerPrefs::SetFloat("TotalDistance", PlayerPrefs::GetFloat("TotalDistance") + 0.25f);
    PlayerPrefs::SetInt("TotalWatchedVideos", PlayerPrefs::GetInt("TotalWatchedVideos") + 1);
    PlayerPrefs::SetString("Frames", PlayerPrefs::GetString("Frames") + "|");
  }
};

TEST_F(PrefsTest, ProgressSurvivesARestartOfTheGame) {
  // First run: three frames of play, then the process ends without any clean-up.
  ASSERT_EQ(RunChild([&] {
              PlayerPrefs::Open(path_);
              Engine engine;
              PlayerPrefs::Install(engine);
              engine.CreateObject("truck")->AddComponent<ProgressWriter>();
              for (int i = 0; i < 3; ++i) engine.Frame(1.0f / 60.0f);
              return 0;
            }),
            0);
  // Second run, in another process: sees all three frames and adds one.
  ASSERT_EQ(RunChild([&] {
              PlayerPrefs::Open(path_);
              bool ok = PlayerPrefs::GetFloat("TotalDistance") == 0.75f &&
                        PlayerPrefs::GetInt("TotalWatchedVideos") == 3 && PlayerPrefs::GetString("Frames") == "|||";
              Engine engine;
              PlayerPrefs::Install(engine);
              engine.CreateObject("truck")->AddComponent<ProgressWriter>();
              engine.Frame(1.0f / 60.0f);
              return ok ? 0 : 1;
            }),
            0);
  auto s = PrefsStore::OpenFile(path_);
  EXPECT_EQ(s->GetFloat("TotalDistance"), 1.0f);
  EXPECT_EQ(s->GetInt("TotalWatchedVideos"), 4);
  EXPECT_EQ(s->GetString("Frames"), "||||");
}

// A writer that makes frames durable as fast as it can is killed with SIGKILL at a different
// moment in each round. Every reopen must find the store whole, holding exactly the last frame
// the writer reported or the one it had not yet reported: all keys of a frame together, never a
// mix of two frames. Each way of storing a frame is killed in turn: between and during journal
// appends, during folds of the journal, during direct commits.
TEST_F(PrefsTest, AWriterKilledMidCommitLeavesItsLastCommittedFrame) {
  struct Case {
    const char* name;
    PrefsStore::Options options;
    int bulk;  // bytes of the big value a frame writes, plus up to 996 more
  };
  const Case cases[] = {
      // Frames of a few KiB: a fold, which writes several pages, every few frames.
      {"journal, folds every few frames", {64 * 1024, 32 * 1024}, 6000},
      // Small frames, many appends between folds.
      {"journal, small frames", {4096, 2048}, 16},
      // No frame fits: each one is a fold, with the journal's old frames still in it.
      {"journal too small for a frame", {512, 512}, 1000},
      {"no journal", {0, 0}, 6000},
  };
  for (const Case& c : cases) {
    for (auto& f : FilesStartingWith("prefs.sqlite")) std::filesystem::remove(f);
    int expected = 0;
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      pid_t pid = fork();
      if (pid == 0) {
        close(fds[0]);
        auto s = PrefsStore::OpenFile(path_, c.options);
        if (!s->IsPersistent()) _exit(3);
        if (s->HasJournal() != (c.options.journalBytes > 0)) _exit(6);
        for (int i = s->GetInt("frame") + 1;; ++i) {
          s->SetInt("frame", i);
          s->SetFloat("distance", static_cast<float>(i) * 0.5f);
          s->SetString("label", "frame " + std::to_string(i));
          // Big enough to span several pages, so a torn commit would show.
          s->SetString("bulk", std::string(c.bulk + i % 997, static_cast<char>('a' + i % 26)));
          if (!s->Flush()) _exit(4);
          if (write(fds[1], &i, sizeof i) != sizeof i) _exit(5);
        }
      }
      close(fds[1]);
      // Kill after a round-dependent number of reported frames.
      const int killAfter = 3 + round * 23;
      int reported = expected, got = 0, n = 0;
      while (n < killAfter && read(fds[0], &got, sizeof got) == sizeof got) reported = got, ++n;
      usleep(static_cast<useconds_t>(round * 7 % 45));  // land at different points of a frame
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended early with " << WEXITSTATUS(status);
      while (read(fds[0], &got, sizeof got) == sizeof got) reported = got;
      close(fds[0]);

      Console::Clear();
      auto s = PrefsStore::OpenFile(path_, c.options);
      ASSERT_TRUE(s->IsPersistent());
      EXPECT_EQ(ErrorLines(), 0);
      EXPECT_TRUE(s->MovedAsidePath().empty());
      EXPECT_TRUE(s->JournalAsidePath().empty());
      const int frame = s->GetInt("frame");
      EXPECT_TRUE(frame == reported || frame == reported + 1) << frame << " vs reported " << reported;
      EXPECT_EQ(s->GetFloat("distance"), static_cast<float>(frame) * 0.5f);
      EXPECT_EQ(s->GetString("label"), "frame " + std::to_string(frame));
      EXPECT_EQ(s->GetString("bulk"), std::string(c.bulk + frame % 997, static_cast<char>('a' + frame % 26)));
      expected = frame;
      if (HasFailure()) return;
    }
  }
}

// Makes a file at `path` that is not a usable preferences store.
struct BadFile {
  const char* name;
  std::function<void(const std::string& path)> make;
};

std::string RandomBytes(uint64_t seed, size_t n) {
  Random r(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(r.NextU32() & 0xff);
  return s;
}

void Exec(sqlite3* db, const char* sql) { ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

const BadFile kBadFiles[] = {
    {"garbage bytes with a garbage log",
     [](const std::string& p) {
       WriteFile(p, RandomBytes(7, 8192));
       WriteFile(p + "-wal", RandomBytes(8, 4096));
     }},
    {"a short text file", [](const std::string& p) { WriteFile(p, std::string(600, 'k') + "\n"); }},
    {"a store with a damaged table page",
     [](const std::string& p) {
       {
         auto s = PrefsStore::OpenFile(p);
         for (int i = 0; i < 50; ++i) s->SetInt("key" + std::to_string(i), i);
       }
       std::string bytes = ReadFile(p);
       ASSERT_GE(bytes.size(), 100u);
       const size_t page = (static_cast<uint8_t>(bytes[16]) << 8) | static_cast<uint8_t>(bytes[17]);
       ASSERT_GE(bytes.size(), 2 * page);
       // Page 2 holds the table; scribble over it and keep the file's header intact.
       bytes.replace(page, page, RandomBytes(9, page));
       WriteFile(p, bytes);
     }},
    {"another program's database",
     [](const std::string& p) {
       sqlite3* db = nullptr;
       ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
       Exec(db, "CREATE TABLE prefs(name TEXT, score INTEGER)");
       Exec(db, "INSERT INTO prefs VALUES('x', 1)");
       sqlite3_close(db);
     }},
};

TEST_F(PrefsTest, ABadFileIsKeptAsideAndTheGameGoesOnWithDefaults) {
  for (const BadFile& bad : kBadFiles) {
    SCOPED_TRACE(bad.name);
    for (auto& f : FilesStartingWith("prefs.sqlite")) std::filesystem::remove(f);
    bad.make(path_);
    if (HasFatalFailure()) return;
    // Whatever journal lies beside a bad file goes with it.
    WriteFile(path_ + ".journal", RandomBytes(11, 700));
    const std::string original = ReadFile(path_);
    const bool hadLog = std::filesystem::exists(path_ + "-wal");
    const std::string originalLog = hadLog ? ReadFile(path_ + "-wal") : "";

    Console::Clear();
    {
      auto s = PrefsStore::OpenFile(path_);
      ASSERT_EQ(Console::Lines().size(), 1u);
      const std::string line = Console::Lines()[0].text;
      EXPECT_EQ(Console::Lines()[0].level, LogLevel::Error);
      const std::string aside = s->MovedAsidePath();
      ASSERT_FALSE(aside.empty());
      EXPECT_NE(line.find(path_), std::string::npos) << line;
      EXPECT_NE(line.find(aside), std::string::npos) << line;
      // The bad file is kept, byte for byte, with its log beside it.
      EXPECT_TRUE(ReadFile(aside) == original);  // (no byte dump on failure)
      if (hadLog) {
        EXPECT_TRUE(ReadFile(aside + "-wal") == originalLog);
      }
      EXPECT_TRUE(ReadFile(aside + ".journal") == RandomBytes(11, 700));
      EXPECT_TRUE(s->JournalAsidePath().empty());
      EXPECT_TRUE(s->HasJournal());
      // A fresh store in its place: defaults, and writes that last.
      EXPECT_TRUE(s->IsPersistent());
      EXPECT_TRUE(s->Keys().empty());
      EXPECT_EQ(s->GetInt("Sound", 1), 1);
      s->SetInt("Sound", 0);
    }
    Console::Clear();
    auto again = PrefsStore::OpenFile(path_);
    EXPECT_EQ(again->GetInt("Sound", 1), 0);
    EXPECT_TRUE(again->MovedAsidePath().empty());
    EXPECT_EQ(ErrorLines(), 0);
  }
}

TEST_F(PrefsTest, EveryBadCopyIsKeptUnderItsOwnName) {
  std::vector<std::string> asides;
  for (uint64_t seed = 1; seed <= 3; ++seed) {
    WriteFile(path_, RandomBytes(seed, 4096));
    auto s = PrefsStore::OpenFile(path_);
    asides.push_back(s->MovedAsidePath());
  }
  ASSERT_EQ(asides.size(), 3u);
  for (size_t i = 0; i < asides.size(); ++i) {
    EXPECT_TRUE(ReadFile(asides[i]) == RandomBytes(i + 1, 4096)) << asides[i];
    for (size_t j = 0; j < i; ++j) EXPECT_NE(asides[i], asides[j]);
  }
}

// Files the store cannot use but that are not bad: nothing is renamed, one line, the game plays
// on from memory.
TEST_F(PrefsTest, AStoreThatCannotBeOpenedIsLeftAloneAndPlayGoesOn) {
  struct Case {
    const char* name;
    std::string path;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a folder in its place", dir_ + "/folder.sqlite",
       [&] { std::filesystem::create_directory(dir_ + "/folder.sqlite"); }},
      {"a plain file where its folder should be", dir_ + "/file/prefs.sqlite", [&] { WriteFile(dir_ + "/file", "x"); }},
      {"no name at all", "", [] {}},
      {"a file system that takes no files", "/proc/truckcity/prefs.sqlite", [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    const auto before = FilesStartingWith("");
    Console::Clear();
    auto s = PrefsStore::OpenFile(c.path);
    EXPECT_FALSE(s->IsPersistent());
    EXPECT_TRUE(s->MovedAsidePath().empty());
    ASSERT_EQ(Console::Lines().size(), 1u);
    EXPECT_NE(Console::Lines()[0].text.find("Preferences store " + c.path), std::string::npos)
        << Console::Lines()[0].text;
    EXPECT_EQ(FilesStartingWith(""), before);
    s->SetInt("CityNo", 1);
    EXPECT_EQ(s->GetInt("CityNo"), 1);
    EXPECT_TRUE(s->Flush());
  }
}

// Two copies of the game on one store would overwrite each other's progress: the second one
// plays from memory and leaves the file to the first.
TEST_F(PrefsTest, ASecondRunningGameDoesNotShareTheStore) {
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  if (pid == 0) {
    auto s = PrefsStore::OpenFile(path_);
    s->SetInt("PlayerNo", 2);
    s->Flush();
    char c = s->IsPersistent() ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    if (read(done[0], &c, 1) != 1) _exit(2);
    s->SetInt("CityNo", 1);
    _exit(s->Flush() ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  {
    auto second = PrefsStore::OpenFile(path_);
    EXPECT_FALSE(second->IsPersistent());
    EXPECT_TRUE(second->MovedAsidePath().empty());
    EXPECT_EQ(ErrorLines(), 1);
    EXPECT_TRUE(Console::Contains("another running game")) << (Console::Texts().empty() ? "" : Console::Texts()[0]);
    second->SetInt("PlayerNo", 5);
  }
  ASSERT_EQ(write(done[1], &c, 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto s = PrefsStore::OpenFile(path_);
  EXPECT_EQ(s->GetInt("PlayerNo"), 2);
  EXPECT_EQ(s->GetInt("CityNo"), 1);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST_F(PrefsTest, EntriesOfUnknownKindsAreSkippedAndTheRestLoads) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  Exec(db, "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value) WITHOUT ROWID");
  Exec(db,
       "INSERT INTO prefs VALUES('good', 0, 5), ('alsoGood', 2, 'text'), ('tooBig', 0, 5000000000), "
       "('textAsInt', 0, 'five'), ('blob', 2, x'00ff'), ('strange', 9, 1)");
  sqlite3_close(db);
  auto s = PrefsStore::OpenFile(path_);
  EXPECT_TRUE(s->IsPersistent());
  EXPECT_EQ(s->Keys(), (std::vector<std::string>{"alsoGood", "good"}));
  EXPECT_EQ(s->GetInt("tooBig", -1), -1);
  EXPECT_EQ(ErrorLines(), 0);
  EXPECT_TRUE(Console::Contains("ignored 4 entries"));
  EXPECT_TRUE(s->MovedAsidePath().empty());
}

}  // namespace
}  // namespace tc::test
