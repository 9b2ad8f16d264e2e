// One physics step of a city: a truck-sized wheeled body and 20 traffic bodies on a 1 km x 1 km
// road mesh of about 100k triangles, with the traffic on its rails (kinematic, moved by its
// Transform every step) or off them (20 wheel-driven bodies); plus the ground probe and the
// obstacle sphere cast the traffic makes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"

namespace tc {
namespace {

constexpr float kStep = 0.02f;
constexpr int kCells = 224;       // 2 * 224 * 224 = 100352 triangles
constexpr float kSize = 1000.0f;  // metres

// A gently rolling 1 km square, heights from the engine's seeded random source.
void CityMesh(Engine& engine) {
  std::vector<Vector3> v;
  std::vector<uint32_t> idx;
  float cell = kSize / kCells;
  Random random(7);
  for (int z = 0; z <= kCells; ++z)
    for (int x = 0; x <= kCells; ++x)
      v.push_back({x * cell - kSize / 2, random.Range(0.0f, 0.05f) + 0.5f * std::sin(x * 0.05f), z * cell - kSize / 2});
  for (uint32_t z = 0; z < kCells; ++z)
    for (uint32_t x = 0; x < kCells; ++x) {
      uint32_t a = z * (kCells + 1) + x, b = a + 1, c = a + kCells + 1, d = c + 1;
      idx.insert(idx.end(), {a, c, b, b, c, d});
    }
  GameObject* city = engine.CreateObject("city");
  city->SetLayer(8);
  city->AddComponent<MeshCollider>()->SetMesh(std::move(v), std::move(idx));
}

// A wheeled body: body box plus four wheels, driving in a circle so it stays on the map.
Rigidbody* Vehicle(Engine& engine, const std::string& name, const Vector3& pos, float mass, const Vector3& size,
                   float wheelRadius, float torque, float steer) {
  GameObject* root = engine.CreateObject(name);
  root->transform()->SetPosition(pos);
  root->AddComponent<BoxCollider>()->SetSize(size);
  Rigidbody* rb = root->AddComponent<Rigidbody>();
  rb->SetMass(mass);
  rb->SetCenterOfMass({0, -size.y / 2, 0});
  for (int i = 0; i < 4; ++i) {
    GameObject* w = engine.CreateObject("wheel", root->transform());
    w->transform()->SetLocalPosition({(i % 2 ? 1 : -1) * size.x / 2, -size.y / 2, (i < 2 ? 1 : -1) * size.z * 0.4f});
    WheelCollider* wc = w->AddComponent<WheelCollider>();
    wc->SetRadius(wheelRadius);
    wc->SetSuspensionDistance(0.4f);
    wc->SetSuspensionSpring(mass * 30);
    wc->SetSuspensionDamper(mass * 3);
    wc->SetMotorTorque(torque);
    if (i < 2) wc->SetSteerAngle(steer);
  }
  return rb;
}

struct City {
  Engine engine;
  PhysicsWorld* world = nullptr;
  std::vector<Transform*> onRails;

  explicit City(bool trafficOffRails) {
    Console::SetEcho(false);
    world = &PhysicsWorld::Install(engine);
    CityMesh(engine);
    Vehicle(engine, "truck", {0, 2.5f, 0}, 3000, {2.5f, 1.5f, 5}, 0.8f, 1500, 10);
    for (int i = 0; i < 20; ++i) {
      Vector3 pos{-400 + 40.0f * i, 2, 100};
      if (trafficOffRails) {
        Vehicle(engine, "car", pos, 1200, {1.8f, 1.2f, 4.2f}, 0.35f, 300, 15);
      } else {
        GameObject* car = engine.CreateObject("car");
        car->transform()->SetPosition(pos);
        car->AddComponent<BoxCollider>()->SetSize({1.8f, 1.2f, 4.2f});
        car->AddComponent<Rigidbody>()->SetKinematic(true);
        onRails.push_back(car->transform());
      }
    }
    for (int i = 0; i < 50; ++i) Step(i);  // settle on the springs before measuring
  }
  void Step(long long n) {
    // Traffic on its rails slides along its lane at 10 m/s.
    for (size_t i = 0; i < onRails.size(); ++i)
      onRails[i]->SetPosition({-400 + 40.0f * i, 1.0f, 100 + 0.2f * static_cast<float>(n % 2000)});
    world->FixedStep(kStep);
  }
};

void BM_StepTruckAnd20KinematicOnCity(benchmark::State& state) {
  City city(false);
  long long n = 50;
  for (auto _ : state) city.Step(n++);
  state.SetLabel(std::to_string(city.world->BodyCount()) + " bodies");
}
BENCHMARK(BM_StepTruckAnd20KinematicOnCity)->Unit(benchmark::kMicrosecond);

void BM_StepTruckAnd20WheeledOnCity(benchmark::State& state) {
  City city(true);
  long long n = 50;
  for (auto _ : state) city.Step(n++);
  int grounded = 0;
  for (WheelCollider* w : city.engine.FindObjectsOfType<WheelCollider>()) grounded += w->IsGrounded() ? 1 : 0;
  state.SetLabel(std::to_string(grounded) + " of " + std::to_string(city.world->WheelCount()) + " wheels on the road");
}
BENCHMARK(BM_StepTruckAnd20WheeledOnCity)->Unit(benchmark::kMicrosecond);

void BM_GroundProbeOnCity(benchmark::State& state) {
  City city(false);
  RaycastHit hit;
  Random random(3);
  for (auto _ : state) {
    Vector3 p{random.Range(-450.0f, 450.0f), 10, random.Range(-450.0f, 450.0f)};
    benchmark::DoNotOptimize(city.world->Raycast(p, Vector3::Down(), 30, hit, MaskOf(8)));
  }
}
BENCHMARK(BM_GroundProbeOnCity);

void BM_ObstacleSphereCast(benchmark::State& state) {
  City city(false);
  RaycastHit hit;
  int i = 0;
  for (auto _ : state) {
    Vector3 from{-400 + 40.0f * (i++ % 20), 1.0f, 90};
    benchmark::DoNotOptimize(city.world->SphereCast(from, 1.0f, Vector3::Forward(), 15, hit, ~MaskOf(8)));
  }
}
BENCHMARK(BM_ObstacleSphereCast);

}  // namespace
}  // namespace tc

BENCHMARK_MAIN();
