// The whole headless game frame in free drive: the app's own scenes, the truck driving through the
// town along its roads, its twenty traffic cars about it, the end-of-frame
// preferences flush and everything else a frame of the headless game does. The goal is a median
// under 250 us and a 99th percentile under 1 ms (release build).
//
// Each iteration is one frame; the counters are the median and the 99th percentile of the frame
// times in microseconds, the traffic vehicles at the end and the truck's mean speed (km/h), which
// shows that it drove rather than stood against a wall. The driver's own steering is left out of
// the time measured: a player's input costs the game nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <vector>

#include "app/command_line.h"
#include "app/prefs_setup.h"
#include "app/scenes.h"
#include "app/script.h"
#include "app/script_player.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/prefs/player_prefs.h"
#include "platform/vehicle/truck_controller.h"
#include "traffic/traffic_lane_manager.h"

namespace {

using namespace tc;

constexpr float kFrame = 1.0f / 60.0f;
constexpr double kDriveFrom = 3.0;      // Play at 2.5 s, the throttle at 3
constexpr double kMeasureFrom = 10.0;   // the truck up to speed, the traffic spread about it

// The player's part: Play from the main menu; the driving is the Driver's.
constexpr const char* kScript = R"([{"at": 2.5, "action": "call", "object": "GameManager", "operation": "Play"}])";

// Drives the truck through the town along the traffic's lanes, as a player keeping to the roads
// would: it steers for a point some metres ahead on the lane it is on, going on at every lane end
// the straightest way, at a town speed. Stuck against something (a car it rammed, a kerb in a
// tight turn), it backs off for a moment and finds its lane again.
class Driver {
 public:
  void Steer(Engine& engine) {
    TruckController* truck = engine.FindObjectOfType<TruckController>();
    const TrafficLaneManager* m = TrafficLaneManager::Instance;
    if (!truck || !m || !m->ActiveMapTrafficData) return;
    const Vector3 at = truck->gameObject()->transform()->Position();
    const MapTrafficData& map = *m->ActiveMapTrafficData;
    Input& in = engine.input();
    stuck_ = truck->Speed() < 3.0f ? stuck_ + kFrame : 0.0f;
    if (reverse_ > 0 || stuck_ > 1.5f) {
      if (reverse_ <= 0) reverse_ = 1.5f, steerBack_ = -lastSteer_;
      reverse_ -= kFrame;
      stuck_ = 0;
      in.SetAxis("Vertical", -1.0f);
      in.SetAxis("Horizontal", steerBack_);
      if (reverse_ <= 0) road_ = -1;
      return;
    }
    if (road_ < 0 || Vector3::Distance(at, Point(map, progress_)) > 12.0f) Nearest(map, at);
    // Move the chase point on until it is far enough ahead.
    for (int i = 0; i < 200 && Vector3::Distance(at, Point(map, progress_)) < kLookAhead; ++i) {
      progress_ += 0.05f;
      if (progress_ >= 1.0f) {
        const TrafficLaneData& lane = map.RoadData[static_cast<size_t>(road_)].Lanes[static_cast<size_t>(lane_)];
        if (lane.JointLanes.empty()) break;
        const Vector3 ahead = lane.Bezier.GetDirection(1.0f) * Vector3::Forward();
        float straightest = -2;
        for (const JointLaneData& j : lane.JointLanes) {
          const Vector3 d = map.RoadData[static_cast<size_t>(j.RoadID)].Lanes[static_cast<size_t>(j.LaneID)]
                                .Bezier.GetDirection(1.0f) * Vector3::Forward();
          if (Vector3::Dot(d, ahead) > straightest) straightest = Vector3::Dot(d, ahead), road_ = j.RoadID, lane_ = j.LaneID;
        }
        progress_ = 0;
      }
    }
    const Vector3 to = Point(map, progress_) - at;
    const float want = std::atan2(to.x, to.z) * 57.29578f;
    float turn = want - truck->gameObject()->transform()->Rotation().Heading();
    while (turn > 180) turn -= 360;
    while (turn < -180) turn += 360;
    lastSteer_ = std::clamp(turn / 25.0f, -1.0f, 1.0f);
    in.SetAxis("Horizontal", lastSteer_);
    in.SetAxis("Vertical", truck->Speed() < kTownKmh ? 1.0f : 0.0f);
  }

 private:
  static constexpr float kLookAhead = 14.0f, kTownKmh = 45.0f;
  Vector3 Point(const MapTrafficData& map, float t) const {
    return map.RoadData[static_cast<size_t>(road_)].Lanes[static_cast<size_t>(lane_)].Bezier.GetPosition(std::min(t, 1.0f), true);
  }
  void Nearest(const MapTrafficData& map, const Vector3& at) {
    float best = 1e30f;
    for (size_t r = 0; r < map.RoadData.size(); ++r)
      for (size_t l = 0; l < map.RoadData[r].Lanes.size(); ++l)
        for (int i = 0; i <= 20; ++i) {
          const float t = static_cast<float>(i) / 20;
          const float d = Vector3::Distance(at, map.RoadData[r].Lanes[l].Bezier.GetPosition(t, true));
          if (d < best) best = d, road_ = static_cast<int>(r), lane_ = static_cast<int>(l), progress_ = t;
        }
  }
  int road_ = -1, lane_ = -1;
  float progress_ = 0;
  float stuck_ = 0, reverse_ = 0, steerBack_ = 0, lastSteer_ = 0;
};

void BM_GameFrame(benchmark::State& state) {
  Console::SetEcho(false);
  Console::Clear();
  EngineConfig config;
  config.seed = 7;
  const std::string layers = app::ContentDirectory() + "/layers.json";
  if (std::filesystem::exists(layers)) config.layerTablePath = layers;
  Engine engine(config);
  app::OpenGamePrefs(app::PrefsOptions{}, /*playersFile=*/false, engine);
  PlayerPrefs::SetInt("PolicyCheck", 1);  // the consent asked before: straight to the menu
  app::RegisterScenes(engine);
  engine.LoadScene(0);
  app::Script script;
  std::string error;
  if (!app::ParseScriptText(kScript, "frame bench", script, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  app::ScriptPlayer player(engine, script, kFrame);
  nlohmann::json snapshots = nlohmann::json::array();
  long long k = 0;
  Driver driver;
  auto frame = [&] {
    player.BeforeFrame(k, snapshots);
    engine.Frame(kFrame);
    ++k;
  };
  while (k * kFrame < kMeasureFrom) {
    if (k * kFrame >= kDriveFrom) driver.Steer(engine);
    frame();
  }

  std::vector<double> micros;
  micros.reserve(static_cast<size_t>(state.max_iterations));
  double speedSum = 0;
  for (auto _ : state) {
    state.PauseTiming();
    driver.Steer(engine);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    frame();
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    state.PauseTiming();
    if (TruckController* truck = engine.FindObjectOfType<TruckController>()) speedSum += truck->Speed();
    if (micros.size() % 600 == 0) Console::Clear();  // the scene's log lines would pile up otherwise
    state.ResumeTiming();
  }
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros[std::min(micros.size() - 1, static_cast<size_t>(q * micros.size()))]; };
  state.counters["median_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = micros.back();
  state.counters["traffic"] = TrafficLaneManager::Instance ? TrafficLaneManager::Instance->TotalAIVehicles : 0;
  state.counters["mean_kmh"] = speedSum / static_cast<double>(micros.size());
}
// A minute of game at 60 frames a second.
BENCHMARK(BM_GameFrame)->Iterations(3600)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
