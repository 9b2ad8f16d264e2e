// The cross-promotion manager against a local server: selection and rotation, the installed-app
// filter through the bridge's desktop twin, the image cache across launches, failures of images
// and cache files, and the cleaning of old files.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>

#include "promo/promo_fixture.h"

namespace tc {
namespace {

using test::FeedItem;
using test::Store;

// Drives a real manager, frame by frame, against a local HTTP server and checks which banners it
// picks, what it downloads and what it leaves on disk. A test usually prepares the feed, the
// installed-app answers and any stored position first, then calls Launch, and waits for readiness
// before looking at the banner lists, because loading is spread over frames. A second Launch
// destroys the old manager but keeps the server, the preferences and the data folder, so it stands
// for a restart of the game. Request counts on the server show whether an image came from the
// network or from a file.
class Manager : public test::PromoWorld {};

// Screen 1 has two candidates (document order puts them last), screen 2 one.
std::vector<FeedItem> TwoScreens(Manager& w, const std::string& q1 = "?1") {
  // The main set reads entries from the last to the first, so farm is position 0 of screen 1 and
  // racer position 1. Only racer takes its query from q1, which lets a test move one image to a
  // new timestamp while the other two stay as they are.
  return {FeedItem{"m21", Store("com.kelvo.bikes"), w.Banner("bikes.png", 30, "?1")},
          FeedItem{"m12", Store("com.ordwin.racer"), w.Banner("racer.png", 60, q1)},
          FeedItem{"m11", Store("com.ordwin.farm"), w.Banner("farm.png", 90, "?1")}};
}

TEST_F(Manager, WithTheSwitchOffEveryRebuildShowsTheSecondCandidateAndNothingIsStored) {
  ServeFeed(TwoScreens(*this));
  IAS_Manager* m = Launch();
  ASSERT_TRUE(MainReady());
  // The list has one entry per screen, not per feed item: place 0 holds screen 1's pick, place 1
  // holds screen 2's.
  EXPECT_EQ(m->Main_BannerURLs, (std::vector<std::string>{Store("com.ordwin.racer"), Store("com.kelvo.bikes")}));
  ASSERT_TRUE(Rebuild());
  ASSERT_TRUE(Rebuild());
  EXPECT_EQ(m->Main_BannerURLs[0], Store("com.ordwin.racer")) << "position 0 is never shown while the switch is off";
  // Rebuilding with the switch off must leave no rotation state behind, otherwise turning it on
  // later would not start from a fresh position.
  EXPECT_FALSE(PlayerPrefs::HasKey("IAS_ADSlot_0"));
}

TEST_F(Manager, WithTheSwitchOnTheCandidatesAlternateAndTheRotationSurvivesARestart) {
  ServeFeed(TwoScreens(*this));
  // Launch runs this after adding the component and before the next frame. Both launches need it,
  // since a new manager does not inherit the old one's settings.
  auto on = [](IAS_Manager& m) { m.isAd1 = true; };
  IAS_Manager* m = Launch(on);
  ASSERT_TRUE(MainReady());
  std::vector<std::string> shown{m->Main_BannerURLs[0]};
  ASSERT_TRUE(Rebuild());
  shown.push_back(m->Main_BannerURLs[0]);
  // With nothing stored the first pick is position 1 (racer); the next step wraps round the two
  // candidates to position 0 (farm), and that 0 is what the store holds.
  EXPECT_EQ(shown, (std::vector<std::string>{Store("com.ordwin.racer"), Store("com.ordwin.farm")}));
  EXPECT_EQ(PlayerPrefs::GetInt("IAS_ADSlot_0", -1), 0);
  // The preferences are opened by the fixture, not by Launch, so the stored 0 is still there and
  // the new manager moves on to position 1.
  m = Launch(on);
  ASSERT_TRUE(MainReady());
  EXPECT_EQ(m->Main_BannerURLs[0], Store("com.ordwin.racer")) << "the next one after the last shown";
  EXPECT_EQ(m->Main_BannerURLs[1], Store("com.kelvo.bikes"));
}

TEST_F(Manager, AStoredPositionOutsideTheListCountsAsZero) {
  // Two candidates make 0 and 1 the valid positions, so 2 is the first value past the end. The INT
  // limits would overflow or index far outside the list if they were advanced before the range
  // check.
  for (int32_t stored : {-1, INT_MIN, 2, INT_MAX}) {
    SCOPED_TRACE(stored);
    PlayerPrefs::SetInt("IAS_ADSlot_0", stored);
    ServeFeed(TwoScreens(*this));
    IAS_Manager* m = Launch([](IAS_Manager& s) { s.isAd1 = true; });
    ASSERT_TRUE(MainReady());
    ASSERT_EQ(m->Main_BannerURLs.size(), 2u);
    EXPECT_EQ(m->Main_BannerURLs[0], Store("com.ordwin.racer"));
    // The bad value is read as 0 and then advanced as usual, so 1 is stored and the next launch
    // starts from a valid position.
    EXPECT_EQ(PlayerPrefs::GetInt("IAS_ADSlot_0"), 1);
  }
}

TEST_F(Manager, InstalledAppsAreLeftOutAndAScreenOfInstalledAppsIsFilledOnce) {
  // Prefix matching of names is kept: "com.ordwin.race" also covers "com.ordwin.racer".
  JarLoader::UseDesktopTwin(DesktopPluginSettings{{"com.ordwin.race", "com.kelvo.bikes", "com.other.x"}, {}});
  ServeFeed(TwoScreens(*this));
  IAS_Manager* m = Launch();
  ASSERT_TRUE(MainReady());
  // The third name set up above, com.other.x, does not show up in the manager's list.
  EXPECT_EQ(m->InstalledApps(), (std::vector<std::string>{"com.ordwin.race", "com.kelvo.bikes"}));
  EXPECT_EQ(m->Main_BannerURLs[0], Store("com.ordwin.farm")) << "the only one left on screen 1";
  EXPECT_EQ(m->Main_BannerURLs[1], Store("com.kelvo.bikes")) << "screen 2 had only installed apps: the re-run lets them in";
  // The message appears once because the re-run finds a banner for screen 2 and has no reason to
  // report again.
  EXPECT_EQ(ConsoleCount("All games in slot installed (Main) Screen ID: 2"), 1);
}

TEST_F(Manager, AScreenOfNothingButThisAppKeepsAnEmptyPlaceAndEndsWithoutLooping) {
  ServeFeed({FeedItem{"m31", Store("com.kelvo.third"), Banner("third.png", 10)},
             FeedItem{"m21", Store("com.truckcity.monstertruck"), Banner("self.png", 20)},
             FeedItem{"m11", Store("com.ordwin.first"), Banner("first.png", 30)}});
  IAS_Manager* m = Launch();
  ASSERT_TRUE(MainReady());
  // Extra frames after readiness give an endless re-run time to show itself as more than two
  // messages.
  Frames(30);
  EXPECT_EQ(ConsoleCount("All games in slot installed (Main) Screen ID: 2"), 2) << "the pass and its one re-run";
  ASSERT_EQ(m->Main_BannerURLs.size(), 3u);
  // The re-run admits installed apps but still not the app whose id equals BundleID, so screen 2
  // has nothing to show. Its place is kept as an empty string, because dropping it would move
  // screen 3's banner to index 1.
  EXPECT_EQ(m->Main_BannerURLs[1], "");
  EXPECT_EQ(m->Main_BannerURLs[2], Store("com.kelvo.third")) << "screen 3's banner stays in place 3";
  EXPECT_EQ(m->Main_BannerTextures[1], nullptr);
  // GetAdURL counts screens from 1 here: screen 2 is index 1 of the list.
  EXPECT_EQ(m->GetAdURL(2, false), "");
}

TEST_F(Manager, ABlankPieceInTheInstalledListDoesNotMarkEveryAppInstalled) {
  // A name, then blank pieces; and an answer of white space only.
  JarLoader::UseDesktopTwin(DesktopPluginSettings{{}, {{"com.ordwin.", "com.ordwin.farm, , ,"}, {"com.kelvo.", "  "}}});
  ServeFeed(TwoScreens(*this));
  IAS_Manager* m = Launch();
  ASSERT_TRUE(MainReady());
  EXPECT_EQ(m->InstalledApps(), std::vector<std::string>{"com.ordwin.farm"});
  // A blank piece kept as a name would be a prefix of every package, so all candidates would count
  // as installed and this message would appear.
  EXPECT_EQ(ConsoleCount("All games in slot installed"), 0);
  EXPECT_EQ(m->Main_BannerURLs[0], Store("com.ordwin.racer"));
  EXPECT_EQ(m->Main_BannerURLs[1], Store("com.kelvo.bikes"));
}

TEST_F(Manager, TheBackscreenSetFillsUpWithInstalledAppsNeverTwiceAndIgnoresEmptyKeys) {
  JarLoader::UseDesktopTwin(DesktopPluginSettings{{"com.ordwin.b", "com.ordwin.c"}, {}});
  ServeFeed({FeedItem{"b11", "https://promo.example/landing?id=", Banner("empty.png", 5)},
             FeedItem{"b12", Store("com.ordwin.a"), Banner("a.png", 10)},
             FeedItem{"b13", Store("com.ordwin.b"), Banner("b.png", 20)},
             FeedItem{"b14", Store("com.ordwin.b"), Banner("b2.png", 25)},
             FeedItem{"b15", Store("com.ordwin.c"), Banner("c.png", 30)},
             FeedItem{"b16", Store("com.truckcity.monstertruck"), Banner("self.png", 40)}});
  // The limit is lower than the five distinct links in the feed, which separates the length of the
  // link list from the number of images loaded.
  IAS_Manager* m = Launch([](IAS_Manager& s) { s.Backscreen_AdLimit = 4; });
  ASSERT_TRUE(BothReady());
  std::vector<std::string> urls = m->Backscreen_BannerURLs;
  // Sorted because the test is about which links are present, not their order. com.ordwin.b is in
  // the feed twice (b13 and b14) but may appear only once.
  std::sort(urls.begin(), urls.end());
  // No self test on this set: the game's own page may appear in it.
  EXPECT_EQ(urls, (std::vector<std::string>{Store("com.ordwin.a"), Store("com.ordwin.b"), Store("com.ordwin.c"),
                                           Store("com.truckcity.monstertruck"), "https://promo.example/landing?id="}));
  EXPECT_EQ(m->Backscreen_BannerTextures.size(), 4u) << "images only up to the limit";
}

TEST_F(Manager, ImagesAreCachedOnFirstLaunchAndReadFromTheFilesOnTheNext) {
  ServeFeed(TwoScreens(*this));
  IAS_Manager* m = Launch();
  ASSERT_TRUE(BothReady());
  ASSERT_NE(m->Main_BannerTextures[0], nullptr);
  EXPECT_EQ(m->Main_BannerTextures[0]->Width(), 32);
  const std::vector<std::string> files = CacheFiles();
  // Three files for two screens: farm.png is cached too, although racer is the one shown on screen
  // 1.
  EXPECT_EQ(files.size(), 3u);
  for (const std::string& f : files) EXPECT_TRUE(IsCacheFileName(f)) << f;
  // Moves the file times away from the test's clock, so the last check passes only if the next
  // launch stamps the files itself.
  for (const std::string& f : files) std::filesystem::last_write_time(CacheDir() / f, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 5));

  // A rebuild in the same run loads nothing.
  server.ClearHits();
  ASSERT_TRUE(Rebuild());
  EXPECT_EQ(server.TotalHits(), 0);

  // The next launch, a day later: the feed again, no images; the files were used today.
  now += 86400;
  m = Launch();
  ASSERT_TRUE(BothReady());
  // Both sets are given the same feed address, so one launch asks for it twice. The counts were
  // cleared before the rebuild, which made no requests.
  EXPECT_EQ(server.Hits("/ad/1.json"), 2);
  EXPECT_EQ(server.TotalHits(), 2) << "no image requests";
  ASSERT_NE(m->Main_BannerTextures[0], nullptr);
  for (const std::string& f : files) EXPECT_EQ(m->Cache().LastWrite(f), now) << f;
}

TEST_F(Manager, ANewTimestampFetchesANewFileAndACorruptFileIsReplacedAfterOneRequest) {
  ServeFeed(TwoScreens(*this));
  Launch();
  ASSERT_TRUE(BothReady());
  const std::string racer1 = CacheFileName(server.Url("/img/racer.png"), 1);
  ASSERT_TRUE(std::filesystem::exists(CacheDir() / racer1));

  // The feed moves racer.png on to timestamp 2.
  ServeFeed(TwoScreens(*this, "?2"));
  server.ClearHits();
  Launch();
  ASSERT_TRUE(BothReady());
  // The file name depends on the address without its query and on the timestamp, so ?2 gives a
  // second file beside the first instead of overwriting it.
  const std::string racer2 = CacheFileName(server.Url("/img/racer.png"), 2);
  EXPECT_TRUE(std::filesystem::exists(CacheDir() / racer2));
  EXPECT_TRUE(std::filesystem::exists(CacheDir() / racer1)) << "left for the cleaning";
  EXPECT_EQ(server.Hits("/img/racer.png"), 1);
  EXPECT_EQ(server.Hits("/img/farm.png"), 0);

  // A broken cache file: one request, and a good file in its place.
  { std::ofstream(CacheDir() / racer2, std::ios::trunc) << "garbage"; }
  server.ClearHits();
  IAS_Manager* m = Launch();
  ASSERT_TRUE(BothReady());
  EXPECT_EQ(server.Hits("/img/racer.png"), 1);
  ASSERT_NE(m->Main_BannerTextures[0], nullptr);
  std::vector<uint8_t> bytes;
  // Reads the file itself, since the texture alone could have come from the downloaded bytes
  // without the broken file being replaced.
  ASSERT_TRUE(m->Cache().Read(racer2, 1 << 20, bytes));
  EXPECT_TRUE(HasImageSignature(bytes));
}

TEST_F(Manager, ACacheFileThatCannotBeDeletedCostsOneDownloadAndNoLoop) {
  ServeFeed(TwoScreens(*this));
  Launch();
  ASSERT_TRUE(BothReady());
  // A folder where the racer's file should be: it cannot be read as a file nor deleted as one.
  const std::string racer = CacheFileName(server.Url("/img/racer.png"), 1);
  std::filesystem::remove(CacheDir() / racer);
  // The inner folder matters: an empty folder could be removed by a plain delete, a filled one
  // cannot. The file has to go first, because a folder cannot be created over it.
  std::filesystem::create_directories(CacheDir() / racer / "inside");
  server.ClearHits();
  IAS_Manager* m = Launch();
  ASSERT_TRUE(BothReady());
  // A manager that kept retrying the file would raise the request count during these frames.
  Frames(20);
  EXPECT_EQ(server.Hits("/img/racer.png"), 1);
  EXPECT_NE(m->Main_BannerTextures[0], nullptr);
}

TEST_F(Manager, AFailedImageLeavesItsSlotEmptyWithTheSetReadyAndIsAskedForAgainAtTheNextRebuild) {
  ServeFeed({FeedItem{"m21", Store("com.kelvo.bikes"), server.Url("/img/missing.png")},
             FeedItem{"m11", Store("com.ordwin.farm"), Banner("farm.png", 90)}});
  IAS_Manager* m = Launch();
  ASSERT_TRUE(MainReady());
  EXPECT_NE(m->Main_BannerTextures[0], nullptr);
  EXPECT_EQ(m->Main_BannerTextures[1], nullptr);
  // A failed address must not be recorded as cached, or the next rebuild would skip it and the
  // slot would stay empty.
  EXPECT_FALSE(m->CachedURLs.count(server.Url("/img/missing.png")));
  EXPECT_EQ(server.Hits("/img/missing.png"), 1);
  // The server is mended: the next rebuild gets the image.
  Banner("missing.png", 120);
  ASSERT_TRUE(Rebuild());
  // The counts are not cleared in between, so 2 means exactly one more request.
  EXPECT_EQ(server.Hits("/img/missing.png"), 2);
  EXPECT_NE(m->Main_BannerTextures[1], nullptr);
}

TEST_F(Manager, OversizedAndHugeImagesAreRefusedAndNeverWritten) {
  // The data is small but its header claims 60000 x 60000, or 3.6 billion pixels, so the size has
  // to be refused before memory is set aside for it.
  server.Set("/img/huge.png", test::PngHeaderClaiming(60000, 60000), 200, "image/png");
  // Sent with status 200, so a successful answer alone cannot decide that the body is an image.
  server.Set("/img/html.png", "<html>login</html>", 200, "text/html");
  ServeFeed({FeedItem{"m31", Store("com.a.three"), server.Url("/img/html.png")},
             FeedItem{"m21", Store("com.a.two"), server.Url("/img/huge.png")},
             FeedItem{"m11", Store("com.a.one"), Banner("ok.png", 9)}});
  IAS_Manager* m = Launch();
  ASSERT_TRUE(MainReady());
  EXPECT_EQ(m->Main_BannerTextures[1], nullptr);
  EXPECT_EQ(m->Main_BannerTextures[2], nullptr);
  // An address without a query is filed under timestamp 0.
  EXPECT_EQ(CacheFiles(), std::vector<std::string>{CacheFileName(server.Url("/img/ok.png"), 0)});
}

TEST_F(Manager, AStalledFeedEndsTheSetNotReadyInsteadOfHangingTheRoutine) {
  // The 30 s stall is longer than the feed's timeout, so no answer can arrive while the test looks
  // at the set.
  server.SetStalled("/ad/1.json", 30000);
  IAS_Manager* m = Launch();
  // The feed's total timeout is 15 s of wall time; the frames go on meanwhile and the set stays
  // not ready, so a reset does nothing.
  Frames(20);
  EXPECT_FALSE(m->Main_IASReady());
  m->ResetMainBanners();
  EXPECT_FALSE(m->Main_IASReady());
}

TEST_F(Manager, WithoutADataFolderTheImagesStayInMemory) {
  const auto cwd = std::filesystem::current_path();
  // Any file written to a relative path would now land in the empty root folder, where the check
  // below finds it.
  std::filesystem::current_path(root);
  ServeFeed(TwoScreens(*this));
  // The callback runs after Launch has filled in dataFolder, so clearing it here is what counts.
  IAS_Manager* m = Launch([](IAS_Manager& s) { s.dataFolder.clear(); });
  ASSERT_TRUE(BothReady());
  EXPECT_NE(m->Main_BannerTextures[0], nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(root)) << "nothing written anywhere";
  EXPECT_TRUE(m->CacheCleanedThisSession);
  // Restored before the fixture's destructor deletes root, which would otherwise be the working
  // directory.
  std::filesystem::current_path(cwd);
}

TEST_F(Manager, CleaningDeletesOnlyTheCachesOwnFilesThirtyDaysAfterTheirLastUse) {
  ServeFeed({FeedItem{"m11", Store("com.a.one"), Banner("one.png", 9)}});
  // Files from earlier runs, last used 29, 30 and 31 days ago, and things that are not ours.
  DataFolder cache(root.string(), IAS_Manager::kCacheFolder);
  const std::vector<uint8_t> png = [] { auto s = test::MakePng(2, 2, 1, 1, 1); return std::vector<uint8_t>(s.begin(), s.end()); }();
  const std::string d29 = CacheFileName("http://old/29.png", 1), d30 = CacheFileName("http://old/30.png", 1),
                    d31 = CacheFileName("http://old/31.png", 1);
  for (auto [name, days] : {std::pair{d29, 29}, std::pair{d30, 30}, std::pair{d31, 31}, std::pair{std::string("notes.txt"), 90}}) {
    ASSERT_TRUE(cache.WriteAtomic(name, png));
    // Dates come from the same clock the manager is given. The 30-day file's time plus 30 days
    // equals now exactly, so it goes; the 29-day file still has 86400 seconds left.
    ASSERT_TRUE(cache.SetLastWrite(name, now - days * 86400LL));
  }
  { std::ofstream(root / "prefs.sqlite") << "the player's progress"; }
  std::filesystem::last_write_time(root / "prefs.sqlite", std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  IAS_Manager* m = Launch();
  ASSERT_TRUE(BothReady());
  EXPECT_TRUE(m->CacheCleanedThisSession);
  EXPECT_TRUE(cache.Exists(d29));
  EXPECT_FALSE(cache.Exists(d30)) << "30 days is not later than now";
  EXPECT_FALSE(cache.Exists(d31));
  // Old enough to go, but its name is not in the cache's own form. prefs.sqlite is kept as well
  // and lies outside the cache folder.
  EXPECT_TRUE(cache.Exists("notes.txt"));
  EXPECT_TRUE(std::filesystem::exists(root / "prefs.sqlite"));
  EXPECT_TRUE(cache.Exists(CacheFileName(server.Url("/img/one.png"), 0)));
}

TEST_F(Manager, TheGKeyRebuildsTheMainSet) {
  ServeFeed(TwoScreens(*this));
  IAS_Manager* m = Launch();
  ASSERT_TRUE(MainReady());
  const int before = m->MainRebuilds();
  // Held for a single frame and then released, so one press should count as one rebuild.
  engine.input().SetKey(KeyCode::G, true);
  Frames(1);
  engine.input().SetKey(KeyCode::G, false);
  EXPECT_TRUE(RunUntil([&] { return m->MainRebuilds() == before + 1; }));
}

}  // namespace
}  // namespace tc
