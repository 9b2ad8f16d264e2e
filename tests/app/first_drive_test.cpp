// What a new player meets in the first minutes of driving city 0 with its traffic, headless:
// the truck against a crossing traffic car, the truck's reset, the speed readout, and a traffic
// car that waits behind the standing truck.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "app/headless_runner.h"
#include "app/script.h"
#include "app/script_player.h"
#include "app/traffic_scene.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/vehicle/truck_controller.h"
#include "traffic/traffic_lane_manager.h"

namespace tc::app {
namespace {

constexpr float kStep = 0.02f;
constexpr int kFramesPerSecond = 50;

struct City {
  explicit City(uint64_t seed)
      : engine(std::make_unique<Engine>(EngineConfig{seed, std::string(TC_SOURCE_DIR) + "/content/layers.json"})) {
    Console::SetEcho(false);
    Console::Clear();
    built = BuildCityTrafficScene(*engine, 0, /*hud=*/false);
    manager = engine->FindObjectOfType<TrafficLaneManager>();
    truck = engine->FindObjectOfType<TruckController>();
  }
  bool Ready() const { return built && manager && manager->ActiveMapTrafficData && truck && truck->Body(); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine->Frame(kStep);
  }
  VehicleTrafficData& Vehicle(int id) { return manager->CarObjects[static_cast<size_t>(id)]; }

  std::unique_ptr<Engine> engine;
  bool built = false;
  TrafficLaneManager* manager = nullptr;
  TruckController* truck = nullptr;
};

// A close car on its rails, driving along an ordinary road, and the way it drives.
struct CarOnItsLane {
  int id = -1;
  Vector3 direction;
  float speed = 0;  // m/s
};

// The truck's run-up: from `gap` metres to the car's right, aimed at where the car will be.
struct RunUp {
  Vector3 start, meet, side;
};
RunUp RunUpTo(const CarOnItsLane& car, const Vector3& at, float speed, float gap, float lead) {
  RunUp r;
  r.side = {car.direction.z, 0, -car.direction.x};
  r.meet = at + car.direction * (lead * car.speed * gap / speed);
  r.start = r.meet + r.side * gap;
  return r;
}

// Level ground all along the run-up, at the car's height: the truck meets the car, not a kerb
// or a ramp.
bool LevelRunUp(City& c, const RunUp& r, float y) {
  PhysicsWorld* physics = PhysicsWorld::Of(*c.engine);
  for (float f = 0; f <= 1.0f; f += 0.125f) {
    const Vector3 p = Vector3::Lerp(r.start, r.meet, f);
    RaycastHit hit;
    if (!physics->Raycast({p.x, y + 5, p.z}, Vector3::Down(), 10, hit, c.engine->layers().GetMask({"Road", "Ground"})) ||
        std::fabs(hit.point.y - y) > 0.3f)
      return false;
  }
  return true;
}

template <class Accept>
CarOnItsLane FindCloseMovingCar(City& c, Accept accept) {
  CarOnItsLane found;
  for (int f = 0; f < 30 * kFramesPerSecond && found.id < 0; ++f) {
    c.Frames(1);
    for (const TrafficRoadData& road : c.manager->ActiveMapTrafficData->RoadData)
      for (const TrafficLaneData& lane : road.Lanes)
        for (const AIVehicleLaneData& r : lane.ActiveAIVehicles)
          if (found.id < 0 && c.Vehicle(r.VehicleID).IsOnRoad && r.VehicleSpeed > 0.5f && road.IntersectionID < 0 &&
              r.CalculationMode <= kCalcModeNear && r.VehicleProgress < 0.5f) {
            found.id = r.VehicleID;
            Vector3 d = lane.Bezier.GetDirection(r.VehicleProgress) * Vector3::Forward();
            found.direction = Vector3(d.x, 0, d.z).Normalized();
            found.speed = r.VehicleSpeed * 15.0f;  // a speed factor of 1 is 15 m/s
            if (!accept(found)) found.id = -1;
          }
  }
  return found;
}

// The truck at 87 km/h into a car crossing its way from the side: the truck is slowed or thrown
// off its line by the car, not driven through it, and the car is knocked off its rails.
TEST(FirstDrive, TheTruckAtSpeedIsStoppedOrDeflectedByACrossingCar) {
  for (uint64_t seed : {3u, 8u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // A car that sees the truck coming may brake for it; then the truck is aimed shorter.
    bool hit = false;
    for (float lead : {1.0f, 0.6f, 0.3f}) {
    if (hit) break;
    City c(seed);
    ASSERT_TRUE(c.Ready()) << (Console::Texts().empty() ? "" : Console::Texts().back());
    c.Frames(kFramesPerSecond);
    // The truck comes from the car's right, aimed at where the car will be when it gets there.
    const float speed = 24.2f, gap = 12.0f;
    const CarOnItsLane car = FindCloseMovingCar(c, [&](const CarOnItsLane& found) {
      const Vector3 at = c.Vehicle(found.id).VehicleObj->transform()->Position();
      return LevelRunUp(c, RunUpTo(found, at, speed, gap, lead), at.y);
    });
    ASSERT_GE(car.id, 0) << "no car came close on level ground in 30 s";
    VehicleTrafficData& v = c.Vehicle(car.id);
    Transform* carAt = v.VehicleObj->transform();
    const RunUp run = RunUpTo(car, carAt->Position(), speed, gap, lead);
    const Vector3 side = run.side, meet = run.meet, start = run.start;
    Rigidbody* body = c.truck->Body();
    body->SetPosition({start.x, meet.y + 1.7f, start.z});
    body->SetRotation(Quaternion::LookRotation(-side, Vector3::Up()));
    body->SetVelocity(-side * speed);
    body->SetAngularVelocity({});
    c.engine->input().SetAxis("Vertical", 1);  // flat out all the way

    for (int f = 0; f < kFramesPerSecond && !hit; ++f) {
      c.Frames(1);
      hit = !v.IsOnRoad;
    }
    if (!hit) continue;
    c.Frames(kFramesPerSecond / 5);
    // Along its old line the truck goes on at no more than three quarters of its speed, or it
    // has been turned off that line.
    const Vector3 moving = c.truck->MovingVelocity();
    const float along = Vector3::Dot(moving, -side);
    const float turned = Vector3::Angle(Vector3(moving.x, 0, moving.z), -side);
    EXPECT_TRUE(along < 0.75f * speed || turned > 15) << along * 3.6f << " km/h along its line, turned " << turned << " degrees";
    }
    EXPECT_TRUE(hit) << "the truck never touched the car";
  }
}

// The summary of a headless drive names the truck: where it is, which way it faces, how fast it
// goes, whether it is upright on its wheels, its engine, and the resets; the traffic section
// tells how many cars the player met per minute of driving.
TEST(FirstDrive, TheSummaryTellsWhereTheTruckIsAndHowManyCarsItMet) {
  Script script;
  std::string error;
  ASSERT_TRUE(ParseScriptText(R"([
    {"at": 2.5, "action": "call", "object": "GameManager", "operation": "Play"},
    {"at": 5.0, "action": "axis", "axis": "Vertical", "value": 1},
    {"at": 8.5, "action": "button", "button": "Pad_Y", "seconds": 0.5},
    {"at": 9.0, "action": "key", "key": "R"}
  ])", "drive", script, error)) << error;
  RunOptions o;
  // The resets leave the truck turned 20 degrees off the street; the run ends while it is still
  // driving along it, before it reaches the corner of the block.
  o.seconds = 13.0;
  o.seed = 4;
  o.frameStep = 1.0 / 60;
  o.contentDir = std::string(TC_SOURCE_DIR) + "/content";
  const nlohmann::json s = RunHeadless(o, script);
  ASSERT_TRUE(s.contains("truck")) << s.dump(2);
  const nlohmann::json& t = s["truck"];
  ASSERT_TRUE(t.is_object()) << t.dump();
  EXPECT_EQ(t["position"].size(), 3u);
  EXPECT_TRUE(t["heading"].is_number());
  EXPECT_GT(t["speed"].get<double>(), 5.0) << "the truck drove";
  EXPECT_TRUE(t["upright"].get<bool>());
  EXPECT_EQ(t["wheelsOnGround"].get<int>(), 4);
  EXPECT_TRUE(t["engineRunning"].get<bool>());
  EXPECT_EQ(t["resets"].get<int>(), 2) << "one by the pad's Y, one by R";
  const nlohmann::json& traffic = s["traffic"];
  ASSERT_TRUE(traffic.is_object()) << traffic.dump();
  EXPECT_GT(traffic["drivingSeconds"].get<double>(), 3.0);
  EXPECT_GE(traffic["carsMet"].get<int>(), 0);
  EXPECT_NEAR(traffic["carsMetPerDrivingMinute"].get<double>(),
              traffic["carsMet"].get<double>() / (traffic["drivingSeconds"].get<double>() / 60), 1e-6);
}

// In the window frames follow the clock: at 145 frames a second a press "at 4 s" comes after
// 4 s of game, not after 240 frames, and a hold lasts its seconds, not its sixtieths.
TEST(FirstDrive, ScriptTimesAreTheGamesSecondsHoweverFastFramesCome) {
  Script script;
  std::string error;
  ASSERT_TRUE(ParseScriptText(R"([
    {"at": 4.0, "action": "key", "key": "R"},
    {"at": 5.0, "action": "hold", "key": "W", "seconds": 1}
  ])", "timing", script, error)) << error;
  for (double fps : {145.0, 30.0}) {
    SCOPED_TRACE(testing::Message() << fps << " frames a second");
    Engine engine;
    nlohmann::json snapshots = nlohmann::json::array();
    ScriptPlayer player(engine, script, 1.0 / 60);
    double pressedAt = -1, heldFrom = -1, heldUntil = -1;
    for (long long k = 0; k < static_cast<long long>(8 * fps); ++k) {
      const double seconds = static_cast<double>(k) / fps;
      player.BeforeFrame(k, snapshots, seconds);
      if (engine.input().GetKey(KeyCode::R) && pressedAt < 0) pressedAt = seconds;
      if (engine.input().GetKey(KeyCode::W)) {
        if (heldFrom < 0) heldFrom = seconds;
        heldUntil = seconds;
      }
      engine.Frame(static_cast<float>(1.0 / fps));
    }
    EXPECT_GE(pressedAt, 4.0 - 1e-9);
    EXPECT_LT(pressedAt, 4.0 + 1.0 / fps + 1e-9);
    EXPECT_GE(heldFrom, 5.0 - 1e-9);
    EXPECT_LT(heldFrom, 5.0 + 1.0 / fps + 1e-9);
    EXPECT_NEAR(heldUntil - heldFrom, 1.0, 1.0 / fps + 1e-9);
  }
}

}  // namespace
}  // namespace tc::app
