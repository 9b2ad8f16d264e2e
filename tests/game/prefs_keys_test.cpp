// The game's stored keys: names, kinds and first-run defaults.
#include <gtest/gtest.h>

#include <set>
#include <variant>

#include "game/prefs_keys.h"
#include "platform/prefs/player_prefs.h"

namespace tc {
namespace {

// Each test gets an empty store in memory and closes it afterwards, so values written by one test
// do not reach the next, nor any saved game.
class KeysTest : public ::testing::Test {
 protected:
  void SetUp() override { PlayerPrefs::OpenInMemory(); }
  void TearDown() override { PlayerPrefs::Close(); }
};

// Every key the game stores, as saved games spell it, with what a first run reads.
struct Expected {
  std::string_view name;
  // The type held here states the kind of key as well as its value: 0 means an integer key and
  // 0.0f a float key, so the suffix matters in the table below.
  std::variant<int32_t, float> defaultValue;
};
// Kept by hand apart from PrefKeys on purpose of comparison: a key added, renamed or given another
// default there fails until this table agrees. A renamed key would no longer find the value a
// player has already saved.
const Expected kExpected[] = {
    {"TotalDistance", 0.0f}, {"TotalWatchedVideos", 0}, {"PlayerNo", 0},    {"CityNo", 0},     {"Sound", 1},
    {"GTMODE", 0},           {"CurrentGTLevel", 0},     {"SavedGTLevels", 0}, {"MRMODE", 0},   {"AdForFuel", 0},
    {"AdForCar", 0},         {"AdForRevive", 0},        {"BigAir", 0.0f},   {"HighJump", 0.0f}, {"review", 0},
    {"rateus", 0},           {"PolicyCheck", 0},        {"npa", 1},         {"yesprivacy", 0}, {"Start", 0},
};

TEST_F(KeysTest, EveryKeyHasItsNameKindAndFirstRunDefault) {
  // One set serves both lists, so a name used twice is caught within a list and also between the
  // integer and the float keys.
  std::set<std::string_view> listed;
  for (const IntKey& k : PrefKeys::kIntKeys) EXPECT_TRUE(listed.insert(k.name).second) << k.name;
  for (const FloatKey& k : PrefKeys::kFloatKeys) EXPECT_TRUE(listed.insert(k.name).second) << k.name;
  // Equal sizes, together with the search below finding each expected name, mean that neither side
  // has a key the other lacks.
  EXPECT_EQ(listed.size(), std::size(kExpected));

  for (const Expected& e : kExpected) {
    SCOPED_TRACE(std::string(e.name));
    // Both stay null unless the name turns up in that list. The ASSERTs below end the test before
    // a null pointer could be followed.
    const IntKey* ik = nullptr;
    const FloatKey* fk = nullptr;
    for (const IntKey& k : PrefKeys::kIntKeys)
      if (k.name == e.name) ik = &k;
    for (const FloatKey& k : PrefKeys::kFloatKeys)
      if (k.name == e.name) fk = &k;
    if (std::holds_alternative<int32_t>(e.defaultValue)) {
      ASSERT_NE(ik, nullptr) << "not an integer key";
      EXPECT_EQ(ik->defaultValue, std::get<int32_t>(e.defaultValue));
      EXPECT_EQ(Read(*ik), std::get<int32_t>(e.defaultValue));  // an empty store reads the default
    } else {
      ASSERT_NE(fk, nullptr) << "not a float key";
      EXPECT_EQ(fk->defaultValue, std::get<float>(e.defaultValue));
      EXPECT_EQ(Read(*fk), std::get<float>(e.defaultValue));
    }
  }
}

TEST_F(KeysTest, AStoreLackingTheSettingsGivesSoundOnAndNonPersonalisedAds) {
  // A store from an older run that has progress but never saved the two settings.
  Write(PrefKeys::TotalDistance, 12.5f);
  Write(PrefKeys::PolicyCheck, 1);
  // A missing setting must read as its own default of 1 and not as a plain 0.
  EXPECT_EQ(Read(PrefKeys::Sound), 1);
  EXPECT_EQ(Read(PrefKeys::npa), 1);
  // A stored 0 has to win over the default of 1: the default stands in for a missing key, not for
  // a zero.
  Write(PrefKeys::Sound, 0);
  Write(PrefKeys::npa, 0);
  EXPECT_EQ(Read(PrefKeys::Sound), 0);
  EXPECT_EQ(Read(PrefKeys::npa), 0);
}

TEST_F(KeysTest, TypedAccessSharesTheStoreWithDirectCalls) {
  Write(PrefKeys::TotalDistance, 29.99f);
  Write(PrefKeys::CurrentGTLevel, 4);
  // Exact comparison is right here, as the same float is stored and read back with no arithmetic
  // in between.
  EXPECT_EQ(PlayerPrefs::GetFloat("TotalDistance"), 29.99f);
  EXPECT_EQ(PlayerPrefs::GetInt("CurrentGTLevel"), 4);
  PlayerPrefs::SetInt("PlayerNo", 3);
  EXPECT_EQ(Read(PrefKeys::PlayerNo), 3);
  // A key written as the wrong kind reads as absent.
  PlayerPrefs::SetInt("BigAir", 5);
  // The 5 is stored as an integer, so the float read falls back to the default instead of
  // converting it to 5.0.
  EXPECT_EQ(Read(PrefKeys::BigAir), 0.0f);
}

TEST_F(KeysTest, AdSlotKeysCountScreensFromOne) {
  const std::pair<int, std::string> cases[] = {{1, "IAS_ADSlot_0"}, {2, "IAS_ADSlot_1"}, {5, "IAS_ADSlot_4"},
                                               {11, "IAS_ADSlot_10"}};
  for (auto& [screen, key] : cases) {
    // Screens are numbered from 1 and keys from 0, so screen 5 uses the key ending in 4.
    EXPECT_EQ(PrefKeys::IAS_ADSlot(screen), key);
    EXPECT_EQ(ReadAdSlot(screen), 0) << key;
    // The values differ from screen to screen (10, 20, 50, 110), so two screens sharing a key
    // would show up.
    WriteAdSlot(screen, screen * 10);
    EXPECT_EQ(PlayerPrefs::GetInt(key), screen * 10);
  }
  // Screen 3 has the key ending in 2, which lies between keys written above but was not written
  // itself.
  EXPECT_EQ(ReadAdSlot(3), 0);  // screens keep their own rotation
}

}  // namespace
}  // namespace tc
