// The headless runner in this process: scripted input reaches the game at the right frames,
// calls by name, snapshots, summary sections, and the same seed and script replay exactly.
#include <gtest/gtest.h>

#include "app/headless_runner.h"
#include "app/scenes.h"
#include "app/summary_sections.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace tc::app {
namespace {

using nlohmann::json;

// What the probe saw, kept outside the engine (which the run destroys at its end).
struct Seen {
  std::vector<double> wHeld, escapeDown, escapeUp, boostHeld;  // frame start times
  std::vector<std::pair<double, float>> axis;                  // changes of "Vertical"
  std::vector<std::string> calls;
};

class Probe : public ComponentT<Probe> {
 public:
  // Not owned. ProbeScene sets it right after AddComponent, and Update and CallOperation use it
  // without a null check, so it must be set before the first frame.
  Seen* seen = nullptr;
  int total = 0;
  void Update() override {
    Input& in = engine().input();
    // Realtime minus this frame's delta gives the moment the frame began, which is what script
    // times are compared with. The frame that runs from 0.1 s to about 0.1167 s is noted as 0.1.
    const double t = engine().time().realtimeSinceStartup() - engine().time().unscaledDeltaTime();
    if (in.GetKey(KeyCode::W)) seen->wHeld.push_back(t);
    if (in.GetKeyDown(KeyCode::Escape)) seen->escapeDown.push_back(t);
    if (in.GetKeyUp(KeyCode::Escape)) seen->escapeUp.push_back(t);
    if (in.GetButton("Boost")) seen->boostHeld.push_back(t);
    float v = in.GetAxis("Vertical");
    // The first entry waits for a non-zero value; later ones are added when the value differs from
    // the last one stored. An axis that reads 0, 0.75, 0.75, -1 leaves two entries, 0.75 and -1.
    if (seen->axis.empty() ? v != 0 : seen->axis.back().second != v) seen->axis.emplace_back(t, v);
  }
  // Returning false tells the runner that this component does not know the operation. That path
  // leaves before the call is recorded, so seen->calls holds accepted calls alone.
  bool CallOperation(std::string_view name, const OpArg& arg) override {
    if (name == "Add") {
      total += arg.Int();
    } else if (name == "Say") {
      Console::Log("Probe says " + arg.String());
    } else if (name == "Open") {
      engine().application().OpenURL(arg.String());
    } else if (name == "Quit") {
      engine().application().Quit();
    } else {
      return false;
    }
    // The argument is noted as text whatever its type, so a whole number 4 given to Add is
    // recorded as "Add(4)".
    seen->calls.push_back(std::string(name) + "(" + arg.String() + ")");
    return true;
  }
  // Feeds total into the state hash, so that an Add between two snapshots shows as a different
  // stateHash.
  void HashState(StateHasher& h) const override { h.Add(total); }
};

// Shares the object with Probe but knows a different operation. Add is refused by this one and
// Ping by Probe, so a call that names no component has to carry on past a refusal whichever of the
// two is asked first. It records nothing, so a Ping leaves no trace in Seen.
class Other : public ComponentT<Other> {
 public:
  bool CallOperation(std::string_view name, const OpArg&) override { return name == "Ping"; }
};

// Returns the set-up step for RunHeadless: the outer lambda registers scene 0, the inner one
// builds its objects when the scene is loaded. Both copy the pointer, so the Seen must outlive the
// run.
SceneSetup ProbeScene(Seen* seen) {
  return [seen](Engine& e) {
    e.RegisterScene(0, "ProbeScene", [seen](Engine& en) {
      GameObject* o = en.CreateObject("Probe");
      o->AddComponent<Other>();
      o->AddComponent<Probe>()->seen = seen;
      // The child gives the scripts a path to address, "Probe/Child", besides a plain object name.
      en.CreateObject("Child", o->transform())->AddComponent<Other>();
    });
  };
}

// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. After a
// parse failure the test is marked as failed but still goes on with the script as it stands.
Script MustParse(const char* text) {
  Script s;
  std::string error;
  EXPECT_TRUE(ParseScriptText(text, "test", s, error)) << error;
  return s;
}

class Runner : public ::testing::Test {
 protected:
  // Sections and console lines are kept in static state shared by the tests of this process, so
  // both ends of a test clear what could leak into the next one. The sections are also cleared
  // here in case an earlier test without this fixture left some.
  void SetUp() override {
    Console::SetEcho(false);
    SummarySections::Clear();
  }
  void TearDown() override {
    SummarySections::Clear();
    Console::Clear();
  }
  static RunOptions Options(double seconds, uint64_t seed = 1) {
    RunOptions o;
    o.seconds = seconds;
    o.seed = seed;
    o.contentDir = ContentDirectory();
    return o;
  }
};

// One frame of the runner: 2 s of run give 120 frames.
constexpr double kDt = 1.0 / 60.0;

TEST_F(Runner, KeysButtonsAndAxesReachTheGameAtTheirFrames) {
  Seen seen;
  Script s = MustParse(R"([
    {"at": 0.1,  "action": "key", "key": "Escape"},
    {"at": 0.5,  "action": "hold", "key": "W", "seconds": 0.5},
    {"at": 0.75, "action": "hold", "key": "W", "seconds": 0.5},
    {"at": 0.2,  "action": "button", "button": "Boost", "seconds": 0.1},
    {"at": 0.3,  "action": "axis", "axis": "Vertical", "value": 0.75},
    {"at": 0.6,  "action": "axis", "axis": "Vertical", "value": -1}
  ])");
  // The script lists its actions out of time order, so this run also leans on the parser's
  // sorting. The overlapping holds are the entries at 0.5 s and 0.75 s.
  json summary = RunHeadless(Options(2.0), s, ProbeScene(&seen));
  EXPECT_EQ(summary["frames"], 120);

  // A press lasts one frame: down in the frame at 0.1 s, up in the next.
  ASSERT_EQ(seen.escapeDown.size(), 1u);
  // The tolerance is far smaller than a frame (about 0.0167 s), so input arriving one frame early
  // or late fails here.
  EXPECT_NEAR(seen.escapeDown[0], 0.1, 1e-4);
  ASSERT_EQ(seen.escapeUp.size(), 1u);
  EXPECT_NEAR(seen.escapeUp[0], 0.1 + kDt, 1e-4);
  // Two overlapping holds of one key: held without a break from 0.5 s until the later one ends.
  ASSERT_FALSE(seen.wHeld.empty());
  EXPECT_NEAR(seen.wHeld.front(), 0.5, 1e-4);
  EXPECT_NEAR(seen.wHeld.back(), 1.25 - kDt, 1e-4);
  // 0.75 s at 60 frames a second is 45. Had the first hold's end at 1.0 s released the key, the
  // count would have stopped at 30.
  EXPECT_EQ(seen.wHeld.size(), 45u);
  // A button held for 0.1 s is down for six frames.
  ASSERT_EQ(seen.boostHeld.size(), 6u);
  EXPECT_NEAR(seen.boostHeld.front(), 0.2, 1e-4);
  // An axis keeps its value until set again.
  ASSERT_EQ(seen.axis.size(), 2u);
  EXPECT_NEAR(seen.axis[0].first, 0.3, 1e-4);
  EXPECT_EQ(seen.axis[0].second, 0.75f);
  EXPECT_NEAR(seen.axis[1].first, 0.6, 1e-4);
  EXPECT_EQ(seen.axis[1].second, -1.0f);
}

TEST_F(Runner, CallsReachOperationsByObjectComponentAndArgument) {
  Seen seen;
  Script s = MustParse(R"([
    {"at": 0,   "action": "call", "object": "Probe", "component": "Probe", "operation": "Add", "arg": 4},
    {"at": 0.1, "action": "call", "object": "Probe", "operation": "Add", "arg": 3},
    {"at": 0.2, "action": "call", "object": "Probe", "operation": "Say", "arg": "hello"},
    {"at": 0.3, "action": "call", "object": "Probe", "operation": "Ping"},
    {"at": 0.3, "action": "call", "object": "Probe/Child", "component": "Other", "operation": "Ping"},
    {"at": 0.4, "action": "call", "object": "Nobody", "operation": "Add"},
    {"at": 0.4, "action": "call", "object": "Probe", "component": "Radio", "operation": "Add"},
    {"at": 0.4, "action": "call", "object": "Probe", "component": "Other", "operation": "Add"},
    {"at": 0.4, "action": "call", "object": "Probe", "operation": "Fly"},
    {"at": 0.5, "action": "snapshot", "label": "calls done"}
  ])");
  json summary = RunHeadless(Options(1.0), s, ProbeScene(&seen));
  // The two Pings are missing because Other takes them, and the four faulty calls because no Probe
  // accepted them.
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"Add(4)", "Add(3)", "Say(hello)"}));
  const json& log = summary["log"];
  // Compares whole log lines, not parts of them, so the wording of the messages below is fixed by
  // this test.
  auto logged = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
  EXPECT_TRUE(logged("Probe says hello"));
  // The number in brackets is the entry's place in the script, counted from 0: the call to Nobody
  // is the sixth entry.
  EXPECT_TRUE(logged("error: script: [5]: no object named Nobody"));
  EXPECT_TRUE(logged("error: script: [6]: Probe has no component Radio"));
  EXPECT_TRUE(logged("error: script: [7]: Other on Probe has no operation Add"));
  EXPECT_TRUE(logged("error: script: [8]: no component on Probe has an operation Fly"));
  // One line from Say and four errors. A Ping that failed to find its component would have added a
  // sixth.
  EXPECT_EQ(summary["logLines"], 5);
  ASSERT_EQ(summary["snapshots"].size(), 1u);
}

TEST_F(Runner, SnapshotsAndSectionsRecordTheStateAtTheirTime) {
  Seen seen;
  int sectionCalls = 0;
  // The section holds references to this test's locals, so it must be gone from the shared list
  // before another test runs the game; TearDown sees to that.
  SummarySections::Add("probe", [&](Engine& e) {
    ++sectionCalls;
    GameObject* o = e.Find("Probe");
    return json{{"total", o ? o->GetComponent<Probe>()->total : -1}};
  });
  // A section may also be a function that takes no engine.
  SummarySections::Add("plain", [] { return json("no engine needed"); });
  Script s = MustParse(R"([
    {"at": 0.5, "action": "snapshot", "label": "before"},
    {"at": 0.5, "action": "call", "object": "Probe", "operation": "Add", "arg": 10},
    {"at": 1.0, "action": "snapshot", "label": "after"},
    {"at": 2.0, "action": "snapshot", "label": "end"},
    {"at": 2.5, "action": "snapshot", "label": "too late"}
  ])");
  json summary = RunHeadless(Options(2.0), s, ProbeScene(&seen));
  const json& snaps = summary["snapshots"];
  ASSERT_EQ(snaps.size(), 3u);
  EXPECT_EQ(snaps[0]["label"], "before");
  EXPECT_EQ(snaps[0]["frame"], 30);
  EXPECT_NEAR(snaps[0]["time"].get<double>(), 0.5, 1e-9);
  // The snapshot and the Add share the time 0.5 s. Equal times keep the script's order, so the
  // snapshot, listed first, still sees 0.
  EXPECT_EQ(snaps[0]["probe"]["total"], 0);
  EXPECT_EQ(snaps[1]["probe"]["total"], 10);
  EXPECT_NE(snaps[0]["stateHash"], snaps[1]["stateHash"]);
  // The snapshot at the very end sees what the summary sees.
  EXPECT_EQ(snaps[2]["label"], "end");
  EXPECT_EQ(snaps[2]["stateHash"], summary["stateHash"]);
  EXPECT_EQ(summary["probe"]["total"], 10);
  EXPECT_EQ(summary["plain"], "no engine needed");
  // Three snapshots and the final summary each ask the section once. The snapshot at 2.5 s lies
  // beyond the 2 s run and never asks it.
  EXPECT_EQ(sectionCalls, 4);
  EXPECT_NE(summary["log"].back().get<std::string>().find("[4] at 2.5 s comes after the end"), std::string::npos);
}

TEST_F(Runner, SectionsCannotTakeTheSummarysOwnFieldsAndAFaultyOneIsContained) {
  EXPECT_FALSE(SummarySections::Add("stateHash", [] { return json(1); }));
  EXPECT_FALSE(SummarySections::Add("", [] { return json(1); }));
  // The return type is spelled out because a lambda that just throws would otherwise be deduced as
  // returning void.
  EXPECT_TRUE(SummarySections::Add("broken", []() -> json { throw std::runtime_error("no city loaded"); }));
  EXPECT_TRUE(SummarySections::Add("fine", [] { return json(2); }));
  EXPECT_TRUE(SummarySections::Add("fine", [] { return json(3); }));  // replaces
  // Replacing "fine" leaves a single entry under that name, and the two refused names are not
  // listed.
  EXPECT_EQ(SummarySections::Names(), (std::vector<std::string>{"broken", "fine"}));
  Seen seen;
  json summary = RunHeadless(Options(0.1), {}, ProbeScene(&seen));
  EXPECT_EQ(summary["broken"]["error"], "no city loaded");
  EXPECT_EQ(summary["fine"], 3);
  // The runner's own hash is a string; the refused section would have put the number 1 here.
  EXPECT_TRUE(summary["stateHash"].is_string());
  SummarySections::Remove("fine");
  EXPECT_EQ(SummarySections::Names(), (std::vector<std::string>{"broken"}));
}

TEST_F(Runner, AddressesTheGameOpensAreRecordedNotOpened) {
  Seen seen;
  Script s = MustParse(R"([
    {"at": 0.1, "action": "call", "object": "Probe", "operation": "Open", "arg": "market://details?id=com.example"},
    {"at": 0.2, "action": "call", "object": "Probe", "operation": "Open", "arg": "file:///etc/passwd"},
    {"at": 0.3, "action": "call", "object": "Probe", "operation": "Open", "arg": "https://example.com/privacy"}
  ])");
  json summary = RunHeadless(Options(0.5), s, ProbeScene(&seen));
  // The file address is left out of the list, while the market and https addresses are kept in the
  // order they were opened.
  EXPECT_EQ(summary["openedURLs"], (json{"market://details?id=com.example", "https://example.com/privacy"}));
  EXPECT_FALSE(SummarySections::Add("openedURLs", [] { return json(0); }));
}

TEST_F(Runner, QuitEndsTheRunEarly) {
  Seen seen;
  Script s = MustParse(R"([{"at": 0.5, "action": "call", "object": "Probe", "operation": "Quit"}])");
  json summary = RunHeadless(Options(10.0), s, ProbeScene(&seen));
  EXPECT_EQ(summary["quit"], true);
  // At 60 frames a second, 0.5 s is the start of frame 30 counted from 0, so 31 frames have run
  // when the loop stops. The full 10 s would have been 600.
  EXPECT_EQ(summary["frames"], 31);  // the frame in which it was asked still runs
}

TEST_F(Runner, TheGameStartsInTheStartSceneAndMovesOnAfterTwoSeconds) {
  // With no scene set-up passed, the run uses the game's own scenes. The two lengths, 1.9 s and
  // 2.5 s, lie on either side of the change of scene.
  json early = RunHeadless(Options(1.9), {});
  EXPECT_EQ(early["scene"], "StartScene");
  EXPECT_EQ(early["start"]["shown"], json::array());
  json later = RunHeadless(Options(2.5), {});
  EXPECT_EQ(later["scene"], "GameScene");
  EXPECT_EQ(later["game"]["shown"], json::array({"MainMenuPanel"}));
}

// Same seed and script: the same summary but for the wall time. Another seed: another run.
TEST_F(Runner, SameSeedAndScriptReplayExactly) {
  Script s = MustParse(R"([
    {"at": 2.5, "action": "call", "object": "GameManager", "operation": "Play"},
    {"at": 3.0, "action": "axis", "axis": "Horizontal", "value": 0.5},
    {"at": 5.0, "action": "key", "key": "Escape"},
    {"at": 6.0, "action": "key", "key": "Escape"},
    {"at": 6.5, "action": "button", "button": "Gas", "seconds": 0.5},
    {"at": 7.5, "action": "snapshot", "label": "driving among traffic"},
    {"at": 8.0, "action": "call", "object": "GameManager", "operation": "Home"}
  ])");
  // Takes its argument by value, so the summaries themselves keep their wallSeconds. That field
  // measures real time and differs even between identical runs.
  auto withoutWall = [](json j) {
    j.erase("wallSeconds");
    return j;
  };
  json a = RunHeadless(Options(9.0, 42), s);
  json b = RunHeadless(Options(9.0, 42), s);
  json c = RunHeadless(Options(9.0, 43), s);
  EXPECT_EQ(withoutWall(a), withoutWall(b));
  EXPECT_NE(a["snapshots"][0]["stateHash"], c["snapshots"][0]["stateHash"]);
  EXPECT_NE(a["snapshots"][0]["traffic"]["stateHash"], c["snapshots"][0]["traffic"]["stateHash"]);
  // The quit confirmation stopped the game: game time fell behind by the second between the two
  // presses.
  EXPECT_NEAR(a["gameSeconds"].get<double>(), 8.0, 0.02);
  // Shows that the traffic hashes compared above come from a populated town; two empty towns could
  // match or differ for reasons unrelated to the seed.
  EXPECT_EQ(a["snapshots"][0]["traffic"]["vehicles"], 20);
  EXPECT_EQ(a["scene"], "GameScene");
}

}  // namespace
}  // namespace tc::app
