// The settings files' shared reading: where a fault is said to be, and the shared checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/core/settings_reader.h"

namespace tc::settings {
namespace {

// Reads every field of `text` with the check `kind` and gives the error ("" when accepted).
std::string Check(const std::string& text, bool fileRoot, const std::string& kind) {
  const json j = json::parse(text);
  std::string error;
  // f writes its complaint into error, so error has to outlive it; the caller sees no other result
  // of the walk.
  Fields f(j, "f.json", fileRoot, error);
  bool flag = false;
  double number = 0;
  std::string word;
  std::vector<std::string> words;
  std::vector<Color> colors;
  // The callback ignores its arguments because the checks work on the field f has reached. They
  // return false on a fault, which ends the walk.
  f.Each([&](const std::string&, const json&) {
    if (kind == "flag") return f.Flag(flag);
    if (kind == "number") return f.Number(0, 1.5, number);
    if (kind == "text") return f.Text(word, "expected a text");
    // A count of 2 makes a third text a fault and false refuses empty strings; in the next check 0
    // sets no count but still refuses an empty list, and true lets empty strings through.
    if (kind == "two texts") return f.Texts(words, 2, false, "expected two", "expected a word");
    if (kind == "texts") return f.Texts(words, 0, true, "expected a list", "expected text");
    if (kind == "colours") return f.Colors(colors);
    return f.Fail("unknown key");
  });
  return error;
}

TEST(SettingsReader, AFaultNamesItsFileItsPlaceAndTheReason) {
  struct Case {
    const char* text;
    bool fileRoot;
    const char* kind;
    const char* error;
  };
  // With fileRoot the first key follows the file name after a colon, as in f.json: on; without it
  // the name is an outer place and a dot joins them, as in f.json.on. List positions count from 0.
  // An empty list of colours is accepted, unlike an empty list of texts.
  const Case cases[] = {
      {R"({"on": true})", true, "flag", ""},
      {R"({"on": 1})", true, "flag", "f.json: on: expected true or false"},
      {R"({"on": 1})", false, "flag", "f.json.on: expected true or false"},
      {R"({"x": 1.5})", true, "number", ""},
      {R"({"x": 1.6})", true, "number", "f.json: x: must be from 0 to 1.5"},
      {R"({"x": "1"})", true, "number", "f.json: x: expected a number"},
      {R"({"t": ""})", true, "text", "f.json: t: expected a text"},
      {R"({"ids": ["a", "b"]})", true, "two texts", ""},
      {R"({"ids": ["a", "b", "c"]})", true, "two texts", "f.json: ids: expected two"},
      {R"({"ids": ["a", ""]})", true, "two texts", "f.json: ids[1]: expected a word"},
      {R"({"ids": ["a", ""]})", true, "texts", ""},
      {R"({"ids": []})", true, "texts", "f.json: ids: expected a list"},
      {R"({"ids": ["a", 3]})", true, "texts", "f.json: ids[1]: expected text"},
      {R"({"c": [[0, 0.5, 1], [1, 1, 1, 0.2]]})", true, "colours", ""},
      {R"({"c": []})", true, "colours", ""},
      {R"({"c": [[0, 0, 0], [0, 2, 0]]})", true, "colours", "f.json: c[1]: expected three or four numbers from 0 to 1"},
      {R"({"c": [[0, 1e39, 0]]})", true, "colours", "f.json: c[0]: expected three or four numbers from 0 to 1"},
      {R"({"c": 3})", true, "colours", "f.json: c: expected a list of colours"},
      {R"({"odd": 1})", true, "none", "f.json: odd: unknown key"},
      {R"([1])", true, "flag", "f.json: expected an object"},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(c.text, c.fileRoot, c.kind), c.error) << c.text;
}

TEST(SettingsReader, TheFirstFaultStopsTheWalkAndNestedObjectsJoinTheirPlaces) {
  const json j = json::parse(R"({"a": {"b": {"c": "x"}}, "z": 1})");
  std::string error;
  Fields top(j, "f.json", true, error);
  int fieldsRead = 0;
  EXPECT_FALSE(top.Each([&](const std::string&, const json& v) {
    ++fieldsRead;
    // All three walkers share one error, and each inner one takes the outer's place with fileRoot
    // false: f.json: a, then f.json: a.b, then .c with the reason. The false from Fail passes up
    // through the nested walks, so z is not read.
    Fields mid(v, top.Place(), false, error);
    return mid.Each([&](const std::string&, const json& w) {
      Fields low(w, mid.Place(), false, error);
      return low.Each([&](const std::string&, const json&) { return low.Fail("no"); });
    });
  }));
  EXPECT_EQ(fieldsRead, 1);
  EXPECT_EQ(error, "f.json: a.b.c: no");
}

TEST(SettingsReader, FilesThatCannotBeReadOrAreNotJsonAreNamed) {
  const std::string path = ::testing::TempDir() + "settings_reader_test.json";
  struct Case {
    const char* text;  // null: no file
    const char* asJson;
    const char* asObject;
  };
  const Case cases[] = {{nullptr, ": cannot be read", ": cannot be read"},
                        {"{not json", ": not valid JSON", ": not a JSON object"},
                        {"[1, 2]", "", ": not a JSON object"},
                        {R"({"a": 1})", "", ""}};
  for (const Case& c : cases) {
    std::remove(path.c_str());
    // The unnamed stream is destroyed at the end of this statement, which writes the text out
    // before the readers open the file.
    if (c.text) std::ofstream(path) << c.text;
    json j;
    std::string error;
    // An empty expected message stands for success, so *c.asJson == 0 is the result the reader
    // should return. The list [1, 2] passes here and fails as an object.
    EXPECT_EQ(ReadJsonFile(path, j, error), *c.asJson == 0) << error;
    EXPECT_EQ(error, *c.asJson ? path + c.asJson : "");
    error.clear();
    EXPECT_EQ(ReadJsonObject(path, j, error), *c.asObject == 0) << error;
    EXPECT_EQ(error, *c.asObject ? path + c.asObject : "");
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace tc::settings
