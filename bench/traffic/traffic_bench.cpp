// The traffic's per-frame cost: one frame is one physics-step driver call and one frame driver
// call (lane following, ground probes, placement), on generated grid towns sized to the
// population. The physics world takes its step between frames, untimed, as in the game. Two kinds of run:
//   Monitored  one player in a corner of the town: every detail level occurs, most vehicles far.
//   AllNear    every vehicle within 200 units of a player (one player per small town, the towns
//              side by side): levels 0-2 only, ground probes against the road meshes.
// Reported per run: ns per vehicle-step, heap allocations per frame, and the level counts.
// BM_TrafficFrameNoProbes repeats the monitored runs without ground probes, to tell the traffic's
// own cost from that of the physics queries. BM_TrafficFrameColdCaches repeats both kinds with
// the caches emptied before every frame, so that every population's frame starts from memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "traffic/city_generator.h"
#include "traffic/city_scene.h"
#include "traffic/traffic_setup.h"

// --- heap allocation counter --------------------------------------------------------------------
namespace {
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocations{0};
void* CountedAlloc(size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* CountedAlignedAlloc(size_t n, std::align_val_t a) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  size_t align = static_cast<size_t>(a);
  if (void* p = std::aligned_alloc(align, (n + align - 1) / align * align)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(size_t n) { return CountedAlloc(n); }
void* operator new[](size_t n) { return CountedAlloc(n); }
void* operator new(size_t n, std::align_val_t a) { return CountedAlignedAlloc(n, a); }
void* operator new[](size_t n, std::align_val_t a) { return CountedAlignedAlloc(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }

namespace tc {
namespace {

constexpr float kFrame = 0.02f;

// A grid town's lane network moved by `offset`, with its road ids shifted by `roadBase`.
void AppendMap(MapTrafficData& into, const MapTrafficData& town, const Vector3& offset) {
  const int roadBase = into.RoadCount;
  for (const TrafficRoadData& road : town.RoadData) {
    TrafficRoadData r = road;
    for (TrafficLaneData& lane : r.Lanes) {
      lane.RoadID += roadBase;
      auto& points = lane.Bezier.CachedPoints;
      points[0] += offset;
      points[3] += offset;
      for (int i = 1; i <= std::min(2, lane.Bezier.BezierPointCount); ++i) points[static_cast<size_t>(i)] += offset;
      for (JointLaneData& j : lane.JointLanes) j.RoadID += roadBase;
    }
    into.RoadData.push_back(std::move(r));
  }
  into.RoadCount = static_cast<int32_t>(into.RoadData.size());
}

void AddRoadMeshes(Engine& engine, const CityData& town, const Vector3& offset) {
  CityData moved;
  moved.name = town.name;
  for (const CityMesh& m : town.meshes) {
    if (m.layer != "Road") continue;
    CityMesh c = m;
    for (Vector3& v : c.vertices) v += offset;
    moved.meshes.push_back(std::move(c));
  }
  BuildCityColliders(engine, moved);
}

struct World {
  std::unique_ptr<Engine> engine;
  TrafficLaneManager* manager = nullptr;
  int vehicles = 0;
};

// Grid blocks for a population: about 20 vehicles per block with two lanes each way, and at
// least 3 x 3 blocks so that a town reaches past the far distance.
int BlocksFor(int vehicles) {
  return std::max(3, static_cast<int>(std::lround(std::sqrt(vehicles / 20.0))));
}

// One world at a time: the benchmark runs each argument set's repetitions back to back.
World& GetWorld(int vehicles, bool allNear, bool probes) {
  static std::tuple<int, bool, bool> key{-1, false, false};
  static std::unique_ptr<World> slot;
  if (slot && key == std::tuple<int, bool, bool>{vehicles, allNear, probes}) return *slot;
  slot.reset();
  key = {vehicles, allNear, probes};
  Console::SetEcho(false);
  slot = std::make_unique<World>();
  World& w = *slot;
  w.engine = std::make_unique<Engine>(EngineConfig{42, ""});
  Engine& e = *w.engine;
  PhysicsWorld::Install(e);

  MapTrafficData map;
  std::vector<Vector3> players;
  if (!allNear) {
    GridCityParams p;
    p.blocks = BlocksFor(vehicles);
    p.blockLength = 100.0f;
    p.lanes = 2;
    CityData town = GenerateGridCity(p, 7);
    AppendMap(map, town.traffic, {});
    AddRoadMeshes(e, town, {});
    const float corner = -0.5f * p.blocks * p.blockLength;
    players.push_back({corner + 60.0f, 1.0f, corner + 60.0f});
  } else {
    // Towns of 3 x 3 blocks of 90 m, the player in the middle block beside the roads: every lane
    // point within 200 units of it.
    GridCityParams p;
    p.blocks = 3;
    p.blockLength = 90.0f;
    p.lanes = 2;
    CityData town = GenerateGridCity(p, 7);
    const int perTown = 150;
    const int towns = std::max(1, (vehicles + perTown - 1) / perTown);
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(towns))));
    for (int t = 0; t < towns; ++t) {
      Vector3 offset{600.0f * (t % side), 0.0f, 600.0f * (t / side)};
      AppendMap(map, town.traffic, offset);
      AddRoadMeshes(e, town, offset);
      players.push_back(offset + Vector3{0, 1.0f, 0});  // the middle block's centre
    }
  }

  GameObject* car = MakeTrafficVehicleTemplate(e, TrafficVehicleLook{"TrafficCar", {1.8f, 1.4f, 4.2f}, 1200.0f, {}, false});
  w.manager = AddTrafficManager(e, {std::move(map)}, {car});
  w.manager->NeverRaycast = !probes;
  w.manager->SetActiveMap(0);
  for (size_t i = 0; i < players.size(); ++i) {
    GameObject* p = e.CreateObject("Player" + std::to_string(i));
    p->transform()->SetPosition(players[i]);
    w.manager->AddMonitoredTransform(p->transform());
  }
  // Spawning keeps 50 units from every player at the lane start; in the packed towns spawn with
  // nobody watching, then let the first steps classify the vehicles.
  std::vector<Transform*> watching = w.manager->TrafficMonitoredTransforms;
  if (allNear) w.manager->ClearMonitoredTransforms();
  w.vehicles = w.manager->SpawnTrafficUntil(vehicles);
  for (Transform* t : watching) w.manager->AddMonitoredTransform(t);
  // Settle into steady traffic: queues formed, levels assigned, every list at its working size
  // (3000 frames, or as many as 20 seconds allow).
  const auto settleEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  PhysicsWorld& physics = *PhysicsWorld::Of(e);
  for (int i = 0; i < 3000 && std::chrono::steady_clock::now() < settleEnd; ++i) {
    w.manager->RunPhysicsDriver(kFrame);
    physics.FixedStep(kFrame);
    w.manager->RunFrameDriver(kFrame);
  }
  return w;
}

// Evicts the traffic's memory from every cache level: a read of a buffer three times the size
// of this machine's last-level cache (96 MB covers the 32 MB here with room to spare).
void EvictCaches() {
  static std::vector<uint64_t> junk(96u << 20 >> 3, 1);
  uint64_t sum = 0;
  for (size_t i = 0; i < junk.size(); i += 8) sum += junk[i];
  benchmark::DoNotOptimize(sum);
}

void RunFrames(benchmark::State& state, bool probes, bool coldCaches = false) {
  const int vehicles = static_cast<int>(state.range(0));
  const bool allNear = state.range(1) != 0;
  World& w = GetWorld(vehicles, allNear, probes);
  TrafficLaneManager& m = *w.manager;

  PhysicsWorld& physics = *PhysicsWorld::Of(*w.engine);
  const uint64_t steps0 = m.VehicleSteps(), probes0 = m.GroundProbes();
  g_allocations = 0;
  double ns = 0;
  for (auto _ : state) {
    // The physics step keeps the bodies' broadphase as a running game has it; it is the physics
    // service's cost, so it is neither timed nor counted.
    state.PauseTiming();
    physics.FixedStep(kFrame);
    if (coldCaches) EvictCaches();
    state.ResumeTiming();
    g_counting = true;
    const auto t0 = std::chrono::steady_clock::now();
    m.RunPhysicsDriver(kFrame);
    m.RunFrameDriver(kFrame);
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    g_counting = false;
  }

  const double frames = static_cast<double>(state.iterations());
  const double steps = static_cast<double>(m.VehicleSteps() - steps0);
  state.counters["vehicles"] = w.vehicles;
  state.counters["ns_per_vehicle_step"] = steps > 0 ? ns / steps : 0.0;
  state.counters["us_per_frame"] = ns / frames / 1000.0;
  state.counters["allocs_per_frame"] = static_cast<double>(g_allocations.load()) / frames;
  state.counters["probes_per_frame"] = static_cast<double>(m.GroundProbes() - probes0) / frames;
  state.counters["level0"] = m.CalcMode0Count;
  state.counters["level1"] = m.CalcMode1Count;
  state.counters["level2"] = m.CalcMode2Count;
  state.counters["level3"] = m.CalcMode3Count;
}

void BM_TrafficFrame(benchmark::State& state) { RunFrames(state, true); }
// The same without ground probes (NeverRaycast): the traffic's own work apart from the physics
// queries it makes.
void BM_TrafficFrameNoProbes(benchmark::State& state) { RunFrames(state, false); }
// Both kinds of run with every cache emptied before each frame, as a game's frame leaves them
// after rendering and physics: the per-vehicle work at equal footing for every population.
// Back to back, the smaller towns' frames find most of their memory still in the caches.
void BM_TrafficFrameColdCaches(benchmark::State& state) { RunFrames(state, true, true); }

// A smoke run (a --benchmark_min_time below 0.1 s) leaves out the 20,000-vehicle worlds, whose
// set-up alone takes about a minute; TRUCKCITY_BENCH_FULL=1 keeps them.
void Register(bool full) {
  std::vector<int64_t> sizes{20, 200, 2000};
  if (full) sizes.push_back(20000);
  benchmark::RegisterBenchmark("BM_TrafficFrame", BM_TrafficFrame)
      ->ArgNames({"vehicles", "all_near"})
      ->ArgsProduct({sizes, {0, 1}})
      ->Unit(benchmark::kMicrosecond)
      ->MinTime(0.5);
  benchmark::RegisterBenchmark("BM_TrafficFrameNoProbes", BM_TrafficFrameNoProbes)
      ->ArgNames({"vehicles", "all_near"})
      ->ArgsProduct({sizes, {0}})
      ->Unit(benchmark::kMicrosecond)
      ->MinTime(0.5);
  // A fixed number of frames: each one's eviction takes some milliseconds, untimed.
  benchmark::RegisterBenchmark("BM_TrafficFrameColdCaches", BM_TrafficFrameColdCaches)
      ->ArgNames({"vehicles", "all_near"})
      ->ArgsProduct({sizes, {0, 1}})
      ->Unit(benchmark::kMicrosecond)
      ->Iterations(full ? 300 : 3);
}

}  // namespace
}  // namespace tc

int main(int argc, char** argv) {
  bool full = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const std::string flag = "--benchmark_min_time=";
    if (a.rfind(flag, 0) == 0 && std::atof(a.c_str() + flag.size()) < 0.1) full = false;
  }
  if (const char* f = std::getenv("TRUCKCITY_BENCH_FULL"); f && *f == '1') full = true;
  tc::Register(full);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
