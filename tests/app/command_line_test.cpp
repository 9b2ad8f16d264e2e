// The game's command line: modes, options and refusals.
#include <gtest/gtest.h>

#include "app/command_line.h"

namespace tc::app {
namespace {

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
  EXPECT_EQ(o.contentDir, ContentDirectory());
}

TEST(CommandLine, HeadlessWithEveryOption) {
  AppOptions o = Parse({"--headless", "--seconds", "12.5", "--seed", "18446744073709551615", "--script", "s.json",
                        "--summary=out.json", "--frame-step", "0.02", "--content", "/tmp/c"});
  EXPECT_EQ(o.mode, AppMode::Headless);
  EXPECT_EQ(o.seconds, 12.5);
  EXPECT_EQ(o.seed, 18446744073709551615ull);
  EXPECT_EQ(o.scriptPath, "s.json");
  EXPECT_EQ(o.summaryPath, "out.json");
  EXPECT_EQ(o.frameStep, 0.02);
  EXPECT_EQ(o.contentDir, "/tmp/c");
  // Options may come before the mode, and the last of a repeated option wins.
  o = Parse({"--seed", "4", "--seed", "5", "--headless"});
  EXPECT_EQ(o.mode, AppMode::Headless);
  EXPECT_EQ(o.seed, 5u);
  EXPECT_EQ(Parse({"--headless", "--help"}).mode, AppMode::Help);
  EXPECT_EQ(Parse({"-h"}).mode, AppMode::Help);
}

TEST(CommandLine, BadArgumentsAreRefusedByName) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    AppOptions o;
    o.seed = 99;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(c.args, o, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(o.seed, 99u);  // nothing is half-applied
  }
}

TEST(CommandLine, UsageNamesEveryOption) {
  const std::string usage = UsageText();
  for (const char* opt : {"--headless", "--seconds", "--seed", "--script", "--summary", "--frame-step", "--content"})
    EXPECT_NE(usage.find(opt), std::string::npos) << opt;
}

}  // namespace
}  // namespace tc::app
