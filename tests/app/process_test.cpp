// The truckcity program itself: a headless run replays across processes and matches the
// in-process runner; bad scripts and options stop it before anything runs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/headless_runner.h"
#include "app/summary_sections.h"
#include "platform/core/log.h"

extern char** environ;

namespace tc::app {
namespace {

using nlohmann::json;

struct Outcome {
  int exitCode = -1;
  std::string out, err;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Where the runs' data folder is: never the player's.
std::string DataFolder() { return testing::TempDir() + "truckcity_data_" + std::to_string(getpid()); }

// The environment without anything that lets a window open, as on a server or in CI, and with a
// data folder of the test's own.
std::vector<char*> EnvironmentWithoutDisplay() {
  static std::string dataDir;
  dataDir = "TRUCKCITY_DATA_DIR=" + DataFolder();
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 || v.rfind("SDL_VIDEODRIVER=", 0) == 0 ||
        v.rfind("TRUCKCITY_DATA_DIR=", 0) == 0)
      continue;
    env.push_back(*e);
  }
  env.push_back(dataDir.data());
  env.push_back(nullptr);
  return env;
}

// Runs the game binary with these arguments (no shell), capturing its output. Never with a
// display: these runs are headless even on a desktop.
Outcome RunGame(const std::vector<std::string>& args, const std::string& tag) {
  // The temporary folder is shared with every other test run on the machine: the files carry
  // this process's id.
  const std::string stem = testing::TempDir() + "truckcity_" + std::to_string(getpid()) + "_" + tag;
  const std::string outPath = stem + ".out";
  const std::string errPath = stem + ".err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> all{TRUCKCITY_BIN};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Outcome o;
  std::vector<char*> env = EnvironmentWithoutDisplay();
  if (posix_spawn(&pid, TRUCKCITY_BIN, &actions, nullptr, argv.data(), env.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  o.out = ReadFile(outPath);
  o.err = ReadFile(errPath);
  return o;
}

std::string WriteTemp(const std::string& name, const std::string& text) {
  const std::string path = testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

json WithoutWall(json j) {
  j.erase("wallSeconds");
  return j;
}

const char* kScript = R"([
  {"at": 2.5, "action": "call", "object": "GameManager", "operation": "Play"},
  {"at": 5.0, "action": "axis", "axis": "Vertical", "value": 1},
  {"at": 5.5, "action": "key", "key": "Escape"},
  {"at": 5.7, "action": "snapshot", "label": "paused"},
  {"at": 6.0, "action": "key", "key": "Escape"}
])";

TEST(Process, HeadlessRunReplaysAcrossProcessesAndMatchesTheRunnerInProcess) {
  const std::string script = WriteTemp("process_script.json", kScript);
  const std::string summary1 = testing::TempDir() + "process_summary1.json";
  const std::string summary2 = testing::TempDir() + "process_summary2.json";
  std::vector<std::string> args{"--headless", "--seconds", "7", "--seed", "9", "--script", script};
  auto a1 = args, a2 = args;
  a1.insert(a1.end(), {"--summary", summary1});
  a2.insert(a2.end(), {"--summary=" + summary2});
  Outcome r1 = RunGame(a1, "run1");
  Outcome r2 = RunGame(a2, "run2");
  ASSERT_EQ(r1.exitCode, 0) << r1.err;
  ASSERT_EQ(r2.exitCode, 0) << r2.err;
  json s1 = json::parse(ReadFile(summary1), nullptr, false);
  json s2 = json::parse(ReadFile(summary2), nullptr, false);
  ASSERT_FALSE(s1.is_discarded());
  EXPECT_EQ(WithoutWall(s1), WithoutWall(s2));
  EXPECT_EQ(s1["frames"], 420);
  // The back key while driving opened the quit confirmation, which stops the game.
  EXPECT_EQ(s1["snapshots"][0]["game"]["timeScale"], 0.0);
  EXPECT_EQ(s1["game"]["timeScale"], 1.0);
  EXPECT_NE(r1.err.find("summary in " + summary1), std::string::npos);

  // The same run in this process gives the same summary.
  Console::SetEcho(false);
  SummarySections::Clear();
  Script parsed;
  std::string error;
  ASSERT_TRUE(ParseScriptText(kScript, "script", parsed, error)) << error;
  RunOptions o;
  o.seconds = 7;
  o.seed = 9;
  o.contentDir = ContentDirectory();
  EXPECT_EQ(WithoutWall(RunHeadless(o, parsed)), WithoutWall(s1));
  SummarySections::Clear();
}

TEST(Process, SummaryGoesToStandardOutputWithoutASummaryFile) {
  Outcome r = RunGame({"--headless", "--seconds", "0.5", "--frame-step", "0.05"}, "stdout");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  json s = json::parse(r.out, nullptr, false);
  ASSERT_FALSE(s.is_discarded()) << r.out;
  EXPECT_EQ(s["frames"], 10);
  EXPECT_EQ(s["frameStep"], 0.05);
}

TEST(Process, BadScriptOrOptionStopsBeforeAnythingRuns) {
  struct Case {
    const char* tag;
    std::vector<std::string> args;
    const char* message;
  };
  const std::string bad = WriteTemp("process_bad.json", R"([
    {"at": 0, "action": "snapshot"},
    {"at": 1, "action": "hold", "key": "W", "seconds": -2}
  ])");
  const std::string summary = testing::TempDir() + "process_never.json";
  std::remove(summary.c_str());
  const Case cases[] = {
      {"badscript", {"--headless", "--script", bad, "--summary", summary}, "[1].seconds: must be above 0"},
      {"noscript", {"--headless", "--script", bad + ".none", "--summary", summary}, "cannot open the script"},
      {"badoption", {"--headless", "--seconds", "forever", "--summary", summary}, "--seconds forever"},
      {"unknown", {"--headless", "--fast"}, "unknown option --fast"},
      {"badpref", {"--headless", "--pref", "Sound=loud", "--summary", summary}, "--pref Sound=loud: Sound holds an int"},
      {"badpreffloat", {"--headless", "--pref=TotalDistance=far", "--summary", summary}, "--pref TotalDistance=far"},
      {"prefnokey", {"--headless", "--pref", "Sound", "--summary", summary}, "--pref Sound: expected KEY=VALUE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    Outcome r = RunGame(c.args, c.tag);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(std::ifstream(summary).good());
  }
}

TEST(Process, UnwritableSummaryIsAFailure) {
  Outcome r = RunGame({"--headless", "--seconds", "0.1", "--summary", "/nonexistent-dir/summary.json"}, "unwritable");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot write the summary"), std::string::npos) << r.err;
}

TEST(Process, WindowModeWithoutADisplayFallsBackToTheHeadlessDemo) {
  Outcome r = RunGame({"--seconds", "2.5"}, "window");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("running the headless demo"), std::string::npos) << r.err;
  json s = json::parse(r.out, nullptr, false);
  ASSERT_FALSE(s.is_discarded());
  EXPECT_EQ(s["scene"], "GameScene");
}

// The "prefs" section of a headless run that seeds and keeps its preferences as asked.
json PrefsOfRun(const std::vector<std::string>& extra, const std::string& tag) {
  std::vector<std::string> args{"--headless", "--seconds", "0.1", "--frame-step", "0.05"};
  args.insert(args.end(), extra.begin(), extra.end());
  Outcome r = RunGame(args, tag);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  json s = json::parse(r.out, nullptr, false);
  EXPECT_FALSE(s.is_discarded()) << r.out;
  return s.is_discarded() ? json() : s["prefs"];
}

bool Lists(const json& list, const std::string& key) {
  return std::find(list.begin(), list.end(), json(key)) != list.end();
}

TEST(Process, RunsSharingAPrefsFileActAsTwoLaunches) {
  const std::string file = testing::TempDir() + "process_prefs_" + std::to_string(getpid()) + ".sqlite";
  for (const char* suffix : {"", "-wal", "-shm", ".journal"}) std::remove((file + suffix).c_str());

  // A first launch with progress seeded, then a second one that seeds nothing.
  json first = PrefsOfRun({"--prefs", file, "--pref", "TotalDistance=12.5", "--pref", "CityNo=1", "--pref",
                           "IAS_ADSlot_2=4", "--pref", "Nickname=Rex"},
                          "prefs1");
  json second = PrefsOfRun({"--prefs=" + file}, "prefs2");
  for (const json* p : {&first, &second}) {
    SCOPED_TRACE(p == &first ? "first run" : "second run");
    ASSERT_TRUE(p->is_object()) << *p;
    EXPECT_EQ((*p)["values"]["TotalDistance"], 12.5);
    EXPECT_EQ((*p)["values"]["CityNo"], 1);
    EXPECT_EQ((*p)["values"]["IAS_ADSlot_2"], 4);
    EXPECT_EQ((*p)["values"]["Sound"], 1);  // never written: its default
    EXPECT_TRUE(Lists((*p)["absent"], "Sound"));
    EXPECT_FALSE(Lists((*p)["absent"], "TotalDistance"));
    EXPECT_EQ((*p)["others"], (json{{"Nickname", "Rex"}}));
  }

  // Without --prefs every run starts from nothing, and keeps nothing (not in the data folder either).
  json seeded = PrefsOfRun({"--pref", "Sound=0", "--pref", "PlayerNo=3"}, "prefs3");
  EXPECT_EQ(seeded["values"]["Sound"], 0);
  EXPECT_EQ(seeded["values"]["PlayerNo"], 3);
  json fresh = PrefsOfRun({}, "prefs4");
  ASSERT_TRUE(fresh.is_object()) << fresh;
  EXPECT_EQ(fresh["values"]["Sound"], 1);
  EXPECT_EQ(fresh["values"]["PlayerNo"], 0);
  EXPECT_EQ(fresh["values"]["TotalDistance"], 0.0);
  EXPECT_EQ(fresh["values"].size(), 20u + 5u);  // the game's keys and five cross-promotion slots
  // A launch writes only the start scene's launch count in its first moments.
  EXPECT_EQ(fresh["values"]["review"], 1);
  EXPECT_FALSE(Lists(fresh["absent"], "review"));
  EXPECT_EQ(fresh["absent"].size(), fresh["values"].size() - 1);
  EXPECT_TRUE(fresh["others"].empty());
  EXPECT_FALSE(std::filesystem::exists(DataFolder() + "/prefs.sqlite"));
  for (const char* suffix : {"", "-wal", "-shm", ".journal"}) std::remove((file + suffix).c_str());
}

// Two launches of the game sharing a store: what the first chose in the garage is the second's,
// and the second launch is the one that asks for a rating.
TEST(Process, ProgressIsKeptForTheNextLaunch) {
  const std::string file = testing::TempDir() + "process_launches_" + std::to_string(getpid()) + ".sqlite";
  for (const char* suffix : {"", "-wal", "-shm", ".journal"}) std::remove((file + suffix).c_str());
  const std::string script = WriteTemp("launch1.json", R"([
    {"at": 2.5, "action": "call", "object": "GameManager", "operation": "OnClickGarage"},
    {"at": 2.6, "action": "call", "object": "GameManager", "operation": "Next"},
    {"at": 2.7, "action": "call", "object": "playBtn", "operation": "Click"}
  ])");
  Outcome first = RunGame({"--headless", "--seconds", "3", "--prefs", file, "--pref", "TotalWatchedVideos=10", "--script", script},
                          "launch1");
  ASSERT_EQ(first.exitCode, 0) << first.err;
  json s1 = json::parse(first.out, nullptr, false);
  ASSERT_FALSE(s1.is_discarded());
  EXPECT_EQ(s1["game"]["shown"], json::array({"GamePlay"}));
  EXPECT_EQ(s1["prefs"]["values"]["PlayerNo"], 1);

  Outcome second = RunGame({"--headless", "--seconds", "3", "--prefs", file}, "launch2");
  ASSERT_EQ(second.exitCode, 0) << second.err;
  json s2 = json::parse(second.out, nullptr, false);
  ASSERT_FALSE(s2.is_discarded());
  EXPECT_EQ(s2["prefs"]["values"]["PlayerNo"], 1);
  EXPECT_EQ(s2["prefs"]["values"]["TotalWatchedVideos"], 10);
  EXPECT_EQ(s2["scene"], "StartScene");
  EXPECT_EQ(s2["start"]["prompt"], true);
  for (const char* suffix : {"", "-wal", "-shm", ".journal"}) std::remove((file + suffix).c_str());
}

TEST(Process, HelpListsTheModes) {
  Outcome r = RunGame({"--help"}, "help");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("--headless"), std::string::npos);
}

}  // namespace
}  // namespace tc::app
