// Values, kinds, defaults and the end-of-frame commit.
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/core/engine.h"
#include "prefs_fixture.h"

namespace tc::test {
namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

const int32_t kInts[] = {0, 1, -1, 10, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()};
const float kFloats[] = {0.0f,
                         -0.0f,
                         29.99f,
                         1.0f / 500000.0f,
                         -123.25f,
                         std::numeric_limits<float>::max(),
                         std::numeric_limits<float>::denorm_min(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};
const std::string kStrings[] = {"", "plain", "Grüße, 世界", std::string("nul\0inside", 10), std::string(10000, 'x')};

// The key of entry `i` of a table (built by append: GCC 12 warns falsely on a one-letter
// literal + std::string at -O2).
std::string Key(char table, size_t i) { return std::string(1, table).append(std::to_string(i)); }

// Writes every value of the tables under its own key into `s`.
void WriteTables(PrefsStore& s) {
  for (size_t i = 0; i < std::size(kInts); ++i) s.SetInt(Key('i', i), kInts[i]);
  for (size_t i = 0; i < std::size(kFloats); ++i) s.SetFloat(Key('f', i), kFloats[i]);
  for (size_t i = 0; i < std::size(kStrings); ++i) s.SetString(Key('s', i), kStrings[i]);
}

void ExpectTables(const PrefsStore& s) {
  for (size_t i = 0; i < std::size(kInts); ++i) EXPECT_EQ(s.GetInt(Key('i', i), 42), kInts[i]) << i;
  for (size_t i = 0; i < std::size(kFloats); ++i) {
    float got = s.GetFloat(Key('f', i), 42.0f);
    // NaN keeps being NaN; everything else keeps its exact bits (-0 included).
    if (std::isnan(kFloats[i]))
      EXPECT_TRUE(std::isnan(got)) << i;
    else
      EXPECT_TRUE(SameBits(got, kFloats[i])) << i << ": " << got;
  }
  for (size_t i = 0; i < std::size(kStrings); ++i)
    EXPECT_EQ(s.GetString(Key('s', i), "?"), kStrings[i]) << i;
}

TEST_F(PrefsTest, EveryValueKindRoundTripsInMemoryAndThroughTheFile) {
  {
    auto s = PrefsStore::OpenFile(path_);
    ASSERT_TRUE(s->IsPersistent());
    WriteTables(*s);
    ExpectTables(*s);  // served from memory before any commit
    ASSERT_TRUE(s->Flush());
  }
  auto reopened = PrefsStore::OpenFile(path_);
  ExpectTables(*reopened);
  EXPECT_EQ(ErrorLines(), 0);
}

TEST_F(PrefsTest, AbsentKeysGiveTheDefaultOrZero) {
  auto s = PrefsStore::OpenInMemory();
  EXPECT_EQ(s->GetInt("TotalWatchedVideos"), 0);
  EXPECT_EQ(s->GetInt("npa", 1), 1);
  EXPECT_EQ(s->GetFloat("TotalDistance"), 0.0f);
  EXPECT_EQ(s->GetFloat("BigAir", 2.5f), 2.5f);
  EXPECT_EQ(s->GetString("name"), "");
  EXPECT_EQ(s->GetString("name", "truck"), "truck");
  EXPECT_FALSE(s->HasKey("npa"));
}

TEST_F(PrefsTest, KeysAreCaseSensitive) {
  auto s = PrefsStore::OpenInMemory();
  s->SetInt("Sound", 0);
  EXPECT_EQ(s->GetInt("Sound", 1), 0);
  EXPECT_EQ(s->GetInt("sound", 1), 1);
  EXPECT_EQ(s->GetInt("SOUND", 1), 1);
  EXPECT_FALSE(s->HasKey("sound"));
}

// A key holds one kind at a time: reading it as another kind gives the read's default, and a
// write of another kind replaces the value and the kind, in memory and in the file.
TEST_F(PrefsTest, ReadingAnotherKindGivesTheDefaultAndWritesReplaceTheKind) {
  using K = PrefsStore::Kind;
  struct Case {
    const char* name;
    std::function<void(PrefsStore&)> write;
    K kind;
  };
  const Case cases[] = {
      {"int", [](PrefsStore& s) { s.SetInt("k", 7); }, K::Int},
      {"float", [](PrefsStore& s) { s.SetFloat("k", 7.0f); }, K::Float},
      {"string", [](PrefsStore& s) { s.SetString("k", "7"); }, K::String},
  };
  for (const Case& first : cases)
    for (const Case& second : cases) {
      SCOPED_TRACE(std::string(first.name) + " then " + second.name);
      std::filesystem::remove(path_);
      {
        auto s = PrefsStore::OpenFile(path_);
        first.write(*s);
        ASSERT_TRUE(s->Flush());
        second.write(*s);
        ASSERT_TRUE(s->Flush());
      }
      auto s = PrefsStore::OpenFile(path_);
      K kind{};
      ASSERT_TRUE(s->KindOf("k", kind));
      EXPECT_EQ(kind, second.kind);
      EXPECT_EQ(s->GetInt("k", -1), second.kind == K::Int ? 7 : -1);
      EXPECT_EQ(s->GetFloat("k", -1.0f), second.kind == K::Float ? 7.0f : -1.0f);
      EXPECT_EQ(s->GetString("k", "-"), second.kind == K::String ? "7" : "-");
      EXPECT_TRUE(s->HasKey("k"));
    }
}

TEST_F(PrefsTest, WritesWaitForTheCommitAndRewritingTheSameValueCostsNothing) {
  auto s = PrefsStore::OpenFile(path_);
  s->SetFloat("TotalDistance", 1.0f);
  s->SetFloat("TotalDistance", 2.0f);  // the same key twice in a frame is one write
  s->SetInt("GTMODE", 0);
  EXPECT_EQ(s->PendingWrites(), 2u);
  ASSERT_TRUE(s->Flush());
  EXPECT_EQ(s->PendingWrites(), 0u);
  s->SetInt("GTMODE", 0);
  s->SetFloat("TotalDistance", 2.0f);
  EXPECT_EQ(s->PendingWrites(), 0u);
  s->SetFloat("TotalDistance", -0.0f);
  s->SetFloat("Zero", 0.0f);
  s->SetFloat("Zero", -0.0f);  // a different bit pattern is a change
  EXPECT_EQ(s->PendingWrites(), 2u);
}

TEST_F(PrefsTest, StaticAccessUsesAMemoryStoreUntilAFileIsOpened) {
  PlayerPrefs::Close();
  EXPECT_FALSE(PlayerPrefs::Store().IsPersistent());
  PlayerPrefs::SetInt("CityNo", 1);
  EXPECT_EQ(PlayerPrefs::GetInt("CityNo"), 1);

  PlayerPrefs::Open(path_);
  EXPECT_TRUE(PlayerPrefs::Store().IsPersistent());
  EXPECT_FALSE(PlayerPrefs::HasKey("CityNo"));  // the memory store's values stay behind
  PlayerPrefs::SetString("name", "truck");
  PlayerPrefs::SetFloat("TotalDistance", 3.5f);
  // Reopening the same file lets the old store commit and release it first.
  PlayerPrefs::Open(path_);
  EXPECT_EQ(PlayerPrefs::GetString("name"), "truck");
  EXPECT_EQ(PlayerPrefs::GetFloat("TotalDistance"), 3.5f);
  EXPECT_EQ(ErrorLines(), 0);
}

// A component that writes progress every frame, and once more when it is destroyed.
class DistanceWriter : public ComponentT<DistanceWriter> {
 public:
  bool writing = true;
  void Update() override {
    if (writing) PlayerPrefs::SetFloat("TotalDistance", PlayerPrefs::GetFloat("TotalDistance") + 1.0f);
  }
  void OnDestroy() override { PlayerPrefs::SetInt("Destroyed", 1); }
};

TEST_F(PrefsTest, TheEngineCommitsEachFrameThatWroteSomething) {
  PlayerPrefs::Open(path_);
  {
    Engine engine;
    PrefsSystem& system = PlayerPrefs::Install(engine);
    EXPECT_EQ(&PlayerPrefs::Install(engine), &system);  // installing twice keeps one system
    auto* writer = engine.CreateObject("truck")->AddComponent<DistanceWriter>();
    for (int i = 0; i < 3; ++i) {
      engine.Frame(1.0f / 60.0f);
      EXPECT_EQ(PlayerPrefs::Store().PendingWrites(), 0u) << "frame " << i;
    }
    EXPECT_EQ(system.Commits(), 3);
    writer->writing = false;
    engine.Frame(1.0f / 60.0f);
    EXPECT_EQ(system.Commits(), 3);  // a frame without writes does not touch the file
  }  // the engine's shutdown destroys the writer; its last write is committed too
  PlayerPrefs::Close();
  auto s = PrefsStore::OpenFile(path_);
  EXPECT_EQ(s->GetFloat("TotalDistance"), 3.0f);
  EXPECT_EQ(s->GetInt("Destroyed"), 1);
}

TEST_F(PrefsTest, DataFolderFollowsTheEnvironment) {
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  for (const char* n : {"TRUCKCITY_DATA_DIR", "XDG_DATA_HOME", "HOME"}) {
    const char* v = std::getenv(n);
    saved.push_back({n, v ? std::optional<std::string>(v) : std::nullopt});
  }
  struct Case {
    const char* dataDir;
    const char* xdg;
    const char* home;
    std::string expected;
  };
  const Case cases[] = {
      {"/games/data", "/xdg", "/home/p", "/games/data"},
      {nullptr, "/xdg", "/home/p", "/xdg/truckcity"},
      {"", "/xdg", "/home/p", "/xdg/truckcity"},
      {nullptr, "relative/xdg", "/home/p", "/home/p/.local/share/truckcity"},
      {nullptr, nullptr, "/home/p", "/home/p/.local/share/truckcity"},
  };
  auto set = [](const char* name, const char* v) { v ? setenv(name, v, 1) : unsetenv(name); };
  for (const Case& c : cases) {
    set("TRUCKCITY_DATA_DIR", c.dataDir);
    set("XDG_DATA_HOME", c.xdg);
    set("HOME", c.home);
    EXPECT_EQ(PlayerPrefs::DataFolder(), c.expected);
    EXPECT_EQ(PlayerPrefs::DefaultPath(), c.expected + "/prefs.sqlite");
  }
  for (auto& s : saved) set(s.name, s.value ? s.value->c_str() : nullptr);
}

TEST_F(PrefsTest, OpenDefaultMakesTheDataFolder) {
  const char* old = std::getenv("TRUCKCITY_DATA_DIR");
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("TRUCKCITY_DATA_DIR", (dir_ + "/a/b").c_str(), 1);
  PlayerPrefs::OpenDefault().SetInt("PlayerNo", 3);
  PlayerPrefs::Close();
  saved ? setenv("TRUCKCITY_DATA_DIR", saved->c_str(), 1) : unsetenv("TRUCKCITY_DATA_DIR");
  EXPECT_EQ(PrefsStore::OpenFile(dir_ + "/a/b/prefs.sqlite")->GetInt("PlayerNo"), 3);
}

}  // namespace
}  // namespace tc::test
