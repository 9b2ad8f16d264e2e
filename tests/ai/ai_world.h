#pragma once
// A small world for the traffic vehicle's scenarios: a straight two-way road with ground beside
// it and its navigation mesh, a traffic manager with one map and the damage effects, a physical
// traffic car template equipped for free driving, and a heavy player box that can ram.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ai/ai_car_equipment.h"
#include "ai/ai_car_handler.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/nav/nav_mesh.h"
#include "platform/nav/nav_mesh_system.h"
#include "platform/physics/physics.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/particle_system.h"
#include "traffic/traffic_data.h"
#include "traffic/traffic_lane_manager.h"

namespace tc::testing {

constexpr float kStep = 0.02f;  // one physics step per frame

struct AIWorldOptions {
  ActionWhenHit mode = ActionWhenHit::SmartAIDynamicallyRejoin;
  float roadLength = 800.0f;    // along x, centred on the origin
  float roadHalfWidth = 7.0f;   // lanes at z = -3.5 (eastbound) and +3.5 (westbound)
  bool navMesh = true;
  bool ground = true;           // ground beside the road (probes off the road hit it)
  bool effects = true;          // smoke, fire, explosion and spark templates on the manager
  std::vector<NavObstacle> navObstacles;  // holes in the mesh (no collider)
  uint64_t seed = 11;
};

inline void AddQuad(std::vector<Vector3>& v, std::vector<uint32_t>& idx, float x0, float z0, float x1, float z1,
                    float y) {
  const uint32_t b = static_cast<uint32_t>(v.size());
  v.insert(v.end(), {{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}});
  // Counter-clockwise seen from above, so the faces point up.
  idx.insert(idx.end(), {b, b + 2, b + 1, b, b + 3, b + 2});
}

class AIWorld {
 public:
  explicit AIWorld(AIWorldOptions o = {}) : options(std::move(o)), engine(EngineConfig{options.seed, ""}) {
    Console::SetEcho(false);
    Console::Clear();
    physics = &PhysicsWorld::Install(engine);
    audio = &AudioSystem::Install(engine);
    navSystem = &NavMeshSystem::Install(engine);
    roadLayer = engine.layers().NameToLayer("Road");
    playerLayer = engine.layers().NameToLayer("Player");
    trafficLayer = engine.layers().NameToLayer("Traffic");
    groundLayer = engine.layers().NameToLayer("Ground");
    obstacleLayer = engine.layers().NameToLayer("Obstacle");
    BuildRoad();
    MakeTemplate();
    managerObj = engine.CreateObject("TrafficLaneManager");
    managerObj->SetActive(false);  // set-up runs in Start(), with the settings in place
    manager = managerObj->AddComponent<TrafficLaneManager>();
    manager->TrafficActionWhenHit = options.mode;
    manager->RoadLayer = MaskOf(roadLayer);
    manager->PlayerLayer = MaskOf(playerLayer);
    manager->AILayer = MaskOf(trafficLayer);
    manager->ObstacleLayer = MaskOf(obstacleLayer) | engine.layers().GetMask({"Building"});
    manager->CarTemplates.emplace_back(carTemplate);
    if (options.effects) AddTrafficDamageEffects(engine, *manager);
    BuildLanes();
  }
  ~AIWorld() { DeviceFacts::ClearGraphicsTierOverride(); }

  void Start() {
    managerObj->SetActive(true);
    manager->SetActiveMap(0);
  }

  // Spawns the car on lane 0 (eastbound) or 1 (westbound) and puts its record at `progress`.
  int Spawn(float progress, int road = 0) {
    auto saved = manager->TrafficMonitoredTransforms;
    manager->ClearMonitoredTransforms();
    bool made = false;
    for (int attempt = 0; attempt < 100 && !made; ++attempt) made = manager->SpawnRandomTrafficVehicle(road, 0);
    for (Transform* t : saved) manager->AddMonitoredTransform(t);
    EXPECT_TRUE(made);
    if (!made) return -1;
    AIVehicleLaneData& r = Lane(road).ActiveAIVehicles.back();
    r.VehicleProgress = progress;
    return r.VehicleID;
  }

  // The heavy player: a dynamic box on the player layer that floats (no gravity) until it is
  // let fall, and is the monitored point of the traffic.
  GameObject* AddPlayer(const Vector3& position) {
    player = engine.CreateObject("Player");
    player->SetLayer(playerLayer);
    player->transform()->SetPosition(position);
    playerBody = player->AddComponent<Rigidbody>();
    playerBody->SetMass(3000.0f);
    playerBody->SetUseGravity(false);
    player->AddComponent<BoxCollider>()->SetSize({2.2f, 1.6f, 4.5f});
    manager->AddMonitoredTransform(player->transform());
    return player;
  }
  // Parks the player (kinematic, no push) at a place.
  void ParkPlayer(const Vector3& position) {
    playerBody->SetKinematic(true);
    player->transform()->SetPosition(position);
    manager->RefreshMonitoredPoints();
  }

  // Throws the player sideways at a car driving along lane 0 so that they meet `gap` metres
  // from where the player starts, at `speed` m/s. Returns after the first contact (or `timeout`).
  bool RamFromTheSide(int car, float speed, float gap = 6.0f, float timeout = 2.0f) {
    VehicleTrafficData& v = Vehicle(car);
    AICarHandler& h = *v.CarHandler;
    const int before = h.ImpactsAccepted();
    const float t = gap / speed;
    // The record moves at its speed factor times 15 units per second along the straight lane.
    const Vector3 at = v.VehicleObj->transform()->Position() + Vector3{15.0f * Record(car).VehicleSpeed * t, 0, 0};
    playerBody->SetKinematic(false);
    player->transform()->SetPosition({at.x, 0.9f, at.z + gap + 1.0f + 1.1f});
    player->transform()->SetRotation(Quaternion::Identity());
    playerBody->SetVelocity({0, 0, -speed});
    playerBody->SetAngularVelocity({});
    hitFrame = -1;
    for (int i = 0; i < static_cast<int>(timeout / kStep); ++i) {
      engine.Frame(kStep);
      if (h.ImpactsAccepted() > before) {
        hitFrame = i;
        return true;
      }
    }
    return false;
  }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine.Frame(kStep);
  }
  void Seconds(float s) { Frames(static_cast<int>(s / kStep + 0.5f)); }
  // Runs frames until `done` holds or `seconds` pass; true when it held.
  template <class F>
  bool RunUntil(F done, float seconds) {
    for (int i = 0; i < static_cast<int>(seconds / kStep + 0.5f); ++i) {
      if (done()) return true;
      engine.Frame(kStep);
    }
    return done();
  }

  TrafficLaneData& Lane(int road) { return manager->TrafficData[0].RoadData[static_cast<size_t>(road)].Lanes[0]; }
  AIVehicleLaneData& Record(int car) {
    for (int road = 0; road < 2; ++road)
      for (AIVehicleLaneData& r : Lane(road).ActiveAIVehicles)
        if (r.VehicleID == car) return r;
    ADD_FAILURE() << "no record for car " << car;
    static AIVehicleLaneData none;
    return none;
  }
  // Where the car's lane record is (where the car stands while on its rails and not far).
  Vector3 LanePoint(int car) {
    for (int road = 0; road < 2; ++road)
      for (AIVehicleLaneData& r : Lane(road).ActiveAIVehicles)
        if (r.VehicleID == car) return Lane(road).Bezier.GetPosition(r.VehicleProgress, true);
    return {};
  }
  VehicleTrafficData& Vehicle(int car) { return manager->CarObjects[static_cast<size_t>(car)]; }
  AICarHandler& Handler(int car) { return *Vehicle(car).CarHandler; }
  NavMesh* Nav() { return navSystem->Mesh(); }
  float HorizontalDistanceToTarget(int car) {
    Vector3 d = Vehicle(car).VehicleObj->transform()->Position() - Vehicle(car).LastTargetPosition;
    d.y = 0;
    return d.Magnitude();
  }
  // One-shots that the shared hit source played.
  std::vector<PlayRecord> HitSounds() const {
    std::vector<PlayRecord> out;
    for (const PlayRecord& r : audio->Records())
      if (r.source == "HitSource" && r.oneShot) out.push_back(r);
    return out;
  }
  int SparksPlaying() const {
    int n = 0;
    for (const SparkData& s : manager->SparkPool)
      if (s.Particle && s.Particle->IsPlaying()) ++n;
    return n;
  }

  AIWorldOptions options;
  Engine engine;
  PhysicsWorld* physics = nullptr;
  AudioSystem* audio = nullptr;
  NavMeshSystem* navSystem = nullptr;
  GameObject* managerObj = nullptr;
  TrafficLaneManager* manager = nullptr;
  GameObject* carTemplate = nullptr;
  GameObject* player = nullptr;
  Rigidbody* playerBody = nullptr;
  std::shared_ptr<Material> paint = Material::Create("Paint", {0.8f, 0.1f, 0.1f, 1});
  std::shared_ptr<Material> glass = Material::Create("Glass", {0.2f, 0.3f, 0.4f, 1});
  int hitFrame = -1;
  int roadLayer = 8, playerLayer = 9, trafficLayer = 10, groundLayer = 14, obstacleLayer = 11;

 private:
  void BuildRoad() {
    const float h = options.roadLength * 0.5f, w = options.roadHalfWidth;
    std::vector<Vector3> rv, gv;
    std::vector<uint32_t> ri, gi;
    AddQuad(rv, ri, -h, -w, h, w, 0.0f);
    if (options.ground) {
      AddQuad(gv, gi, -h, -w - 60.0f, h, -w, 0.0f);
      AddQuad(gv, gi, -h, w, h, w + 60.0f, 0.0f);
    }
    GameObject* road = engine.CreateObject("Road");
    road->SetLayer(roadLayer);
    road->AddComponent<MeshCollider>()->SetMesh(rv, ri);
    if (!gv.empty()) {
      GameObject* ground = engine.CreateObject("Ground");
      ground->SetLayer(groundLayer);
      ground->AddComponent<MeshCollider>()->SetMesh(gv, gi);
    }
    if (options.navMesh) {
      NavBakeInput in;
      in.vertices = rv;
      in.indices = ri;
      in.obstacles = options.navObstacles;
      std::shared_ptr<NavMesh> mesh = NavMesh::Bake(in);
      ASSERT_NE(mesh, nullptr);
      navSystem->SetMesh(mesh);
    }
  }

  void BuildLanes() {
    const float h = options.roadLength * 0.5f - 10.0f;
    MapTrafficData& map = manager->TrafficData.emplace_back();
    auto lane = [&](const Vector3& a, const Vector3& b) {
      TrafficRoadData& road = map.RoadData.emplace_back();
      TrafficLaneData& l = road.Lanes.emplace_back();
      l.RoadID = static_cast<int32_t>(map.RoadData.size() - 1);
      l.Bezier.CachedPoints[0] = a;
      l.Bezier.CachedPoints[3] = b;
      l.Bezier.BezierPointCount = 0;
      l.Bezier.UpdateCachedDirections();
      road.LaneCount = 1;
    };
    lane({-h, 0, -3.5f}, {h, 0, -3.5f});
    lane({h, 0, 3.5f}, {-h, 0, 3.5f});
    // The two lanes run into each other, so a car can drive round for ever.
    map.RoadData[0].Lanes[0].JointLanes = {JointLaneData(1, 0)};
    map.RoadData[0].Lanes[0].JointLaneCount = 1;
    map.RoadData[1].Lanes[0].JointLanes = {JointLaneData(0, 0)};
    map.RoadData[1].Lanes[0].JointLaneCount = 1;
    map.RoadCount = 2;
  }

  void MakeTemplate() {
    carTemplate = engine.CreateTemplate("Car");
    carTemplate->SetLayer(trafficLayer);
    auto* body = carTemplate->AddComponent<Rigidbody>();
    body->SetMass(6000.0f);  // 1000 kg after the manager's scaling
    body->SetKinematic(true);
    body->SetUseGravity(false);
    auto child = [&](const char* name, const Vector3& local) {
      GameObject* c = engine.CreateTemplate(name);
      c->transform()->SetParent(carTemplate->transform(), false);
      c->transform()->SetLocalPosition(local);
      c->SetLayer(trafficLayer);
      return c;
    };
    GameObject* shape = child("Body", {0, 0.9f, 0});
    shape->AddComponent<BoxCollider>()->SetSize({1.8f, 1.2f, 4.2f});
    auto* renderer = shape->AddComponent<MeshRenderer>(Mesh::Box({1.8f, 1.2f, 4.2f}), paint);
    renderer->SetMaterial(1, glass);
    auto* refs = carTemplate->AddComponent<VehicleRefData>();
    for (Vector3 w : {Vector3{-0.8f, 0.35f, 1.3f}, Vector3{0.8f, 0.35f, 1.3f}, Vector3{-0.8f, 0.35f, -1.3f},
                      Vector3{0.8f, 0.35f, -1.3f}})
      refs->Wheels.push_back(child("Wheel", w)->transform());
    refs->HazardLightsOff = child("HazardsOff", {0, 1.0f, -2.1f})->transform();
    refs->HazardLightsOn = child("HazardsOn", {0, -10000.0f, 0})->transform();
    carTemplate->AddComponent<AudioSource>(AudioClip::SynthHorn("horn"));
    carTemplate->AddComponent<AICarHandler>();
    AICarHandlerSettings settings;
    ASSERT_TRUE(EquipTrafficVehicleForFreeDriving(engine, carTemplate, settings));
  }
};

// A car off its rails on the open road, driven by the test instead of the traffic manager.
struct Rig {
  explicit Rig(float heading = 90.0f, Vector3 at = {0, 0.1f, -3.5f}, AIWorldOptions o = {}) : w(std::move(o)) {
    w.Start();
    car = w.engine.Instantiate(w.carTemplate, at, Quaternion::Euler(0, heading, 0));
    body = car->GetComponent<Rigidbody>();
    h = car->GetComponent<AICarHandler>();
    auto* refs = car->GetComponent<VehicleRefData>();
    data.VehicleObj = car;
    data.VehicleBody = body;
    data.IsOnRoad = false;
    h->Setup(body, &data, refs->HazardLightsOff, refs->HazardLightsOn);
    body->SetKinematic(false);
    body->SetUseGravity(true);
    w.Frames(1);  // the engine's step time is now the frame time
  }
  // A target `degrees` right of the car's heading, `distance` away, at the car's height.
  Vector3 TargetAt(float degrees, float distance = 50.0f) const {
    const Transform* t = car->transform();
    return t->Position() + Quaternion::AngleAxis(degrees, Vector3::Up()) * t->Forward() * distance;
  }
  float Decide(const Vector3& target) {
    float d = 0;
    h->AIInputCalculation(car->transform()->Position(), target, d);
    return d;
  }
  AIWorld w;
  GameObject* car = nullptr;
  Rigidbody* body = nullptr;
  AICarHandler* h = nullptr;
  VehicleTrafficData data;
};

// Drives a rig's car towards a target every frame, as the rejoin follower would.
class Chase : public ComponentT<Chase> {
 public:
  AICarHandler* handler = nullptr;
  Vector3 target;
  void Update() override {
    float d = 0;
    handler->AIInputCalculation(handler->transform()->Position(), target, d);
    handler->UpdateVehicle();
    handler->UpdateRaycasts();
  }
  void FixedUpdate() override { handler->TrafficAIFixedUpdate(); }
};

// Calls the handler as the traffic manager does for a car off its rails: the per-update entry
// every frame, the per-step entry every physics step.
class ManagerCalls : public ComponentT<ManagerCalls> {
 public:
  AICarHandler* handler = nullptr;
  void Update() override { handler->TrafficAIUpdate(); }
  void FixedUpdate() override {
    if (handler->SelfVehicleData && !handler->SelfVehicleData->IsOnRoad) handler->TrafficAIFixedUpdate();
  }
};

}  // namespace tc::testing
