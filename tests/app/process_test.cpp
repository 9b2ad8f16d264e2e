// The truckcity program itself: a headless run replays across processes and matches the
// in-process runner; bad scripts and options stop it before anything runs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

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

// The environment without anything that lets a window open, as on a server or in CI.
std::vector<char*> EnvironmentWithoutDisplay() {
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 || v.rfind("SDL_VIDEODRIVER=", 0) == 0)
      continue;
    env.push_back(*e);
  }
  env.push_back(nullptr);
  return env;
}

// Runs the game binary with these arguments (no shell), capturing its output. Never with a
// display: these runs are headless even on a desktop.
Outcome RunGame(const std::vector<std::string>& args, const std::string& tag) {
  const std::string outPath = testing::TempDir() + "truckcity_" + tag + ".out";
  const std::string errPath = testing::TempDir() + "truckcity_" + tag + ".err";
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

TEST(Process, HelpListsTheModes) {
  Outcome r = RunGame({"--help"}, "help");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("--headless"), std::string::npos);
}

}  // namespace
}  // namespace tc::app
