// The web layer against a real local server, with the frame loop running: every fault ends in a
// bounded time as a failure, and only a complete 200 answer counts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/web/data_folder.h"
#include "platform/web/headless_web.h"
#include "platform/web/local_http_server.h"
#include "platform/web/web.h"
#include "platform/web/web_image.h"

namespace tc {
namespace {

using Clock = std::chrono::steady_clock;

// Runs frames until the download ends or `limit` seconds of wall time pass.
double RunUntilDone(Engine& e, const WebDownload& d, double limit = 10) {
  const auto start = Clock::now();
  // The wall-time limit ends the loop even when the download never finishes, so a hang reaches the
  // caller as a download that is not Done instead of blocking the test run.
  while (!d.Done() && std::chrono::duration<double>(Clock::now() - start).count() < limit) {
    e.Frame(1.0f / 60);
    // Each frame advances the engine by 1/60 s, but the server answers in real time, so the loop
    // has to let real time pass between frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct CurlFixture : ::testing::Test {
  CurlFixture() {
    Console::SetEcho(false);
    // The curl backend replaces the default one, so requests go over real sockets to the server
    // below. Web() calls Install again and relies on getting this same system back.
    WebSystem::Install(engine).SetBackend(MakeCurlWebBackend());
  }
  // The destructor body runs before the members are destroyed, so the backend goes while both the
  // server and the engine still exist.
  ~CurlFixture() override { Web().SetBackend(nullptr); }
  WebSystem& Web() { return WebSystem::Install(engine); }
  Engine engine;
  test::LocalHttpServer server;
};

struct FaultCase {
  const char* what;
  // Called inside the test loop with the fixture's server, because the addresses depend on the
  // port that server was given.
  std::function<std::string(test::LocalHttpServer&)> route;  // sets the route up, returns the address
  WebLimits limits;
  bool ok;
  long status;  // expected status when one arrives (0: not checked)
};

TEST_F(CurlFixture, EveryServerFaultEndsAsAFailureInBoundedTimeWhileFramesRun) {
  const WebLimits quick{1u << 20, 1000, 800};
  const std::string png = test::MakePng(16, 16, 255, 0, 0);
  const std::vector<FaultCase> cases = {
      {"a good answer", [](auto& s) { s.Set("/feed.json", R"({"slots":[]})"); return s.Url("/feed.json"); }, quick, true, 200},
      {"port closed",
       [](auto&) {
         // The temporary server lives only in the inner block. By the time the address is built it
         // has been destroyed, which leaves a port number that was valid a moment ago but has no
         // listener.
         int port;
         { test::LocalHttpServer gone; port = gone.Port(); }
         return "http://127.0.0.1:" + std::to_string(port) + "/x";
       },
       quick, false, 0},
      {"404", [](auto& s) { return s.Url("/missing.png"); }, quick, false, 404},
      {"500", [](auto& s) { s.Set("/err", "oops", 500); return s.Url("/err"); }, quick, false, 500},
      {"a stalled response", [](auto& s) { s.SetStalled("/slow", 5000); return s.Url("/slow"); }, quick, false, 0},
      {"a truncated image", [png](auto& s) { s.SetTruncated("/cut.png", png, png.size() / 2); return s.Url("/cut.png"); }, quick, false, 0},
      {"an oversized body with its length", [](auto& s) { s.Set("/big", std::string(3u << 20, 'x')); return s.Url("/big"); },
       WebLimits{1u << 20, 1000, 3000}, false, 0},
      {"an oversized body without a length", [](auto& s) { s.SetChunked("/bigchunks", 3u << 20); return s.Url("/bigchunks"); },
       WebLimits{1u << 20, 1000, 3000}, false, 0},
      {"one redirect", [](auto& s) { s.Set("/b", "there"); s.SetRedirect("/a", s.Url("/b")); return s.Url("/a"); }, quick, true, 200},
      {"a redirect to a file", [](auto& s) { s.SetRedirect("/tofile", "file:///etc/passwd"); return s.Url("/tofile"); }, quick, false, 0},
      {"six redirects",
       [](auto& s) {
         // Builds the chain /r0 to /r1 and so on up to /r5 to /r6. The last address answers
         // normally, so only the number of hops can make this case fail, while the single redirect
         // above must succeed.
         for (int i = 0; i < 6; ++i) s.SetRedirect("/r" + std::to_string(i), s.Url("/r" + std::to_string(i + 1)));
         s.Set("/r6", "end");
         return s.Url("/r0");
       },
       quick, false, 0},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The route is set up while the arguments are evaluated, so the server knows the path before
    // the request starts.
    WebDownload d = Web().Get(c.route(server), c.limits);
    const double took = RunUntilDone(engine, d);
    ASSERT_TRUE(d.Done());
    // This bound is tighter than the 10 seconds RunUntilDone allows, so a download that ends late
    // fails here even though it did end.
    EXPECT_LT(took, 4.0);
    EXPECT_EQ(d.Ok(), c.ok) << d.Error();
    if (c.status) {
      EXPECT_EQ(d.Status(), c.status);
    }
    // A failed download must also say why. This covers failures that come with a status, such as
    // 404, and those that never got a complete answer.
    if (!c.ok) {
      EXPECT_FALSE(d.Error().empty());
    }
  }
}

TEST_F(CurlFixture, AGoodAnswerArrivesWholeAndARoutineAwaitsIt) {
  server.Set("/ad/1.json", R"({"slots":[1,2,3]})");
  struct Waiter : ComponentT<Waiter> {
    WebDownload d;
    std::string got;
    bool finished = false;
    Routine Fetch(std::string url) {
      // The handle is stored in the component so that it outlives the suspended routine's wait; a
      // transfer whose last handle is gone gets cancelled.
      d = WebSystem::Install(engine()).Get(url);
      co_await d.Wait();
      got = d.Text();
      finished = true;
    }
  };
  auto* w = engine.CreateObject("w")->AddComponent<Waiter>();
  w->StartCoroutine(w->Fetch(server.Url("/ad/1.json")));
  const auto start = Clock::now();
  // Waits on the routine's own flag and not on the download, because the routine still has to be
  // resumed by a frame after the transfer ends before it can copy the text.
  while (!w->finished && Clock::now() - start < std::chrono::seconds(5)) {
    engine.Frame(1.0f / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(w->finished);
  EXPECT_EQ(w->got, R"({"slots":[1,2,3]})");
}

TEST_F(CurlFixture, DroppingTheLastHandleCancelsTheTransfer) {
  server.SetStalled("/slow", 3000);
  {
    WebDownload d = Web().Get(server.Url("/slow"));
    // Copies share one transfer, so the backend counts one running request for the two handles.
    WebDownload copy = d;
    engine.Frame(1.0f / 60);
    EXPECT_EQ(Web().Backend().Running(), 1u);
    // Assigning an empty handle gives up one of the two references. The other is released when the
    // block ends.
    d = WebDownload();
    EXPECT_EQ(Web().Backend().Running(), 1u) << "a copy still holds it";
  }
  // No frame runs between the end of the block and this check, so the cancellation has to take
  // effect at once and not at the next poll.
  EXPECT_EQ(Web().Backend().Running(), 0u);
}

TEST_F(CurlFixture, AddressesOtherThanHttpAreRefusedWithoutTraffic) {
  // The list mixes other schemes with an empty address and an http address holding a raw space, so
  // a check of the scheme alone would not be enough.
  for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "ftp://127.0.0.1/x", "", "http://127.0.0.1/a b"}) {
    SCOPED_TRACE(url);
    WebDownload d = Web().Get(url);
    RunUntilDone(engine, d, 1);
    EXPECT_TRUE(d.Done());
    EXPECT_FALSE(d.Ok());
  }
  EXPECT_EQ(server.TotalHits(), 0);
}

TEST(WebImage, TheSignatureAndTheHeaderAreCheckedBeforeDecoding) {
  Console::SetEcho(false);
  const std::string good = test::MakePng(8, 4, 0, 255, 0);
  // 100000 × 100000 is ten thousand million pixels, about 40 GB at four bytes each, so the size
  // must be refused from the header before memory is reserved for the pixels.
  const std::string huge = test::PngHeaderClaiming(100000, 100000);
  // This image is valid and holds only 2049 pixels, so its refusal shows that the width is limited
  // by itself and not only the total area.
  const std::string wide = test::MakePng(2049, 1, 0, 0, 0);
  const std::string html = "<html>not an image</html>";
  struct Case { const std::string* bytes; bool ok; };
  for (const Case& c : {Case{&good, true}, Case{&huge, false}, Case{&wide, false}, Case{&html, false}}) {
    std::vector<uint8_t> b(c.bytes->begin(), c.bytes->end());
    std::string why;
    // On refusal the result is null and the reason is left in `why`, which the check below prints.
    auto t = DecodeWebImage("x", b, why);
    EXPECT_EQ(t != nullptr, c.ok) << why;
    if (t) {
      EXPECT_EQ(t->Width(), 8);
    }
  }
}

TEST(HeadlessWeb, AnswersFromItsTableAfterTheDelayAndRecordsEveryRequest) {
  Console::SetEcho(false);
  Engine e;
  WebSystem& web = WebSystem::Install(e);
  // No backend was set here, so this also checks that a fresh system starts with the headless one.
  HeadlessWebBackend* twin = web.Twin();
  ASSERT_NE(twin, nullptr);
  // The third value is the delay in polls: the answer must still be pending after three frames and
  // complete on the fourth.
  twin->Answer("http://feed/ok", {200, "hello", 3});
  // A status of 200 is not enough: this answer breaks off before its five characters are through
  // and must count as a failure.
  twin->Answer("http://feed/cut", {200, "hello", 0, false, 2});
  twin->Answer("http://feed/500", {500, "no"});
  twin->Answer("http://feed/stall", {200, "", 0, true});
  WebDownload ok = web.Get("http://feed/ok");
  WebDownload cut = web.Get("http://feed/cut");
  WebDownload err = web.Get("http://feed/500");
  WebDownload none = web.Get("http://feed/unknown");
  WebDownload stall = web.Get("http://feed/stall", WebLimits{1u << 20, 100, 500});
  WebDownload js = web.Get("javascript:x");
  for (int i = 0; i < 3; ++i) e.Frame(1.0f / 60);
  EXPECT_FALSE(ok.Done()) << "three polls of delay";
  e.Frame(1.0f / 60);
  EXPECT_TRUE(ok.Ok());
  EXPECT_EQ(ok.Text(), "hello");
  EXPECT_FALSE(cut.Ok());
  EXPECT_FALSE(err.Ok());
  EXPECT_EQ(err.Status(), 500);
  EXPECT_FALSE(none.Ok());
  EXPECT_TRUE(js.Done());
  EXPECT_FALSE(js.Ok());
  EXPECT_FALSE(stall.Done());
  // At 1/60 s per frame the 500 ms total limit is 30 polls. After 4 frames the stalled request is
  // still open; after 44 it must have been ended.
  for (int i = 0; i < 40; ++i) e.Frame(1.0f / 60);
  EXPECT_TRUE(stall.Done()) << "the total timeout, in polls";
  EXPECT_FALSE(stall.Ok());
  // Requests are listed in the order of the Get calls, and the refused javascript address is
  // recorded too.
  EXPECT_EQ(twin->Requests(), (std::vector<std::string>{"http://feed/ok", "http://feed/cut", "http://feed/500",
                                                        "http://feed/unknown", "http://feed/stall", "javascript:x"}));
}

struct FolderFixture : ::testing::Test {
  FolderFixture() {
    // The process id and the test name keep parallel runs and neighbouring tests out of each
    // other's folder.
    root = std::filesystem::temp_directory_path() / ("tc_web_folder_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a folder left by a run that was cut short could carry the same
    // name; it is emptied first.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
  }
  ~FolderFixture() override { std::filesystem::remove_all(root); }
  std::filesystem::path root;
};

TEST_F(FolderFixture, WritesAreWholeReadsAreCappedAndOnlyRegularFilesAreListed) {
  // The fixture creates only the root, so the "cache" folder below it has to be made by DataFolder
  // itself.
  DataFolder f(root.string(), "cache");
  const std::vector<uint8_t> bytes(1000, 7);
  ASSERT_TRUE(f.WriteAtomic("a.png", bytes));
  // The write goes through a temporary file, which must not remain once the write has succeeded.
  EXPECT_FALSE(std::filesystem::exists(root / "cache" / "a.png.tmp"));
  std::vector<uint8_t> back;
  // The cap is inclusive: 1000 bytes pass with a cap of 1000 and fail with 999.
  EXPECT_TRUE(f.Read("a.png", 1000, back));
  EXPECT_EQ(back, bytes);
  EXPECT_FALSE(f.Read("a.png", 999, back)) << "larger than the cap";
  EXPECT_FALSE(f.WriteAtomic("../escape", bytes));
  // This path would lead back to the file that exists, so the refusal comes from the form of the
  // name and not from where it points.
  EXPECT_FALSE(f.Read("../cache/a.png", 5000, back));
  std::filesystem::create_directories(root / "cache" / "sub");
  // The link leads to a regular file inside the same folder and must still be left out of the
  // list, as must the subfolder.
  std::filesystem::create_symlink(root / "cache" / "a.png", root / "cache" / "link.png");
  EXPECT_EQ(f.List(), std::vector<std::string>{"a.png"});
  ASSERT_TRUE(f.SetLastWrite("a.png", 1'000'000'000));
  EXPECT_EQ(f.LastWrite("a.png"), 1'000'000'000);
  // Replacing the clock pins Now() to a fixed value, so code that depends on age can be tested
  // without waiting.
  f.clock = [] { return int64_t{42}; };
  EXPECT_EQ(f.Now(), 42);
  EXPECT_TRUE(f.Remove("a.png"));
  EXPECT_FALSE(f.Exists("a.png"));
}

TEST(DataFolderNone, WithoutARootNothingTouchesTheFileSystem) {
  DataFolder f("", "cache");
  // Without a root each call gives a plain failure value: false for the write, an empty list and
  // an empty path.
  EXPECT_FALSE(f.Available());
  EXPECT_FALSE(f.WriteAtomic("x.png", {1, 2, 3}));
  EXPECT_TRUE(f.List().empty());
  EXPECT_EQ(f.PathOf("x.png"), "");
}

}  // namespace
}  // namespace tc
