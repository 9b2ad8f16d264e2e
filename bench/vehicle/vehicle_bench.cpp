// One physics step of a city: the player's truck driving on a grid town of 10 x 10 blocks of
// 100 m (1110 m square, the streets a triangle mesh, a building box on every block), with 20
// traffic bodies that are either kinematic (on their rails) or trucks on raycast wheels.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/vehicle/truck_controller.h"
#include "platform/vehicle/truck_settings.h"
#include "platform/vehicle/truck_template.h"

namespace {

using namespace tc;

// Each benchmark builds one Town outside the timed loop, then times Step on that same world
// without ever resetting it. The constructor lays the streets and buildings, spawns the player and
// the traffic and runs the settling steps. Kinematic cars go into a list that Step moves by hand;
// with wheeled traffic that list stays empty and the trucks run on the input set once at spawn.
constexpr int kBlocks = 10;
constexpr float kBlock = 100, kRoad = 10;
constexpr float kPitch = kBlock + kRoad;
constexpr float kSize = kBlocks * kPitch + kRoad;
constexpr int kTraffic = 20;

void AddRect(std::vector<Vector3>& v, std::vector<uint32_t>& idx, float x0, float z0, float x1, float z1) {
  // Streets in 10 m tiles, as a city's road mesh is.
  for (float x = x0; x < x1; x += kRoad)
    for (float z = z0; z < z1; z += kRoad) {
      // Taken before the insert, so the indices point at this tile's own four corners; tiles share
      // no vertices. Both triangles wind so that the cross product of their edges points up.
      auto base = static_cast<uint32_t>(v.size());
      float xe = std::min(x + kRoad, x1), ze = std::min(z + kRoad, z1);
      v.insert(v.end(), {{x, 0, z}, {x, 0, ze}, {xe, 0, ze}, {xe, 0, z}});
      idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
}

struct Town {
  explicit Town(bool wheeledTraffic) {
    Console::SetEcho(false);
    physics = &PhysicsWorld::Install(engine);
    std::vector<Vector3> v;
    std::vector<uint32_t> idx;
    // One street more than blocks, to close the far side: the last starts at 1100 and ends at
    // 1110. Streets of both directions lay their own tiles at a crossing, so the mesh is doubled
    // there.
    for (int i = 0; i <= kBlocks; ++i) {
      float a = static_cast<float>(i) * kPitch;
      AddRect(v, idx, 0, a, kSize, a + kRoad);
      AddRect(v, idx, a, 0, a + kRoad, kSize);
    }
    GameObject* road = engine.CreateObject("Roads");
    road->SetLayer(engine.layers().NameToLayer("Road"));
    road->AddComponent<MeshCollider>()->SetMesh(std::move(v), std::move(idx));
    for (int i = 0; i < kBlocks; ++i)
      for (int j = 0; j < kBlocks; ++j) {
        GameObject* b = engine.CreateObject("Building");
        b->SetLayer(engine.layers().NameToLayer("Building"));
        // The block's centre: for i = 0, 10 + 55 - 5 = 60, midway between the streets ending at 10
        // and starting at 110. The 80 m box then covers 20 to 100, 10 m clear of either street.
        b->transform()->SetPosition({kRoad + (static_cast<float>(i) + 0.5f) * kPitch - kRoad / 2, 10,
                                     kRoad + (static_cast<float>(j) + 0.5f) * kPitch - kRoad / 2});
        b->AddComponent<BoxCollider>()->SetSize({80, 20, 80});
      }

    std::vector<TruckSettings> trucks;
    std::string error;
    if (!LoadTruckCatalog(DefaultTruckDirectory(), trucks, error)) std::abort();
    GameObject* tmpl = BuildTruckTemplate(engine, trucks[0]);
    player = TruckController::Spawn(tmpl, {kRoad / 2, 2.5f, 20}, Quaternion::Identity());
    TruckInput in;
    in.throttle = 0.6f;
    in.steer = 0.3f;
    player->SetInput(in);

    for (int k = 0; k < kTraffic; ++k) {
      // From 40 to 515 along the second street, whose middle is x = 115; the player starts on the
      // first, at x = 5.
      float z = 40 + 25 * static_cast<float>(k);
      if (wheeledTraffic) {
        TruckController* t = TruckController::Spawn(tmpl, {kPitch + kRoad / 2, 2.5f, z}, Quaternion::Identity());
        t->gameObject()->SetLayerRecursively(engine.layers().NameToLayer("Traffic"));
        TruckInput drive;
        drive.throttle = 0.4f;
        t->SetInput(drive);
      } else {
        GameObject* car = engine.CreateObject("Traffic");
        car->SetLayer(engine.layers().NameToLayer("Traffic"));
        car->transform()->SetPosition({kPitch + kRoad / 2, 0.8f, z});
        auto* rb = car->AddComponent<Rigidbody>();
        rb->SetMass(1200);
        rb->SetKinematic(true);
        car->AddComponent<BoxCollider>()->SetSize({1.8f, 1.4f, 4.2f});
        rails.push_back(car);
      }
    }
    for (int i = 0; i < 100; ++i) Step();  // settle
  }

  void Step() {
    // Cars on their rails creep along the street every step, as the traffic places them.
    for (GameObject* car : rails) {
      Vector3 p = car->transform()->Position();
      // 0.2 m per 0.02 s step is 10 m/s. Past 1090 a car starts again at 20, so a run of any
      // length keeps it on the street.
      p.z = p.z > kSize - 20 ? 20 : p.z + 0.2f;
      car->transform()->SetPosition(p);
    }
    engine.Frame(0.02f);
  }

  // Declared first, so it exists before the constructor body fills it and is destroyed after the
  // other members, whose pointers lead to things made in it.
  Engine engine;
  PhysicsWorld* physics = nullptr;
  TruckController* player = nullptr;
  std::vector<GameObject*> rails;
};

void BM_StepTruckWithKinematicTraffic(benchmark::State& state) {
  Town town(false);
  for (auto _ : state) town.Step();
  state.counters["bodies"] = town.physics->BodyCount();
}
BENCHMARK(BM_StepTruckWithKinematicTraffic)->Unit(benchmark::kMicrosecond);

void BM_StepTruckWithWheeledTraffic(benchmark::State& state) {
  Town town(true);
  for (auto _ : state) town.Step();
  state.counters["bodies"] = town.physics->BodyCount();
}
BENCHMARK(BM_StepTruckWithWheeledTraffic)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
