// The analytics service: events as JSON lines in their file, at most eight parameters, and the
// start-up check that completes on a thread of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/analytics/analytics.h"

namespace tc {
namespace {

// Checks the analytics service from both ends: the file it writes, read back line by line, and the
// event list it keeps in memory. The file test uses two Analytics objects in turn on one path to
// stand for two launches. The other tests open no file and look at Events(), where a refused event
// must not appear and each entry tells whether it came before the start-up check completed.
TEST(Analytics, EventsAreAppendedAsJsonLinesWithTheirPairsInOrder) {
  const std::string path = (std::filesystem::temp_directory_path() / "tc_analytics_test.jsonl").string();
  // A file left by an aborted run would be appended to and break the count of three lines.
  std::filesystem::remove(path);
  {
    Analytics a;
    ASSERT_TRUE(a.OpenFile(path));
    a.LogEvent("MissionFailedStunts", {{"Mode", "MissionFailedStunts"}, {"LevelNo", "3"}});
    a.LogEvent("Empty", {});
  }
  {
    Analytics again;  // a later launch appends
    ASSERT_TRUE(again.OpenFile(path));
    again.LogEvent("ButtonPressed", {{"ScreenName", "StartScreen"}, {"ButtonClicked", "Play"}});
  }
  std::ifstream in(path);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], R"({"event":"MissionFailedStunts","params":[["Mode","MissionFailedStunts"],["LevelNo","3"]]})");
  EXPECT_EQ(lines[1], R"({"event":"Empty","params":[]})");
  EXPECT_EQ(lines[2], R"({"event":"ButtonPressed","params":[["ScreenName","StartScreen"],["ButtonClicked","Play"]]})");
  std::filesystem::remove(path);
}

TEST(Analytics, MoreThanEightParametersIsRefused) {
  Analytics a;
  std::vector<std::pair<std::string, std::string>> eight(8, {"k", "v"}), nine(9, {"k", "v"});
  EXPECT_TRUE(a.LogEvent("Eight", eight));
  EXPECT_FALSE(a.LogEvent("Nine", nine));
  ASSERT_EQ(a.Events().size(), 1u);
  EXPECT_EQ(a.Events()[0].name, "Eight");
}

TEST(Analytics, TheStartUpCheckCompletesOnAnotherThreadAndEarlierEventsAreKept) {
  Analytics a;
  a.checkResult = DependencyStatus::UnavailableOther;
  std::thread::id ranOn;
  // Starts at a value other than the expected one, so the check on `got` also proves that the
  // callback ran.
  DependencyStatus got = DependencyStatus::Available;
  a.CheckAndFixDependenciesAsync([&](DependencyStatus s) {
    ranOn = std::this_thread::get_id();
    got = s;
  });
  a.LogEvent("Early", {});
  // The callback writes `ranOn` and `got` on another thread; they may be read only after this
  // wait.
  a.WaitForCheck();
  a.LogEvent("Late", {});
  EXPECT_TRUE(a.CheckCompleted());
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_EQ(got, DependencyStatus::UnavailableOther);
  ASSERT_EQ(a.Events().size(), 2u);
  EXPECT_TRUE(a.Events()[0].beforeCheck);
  EXPECT_FALSE(a.Events()[1].beforeCheck);
}

}  // namespace
}  // namespace tc
