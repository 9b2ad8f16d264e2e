// A soak of simulated play, headless in this process: free drive with the truck ramming through
// the traffic, the tank run dry and refilled (by a rewarded video, or the free refill when none
// comes), Homes, a mission won and one lost, a stunt level with two deaths, a revive and its
// goal, the ads filling, failing to fill and going offline in turn, the cross-promotion feed from
// the web twin. The stunt levels are copies of the tests' course. Checked all along:
//   - no console error line (a warning is allowed: a failed ad load says so);
//   - resident memory and the engine's object count flat once the first cycles have made what is
//     made on first use (memory grows by less than 5 MB; the object count, taken at the same
//     moment of every cycle, comes back to the same number);
//   - twenty traffic vehicles after every start of the town;
//   - the progress (TotalDistance, TotalWatchedVideos, SavedGTLevels) only grows.
//
// TRUCKCITY_SOAK_MINUTES sets the simulated length (default 15: five cycles of three minutes);
// scripts/soak runs the full hour. Release build only (label "release").
#include <cstdlib>
#include <unistd.h>

#include "app/prefs_setup.h"
#include "app/promo_scene.h"
#include "app/script_player.h"
#include "game/mission_content.h"
#include "game_run.h"
#include "home_fixture.h"
#include "platform/web/headless_web.h"
#include "platform/web/local_http_server.h"
#include "platform/web/web.h"
#include "traffic/city_loader.h"
#include "traffic/traffic_lane_manager.h"

namespace tc::app {
namespace {

using namespace run;
using test::kFrame;
using test::ResidentBytes;

constexpr double kCycle = 180.0;  // seconds of one round of play

// Places on the tests' stunt course (tests/game/data/stunt_fixture.json).
const std::string kOnC1 = "-3000 21.5 3032";
const std::string kOnC2 = "-3000 21.5 3072";
const std::string kDeathPit = "-3020 5 3050";  // the death zone under the course
const std::string kGoal = "-3000 21.5 3104";
std::string Place(double at, const std::string& where) { return CallOn(at, "Probe", "PlaceTruck", "\"" + where + "\""); }

// What one cycle does, from its start `b`; `n` counts the cycles. The checks of the loop below
// are taken at the moments of kTownStarted and kSameMoment.
constexpr double kTownStarted[] = {9.5, 69.5, 124.5};  // once each Play's loading is over
constexpr double kSameMoment = 178.5;                  // on the menu after the last Home
std::vector<std::string> Cycle(int n, int missions) {
  const double b = n * kCycle;
  auto at = [&](double t) { return b + t; };
  auto act = [&](double t, const std::string& fields) {
    return R"({"at": )" + std::to_string(at(t)) + ", " + fields + "}";
  };
  // The ads in turn: filling, not filling, offline.
  const char* adMood[] = {R"("fill": 1, "offline": false)", R"("fill": 0, "offline": false)", R"("fill": 1, "offline": true)"};
  std::vector<std::string> s = {
      act(0.2, std::string(R"("action": "ads", "format": "rewarded", )") + adMood[n % 3]),
      act(0.2, std::string(R"("action": "ads", "format": "interstitial", )") + adMood[(n + 1) % 3]),
      act(0.2, std::string(R"("action": "ads", "format": "banner", )") + adMood[(n + 2) % 3]),
      act(0.3, std::string(R"("action": "network", "reachable": )") + (n % 4 == 3 ? "false" : "true")),
      Call(at(3.5), "Play"),
      act(4.0, R"("action": "axis", "axis": "Vertical", "value": 1)"),
  };
  // Free drive: the wheel swings so that the truck winds through the streets and into the cars.
  for (double t = 5; t < 58; t += 3)
    s.push_back(act(t, std::string(R"("action": "axis", "axis": "Horizontal", "value": )") +
                           (static_cast<int>(t) % 2 ? "0.6" : "-0.6")));
  // The tank runs dry; a video for fuel, then the free refill should no video have come.
  s.push_back(CallOn(at(30), "Probe", "SetFuelCount", "0"));
  s.push_back(Snapshot(at(32.5), "dry " + std::to_string(n)));
  s.push_back(Call(at(33), "WatchVideoAdForFreeFuel"));
  s.push_back(act(40, R"("action": "adclose")"));
  s.push_back(Call(at(42), "OnClickFuelFill"));
  s.push_back(Snapshot(at(50), "refilled " + std::to_string(n)));
  s.push_back(Call(at(60), "Home"));
  // The town again, then Home once more.
  s.push_back(Call(at(63.5), "Play"));
  s.push_back(act(64, R"("action": "axis", "axis": "Horizontal", "value": 0.3)"));
  s.push_back(Call(at(90), "Home"));
  // A mission won, then another lost: asked for from the list, ended, its panel seen, Home.
  auto mission = [&](double from, int no, bool won) {
    s.push_back(Call(at(from), "MissionsPanelStatus", "true"));
    s.push_back(Call(at(from + 0.1), "PlayMission", std::to_string(no % missions)));
    s.push_back(Call(at(from + 5), "MissionEnd", won ? "true" : "false"));
    s.push_back(Snapshot(at(from + 8), (won ? "won " : "lost ") + std::to_string(n)));
    s.push_back(Call(at(from + 9), "Home"));
  };
  mission(92, n, true);
  mission(103, n + 1, false);
  // Free drive again.
  s.push_back(Call(at(118.5), "Play"));
  s.push_back(act(119, R"("action": "axis", "axis": "Horizontal", "value": -0.3)"));
  s.push_back(Call(at(150), "Home"));
  // A stunt level (the third, open with SavedGTLevels 2): the first death starts it again, the
  // second, past a checkpoint, offers a revive there; then the goal.
  s.push_back(Call(at(152), "StuntLevelsPanelStatus", "true"));
  s.push_back(Call(at(152.1), "GTModeLevel", "2"));
  s.push_back(Place(at(156), kDeathPit));
  s.push_back(Place(at(161), kOnC2));
  s.push_back(Place(at(161.5), kOnC1));
  s.push_back(Place(at(162), kDeathPit));
  s.push_back(Snapshot(at(162.5), "offer " + std::to_string(n)));
  s.push_back(Call(at(163), "RewardForRevive"));
  s.push_back(Snapshot(at(165.5), "revived " + std::to_string(n)));
  s.push_back(Place(at(167), kGoal));
  s.push_back(Snapshot(at(169.5), "stunt won " + std::to_string(n)));
  s.push_back(Call(at(172), "Home"));
  return s;
}

struct Sample {
  double t;
  double residentMb;
  size_t objects;
};

TEST(Soak, SimulatedPlayStaysFlatAndKeepsItsProgress) {
  const char* env = std::getenv("TRUCKCITY_SOAK_MINUTES");
  const double minutes = env && *env ? std::atof(env) : 15.0;
  const int cycles = std::max(3, static_cast<int>(minutes * 60 / kCycle));
  Console::SetEcho(false);
  SummarySections::Clear();
  StuntContent stunts(4);
  PromoContent promo;
  std::string error;
  ASSERT_TRUE(LoadPromoContent(CityLoader::ContentPath("promo.json"), promo, error)) << error;
  std::vector<std::string> errors;
  const int missions = static_cast<int>(LoadMissionDirectory(ContentDirectory() + "/missions", errors).size());
  ASSERT_GT(missions, 1);

  std::vector<std::string> lines;
  for (int n = 0; n < cycles; ++n) {
    std::vector<std::string> c = Cycle(n, missions);
    lines.insert(lines.end(), c.begin(), c.end());
  }
  Script script;
  ASSERT_TRUE(ParseScriptText(Lines(lines), "soak", script, error)) << error;

  EngineConfig config;
  config.seed = 21;
  const std::string layers = ContentDirectory() + "/layers.json";
  if (std::filesystem::exists(layers)) config.layerTablePath = layers;
  Console::Clear();
  Engine engine(config);
  OpenGamePrefs(PrefsOptions{}, /*playersFile=*/false, engine);
  RegisterScenes(engine);
  engine.RegisterScene(1, "GameScene", [](Engine& en) {
    BuildGameScene(en);
    en.CreateObject("Probe")->AddComponent<Probe>();
  });
  HeadlessWebBackend* twin = WebSystem::Install(engine).Twin();
  twin->Answer(promo.feed, {200, R"({"slots": [)"
                                 R"({"slotid": "g21", "adurl": "https://play.google.com/store/apps/details?id=com.kelvo.bikes", "imgurl": "http://cdn.test/bikes.png?3"},)"
                                 R"({"slotid": "g11", "adurl": "https://play.google.com/store/apps/details?id=com.ordwin.farm", "imgurl": "http://cdn.test/farm.png?3"}]})",
                            1});
  for (const char* name : {"bikes", "farm"})
    twin->Answer(std::string("http://cdn.test/") + name + ".png?3", {200, tc::test::MakePng(30, 15, 200, 10, 10), 1});
  PlayerPrefs::SetInt("PolicyCheck", 1);
  PlayerPrefs::SetInt("SavedGTLevels", 2);
  engine.LoadScene(0);

  const double dt = kFrame;
  const long long frames = static_cast<long long>(cycles * kCycle / dt);
  ScriptPlayer player(engine, script, dt);
  json snapshots = json::array();
  std::vector<Sample> samples;
  std::vector<std::string> townStarts, errorLines;
  float distance = 0;
  int32_t videos = 0, levels = 0;
  int checksDone = 0, flowChecks = 0;
  // Each cycle does what it says: the tank runs dry and is filled again, one mission is won and
  // the next lost. Read from the snapshots as they come, then dropped: an hour of them would be
  // memory the game did not use.
  auto checkSnapshot = [&](const json& snap) {
    const std::string label = snap["label"].get<std::string>();
    SCOPED_TRACE(label);
    ++flowChecks;
    if (label.rfind("dry ", 0) == 0) {
      EXPECT_EQ(snap["fuel"]["panel"], true);
    } else if (label.rfind("refilled ", 0) == 0) {
      EXPECT_EQ(snap["fuel"]["engine"], true);
      EXPECT_GT(snap["fuel"]["count"].get<int>(), 0);
    } else if (label.rfind("won ", 0) == 0) {
      EXPECT_TRUE(Has(snap["missions"]["shown"], "missionCompletePanel"));
    } else if (label.rfind("offer ", 0) == 0) {
      EXPECT_EQ(snap["stunts"]["reviveOffer"], true);
      EXPECT_EQ(snap["missions"]["playing"], true);
    } else if (label.rfind("revived ", 0) == 0) {
      EXPECT_EQ(snap["stunts"]["spawnPoint"].get<std::string>().rfind("revive", 0), 0u) << snap["stunts"]["spawnPoint"];
      EXPECT_EQ(snap["stunts"]["reviveOffer"], false);
      EXPECT_EQ(snap["missions"]["playing"], true);
    } else if (label.rfind("stunt won ", 0) == 0) {
      EXPECT_TRUE(Has(snap["missions"]["shown"], "missionCompletePanel"));
      EXPECT_EQ(snap["stunts"]["saved"], 3);
    } else if (label.rfind("lost ", 0) == 0) {
      EXPECT_TRUE(Has(snap["missions"]["shown"], "MissionEndPanel"));
      EXPECT_FALSE(Has(snap["missions"]["shown"], "missionCompletePanel"));
    } else {
      --flowChecks;
    }
  };
  for (long long k = 0; k < frames; ++k) {
    player.BeforeFrame(k, snapshots);
    engine.Frame(static_cast<float>(dt));
    ASSERT_FALSE(engine.application().QuitRequested()) << "the game quit at frame " << k;
    for (const json& snap : snapshots) checkSnapshot(snap);
    snapshots = json::array();
    const double t = static_cast<double>(k + 1) * dt;
    const double inCycle = std::fmod(t, kCycle);
    auto now = [&](double moment) { return inCycle >= moment && inCycle < moment + dt; };

    for (double started : kTownStarted)
      if (now(started)) {
        const TrafficLaneManager* m = TrafficLaneManager::Instance;
        const int vehicles = m && &m->engine() == &engine ? m->TotalAIVehicles : -1;
        if (vehicles != 20) townStarts.push_back("at " + std::to_string(t) + " s: " + std::to_string(vehicles));
        ++checksDone;
      }
    if (now(kSameMoment)) samples.push_back({t, static_cast<double>(ResidentBytes()) / (1 << 20), engine.ObjectCount()});
    // Progress, every simulated second.
    if (k % 60 == 0) {
      const float d = PlayerPrefs::GetFloat("TotalDistance");
      const int32_t v = PlayerPrefs::GetInt("TotalWatchedVideos"), l = PlayerPrefs::GetInt("SavedGTLevels");
      ASSERT_GE(d, distance) << "at " << t << " s";
      ASSERT_GE(v, videos) << "at " << t << " s";
      ASSERT_GE(l, levels) << "at " << t << " s";
      distance = d, videos = v, levels = l;
    }
    // The console read as it goes, then emptied: an hour of lines would pile up.
    if (k % 600 == 0 || k + 1 == frames) {
      for (const LogLine& line : Console::Lines())
        if (line.level == LogLevel::Error) errorLines.push_back("at " + std::to_string(t) + " s: " + line.text);
      Console::Clear();
    }
  }
  player.AtEnd(frames, snapshots);

  EXPECT_TRUE(errorLines.empty()) << errorLines.size() << " error lines, the first: " << errorLines.front();
  EXPECT_TRUE(townStarts.empty()) << "town starts without twenty traffic vehicles: " << townStarts.front();
  EXPECT_EQ(checksDone, 3 * cycles);
  ASSERT_EQ(samples.size(), static_cast<size_t>(cycles));
  // The first cycle makes what is made on first use; from the second on nothing may pile up.
  std::string figures;
  for (const Sample& s : samples)
    figures += "  " + std::to_string(static_cast<int>(s.t)) + " s: " + std::to_string(s.residentMb) + " MB, " +
               std::to_string(s.objects) + " objects\n";
  const Sample& settled = samples[1];
  for (size_t i = 2; i < samples.size(); ++i) {
    EXPECT_LT(samples[i].residentMb - settled.residentMb, 5.0) << figures;
    EXPECT_EQ(samples[i].objects, settled.objects) << figures;
  }
  std::printf("soak: %d cycles, %.0f simulated minutes\n%s", cycles, cycles * kCycle / 60, figures.c_str());
  std::printf("soak: progress at the end: TotalDistance %.3f, TotalWatchedVideos %d, SavedGTLevels %d\n", distance,
              videos, levels);
  EXPECT_EQ(flowChecks, 7 * cycles) << "snapshots of the cycles' steps missing";
  EXPECT_GT(distance, 0.0f);
  EXPECT_GT(videos, 0) << "no rewarded video was watched in the cycles whose ads fill";
  EXPECT_EQ(levels, 3) << "the stunt level won opens the next";
}

}  // namespace
}  // namespace tc::app
