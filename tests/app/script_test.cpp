// Reading a headless script: every action with its fields, and faults named by entry and field.
#include <gtest/gtest.h>

#include <fstream>

#include "app/headless_runner.h"
#include "app/script.h"
#include "app/summary_sections.h"
#include "platform/core/log.h"

namespace tc::app {
namespace {

TEST(Script, ReadsEveryActionInTimeOrder) {
  const char* text = R"([
    {"at": 3,   "action": "call", "object": "GameManager", "component": "GameManager", "operation": "Home"},
    {"at": 0.5, "action": "key", "key": "escape"},
    {"at": 1,   "action": "hold", "key": "W", "seconds": 2},
    {"at": 1,   "action": "axis", "axis": "Vertical", "value": -0.5},
    {"at": 2,   "action": "button", "button": "Boost", "seconds": 0.25},
    {"at": 4,   "action": "snapshot", "label": "after home"},
    {"at": 4,   "action": "snapshot"},
    {"at": 5,   "action": "call", "object": "Canvas/Garage", "operation": "SelectTruck", "arg": 3},
    {"at": 5,   "action": "call", "object": "A", "operation": "SetVolume", "arg": 0.25},
    {"at": 5,   "action": "call", "object": "A", "operation": "Mute", "arg": true},
    {"at": 5,   "action": "call", "object": "A", "operation": "Open", "arg": "https://example.com"}
  ])";
  Script s;
  std::string error;
  // Fatal, like the size check below it, because the rest of the test indexes into the list.
  ASSERT_TRUE(ParseScriptText(text, "s.json", s, error)) << error;
  ASSERT_EQ(s.actions.size(), 11u);
  // Sorted by time; equal times keep the file's order.
  std::vector<int> entries;
  for (auto& a : s.actions) entries.push_back(a.entry);
  // Each number is the entry's place in the file. Entry 0, at 3 s, comes after the four earlier
  // ones, while entries 2 and 3, both at 1 s, stay in file order.
  EXPECT_EQ(entries, (std::vector<int>{1, 2, 3, 4, 0, 5, 6, 7, 8, 9, 10}));

  const ScriptAction& key = s.actions[0];
  EXPECT_EQ(key.kind, ScriptActionKind::Key);
  // The script wrote "escape" in lower case, so key names are matched without regard to case.
  EXPECT_EQ(key.key, KeyCode::Escape);
  EXPECT_EQ(key.at, 0.5);
  const ScriptAction& hold = s.actions[1];
  EXPECT_EQ(hold.kind, ScriptActionKind::Hold);
  EXPECT_EQ(hold.key, KeyCode::W);
  EXPECT_EQ(hold.seconds, 2.0);
  EXPECT_EQ(s.actions[2].kind, ScriptActionKind::Axis);
  EXPECT_EQ(s.actions[2].name, "Vertical");
  // Exact comparison works here because -0.5, like the other fractions in this script, has an
  // exact binary form.
  EXPECT_EQ(s.actions[2].value, -0.5f);
  EXPECT_EQ(s.actions[3].kind, ScriptActionKind::Button);
  EXPECT_EQ(s.actions[3].name, "Boost");
  EXPECT_EQ(s.actions[3].seconds, 0.25);
  const ScriptAction& home = s.actions[4];
  EXPECT_EQ(home.kind, ScriptActionKind::Call);
  EXPECT_EQ(home.object, "GameManager");
  EXPECT_EQ(home.component, "GameManager");
  EXPECT_EQ(home.operation, "Home");
  // A call without "arg" carries an empty argument, which is distinct from one holding 0 or an
  // empty text.
  EXPECT_TRUE(home.arg.Empty());
  EXPECT_EQ(s.actions[5].name, "after home");
  EXPECT_EQ(s.actions[6].name, "snapshot 6");  // a label is made up when none is given
  // std::get throws when the variant holds another type, so these lines check the type chosen as
  // well as the value: 3 becomes an int, 0.25 a float, true a bool.
  EXPECT_EQ(std::get<int>(s.actions[7].arg.value), 3);
  EXPECT_TRUE(s.actions[7].component.empty());
  EXPECT_EQ(std::get<float>(s.actions[8].arg.value), 0.25f);
  EXPECT_EQ(std::get<bool>(s.actions[9].arg.value), true);
  EXPECT_EQ(std::get<std::string>(s.actions[10].arg.value), "https://example.com");
}

// An empty list parses successfully, unlike a top-level value that is not a list, which the next
// test expects to be refused.
TEST(Script, EmptyListIsAScriptThatDoesNothing) {
  Script s;
  std::string error;
  ASSERT_TRUE(ParseScriptText("[]", "s.json", s, error));
  EXPECT_TRUE(s.actions.empty());
}

TEST(Script, FaultsNameTheEntryAndTheField) {
  struct Case {
    const char* text;
    // A part of the expected message, not the whole of it. Most cases leave out the file name in
    // front, and some stop before details such as the byte position or the list of known keys.
    const char* message;
  };
  // Broadly in the order the checks go deeper: the document as a whole, the entry, its time, its
  // action, then the fields belonging to that action. A field foreign to the action is a fault
  // too, so a misspelt name such as "argument" is reported and not ignored.
  const Case cases[] = {
      {R"({"at": 1})", "s.json: expected a list of timed actions"},
      {R"([{"at": 1, "action": "key", "key": "W"},)", "s.json: not valid JSON (byte"},
      {R"([{"at": 1e400, "action": "key", "key": "W"}])", "s.json: not valid JSON (a number too large)"},
      {R"([3])", "s.json: [0]: expected an object"},
      {R"([{"action": "key", "key": "W"}])", "s.json: [0].at: missing"},
      {R"([{"at": "soon", "action": "key", "key": "W"}])", "[0].at: expected a number"},
      {R"([{"at": -1, "action": "key", "key": "W"}])", "[0].at: must be 0 or more"},
      {R"([{"at": 1}])", "[0].action: missing"},
      {R"([{"at": 1, "action": 4}])", "[0].action: expected a text"},
      {R"([{"at": 0, "action": "snapshot"}, {"at": 1, "action": "jump"}])", "[1].action: unknown action \"jump\""},
      {R"([{"at": 1, "action": "key"}])", "[0].key: missing"},
      {R"([{"at": 1, "action": "key", "key": "Esc"}])", "[0].key: unknown key \"Esc\" (Escape, "},
      {R"([{"at": 1, "action": "key", "key": 27}])", "[0].key: expected a text"},
      {R"([{"at": 1, "action": "key", "key": "W", "seconds": 2}])", "[0].seconds: not a field of \"key\""},
      {R"([{"at": 1, "action": "hold", "key": "W"}])", "[0].seconds: missing"},
      {R"([{"at": 1, "action": "hold", "key": "W", "seconds": 0}])", "[0].seconds: must be above 0"},
      {R"([{"at": 1, "action": "button", "button": "", "seconds": 1}])", "[0].button: must not be empty"},
      {R"([{"at": 1, "action": "axis", "axis": "Vertical", "value": 1.5}])", "[0].value: expected a number from -1 to 1"},
      {R"([{"at": 1, "action": "axis", "axis": "Vertical", "value": "up"}])", "[0].value: expected a number"},
      {R"([{"at": 1, "action": "call", "operation": "Home"}])", "[0].object: missing"},
      {R"([{"at": 1, "action": "call", "object": "GM"}])", "[0].operation: missing"},
      {R"([{"at": 1, "action": "call", "object": "GM", "operation": "Home", "arg": [1]}])", "[0].arg: expected"},
      {R"([{"at": 1, "action": "call", "object": "GM", "operation": "Home", "arg": null}])", "[0].arg: expected"},
      {R"([{"at": 1, "action": "call", "object": "GM", "operation": "Home", "arg": 3000000000}])",
       "[0].arg: whole number out of range"},
      {R"([{"at": 1, "action": "call", "object": "GM", "operation": "Home", "argument": 1}])",
       "[0].argument: not a field of \"call\""},
      {R"([{"at": 1, "action": "snapshot", "label": 5}])", "[0].label: expected a text"},
  };
  for (const auto& c : cases) {
    // Adds the script text to a failure's output, since every case fails on the same few lines.
    SCOPED_TRACE(c.text);
    Script s;
    // One placeholder action makes a change visible: a parser that emptied the list before finding
    // the fault would leave 0 here instead of 1.
    s.actions.resize(1);  // left as it was on failure
    std::string error;
    EXPECT_FALSE(ParseScriptText(c.text, "s.json", s, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(s.actions.size(), 1u);
  }
}

TEST(Script, LoadsFromAFileAndNamesAMissingOne) {
  const std::string path = testing::TempDir() + "script_test.json";
  {
    // The inner block closes the stream, and so flushes the text to disk, before LoadScript opens
    // the same path.
    std::ofstream out(path);
    out << R"([{"at": 0, "action": "snapshot", "label": "start"}])";
  }
  Script s;
  std::string error;
  ASSERT_TRUE(LoadScript(path, s, error)) << error;
  ASSERT_EQ(s.actions.size(), 1u);
  EXPECT_EQ(s.actions[0].name, "start");
  EXPECT_FALSE(LoadScript(path + ".missing", s, error));
  // Compared in full: the message starts with the path that was asked for, so a wrong path can be
  // read straight from the error.
  EXPECT_EQ(error, path + ".missing: cannot open the script");
}

}  // namespace
}  // namespace tc::app

namespace tc::app {
namespace {

// The example in the README is a script the game accepts.
TEST(Script, ReadmeExampleIsAValidScript) {
  // Reads the README from the source tree through a path fixed at build time, so the test does not
  // depend on the directory it is started from.
  std::ifstream in(std::string(TC_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(in.good());
  std::string line, block;
  // inside is set at the opening fence and found at the closing one, so a block that is never
  // closed counts as not found.
  bool inside = false, found = false;
  while (std::getline(in, line)) {
    // The fence must be the entire line. The loop stops at the first closed json block, so an
    // example placed above the script in the README would be read in its place.
    if (!inside && line == "```json") {
      inside = true;
    } else if (inside && line == "```") {
      found = true;
      break;
    } else if (inside) {
      // getline drops the line ending; putting it back keeps the block's text as it stands in the
      // README.
      block += line + "\n";
    }
  }
  ASSERT_TRUE(found);
  Script s;
  std::string error;
  ASSERT_TRUE(ParseScriptText(block, "README.md", s, error)) << error;
  EXPECT_EQ(s.actions.size(), 6u);
  // And it does what the README says: the back key while driving asks whether to quit, and the
  // script's click on "No" drives on.
  Console::SetEcho(false);
  RunOptions o;
  o.seconds = 8;
  o.contentDir = ContentDirectory();
  // No scene set-up is passed, so the script plays against the real game and its object names must
  // exist there.
  nlohmann::json summary = RunHeadless(o, s);
  ASSERT_EQ(summary["snapshots"].size(), 1u);
  EXPECT_EQ(summary["snapshots"][0]["game"]["shown"], nlohmann::json::array({"GamePlay", "Quit_panel"}));
  // The snapshot is taken while the question is open and game time stands still; the summary,
  // taken at the end of the run, shows it running again at 1.
  EXPECT_EQ(summary["snapshots"][0]["game"]["timeScale"], 0.0);
  EXPECT_EQ(summary["game"]["timeScale"], 1.0);
  EXPECT_EQ(summary["game"]["shown"], nlohmann::json::array({"GamePlay"}));
  // A time scale of 1 alone would not prove that the truck is moving, so its speed is checked too.
  EXPECT_GT(summary["game"]["truck"]["speed"].get<double>(), 5.0);
  // rfind with position 0 matches at the start of the line alone, so a line that merely mentions
  // "error: " further on does not fail the test.
  for (const auto& line : summary["log"]) EXPECT_EQ(line.get<std::string>().rfind("error: ", 0), std::string::npos) << line;
  // This test has no fixture to tidy up after it, so it empties the shared sections and console
  // itself.
  SummarySections::Clear();
  Console::Clear();
}

}  // namespace
}  // namespace tc::app
