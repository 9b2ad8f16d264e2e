// The traffic vehicle handler's cost off the rails, on a flat square of road with its navigation
// mesh:
//   BM_DrivingBack/N  N cars driving by themselves towards a waypoint far away: one frame is the
//                     per-update entry (follower, controller, one obstacle ray) and the per-step
//                     entry (wheels) for every car, plus the physics step that drives them.
//   BM_PlannerRun     one planner run of a 200 m rejoin path over open ground, from its start to
//                     its plan; it is spread over frames, so the frames per run are reported too.
// BM_DrivingBack/0 is the empty world's frame, the base to subtract.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "ai/ai_car_equipment.h"
#include "ai/ai_car_handler.h"
#include "platform/core/log.h"
#include "platform/nav/nav_mesh_system.h"
#include "platform/physics/physics.h"
#include "traffic/traffic_data.h"
#include "traffic/traffic_lane_manager.h"
#include "traffic/traffic_setup.h"

namespace tc {
namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kHalf = 400.0f;  // the square of road is 800 m across

// Calls a car's handler as the traffic manager does while the car is off its rails.
class OffRails : public ComponentT<OffRails> {
 public:
  AICarHandler* handler = nullptr;
  void Update() override { handler->TrafficAIUpdate(); }
  void FixedUpdate() override { handler->TrafficAIFixedUpdate(); }
};

struct World {
  explicit World(int cars) {
    Console::SetEcho(false);
    PhysicsWorld::Install(engine);
    const std::vector<Vector3> v{{-kHalf, 0, -kHalf}, {kHalf, 0, -kHalf}, {kHalf, 0, kHalf}, {-kHalf, 0, kHalf}};
    const std::vector<uint32_t> idx{0, 2, 1, 0, 3, 2};
    GameObject* road = engine.CreateObject("Road");
    road->SetLayer(engine.layers().NameToLayer("Road"));
    road->AddComponent<MeshCollider>()->SetMesh(v, idx);
    NavBakeInput in;
    in.vertices = v;
    in.indices = idx;
    in.settings.cellSize = 1.0f;
    NavMeshSystem::Install(engine).SetMesh(std::shared_ptr<NavMesh>(NavMesh::Bake(in)));
    GameObject* car = MakeTrafficVehicleTemplate(engine, TrafficVehicleLook{"TrafficCar", {1.8f, 1.4f, 4.2f}, 1200.0f, {}, false});
    manager = AddTrafficManager(engine, {MapTrafficData{}}, {car}, [&](TrafficLaneManager& m) {
      m.TrafficActionWhenHit = ActionWhenHit::SmartAIDynamicallyRejoin;
      AICarHandlerSettings s;
      s.MaxSpeed = 45;
      s.ForceAmount = 300;
      s.BodyDrag = 0.2f;
      EquipTrafficVehicleForFreeDriving(engine, car, s);
    });
    records.resize(static_cast<size_t>(cars));
    for (int i = 0; i < cars; ++i) {
      const Vector3 at{-300.0f + 12.0f * static_cast<float>(i % 10), 0.1f, -300.0f + 12.0f * static_cast<float>(i / 10)};
      GameObject* obj = engine.Instantiate(car, at, Quaternion::Euler(0, 45, 0));
      auto* h = obj->GetComponent<AICarHandler>();
      auto* refs = obj->GetComponent<VehicleRefData>();
      auto* body = obj->GetComponent<Rigidbody>();
      VehicleTrafficData& d = records[static_cast<size_t>(i)];
      d.VehicleObj = obj;
      d.VehicleBody = body;
      d.IsOnRoad = false;
      h->Setup(body, &d, refs->HazardLightsOff, refs->HazardLightsOn);
      body->SetKinematic(false);
      body->SetUseGravity(true);
      handlers.push_back(h);
      obj->AddComponent<OffRails>()->handler = h;
      h->PathData.GeneratedPath = {at + Vector3{700, 0, 700}};
      h->PathData.HasPathGenerated = true;
    }
    engine.Frame(kFrame);
  }
  Engine engine{EngineConfig{5, ""}};
  TrafficLaneManager* manager = nullptr;
  std::vector<VehicleTrafficData> records;
  std::vector<AICarHandler*> handlers;
};

void BM_DrivingBack(benchmark::State& state) {
  const int cars = static_cast<int>(state.range(0));
  World w(cars);
  for (int i = 0; i < 60; ++i) w.engine.Frame(kFrame);  // under way
  for (auto _ : state) w.engine.Frame(kFrame);
  state.counters["cars"] = cars;
}
BENCHMARK(BM_DrivingBack)->Arg(0)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);

void BM_PlannerRun(benchmark::State& state) {
  World w(1);
  AICarHandler& h = *w.handlers[0];
  w.records[0].IsOnRoad = true;  // one run, no successor
  const Vector3 from = h.transform()->Position();
  long long frames = 0;
  for (auto _ : state) {
    h.transform()->SetPosition(from);
    h.StartCoroutine(h.GeneratePath(from + Vector3{140, 0, 140}));
    while (h.ActivePlannerRoutines() > 0) {
      w.engine.Frame(kFrame);
      ++frames;
    }
  }
  state.counters["frames_per_run"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
  state.counters["waypoints"] = static_cast<double>(h.PathData.GeneratedPath.size());
}
BENCHMARK(BM_PlannerRun)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tc

BENCHMARK_MAIN();
