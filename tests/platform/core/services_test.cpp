// The engine's small services: seeded random, input, the application, the console, layers and
// which engine is current.
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "core_fixture.h"

namespace tc::test {
namespace {

using Services = CoreTest;

// --- random ---------------------------------------------------------------------------------

TEST_F(Services, RandomFloatRangeIncludesBothEnds) {
  // Ranges whose bounds are not exact in binary are the ones where rounding could step outside.
  const std::pair<float, float> ranges[] = {{0, 1}, {-0.1f, 0.3f}, {-3.3f, -1.1f}, {0.7f, 0.9f},
                                            {1e-3f, 2e4f},   {5, 5}};
  // The fixed seed makes each run draw the same numbers. One generator serves all the ranges in
  // turn, so adding or reordering a range changes the draws of those after it.
  Random r(42);
  for (auto [lo, hi] : ranges) {
    SCOPED_TRACE(std::to_string(lo) + ".." + std::to_string(hi));
    float mn = hi, mx = lo;
    for (int i = 0; i < 20000; ++i) {
      float v = r.Range(lo, hi);
      ASSERT_GE(v, lo);
      ASSERT_LE(v, hi);
      mn = std::min(mn, v);
      mx = std::max(mx, v);
    }
    // Spread over the whole range.
    EXPECT_LT(mn - lo, (hi - lo) * 0.01f + 1e-6f);
    EXPECT_LT(hi - mx, (hi - lo) * 0.01f + 1e-6f);
  }
}

TEST_F(Services, RandomFloatRangeReachesItsEndsExactlyAndNeverPassesThem) {
  // The draw has 2^24 + 1 outcomes, so both ends occur in a long enough run. With bounds of very
  // different size, lo + (hi - lo) * 1 rounds past hi unless the result is kept inside.
  const float lo = -1920753.62f, hi = 26978.8711f;
  // If the 16777217 outcomes are equally likely, 60 million draws bring any one of them up about
  // 3.6 times on average, so some seeds could miss an end. Changing the seed or how many numbers a
  // draw consumes may therefore fail the two checks at the bottom although the range is right.
  Random r(7);
  bool low = false, high = false;
  for (int i = 0; i < 60000000 && !(low && high); ++i) {
    float v = r.Range(lo, hi);
    ASSERT_LE(v, hi) << "draw " << i;
    ASSERT_GE(v, lo) << "draw " << i;
    low |= v == lo;
    high |= v == hi;
  }
  EXPECT_TRUE(low);
  EXPECT_TRUE(high);
}

TEST_F(Services, RandomIntRangeExcludesTheTop) {
  struct Case {
    int lo, hi;
  };
  // The last pair spans 4294967295 values, more than an int holds, so a width worked out in int
  // would overflow. The lowest int is written as -2147483647 - 1 because 2147483648 does not fit
  // an int literal.
  const Case cases[] = {{0, 2}, {-3, 4}, {0, 20}, {5, 6}, {-2147483647 - 1, 2147483647}};
  Random r(3);
  for (auto c : cases) {
    SCOPED_TRACE(std::to_string(c.lo) + ".." + std::to_string(c.hi));
    std::set<int> seen;
    for (int i = 0; i < 5000; ++i) {
      int v = r.Range(c.lo, c.hi);
      ASSERT_GE(v, c.lo);
      ASSERT_LT(v, c.hi);
      seen.insert(v);
    }
    // The width is taken in long long for the same reason. Ranges of up to 20 values must show
    // every one of them: {0, 20} gets about 250 draws per value. 5000 draws could not cover the
    // widest range, so there the bounds alone are checked.
    if (static_cast<long long>(c.hi) - c.lo <= 20) {
      EXPECT_EQ(static_cast<long long>(seen.size()), static_cast<long long>(c.hi) - c.lo);
    }
  }
  // An empty range gives its bottom, as the game's callers expect.
  EXPECT_EQ(r.Range(4, 4), 4);
  EXPECT_EQ(r.Range(4, 1), 4);
}

TEST_F(Services, RandomPointsLieInsideTheUnitSphereInEveryDirection) {
  Random r(11);
  int octants[8] = {};
  for (int i = 0; i < 4000; ++i) {
    Vector3 p = r.InsideUnitSphere();
    ASSERT_LE(p.SqrMagnitude(), 1.0f);
    // The signs form a number from 0 to 7, with x as bit 0, y as bit 1 and z as bit 2: (0.2, -0.5,
    // 0.1) gives 1 + 0 + 4 = 5. A coordinate of exactly 0 counts with the negative ones.
    ++octants[(p.x > 0) | ((p.y > 0) << 1) | ((p.z > 0) << 2)];
  }
  // An even spread puts about 500 of the 4000 points in each octant; 350 leaves room for chance
  // but catches a direction that is missing or clearly too rare.
  for (int n : octants) EXPECT_GT(n, 350);
}

TEST_F(Services, SameSeedReplaysDifferentSeedDoesNot) {
  auto draw = [](uint64_t seed) {
    Random r(seed);
    std::vector<float> out;
    for (int i = 0; i < 50; ++i) {
      out.push_back(r.Range(0.0f, 10.0f));
      out.push_back(static_cast<float>(r.Range(0, 100)));
      out.push_back(r.InsideUnitSphere().x);
    }
    return out;
  };
  EXPECT_EQ(draw(5), draw(5));
  EXPECT_NE(draw(5), draw(6));
  Random a(9);
  // This draw moves a away from its starting state; without it a Seed that did nothing would pass.
  a.Range(0, 10);
  a.Seed(9);
  Random b(9);
  EXPECT_EQ(a.NextU32(), b.NextU32());
  // The engine's source is seeded from its configuration.
  EngineConfig config;
  config.seed = 77;
  Engine e1(config), e2(config);
  // Both engines exist at once and agree on the first number, so each has its own source: with a
  // shared one, e2 would get the second number.
  EXPECT_EQ(e1.random().NextU32(), e2.random().NextU32());
}

// --- input ----------------------------------------------------------------------------------

TEST_F(Services, KeyEdgesLastOneFrame) {
  struct Probe : ComponentT<Probe> {
    std::vector<std::string> seen;
    void Update() override {
      Input& input = engine().input();
      std::string s;
      if (input.GetKeyDown(KeyCode::Escape)) s += "down ";
      if (input.GetKey(KeyCode::Escape)) s += "held ";
      if (input.GetKeyUp(KeyCode::Escape)) s += "up ";
      seen.push_back(s);
    }
  };
  Engine e;
  auto* p = e.CreateObject("o")->AddComponent<Probe>();
  Input& in = e.input();
  in.SetKey(KeyCode::Escape, true);
  e.Frame(kFrame);
  in.SetKey(KeyCode::Escape, true);  // still held: no new edge
  e.Frame(kFrame);
  in.SetKey(KeyCode::Escape, false);
  e.Frame(kFrame);
  e.Frame(kFrame);
  // Pressed and released between two frames: the frame still sees the press and the release.
  in.SetKey(KeyCode::Escape, true);
  // By the time the frame runs the key is up again, so the last entry has both edges but no held.
  in.SetKey(KeyCode::Escape, false);
  e.Frame(kFrame);
  EXPECT_EQ(p->seen, (std::vector<std::string>{"down held ", "held ", "up ", "", "down up "}));
}

TEST_F(Services, ABlockedInputShowsTheGameNothingAndWhatIsStillHeldCountsAgainAfter) {
  Input in;
  in.SetKey(KeyCode::W, true);
  in.SetAxis("Vertical", 1);
  in.SetButton("Gas", true);
  in.SetBlocked(true);
  in.SetKey(KeyCode::Escape, true);  // pressed while blocked
  EXPECT_FALSE(in.GetKey(KeyCode::W));
  EXPECT_FALSE(in.GetKeyDown(KeyCode::Escape));
  EXPECT_FALSE(in.GetKey(KeyCode::Escape));
  EXPECT_EQ(in.GetAxis("Vertical"), 0.0f);
  EXPECT_FALSE(in.GetButton("Gas"));
  EXPECT_FALSE(in.GetButtonDown("Gas"));
  // What holds the screen still reads the player.
  EXPECT_TRUE(in.Unblocked().GetKeyDown(KeyCode::Escape));
  EXPECT_TRUE(in.Unblocked().GetKey(KeyCode::W));
  EXPECT_EQ(in.Unblocked().GetAxis("Vertical"), 1.0f);
  // The frame ends while the block is still up, which uses up the Escape press. After the block
  // lifts, Escape therefore reads as held but not as newly pressed, and W, the axis and the button
  // show their old values without being set again.
  in.EndFrame();
  in.SetBlocked(false);
  EXPECT_TRUE(in.GetKey(KeyCode::W));
  EXPECT_TRUE(in.GetKey(KeyCode::Escape));
  EXPECT_FALSE(in.GetKeyDown(KeyCode::Escape)) << "the press under the block is not a fresh one";
  EXPECT_EQ(in.GetAxis("Vertical"), 1.0f);
  EXPECT_TRUE(in.GetButton("Gas"));
}

TEST_F(Services, AxesAreClampedAndButtonsHeldUntilReleased) {
  Input in;
  EXPECT_EQ(in.GetAxis("Vertical"), 0.0f);
  in.SetAxis("Vertical", 3.0f);
  EXPECT_EQ(in.GetAxis("Vertical"), 1.0f);
  in.SetAxis("Horizontal", -0.25f);
  EXPECT_EQ(in.GetAxis("Horizontal"), -0.25f);
  in.SetAxis("Horizontal", -7.0f);
  EXPECT_EQ(in.GetAxis("Horizontal"), -1.0f);
  in.SetButton("Brake", true);
  // Ending a frame must not let go of a button; the release below takes effect at once, with no
  // frame in between.
  in.EndFrame();
  EXPECT_TRUE(in.GetButton("Brake"));
  in.SetButton("Brake", false);
  EXPECT_FALSE(in.GetButton("Brake"));
}

TEST_F(Services, KeyNamesRoundTripCaseInsensitively) {
  // Walks the values from 1 up to Count, so it needs an enum without gaps. A new key with no name,
  // or with the name of another key, fails here, because a name leads back to one key.
  for (int k = 1; k < static_cast<int>(KeyCode::Count); ++k) {
    auto key = static_cast<KeyCode>(k);
    std::string name(KeyName(key));
    EXPECT_EQ(KeyFromName(name), key) << name;
    for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(KeyFromName(name), key) << name;
  }
  EXPECT_EQ(KeyFromName("Esc"), KeyCode::None);
  EXPECT_EQ(KeyFromName(""), KeyCode::None);
}

// --- application ----------------------------------------------------------------------------

TEST_F(Services, OpenURLAcceptsOnlyWebAndStoreAddresses) {
  struct Case {
    const char* url;
    bool accepted;
  };
  // The rows fix these rules: the scheme is matched without regard to case, something has to
  // follow it, and an address holding spaces, quotes or control characters is refused whole
  // instead of being cut or escaped. httpx shows that a shared beginning is not enough.
  const Case cases[] = {
      {"https://play.google.com/store/apps/details?id=com.example.truck", true},
      {"http://example.com/privacy", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"market://details?id=com.example.truck", true},
      {"market://search?q=pub:Example&c=apps", true},
      {"https://", false},
      {"", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com", false},
      {"/usr/bin/xterm", false},
      {"mailto:someone@example.com", false},
      {"https://example.com/a b", false},
      {"https://example.com/\"; rm -rf ~", false},
      {"https://example.com/$(reboot)'", false},
      {"https://example.com/\nsecond line", false},
      {"https://example.com/\x1b[2J", false},
      {"https://example.com/\x7f", false},
      {" https://example.com", false},
      {"httpx://example.com", false},
  };
  Engine e;
  std::vector<std::string> handedOver;
  e.application().urlOpener = [&](const std::string& u) { handedOver.push_back(u); };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(e.application().OpenURL(c.url), c.accepted);
    if (c.accepted) expected.push_back(c.url);
  }
  EXPECT_EQ(e.application().OpenedURLs(), expected);
  EXPECT_EQ(handedOver, expected);
  EXPECT_TRUE(Console::Contains("OpenURL refused"));
}

// The engine only records the two requests; what they do is checked where they act: the
// headless runner's Runner.QuitEndsTheRunEarly and the window's
// GLFrame.TheWindowKeepsTheScreenAwakeOnRequestAndStopsWhenTheGameQuits.
TEST_F(Services, QuitAndKeepScreenOnAreRecorded) {
  Engine e;
  EXPECT_FALSE(e.application().QuitRequested());
  e.application().SetKeepScreenOn(true);
  e.application().Quit();
  EXPECT_TRUE(e.application().QuitRequested());
  EXPECT_TRUE(e.application().KeepScreenOn());
}

// --- console --------------------------------------------------------------------------------

TEST_F(Services, ConsoleKeepsPlainLinesWithTheirColourTags) {
  // Console is static, so the count of three below holds only when no lines are left from an
  // earlier test.
  Console::Log("<color=red>Fuel empty</color>");
  Console::Warning("slot 2 failed");
  Console::Error("missing object Truck");
  auto lines = Console::Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "<color=red>Fuel empty</color>");
  EXPECT_EQ(lines[0].level, LogLevel::Info);
  EXPECT_EQ(lines[1].level, LogLevel::Warning);
  EXPECT_EQ(lines[2].level, LogLevel::Error);
  EXPECT_TRUE(Console::Contains("Fuel empty"));
  EXPECT_FALSE(Console::Contains("Fuel full"));
  Console::Clear();
  EXPECT_TRUE(Console::Texts().empty());
}

TEST_F(Services, ConsoleDropsTheOldestLinesBeyondItsCapacity) {
  Console::SetCapacity(3);
  for (int i = 0; i < 5; ++i) Console::Log("line " + std::to_string(i));
  Console::SetCapacity(100000);
  EXPECT_EQ(Console::Texts(), (std::vector<std::string>{"line 2", "line 3", "line 4"}));
}

TEST_F(Services, ConsoleTakesLinesFromOtherThreads) {
  // A worker thread (the analytics start-up check) writes while the main thread reads.
  constexpr int kThreads = 4, kLines = 500;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) Console::Log("worker " + std::to_string(t) + " line " + std::to_string(i));
    });
  for (int i = 0; i < 200; ++i) (void)Console::Contains("never written");
  for (auto& w : workers) w.join();
  auto texts = Console::Texts();
  ASSERT_EQ(texts.size(), static_cast<size_t>(kThreads * kLines));
  // Each thread's lines arrive whole and in its own order.
  std::map<int, int> next;
  for (const auto& s : texts) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(s.c_str(), "worker %d line %d", &t, &i), 2) << s;
    // next[t] starts at 0 on first use and grows by one, so a lost, repeated or swapped line of a
    // thread shows up at once. How the threads interleave is left open.
    EXPECT_EQ(i, next[t]++);
  }
}

// --- layers ---------------------------------------------------------------------------------

TEST_F(Services, ContentLayerTableMatchesTheBuiltInOne) {
  const std::string path = std::string(TC_SOURCE_DIR) + "/content/layers.json";
  LayerTable builtIn, loaded;
  ASSERT_TRUE(loaded.Load(path));
  std::ifstream in(path);
  auto j = nlohmann::json::parse(in);
  EXPECT_EQ(j["layers"].size(), 32u);
  for (int i = 0; i < LayerTable::kCount; ++i) EXPECT_EQ(loaded.LayerToName(i), builtIn.LayerToName(i)) << i;
  EXPECT_EQ(builtIn.NameToLayer("Traffic"), 10);
  EXPECT_EQ(builtIn.NameToLayer("Player"), 9);
  EXPECT_EQ(builtIn.NameToLayer(""), -1);
  EXPECT_EQ(builtIn.NameToLayer("Nope"), -1);
  EXPECT_EQ(builtIn.GetMask({"Road", "Ground", "Nope"}), MaskOf(8) | MaskOf(14));
  EXPECT_EQ(builtIn.LayerToName(32), "");
}

TEST_F(Services, BadLayerTablesAreConsoleErrorsAndKeepTheOldTable) {
  const std::string dir = ::testing::TempDir();
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"notjson", "{layers", "expected {\"layers\": [names]}"},
      {"notarray", "{\"layers\": 3}", "expected {\"layers\": [names]}"},
      {"number", "{\"layers\": [\"Default\", 4]}", "layers[1]: expected a string"},
      {"toolong", nullptr, "at most 32 names"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir + "/layers_" + c.name + ".json";
    {
      // The inner scope closes the stream, so the text is written out before Load opens the file.
      std::ofstream out(path);
      if (c.text) {
        out << c.text;
      } else {
        nlohmann::json j;
        for (int i = 0; i < 33; ++i) j["layers"].push_back("L" + std::to_string(i));
        out << j.dump();
      }
    }
    LayerTable t;
    Console::Clear();
    EXPECT_FALSE(t.Load(path));
    EXPECT_TRUE(Console::Contains(c.message));
    EXPECT_TRUE(Console::Contains(path));
    // The failed load leaves the built-in names in place, even in the number case, where a good
    // name comes before the faulty entry.
    EXPECT_EQ(t.NameToLayer("Traffic"), 10);
  }
  LayerTable t;
  EXPECT_FALSE(t.Load(dir + "/missing.json"));
  EXPECT_TRUE(Console::Contains("cannot open"));
}

// --- the current engine ---------------------------------------------------------------------

TEST_F(Services, CurrentEngineFollowsLifetimesAndFrames) {
  EXPECT_FALSE(Engine::HasCurrent());
  {
    Engine outer;
    EXPECT_EQ(&Engine::Current(), &outer);
    {
      Engine inner;
      EXPECT_EQ(&Engine::Current(), &inner);
      // Inside a frame the running engine is current.
      struct Probe : ComponentT<Probe> {
        Engine* seen = nullptr;
        void Update() override { seen = &Engine::Current(); }
      };
      auto* p = outer.CreateObject("o")->AddComponent<Probe>();
      outer.Frame(kFrame);
      // The frame made outer current for its own length and then gave the place back to inner, the
      // engine built last.
      EXPECT_EQ(p->seen, &outer);
      EXPECT_EQ(&Engine::Current(), &inner);
    }
    EXPECT_EQ(&Engine::Current(), &outer);
  }
  EXPECT_FALSE(Engine::HasCurrent());
}

TEST_F(Services, DestroyingEnginesOutOfOrderLeavesNoDanglingCurrent) {
  auto first = std::make_unique<Engine>();
  auto second = std::make_unique<Engine>();
  first.reset();  // the older one goes first
  ASSERT_TRUE(Engine::HasCurrent());
  EXPECT_EQ(&Engine::Current(), second.get());
  // The engine that was current before second is already gone, so nothing may be restored here: a
  // remembered pointer to first would dangle.
  second.reset();
  EXPECT_FALSE(Engine::HasCurrent());
}

}  // namespace
}  // namespace tc::test
