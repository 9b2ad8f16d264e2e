// The game's command line: modes, options and refusals.
#include <gtest/gtest.h>

#include "app/command_line.h"

namespace tc::app {
namespace {

// Serves the command lines that must be accepted. The arguments come without the program's name,
// and a refusal is recorded as a failure with the parser's own message while the caller still gets
// an options object to look at. Refusals are tested by calling ParseCommandLine directly, since
// there the message and the untouched options are what matters.
AppOptions Parse(const std::vector<std::string>& args) {
  AppOptions o;
  std::string error;
  EXPECT_TRUE(ParseCommandLine(args, o, error)) << error;
  return o;
}

TEST(CommandLine, NoArgumentsIsTheWindowWithDefaults) {
  AppOptions o = Parse({});
  EXPECT_EQ(o.mode, AppMode::Window);
  EXPECT_EQ(o.seconds, 20.0);
  EXPECT_EQ(o.seed, 1u);
  EXPECT_DOUBLE_EQ(o.frameStep, 1.0 / 60.0);
  EXPECT_TRUE(o.scriptPath.empty());
  EXPECT_TRUE(o.summaryPath.empty());
  // The default is the same directory that the headless tests hand to their runs.
  EXPECT_EQ(o.contentDir, ContentDirectory());
  EXPECT_TRUE(o.prefs.path.empty());
  EXPECT_TRUE(o.prefs.seeds.empty());
}

TEST(CommandLine, HeadlessWithEveryOption) {
  // Values are given both as a separate argument and after an equals sign, since both forms must
  // work. The seed is the largest unsigned 64-bit number, which would not survive being read as a
  // signed or floating-point value.
  AppOptions o = Parse({"--headless", "--seconds", "12.5", "--seed", "18446744073709551615", "--script", "s.json",
                        "--summary=out.json", "--frame-step", "0.02", "--content", "/tmp/c", "--prefs", "p.sqlite",
                        "--pref", "Sound=0", "--pref=CityNo=1"});
  EXPECT_EQ(o.mode, AppMode::Headless);
  EXPECT_EQ(o.seconds, 12.5);
  EXPECT_EQ(o.seed, 18446744073709551615ull);
  EXPECT_EQ(o.scriptPath, "s.json");
  EXPECT_EQ(o.summaryPath, "out.json");
  EXPECT_EQ(o.frameStep, 0.02);
  EXPECT_EQ(o.contentDir, "/tmp/c");
  EXPECT_EQ(o.prefs.path, "p.sqlite");
  // The checks below index the seeds, so a wrong count stops the test before they read past the
  // end.
  ASSERT_EQ(o.prefs.seeds.size(), 2u);  // every --pref, in order
  EXPECT_EQ(o.prefs.seeds[0].key, "Sound");
  EXPECT_EQ(o.prefs.seeds[1].key, "CityNo");
  EXPECT_EQ(o.prefs.seeds[1].intValue, 1);
  // Options may come before the mode, and the last of a repeated option wins.
  o = Parse({"--seed", "4", "--seed", "5", "--headless"});
  EXPECT_EQ(o.mode, AppMode::Headless);
  EXPECT_EQ(o.seed, 5u);
  // Help wins even when another mode was named before it.
  EXPECT_EQ(Parse({"--headless", "--help"}).mode, AppMode::Help);
  EXPECT_EQ(Parse({"-h"}).mode, AppMode::Help);
}

TEST(CommandLine, BadArgumentsAreRefusedByName) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Several cases sit just outside a limit: 18446744073709551616 is one more than a 64-bit seed
  // can hold, 2147483648 one more than a 32-bit int, and 1e39 is beyond the largest float, about
  // 3.4e38. An empty value leaves a gap in the message, as in "--seed : expected". Messages cut
  // off after the colon check only that the option and its value are named.
  const Case cases[] = {
      {{"--headles"}, "unknown option --headles"},
      {{"play"}, "unexpected argument play"},
      {{"--headless", "--seconds"}, "--seconds: missing value"},
      {{"--seconds", "0"}, "--seconds 0: expected a number of seconds above 0"},
      {{"--seconds", "-3"}, "--seconds -3:"},
      {{"--seconds", "ten"}, "--seconds ten:"},
      {{"--seconds", "5s"}, "--seconds 5s:"},
      {{"--seconds", "nan"}, "--seconds nan:"},
      {{"--seconds", "1e9"}, "--seconds 1e9:"},
      {{"--seed", "-1"}, "--seed -1: expected a whole number"},
      {{"--seed", "1.5"}, "--seed 1.5:"},
      {{"--seed", "18446744073709551616"}, "--seed 18446744073709551616:"},
      {{"--seed="}, "--seed : expected a whole number"},
      {{"--frame-step", "0"}, "--frame-step 0: expected seconds per frame"},
      {{"--frame-step", "0.5"}, "--frame-step 0.5: expected seconds per frame from 0.0001 to 0.25"},
      {{"--script", ""}, "--script : expected a file name"},
      {{"--prefs", ""}, "--prefs : expected a file name"},
      {{"--headless", "--pref"}, "--pref: missing value"},
      {{"--pref", "Sound"}, "--pref Sound: expected KEY=VALUE"},
      {{"--pref", "=5"}, "--pref =5: expected KEY=VALUE"},
      // The game's keys keep their kind.
      {{"--pref", "Sound=loud"}, "--pref Sound=loud: Sound holds an int"},
      {{"--pref", "PlayerNo=1.5"}, "--pref PlayerNo=1.5: PlayerNo holds an int"},
      {{"--pref", "CityNo=2147483648"}, "--pref CityNo=2147483648: CityNo holds an int"},
      {{"--pref", "review= 1"}, "--pref review= 1: review holds an int"},
      {{"--pref", "IAS_ADSlot_2=x"}, "--pref IAS_ADSlot_2=x: IAS_ADSlot_2 holds an int"},
      {{"--pref", "TotalDistance=far"}, "--pref TotalDistance=far: TotalDistance holds a float"},
      {{"--pref", "BigAir=nan"}, "--pref BigAir=nan: BigAir holds a float"},
      {{"--pref", "HighJump=1e39"}, "--pref HighJump=1e39: HighJump holds a float"},
      {{"--pref", "HighJump="}, "--pref HighJump=: HighJump holds a float"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    AppOptions o;
    // 99 differs from the default of 1, so a refusal that stored a new seed or reset the options
    // to their defaults would both show.
    o.seed = 99;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(c.args, o, error));
    // The text may stand anywhere in the message, unlike in the script tests, which want it at the
    // start.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(o.seed, 99u);  // nothing is half-applied
  }
}

// For a key the game knows, the key sets the kind, so BigAir=3 is a float. For any other key the
// value is tried as an int, then as a float, and is otherwise kept as a string.
TEST(CommandLine, PrefSeedsTakeTheKindOfTheKey) {
  using Kind = PrefSeed::Kind;
  struct Case {
    const char* text;
    const char* key;
    Kind kind;
    int32_t i;
    float f;
    const char* s;
  };
  // Big=99999999999 does not fit 32 bits and so becomes a float. Note=a=b is split at the first
  // equals sign only, which leaves "a=b" as the value. An empty value is a valid string for an
  // unknown key such as Name, though a float key such as HighJump refuses it.
  const Case cases[] = {
      {"Sound=0", "Sound", Kind::Int, 0, 0, ""},
      {"rateus=-7", "rateus", Kind::Int, -7, 0, ""},
      {"CityNo=+1", "CityNo", Kind::Int, 1, 0, ""},
      {"IAS_ADSlot_3=2", "IAS_ADSlot_3", Kind::Int, 2, 0, ""},
      {"TotalDistance=12.5", "TotalDistance", Kind::Float, 0, 12.5f, ""},
      {"BigAir=3", "BigAir", Kind::Float, 0, 3.0f, ""},  // a whole number is a float for a float key
      // Keys the game does not know: the value decides.
      {"Volume=7", "Volume", Kind::Int, 7, 0, ""},
      {"Volume=0.25", "Volume", Kind::Float, 0, 0.25f, ""},
      {"Big=99999999999", "Big", Kind::Float, 0, 99999999999.0f, ""},
      {"Volume=loud", "Volume", Kind::String, 0, 0, "loud"},
      {"Name=", "Name", Kind::String, 0, 0, ""},
      {"Note=a=b", "Note", Kind::String, 0, 0, "a=b"},
      {"sound=x", "sound", Kind::String, 0, 0, "x"},  // keys are case-sensitive
      {"IAS_ADSlot_x=hi", "IAS_ADSlot_x", Kind::String, 0, 0, "hi"},  // not one of the slots
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PrefSeed seed;
    std::string why;
    // Without a parsed seed the comparisons below mean nothing, so a refusal ends the test, later
    // cases included.
    ASSERT_TRUE(ParsePrefSeed(c.text, seed, why)) << why;
    EXPECT_EQ(seed.key, c.key);
    EXPECT_EQ(seed.kind, c.kind);
    // Only the field that belongs to the kind is compared; the other two columns of a case are
    // fillers.
    switch (c.kind) {
      case Kind::Int: EXPECT_EQ(seed.intValue, c.i); break;
      case Kind::Float: EXPECT_EQ(seed.floatValue, c.f); break;
      case Kind::String: EXPECT_EQ(seed.stringValue, c.s); break;
    }
  }
}

// The list is kept by hand, so a new option is covered only once it is added here.
TEST(CommandLine, UsageNamesEveryOption) {
  const std::string usage = UsageText();
  for (const char* opt :
       {"--headless", "--seconds", "--seed", "--script", "--summary", "--frame-step", "--content", "--prefs", "--pref"})
    EXPECT_NE(usage.find(opt), std::string::npos) << opt;
}

}  // namespace
}  // namespace tc::app
