#pragma once
// A small hand-built traffic world for scenario tests: an engine with physics, a manager with one
// map built lane by lane, a vehicle template, a player object and helpers to place vehicles at
// exact progress values.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ai/ai_car_handler.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/render/particle_system.h"
#include "traffic/traffic_data.h"
#include "traffic/traffic_lane_manager.h"

namespace tc::testing {

// A straight (or curved, with control points) lane whose directions face along its curve.
inline TrafficLaneData MakeLane(int roadId, const Vector3& start, const Vector3& end,
                                std::vector<Vector3> controls = {}) {
  TrafficLaneData lane;
  lane.RoadID = roadId;
  lane.Bezier.CachedPoints[0] = start;
  lane.Bezier.CachedPoints[3] = end;
  for (size_t i = 0; i < controls.size() && i < 2; ++i) lane.Bezier.CachedPoints[1 + i] = controls[i];
  lane.Bezier.BezierPointCount = static_cast<int>(controls.size());
  lane.Bezier.UpdateCachedDirections();
  return lane;
}

class TrafficWorld {
 public:
  explicit TrafficWorld(uint64_t seed = 7) : engine(EngineConfig{seed, ""}) {
    Console::SetEcho(false);
    physics = &PhysicsWorld::Install(engine);
    roadLayer = engine.layers().NameToLayer("Road");
    playerLayer = engine.layers().NameToLayer("Player");
    trafficLayer = engine.layers().NameToLayer("Traffic");
    MakeTemplate();
    managerObj = engine.CreateObject("TrafficManager");
    // Inactive until Start(), so that set-up sees the settings a test gives it.
    managerObj->SetActive(false);
    manager = managerObj->AddComponent<TrafficLaneManager>();
    manager->TrafficData.emplace_back();
    manager->CarTemplates.emplace_back(carTemplate);
    manager->RoadLayer = MaskOf(roadLayer);
    manager->PlayerLayer = MaskOf(playerLayer);
    manager->AILayer = MaskOf(trafficLayer);
  }
  ~TrafficWorld() { DeviceFacts::ClearGraphicsTierOverride(); }

  MapTrafficData& Map(int id = 0) { return manager->TrafficData[static_cast<size_t>(id)]; }

  int AddRoad(int intersectionId = -1, int mapId = 0) {
    MapTrafficData& m = Map(mapId);
    m.RoadData.emplace_back();
    m.RoadData.back().IntersectionID = intersectionId;
    m.RoadCount = static_cast<int>(m.RoadData.size());
    return m.RoadCount - 1;
  }
  int AddLane(int road, const Vector3& start, const Vector3& end, std::vector<Vector3> controls = {},
              int mapId = 0) {
    TrafficRoadData& r = Map(mapId).RoadData[static_cast<size_t>(road)];
    r.Lanes.push_back(MakeLane(road, start, end, std::move(controls)));
    r.LaneCount = static_cast<int>(r.Lanes.size());
    return r.LaneCount - 1;
  }
  TrafficLaneData& Lane(int road, int lane, int mapId = 0) {
    return Map(mapId).RoadData[static_cast<size_t>(road)].Lanes[static_cast<size_t>(lane)];
  }
  void Join(int road, int lane, int toRoad, int toLane, int mapId = 0) {
    TrafficLaneData& l = Lane(road, lane, mapId);
    l.JointLanes.emplace_back(toRoad, toLane);
    l.JointLaneCount = static_cast<int>(l.JointLanes.size());
  }

  // Runs set-up and activates map 0.
  void Start(int mapId = 0) {
    managerObj->SetActive(true);
    manager->SetActiveMap(mapId);
  }

  GameObject* AddPlayer(const Vector3& position) {
    GameObject* p = engine.CreateObject("Player");
    p->SetLayer(playerLayer);
    p->transform()->SetPosition(position);
    manager->AddMonitoredTransform(p->transform());
    return p;
  }
  void MovePlayer(GameObject* p, const Vector3& position) {
    p->transform()->SetPosition(position);
    manager->RefreshMonitoredPoints();
  }

  // A flat road slab on the road layer, top surface at `height`.
  GameObject* AddRoadSlab(const Vector3& center, const Vector3& size, float height = 0.0f,
                          const Quaternion& rotation = Quaternion::Identity()) {
    GameObject* g = engine.CreateObject("RoadSlab");
    g->SetLayer(roadLayer);
    g->transform()->SetPosition({center.x, height - size.y * 0.5f, center.z});
    g->transform()->SetRotation(rotation);
    g->AddComponent<BoxCollider>()->SetSize(size);
    return g;
  }

  // Spawns a vehicle on a lane and puts its record at `progress`. Monitored points are set
  // aside meanwhile, so the 50-unit rule does not decline it; the vehicle is classified far and
  // takes its real level at its first step. Returns the vehicle id.
  int Put(int road, int lane, float progress) {
    auto saved = manager->TrafficMonitoredTransforms;
    manager->ClearMonitoredTransforms();
    TrafficLaneData& l = Lane(road, lane);
    int before = l.TotalActiveAIVehicles;
    bool made = false;
    for (int attempt = 0; attempt < 200 && !made; ++attempt) made = manager->SpawnRandomTrafficVehicle(road, lane);
    for (Transform* t : saved) manager->AddMonitoredTransform(t);
    EXPECT_TRUE(made) << "no room to spawn on road " << road << " lane " << lane;
    if (!made) return -1;
    EXPECT_EQ(l.TotalActiveAIVehicles, before + 1);
    AIVehicleLaneData& r = l.ActiveAIVehicles.back();
    r.VehicleProgress = progress;
    Vehicle(r.VehicleID).VehicleObj->SetName("Car" + std::to_string(r.VehicleID));
    return r.VehicleID;
  }

  // Moves a vehicle's record to another lane (any road, intersections included), keeping it.
  void Teleport(int vehicleId, int road, int lane, float progress) {
    int fromRoad = -1, fromLane = -1;
    AIVehicleLaneData* rec = Record(vehicleId, &fromRoad, &fromLane);
    ASSERT_NE(rec, nullptr);
    AIVehicleLaneData copy = *rec;
    copy.VehicleProgress = progress;
    TrafficLaneData& from = Lane(fromRoad, fromLane);
    from.ActiveAIVehicles.erase(from.ActiveAIVehicles.begin() + (rec - from.ActiveAIVehicles.data()));
    --from.TotalActiveAIVehicles;
    TrafficLaneData& to = Lane(road, lane);
    to.ActiveAIVehicles.push_back(copy);
    ++to.TotalActiveAIVehicles;
    manager->IndexLanes();
  }

  // The record of a vehicle, wherever it is in the active map.
  AIVehicleLaneData* Record(int vehicleId, int* road = nullptr, int* lane = nullptr) {
    MapTrafficData& m = *manager->ActiveMapTrafficData;
    for (size_t r = 0; r < m.RoadData.size(); ++r)
      for (size_t l = 0; l < m.RoadData[r].Lanes.size(); ++l)
        for (AIVehicleLaneData& rec : m.RoadData[r].Lanes[l].ActiveAIVehicles)
          if (rec.VehicleID == vehicleId) {
            if (road) *road = static_cast<int>(r);
            if (lane) *lane = static_cast<int>(l);
            return &rec;
          }
    return nullptr;
  }
  VehicleTrafficData& Vehicle(int vehicleId) { return manager->CarObjects[static_cast<size_t>(vehicleId)]; }

  // One lane-following pass over every road with the frame driver, at a chosen step time.
  void Pass(float dt) { manager->RunFrameDriver(dt); }
  void Frames(int n, float dt = 1.0f / 50.0f) {
    for (int i = 0; i < n; ++i) engine.Frame(dt);
  }

  int HornsPlayed(int vehicleId) {
    AudioSystem* audio = engine.GetSystem<AudioSystem>();
    if (!audio) return 0;
    int n = 0;
    const std::string name = Vehicle(vehicleId).VehicleObj->Name();
    for (const auto& rec : audio->Records())
      if (rec.clip == "horn" && !rec.oneShot && rec.source == name) ++n;
    return n;
  }

  Engine engine;
  PhysicsWorld* physics = nullptr;
  GameObject* managerObj = nullptr;
  TrafficLaneManager* manager = nullptr;
  GameObject* carTemplate = nullptr;
  int roadLayer = 8, playerLayer = 9, trafficLayer = 10;
  int carCount = 0;

 private:
  void MakeTemplate() {
    carTemplate = engine.CreateTemplate("Car");
    carTemplate->SetLayer(trafficLayer);
    auto* body = carTemplate->AddComponent<Rigidbody>();
    body->SetMass(1200.0f);
    body->SetKinematic(true);
    body->SetUseGravity(false);
    auto child = [&](const char* name, const Vector3& local) {
      GameObject* c = engine.CreateTemplate(name);
      c->transform()->SetParent(carTemplate->transform(), false);
      c->transform()->SetLocalPosition(local);
      return c;
    };
    GameObject* shape = child("Collider", {0, 0.75f, 0});
    shape->SetLayer(trafficLayer);
    shape->AddComponent<BoxCollider>()->SetSize({1.8f, 1.5f, 4.2f});
    auto* refs = carTemplate->AddComponent<VehicleRefData>();
    for (Vector3 w : {Vector3{-0.8f, 0.35f, 1.3f}, Vector3{0.8f, 0.35f, 1.3f}, Vector3{-0.8f, 0.35f, -1.3f},
                      Vector3{0.8f, 0.35f, -1.3f}})
      refs->Wheels.push_back(child("Wheel", w)->transform());
    refs->HazardLightsOff = child("HazardsOff", {0, 0.9f, -2.1f})->transform();
    refs->HazardLightsOn = child("HazardsOn", {0, 0.9f, -2.1f})->transform();
    auto* horn = carTemplate->AddComponent<AudioSource>(AudioClip::SynthHorn("horn"));
    horn->SetSpatialBlend(1.0f);
    carTemplate->AddComponent<AICarHandler>();
  }
};

}  // namespace tc::testing
