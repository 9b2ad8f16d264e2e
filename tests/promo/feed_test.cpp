// The feed's format, the screen order of the main set and the small text rules of the feed and
// the plugin's answers.
#include <gtest/gtest.h>

#include "platform/core/log.h"
#include "platform/prefs/player_prefs.h"
#include "platform/web/headless_web.h"
#include "promo/promo_fixture.h"

namespace tc {
namespace {

using test::FeedItem;
using test::FeedText;

// One feed text and the state it must lead to. The number of places is compared only for feeds
// that become ready.
struct FormatCase {
  const char* what;
  std::string feed;
  bool ready;      // the main set becomes ready
  size_t banners;  // its number of places when ready
};

// Bad feeds leave the set not ready for the run; the rest give one place per screen.
TEST(FeedFormat, EveryCaseEndsReadyWithItsPlacesOrNotReadyWithoutLooping) {
  Console::SetEcho(false);
  const std::string img = "http://cdn.test/b.png";
  // The second character of a slot id is the screen digit, so "x21" belongs to screen 2. All
  // entries share one image address, so a single image answer serves every case.
  auto e = [&](const char* slot, const char* pkg) { return FeedItem{slot, test::Store(pkg), img}; };
  // The good feed lists its last screen first: x21, then x12 and x11, which makes two places out
  // of three entries. The refused orders come back to an earlier screen, skip one, or have no
  // screen 1.
  const std::vector<FormatCase> cases = {
      {"a good feed of two screens", FeedText({e("x21", "com.a.two"), e("x12", "com.a.b"), e("x11", "com.a.a")}), true, 2},
      {"bad JSON", R"({"slots": [)", false, 0},
      {"not an object", R"([1,2])", false, 0},
      {"slots not a list", R"({"slots": {"a": 1}})", false, 0},
      {"a wrong type", R"({"slots": [{"slotid": 11, "adurl": "a", "imgurl": "b"}]})", false, 0},
      {"a missing key", R"({"slots": [{"slotid": "s11", "adurl": "a"}]})", false, 0},
      {"an entry not an object", R"({"slots": ["s11"]})", false, 0},
      {"a slot id of one character", FeedText({e("1", "com.a.a")}), false, 0},
      {"screen digit 0", FeedText({e("x01", "com.a.a")}), false, 0},
      {"a letter for the screen", FeedText({e("xa1", "com.a.a")}), false, 0},
      {"screens 1, 2, 1", FeedText({e("x11", "com.a.c"), e("x21", "com.a.b"), e("x11", "com.a.a")}), false, 0},
      {"screens 1, 3", FeedText({e("x31", "com.a.b"), e("x11", "com.a.a")}), false, 0},
      {"screens starting at 2", FeedText({e("x21", "com.a.a")}), false, 0},
      {"an address too long", FeedText({FeedItem{"x11", std::string(3000, 'a'), img}}), false, 0},
      {"empty slots", R"({"slots": []})", true, 0},
      {"empty strings", FeedText({FeedItem{"x11", "", ""}}), true, 1},
      {"other keys are ignored", R"({"v": 2, "slots": [{"slotid": "s11", "adurl": "a", "imgurl": "b", "x": 1}]})", true, 1},
  };
  std::string tooMany = R"({"slots": [)";
  // Each of the 300 entries is valid by itself, so only their number can get the feed refused. The
  // comma goes before every entry but the first, which keeps the JSON well formed.
  for (int i = 0; i < 300; ++i) tooMany += std::string(i ? "," : "") + R"({"slotid": "s11", "adurl": "a", "imgurl": "b"})";
  tooMany += "]}";
  std::vector<FormatCase> all = cases;
  all.push_back({"more entries than the cap", tooMany, false, 0});

  for (const FormatCase& c : all) {
    SCOPED_TRACE(c.what);
    // The preferences and the loader are shared by the whole process, so they are reset before
    // each engine is made; otherwise one case could leave state for the next.
    PlayerPrefs::OpenInMemory();
    JarLoader::ResetForTests();
    Engine engine;
    HeadlessWebBackend* twin = WebSystem::Install(engine).Twin();
    twin->Answer("http://feed.test/ad/1.json", {200, c.feed});
    twin->Answer(img, {200, test::MakePng(4, 4, 1, 2, 3)});
    auto* m = engine.CreateObject("IAS")->AddComponent<IAS_Manager>();
    // Both sets read the same address, which is why exactly two requests are expected: one for the
    // main set and one for the backscreen set.
    m->IAS_AdURL = m->IAS_AdURL_Backscreen = "http://feed.test/ad/1.json";
    // 120 frames are two seconds of game time, enough for a manager that retried a bad feed to
    // show up as extra requests.
    for (int i = 0; i < 120; ++i) engine.Frame(1.0f / 60);
    EXPECT_EQ(m->Main_IASReady(), c.ready);
    if (c.ready) {
      EXPECT_EQ(m->Main_BannerURLs.size(), c.banners);
      EXPECT_EQ(m->Main_BannerTextures.size(), c.banners);
    }
    EXPECT_EQ(twin->RequestCount("http://feed.test/ad/1.json"), 2u) << "each feed once, never again";
    // The rebuild is also asked for after a refused feed, where it must not cause a new download
    // either.
    m->ResetMainBanners();
    for (int i = 0; i < 30; ++i) engine.Frame(1.0f / 60);
    EXPECT_EQ(twin->RequestCount("http://feed.test/ad/1.json"), 2u) << "a rebuild needs no network";
  }
}

// A feed is taken whole or not at all: one whose bad entry comes after good ones leaves no
// entries behind, whatever the list held before.
TEST(FeedText, AFeedRefusedHalfWayLeavesNoEntries) {
  // The list starts with three old entries, so finding it empty afterwards proves that a refused
  // feed clears it and does not merely add nothing.
  std::vector<IAS_FeedEntry> entries(3);
  std::string error;
  // Entry 0 is good and entry 1 has a number as its slot id. The error names the failing entry,
  // counted from 0, and its key.
  EXPECT_FALSE(ParseFeed(R"({"slots": [{"slotid": "s11", "adurl": "a", "imgurl": "b"}, {"slotid": 5}]})", entries, error));
  EXPECT_EQ(error, "slots[1].slotid: missing or not a string");
  EXPECT_TRUE(entries.empty());
  // The same list and error text are used again, so an earlier refusal must not affect the next
  // parse.
  EXPECT_TRUE(ParseFeed(R"({"slots": [{"slotid": "s11", "adurl": "a", "imgurl": "b"}]})", entries, error));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].screen, 1);
}

TEST(FeedText, ImageAddressesSplitAtTheQuestionMarks) {
  struct Case { const char* url; const char* base; int32_t ts; };
  for (const Case& c : {Case{"http://a/b.png?12", "http://a/b.png", 12}, Case{"http://a/b.png", "http://a/b.png", 0},
                        Case{"http://a/b.png?x", "http://a/b.png", 0}, Case{"http://a/b.png?-7?z", "http://a/b.png", -7},
                        Case{"http://a/b.png?99999999999", "http://a/b.png", 0}, Case{"http://a/b.png?12abc", "http://a/b.png", 0},
                        Case{"http://a/b.png??5", "http://a/b.png", 0}}) {
    SCOPED_TRACE(c.url);
    const ImageAddress a = SplitImageAddress(c.url);
    EXPECT_EQ(a.base, c.base);
    EXPECT_EQ(a.timestamp, c.ts);
  }
}

TEST(FeedText, CacheFileNamesComeFromAHashNeverFromTheFeedText) {
  // Used as a path, this address would climb out of the cache folder, so neither its slashes nor
  // its dots may reach the file name.
  const std::string hostile = "http://a/../../prefs.sqlite";
  const std::string n = CacheFileName(hostile, 3);
  EXPECT_EQ(n.find('/'), std::string::npos);
  EXPECT_EQ(n.find(".."), std::string::npos);
  EXPECT_TRUE(IsCacheFileName(n));
  EXPECT_NE(CacheFileName("http://a/b.png", 1), CacheFileName("http://a/b.png", 2)) << "a new timestamp is a new file";
  EXPECT_NE(CacheFileName("http://a/b.png", 1), CacheFileName("http://c/b.png", 1));
  // The extension is written in lower case whatever the address uses.
  EXPECT_TRUE(CacheFileName("http://a/b.PNG", 1).ends_with(".png"));
  // Near misses matter here: the last two names have a well-formed hash part, yet one has a
  // foreign extension and the other lacks its timestamp.
  for (const char* foreign : {"prefs.sqlite", "banner7_12.png", "ias_xyz_1.png", "ias_0123456789abcdef_1.exe", "ias_0123456789abcdef_.png"})
    EXPECT_FALSE(IsCacheFileName(foreign)) << foreign;
}

TEST(FeedText, BackscreenKeysAndPackageAnswers) {
  EXPECT_EQ(BackscreenKey("https://s/details?id=com.a.b"), "com.a.b");
  // The key is the text between the first and the second equals sign, so a further parameter
  // leaves its name attached: "com.a.b&x".
  EXPECT_EQ(BackscreenKey("https://s/details?id=com.a.b&x=1"), "com.a.b&x");
  EXPECT_EQ(BackscreenKey("https://s/details?id="), "");
  EXPECT_EQ(BackscreenKey("https://s/details"), "");

  struct Case { const char* answer; std::vector<std::string> names; };
  // Blank pieces are skipped. The answer is expected to end with a separator and its last
  // character is dropped, so "com.ordwin.a" without a closing comma comes out as "com.ordwin.".
  for (const Case& c : {Case{"", {}}, Case{"   ", {}}, Case{",", {}}, Case{" , ,", {}},
                        Case{"com.ordwin.a,com.ordwin.b,", {"com.ordwin.a", "com.ordwin.b"}},
                        Case{"com.ordwin.a, ,com.ordwin.b,\n", {"com.ordwin.a", "com.ordwin.b"}},
                        Case{"com.ordwin.a", {"com.ordwin."}}}) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(ParsePackageList(c.answer), c.names);
  }
}

}  // namespace
}  // namespace tc
