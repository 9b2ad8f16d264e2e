// The saved progress against a game killed at any moment: the truckcity program runs headless on
// one preferences file, driving (distance), taking rewarded fuel (watched videos) and starting
// with unlocked stunt levels, and is killed with SIGKILL at a hundred seeded moments, from its
// start-up to deep into the drive. After each kill the store must open as it is (nothing moved
// aside, not a word on the console), keep every frame the journal holds complete, and never give
// back any of TotalDistance, TotalWatchedVideos or SavedGTLevels.
//
// The journal is also read as the kill left it: every frame that wrote has a record of its own
// (the distance moves by one frame's worth from record to record), so a kill loses at most the
// frame that was being written.
//
// Release build only (label "release"): a hundred starts of the game take too long under the
// sanitizers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/log.h"
#include "platform/prefs/prefs_journal.h"
#include "platform/prefs/prefs_store.h"

extern char** environ;

namespace tc {
namespace {

namespace fs = std::filesystem;

struct Progress {
  float distance = 0;
  int32_t videos = 0, levels = 0;
};

// What the journal left by a kill holds: the last value of each key in its records, and the
// largest step of the distance from one record to the next.
struct JournalImage {
  int frames = 0;
  std::optional<float> distance;
  std::optional<int32_t> videos, levels;
  float largestDistanceStep = 0;
  int largestVideoStep = 0;
  bool distanceWentBack = false;
};

JournalImage ReadJournal(const std::string& path) {
  JournalImage image;
  uint64_t storeId = 0;
  {
    std::ifstream in(path, std::ios::binary);
    char header[PrefsJournal::kHeaderBytes] = {};
    if (!in.read(header, sizeof header)) return image;
    std::memcpy(&storeId, header + 24, sizeof storeId);
  }
  PrefsJournal journal;
  std::string why;
  if (journal.Open(path, storeId, why) != PrefsJournal::OpenResult::Ok) return image;
  PrefsJournal::Frame frame;
  uint64_t lastSeq = 0;
  for (size_t at = 0; journal.ReadFrame(at, frame); at = frame.next) {
    // Frames left from before the journal last started over have older numbers: not this run's.
    if (image.frames > 0 && frame.seq != lastSeq + 1) break;
    lastSeq = frame.seq;
    ++image.frames;
    for (size_t p = 0; p + 9 <= frame.bodyBytes;) {
      const uint8_t kind = frame.body[p];
      uint32_t keyBytes = 0, valueBytes = 0;
      std::memcpy(&keyBytes, frame.body + p + 1, 4);
      std::memcpy(&valueBytes, frame.body + p + 5, 4);
      const std::string key(reinterpret_cast<const char*>(frame.body + p + 9), keyBytes);
      const uint8_t* value = frame.body + p + 9 + keyBytes;
      if (key == "TotalDistance" && kind == 1) {
        float d;
        std::memcpy(&d, value, 4);
        if (image.distance) {
          image.largestDistanceStep = std::max(image.largestDistanceStep, d - *image.distance);
          image.distanceWentBack = image.distanceWentBack || d < *image.distance;
        }
        image.distance = d;
      } else if ((key == "TotalWatchedVideos" || key == "SavedGTLevels") && kind == 0) {
        int32_t i;
        std::memcpy(&i, value, 4);
        if (key == "TotalWatchedVideos") {
          if (image.videos) image.largestVideoStep = std::max(image.largestVideoStep, i - *image.videos);
          image.videos = i;
        } else {
          image.levels = i;
        }
      }
      p += 9 + keyBytes + valueBytes;
    }
  }
  return image;
}

// The game without a display and with a data folder of the test's own, its output to files.
pid_t StartGame(const std::vector<std::string>& args, const std::string& folder) {
  static std::string dataDir;
  dataDir = "TRUCKCITY_DATA_DIR=" + folder + "/data";
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view v(*e);
    if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 || v.rfind("TRUCKCITY_DATA_DIR=", 0) == 0)
      continue;
    env.push_back(*e);
  }
  env.push_back(dataDir.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = folder + "/game.out", err = folder + "/game.err";
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> all{TRUCKCITY_BIN};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, TRUCKCITY_BIN, &actions, nullptr, argv.data(), env.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Drive at full throttle with the wheel swinging, and take rewarded fuel twice a second.
std::string DriveScript() {
  std::string s = R"([{"at": 2.5, "action": "call", "object": "GameManager", "operation": "Play"},
    {"at": 3.0, "action": "axis", "axis": "Vertical", "value": 1})";
  for (int i = 0; i < 1200; ++i) {
    const double at = 3.0 + i * 0.5;
    s += R"(, {"at": )" + std::to_string(at) +
         R"(, "action": "call", "object": "GameManager", "component": "GameManager", "operation": "RewardedFuel"})";
    if (i % 6 == 0)
      s += R"(, {"at": )" + std::to_string(at + 0.1) + R"(, "action": "axis", "axis": "Horizontal", "value": )" +
           (i % 12 == 0 ? "0.4" : "-0.4") + "}";
  }
  return s + "]";
}

TEST(CrashSafety, KilledAtAHundredMomentsTheProgressNeverGoesBack) {
  const std::string folder = testing::TempDir() + "truckcity_crash_" + std::to_string(getpid());
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string prefs = folder + "/prefs.sqlite", script = folder + "/drive.json";
  std::ofstream(script) << DriveScript();

  // A frame credits the truck's speed (km/h) over 500000: the first truck's top speed is 100, the
  // fastest truck's 160. Two frames in one record at full speed would credit 200.
  constexpr float kOneFrameAtMost = 160.0f / 500000.0f;
  std::mt19937 random(18);
  // Kills from the store's first opening to some seconds into the drive.
  std::uniform_int_distribution<int> delayMs(0, 1500);
  Console::SetEcho(false);
  Progress before;
  int killedWhileDriving = 0;
  bool seeded = false;  // the stunt levels given to the first start that lived to store them
  for (int run = 0; run < 100; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // The consent given and the rating prompt done with: every start goes straight on to the game.
    std::vector<std::string> args{"--headless", "--seconds", "3600", "--seed", std::to_string(run + 1), "--prefs",
                                  prefs, "--script", script, "--pref", "PolicyCheck=1", "--pref", "review=2"};
    if (!seeded) args.insert(args.end(), {"--pref", "SavedGTLevels=3"});
    const pid_t pid = StartGame(args, folder);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the game ended by itself before the kill (status " << status << ")";

    const JournalImage journal = ReadJournal(prefs + ".journal");
    if (journal.distance && *journal.distance > before.distance) ++killedWhileDriving;
    EXPECT_FALSE(journal.distanceWentBack);
    EXPECT_LE(journal.largestDistanceStep, kOneFrameAtMost) << "frames were written together, not one by one";
    EXPECT_LE(journal.largestVideoStep, 1) << "two rewards in one record";

    Console::Clear();
    Progress now;
    {
      std::unique_ptr<PrefsStore> store = PrefsStore::OpenFile(prefs);
      ASSERT_TRUE(store->IsPersistent());
      now = {store->GetFloat("TotalDistance"), store->GetInt("TotalWatchedVideos"), store->GetInt("SavedGTLevels")};
    }
    for (const LogLine& line : Console::Lines())
      if (line.level != LogLevel::Info) ADD_FAILURE() << "the store did not open cleanly: " << line.text;
    for (const fs::directory_entry& f : fs::directory_iterator(folder))
      ASSERT_EQ(f.path().filename().string().find(".corrupt-"), std::string::npos) << f.path();

    // Every complete record of the journal is kept.
    if (journal.distance) EXPECT_GE(now.distance, *journal.distance);
    if (journal.videos) EXPECT_GE(now.videos, *journal.videos);
    if (journal.levels) EXPECT_GE(now.levels, *journal.levels);
    // Nothing goes back.
    EXPECT_GE(now.distance, before.distance);
    EXPECT_GE(now.videos, before.videos);
    EXPECT_GE(now.levels, before.levels);
    if (seeded) EXPECT_EQ(now.levels, 3) << "the stunt levels seeded at the first start";
    seeded = seeded || now.levels == 3;
    before = now;
  }
  // The kills fell all over the run, most while the truck drove and the rewards came in.
  EXPECT_GT(killedWhileDriving, 50);
  EXPECT_GT(before.distance, 0.0f);
  EXPECT_GT(before.videos, 50);
  EXPECT_TRUE(seeded);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tc
