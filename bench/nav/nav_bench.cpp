// Navigation on a city-sized mesh: a grid town of 10 x 10 blocks of 100 m with 10 m roads
// (1110 m square), baked with the default settings.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/nav/nav_mesh.h"

namespace {

using tc::NavBakeInput;
using tc::NavMesh;
using tc::Vector3;

constexpr int kBlocks = 10;
constexpr float kBlock = 100, kRoad = 10;
constexpr float kPitch = kBlock + kRoad;
constexpr float kSize = kBlocks * kPitch + kRoad;

// The two triangles share the diagonal from corner 0 to corner 2. With x0 < x1 and z0 < z1 both
// wind to face +Y; swapping the bounds of one axis would turn them face down.
void AddRect(NavBakeInput& in, float x0, float z0, float x1, float z1) {
  // Taken before the insertion, so that the indices point at this rectangle's own corners.
  const auto base = static_cast<uint32_t>(in.vertices.size());
  in.vertices.insert(in.vertices.end(), {{x0, 0, z0}, {x0, 0, z1}, {x1, 0, z1}, {x1, 0, z0}});
  in.indices.insert(in.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

// Eleven streets run each way, the last from 1100 to 1110, which is kSize. Streets overlap at the
// crossings without sharing vertices. The obstacles stand in the east-west streets only, 10 x 11 =
// 110 of them, the first centred at x 50, z 2.5.
NavBakeInput GridTown() {
  NavBakeInput in;
  for (int i = 0; i <= kBlocks; ++i) {
    const float a = static_cast<float>(i) * kPitch;
    AddRect(in, 0, a, kSize, a + kRoad);  // east-west streets
    AddRect(in, a, 0, a + kRoad, kSize);  // north-south streets
  }
  // A parked truck in every block's street front, so that streets are not bare rectangles.
  for (int i = 0; i < kBlocks; ++i)
    for (int j = 0; j <= kBlocks; ++j)
      in.obstacles.push_back({{static_cast<float>(i) * kPitch + kRoad + 40, 1.5f, static_cast<float>(j) * kPitch + 2.5f},
                              {8, 3, 2.5f}, tc::Quaternion::Identity()});
  in.progressAfterSeconds = 1e9f;
  return in;
}

// Baked on the first call and then shared by the query benchmarks, which call it before their
// timed loops, so the bake stays out of their figures.
NavMesh& Town() {
  static std::unique_ptr<NavMesh> mesh = [] {
    tc::Console::SetEcho(false);
    return NavMesh::Bake(GridTown());
  }();
  return *mesh;
}

// A point in the middle of the road of street crossing (i, j).
Vector3 Crossing(int i, int j) {
  // Both indices run from 0 to kBlocks inclusive: (3, 4) gives x 335, z 445.
  return {static_cast<float>(i) * kPitch + kRoad / 2, 0, static_cast<float>(j) * kPitch + kRoad / 2};
}

void BM_PathAcrossTown(benchmark::State& state) {
  NavMesh& mesh = Town();
  tc::NavPath path;
  const Vector3 from = Crossing(0, 0), to = Crossing(kBlocks, kBlocks);
  for (auto _ : state) {
    benchmark::DoNotOptimize(mesh.CalculatePath(from, to, path));
  }
  state.counters["corners"] = static_cast<double>(path.corners.size());
  state.counters["polygons"] = mesh.PolygonCount();
  state.counters["tiles"] = mesh.TileCount();
}
BENCHMARK(BM_PathAcrossTown)->Unit(benchmark::kMicrosecond);

// Paths between seeded random points along the streets, as rejoining traffic asks for them.
void BM_PathRandomStreets(benchmark::State& state) {
  NavMesh& mesh = Town();
  // The fixed seed gives every run the same points, drawn before timing starts.
  tc::Random random(7);
  std::vector<Vector3> points;
  for (int k = 0; k < 256; ++k) {
    const int street = random.Range(0, kBlocks + 1);
    const float along = random.Range(5.0f, kSize - 5.0f);
    // Keeps 2 m from either side of the street: street 3 gives 332 to 338.
    const float across = static_cast<float>(street) * kPitch + random.Range(2.0f, kRoad - 2.0f);
    points.push_back(random.Value() < 0.5f ? Vector3{along, 0, across} : Vector3{across, 0, along});
  }
  tc::NavPath path;
  size_t k = 0;
  for (auto _ : state) {
    // Each goal is the next query's start; the last pair wraps from point 255 to point 0.
    benchmark::DoNotOptimize(mesh.CalculatePath(points[k % 256], points[(k + 1) % 256], path));
    ++k;
  }
}
BENCHMARK(BM_PathRandomStreets)->Unit(benchmark::kMicrosecond);

void BM_SamplePositionRadius100(benchmark::State& state) {
  NavMesh& mesh = Town();
  Vector3 out;
  // The first block spans 10 to 110 on both axes, so (40, 40) has no street under it and the
  // search must reach outwards.
  const Vector3 inBlock{kRoad + 30, 0, kRoad + 30};  // 30 m from the nearest street
  for (auto _ : state) benchmark::DoNotOptimize(mesh.SamplePosition(inBlock, 100, out));
}
BENCHMARK(BM_SamplePositionRadius100)->Unit(benchmark::kMicrosecond);

void BM_FindClosestEdge(benchmark::State& state) {
  NavMesh& mesh = Town();
  tc::NavEdgeHit hit;
  // At (365, 445), mid-street: the sides are about 5 m off, nearer than the truck centred at x
  // 380.
  const Vector3 onStreet = Crossing(3, 4) + Vector3{30, 0, 0};
  for (auto _ : state) benchmark::DoNotOptimize(mesh.FindClosestEdge(onStreet, hit));
}
BENCHMARK(BM_FindClosestEdge)->Unit(benchmark::kMicrosecond);

void BM_BakeTown(benchmark::State& state) {
  tc::Console::SetEcho(false);
  NavBakeInput in = GridTown();
  in.threads = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(NavMesh::Bake(in));
}
BENCHMARK(BM_BakeTown)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoadTownFromCache(benchmark::State& state) {
  tc::Console::SetEcho(false);
  const auto dir = std::filesystem::temp_directory_path() / "tcnav_bench_cache";
  // Leftovers from an earlier run must go, so that the untimed call below fills the cache afresh.
  std::filesystem::remove_all(dir);
  const NavBakeInput in = GridTown();
  NavMesh::BakeOrLoad(in, dir.string());
  for (auto _ : state) {
    auto mesh = NavMesh::BakeOrLoad(in, dir.string());
    // A silent rebake would pass for a slow load, so it fails the benchmark instead.
    if (!mesh || !mesh->LoadedFromCache()) state.SkipWithError("cache not used");
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoadTownFromCache)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
