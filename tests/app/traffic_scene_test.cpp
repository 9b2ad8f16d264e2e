// City 0 with its traffic as the headless game builds it, end to end: the real city, traffic
// settings, vehicle templates and truck from content, stepped in fixed 20 ms frames with a fixed
// seed. The truck stands still with its handbrake on unless a test puts it somewhere.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/traffic_scene.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/vehicle/truck_controller.h"
#include "traffic/traffic_lane_manager.h"

namespace tc::app {
namespace {

using nlohmann::json;

constexpr float kStep = 0.02f;
constexpr int kFramesPerSecond = 50;
constexpr int kVehicles = 20;  // what the scene asks for

float Flat(const Vector3& a, const Vector3& b) { return Vector3::Distance({a.x, 0, a.z}, {b.x, 0, b.z}); }

// Where a vehicle's lane record is.
struct Found {
  int road = -1, lane = -1;
  AIVehicleLaneData* record = nullptr;
};

struct CityTraffic {
  explicit CityTraffic(uint64_t seed)
      : engine(std::make_unique<Engine>(EngineConfig{seed, std::string(TC_SOURCE_DIR) + "/content/layers.json"})) {
    built = BuildCityTrafficScene(*engine, 0, /*hud=*/false);
    // The scene's own manager: the traffic singleton belongs to whichever engine built one first.
    manager = engine->FindObjectOfType<TrafficLaneManager>();
    truck = engine->FindObjectOfType<TruckController>();
    engine->input().SetButton("Handbrake", true);
  }

  bool Ready() const { return built && manager && manager->ActiveMapTrafficData && truck && truck->Body(); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine->Frame(kStep);
  }
  std::vector<TrafficRoadData>& Roads() { return manager->ActiveMapTrafficData->RoadData; }
  TrafficLaneData& Lane(int road, int lane) { return Roads()[static_cast<size_t>(road)].Lanes[static_cast<size_t>(lane)]; }
  VehicleTrafficData& Vehicle(int id) { return manager->CarObjects[static_cast<size_t>(id)]; }
  Vector3 BodyOf(int id) { return Vehicle(id).VehicleObj->transform()->Position(); }
  Vector3 TruckAt() const { return truck->transform()->Position(); }

  Found Record(int vehicle) {
    std::vector<TrafficRoadData>& roads = Roads();
    for (size_t r = 0; r < roads.size(); ++r)
      for (size_t l = 0; l < roads[r].Lanes.size(); ++l)
        for (AIVehicleLaneData& rec : roads[r].Lanes[l].ActiveAIVehicles)
          if (rec.VehicleID == vehicle) return {static_cast<int>(r), static_cast<int>(l), &rec};
    return {};
  }
  // Every record with its road and lane.
  std::vector<Found> AllRecords() {
    std::vector<Found> all;
    std::vector<TrafficRoadData>& roads = Roads();
    for (size_t r = 0; r < roads.size(); ++r)
      for (size_t l = 0; l < roads[r].Lanes.size(); ++l)
        for (AIVehicleLaneData& rec : roads[r].Lanes[l].ActiveAIVehicles)
          all.push_back({static_cast<int>(r), static_cast<int>(l), &rec});
    return all;
  }

  // Stands the truck still at a point of the road, facing `heading`, as if it had stopped there.
  void PlaceTruck(const Vector3& ground, float heading) {
    Rigidbody* body = truck->Body();
    body->SetPosition(ground + Vector3{0, 1.2f, 0});
    body->SetRotation(Quaternion::Euler(0, heading, 0));
    body->SetVelocity(Vector3::Zero());
    body->SetAngularVelocity(Vector3::Zero());
  }

  std::unique_ptr<Engine> engine;
  bool built = false;
  TrafficLaneManager* manager = nullptr;
  TruckController* truck = nullptr;
};

struct TrafficScene : ::testing::Test {
  void SetUp() override {
    Console::SetEcho(false);
    Console::Clear();
  }
  std::string LastLog() const { return Console::Texts().empty() ? "" : Console::Texts().back(); }
};

// A minute or more of traffic with the truck parked at its spawn point: the records slide forward
// along their lanes, are handed only to a continuation of their lane, the bodies of the close
// vehicles sit where their records are, vehicles stand at lane ends in front of intersections
// until they may enter, and none stands for good unless the truck holds it up.
TEST_F(TrafficScene, TrafficFlowsAlongTheLanesAndWaitsAtIntersections) {
  CityTraffic c(5);
  ASSERT_TRUE(c.Ready()) << LastLog();
  ASSERT_EQ(c.manager->TotalAIVehicles, kVehicles);
  c.Frames(1);
  // The anchor rides on the truck: the manager watches the truck's place.
  ASSERT_EQ(c.manager->MonitoredPositions().size(), 1u);
  EXPECT_LT(Flat(c.manager->MonitoredPositions()[0], c.TruckAt()), 0.01f);

  struct Track {
    int road = -1, lane = -1;
    float progress = 0;
    int handOvers = 0;
    int waitStart = -1;  // frame its current wait at a lane end in front of an intersection began
  };
  std::map<int, Track> tracks;
  int waits = 0, longestWait = 0, bodiesChecked = 0;
  float worstBodyOffset = 0;
  // Waits are rare with twenty vehicles spread over the town: past the first minute the run goes
  // on until one has been seen.
  const int minFrames = 60 * kFramesPerSecond, maxFrames = 180 * kFramesPerSecond;
  int f = 0;
  for (; f < minFrames || (waits == 0 && f < maxFrames); ++f) {
    c.Frames(1);
    std::vector<Found> all = c.AllRecords();
    ASSERT_EQ(all.size(), static_cast<size_t>(kVehicles)) << "frame " << f;
    std::vector<int> seen(kVehicles, 0);
    for (const Found& at : all) {
      ASSERT_GE(at.record->VehicleID, 0);
      ASSERT_LT(at.record->VehicleID, kVehicles);
      ASSERT_EQ(++seen[static_cast<size_t>(at.record->VehicleID)], 1)
          << "frame " << f << ": vehicle " << at.record->VehicleID << " is on two lanes";
    }
    for (const Found& at : all) {
      const AIVehicleLaneData& r = *at.record;
      SCOPED_TRACE("frame " + std::to_string(f) + " vehicle " + std::to_string(r.VehicleID));
      TrafficLaneData& lane = c.Lane(at.road, at.lane);
      const float length = lane.Bezier.CachedLength;
      ASSERT_GE(r.VehicleProgress, 0.0f);
      ASSERT_LE(r.VehicleProgress, 1.0f);
      ASSERT_GE(r.VehicleSpeed, 0.0f);
      auto [it, fresh] = tracks.try_emplace(r.VehicleID);
      Track& t = it->second;
      if (!fresh) {
        if (t.road == at.road && t.lane == at.lane) {
          EXPECT_GE(r.VehicleProgress, t.progress) << "moved backwards";
        } else {
          // Handed over: from the end of its lane to the start of one of that lane's continuations.
          TrafficLaneData& from = c.Lane(t.road, t.lane);
          EXPECT_LE((1.0f - t.progress) * from.Bezier.CachedLength, 0.5f) << "left lane " << t.road << "/" << t.lane
                                                                          << " before its end";
          EXPECT_NE(std::find(from.JointLanes.begin(), from.JointLanes.end(), JointLaneData(at.road, at.lane)),
                    from.JointLanes.end())
              << at.road << "/" << at.lane << " does not continue " << t.road << "/" << t.lane;
          EXPECT_LE(r.VehicleProgress * length, 0.5f);
          ++t.handOvers;
          if (t.waitStart >= 0) longestWait = std::max(longestWait, f - t.waitStart);
          t.waitStart = -1;
        }
      }
      const bool atEnd = r.VehicleProgress >= 1.0f && r.VehicleSpeed == 0.0f;
      const bool beforeIntersection =
          !lane.JointLanes.empty() && c.Roads()[static_cast<size_t>(lane.JointLanes[0].RoadID)].IntersectionID >= 0;
      if (atEnd && beforeIntersection && t.waitStart < 0) {
        t.waitStart = f;
        ++waits;
      }
      t.road = at.road;
      t.lane = at.lane;
      t.progress = r.VehicleProgress;

      const VehicleTrafficData& v = c.Vehicle(r.VehicleID);
      if (v.IsOnRoad && r.CalculationMode <= kCalcModeNear) {
        const float offset = Flat(c.BodyOf(r.VehicleID), lane.Bezier.GetPosition(r.VehicleProgress, true));
        worstBodyOffset = std::max(worstBodyOffset, offset);
        ++bodiesChecked;
      }
    }
  }

  EXPECT_GT(waits, 0) << "no vehicle waited at an intersection in " << f / kFramesPerSecond << " s";
  for (const auto& [id, t] : tracks)
    if (t.waitStart >= 0) longestWait = std::max(longestWait, f - t.waitStart);
  EXPECT_LT(longestWait, 10 * kFramesPerSecond) << "a vehicle waited at an intersection for good";
  EXPECT_GT(bodiesChecked, 0);
  EXPECT_LT(worstBodyOffset, 1.0f) << "a close vehicle's body is away from its lane record";
  ASSERT_EQ(tracks.size(), static_cast<size_t>(kVehicles));
  for (const auto& [id, t] : tracks) {
    const Found at = c.Record(id);
    ASSERT_NE(at.record, nullptr);
    const bool heldByTruck = at.record->LastBlockageReason == BlockageType::Player;
    EXPECT_TRUE(t.handOvers > 0 || heldByTruck) << "vehicle " << id << " never left lane " << t.road << "/" << t.lane;
  }
  EXPECT_EQ(c.manager->TotalAIVehicles, kVehicles);
}

// The truck stops on a lane in front of a vehicle with another one behind it. The first stops
// one stopping distance short of the truck and honks, the second queues behind it and reports
// the player too; when the truck leaves, both drive on.
TEST_F(TrafficScene, TruckHoldsUpAQueueThatHonksAndDrivesOnWhenTheTruckLeaves) {
  for (uint64_t seed : {5u, 9u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    CityTraffic c(seed);
    ASSERT_TRUE(c.Ready()) << LastLog();
    c.Frames(kFramesPerSecond);
    const Vector3 spawn = c.TruckAt();
    const float spawnHeading = c.truck->transform()->Rotation().Heading();
    const float stopDistance = c.manager->DistanceBetweenVehicles;
    const float ahead = 2.5f * stopDistance;  // where the truck stops, in front of the first vehicle

    // Wait for a vehicle on an ordinary lane with a follower close behind it and a clear stretch
    // ahead that ends well before the lane does, away from the spawn point.
    int leader = -1, follower = -1, road = -1, laneId = -1;
    float truckProgress = 0;
    for (int f = 0; f < 60 * kFramesPerSecond && leader < 0; ++f) {
      c.Frames(1);
      for (const Found& at : c.AllRecords()) {
        if (c.Roads()[static_cast<size_t>(at.road)].IntersectionID >= 0) continue;
        TrafficLaneData& lane = c.Lane(at.road, at.lane);
        const float length = lane.Bezier.CachedLength;
        const AIVehicleLaneData& a = *at.record;
        const float target = a.VehicleProgress + ahead / length;
        if (target > 0.9f || !c.Vehicle(a.VehicleID).IsOnRoad) continue;
        if (Flat(lane.Bezier.GetPosition(target, true), spawn) < 4 * stopDistance) continue;
        const AIVehicleLaneData* behind = nullptr;
        bool clear = true;
        for (const AIVehicleLaneData& b : lane.ActiveAIVehicles) {
          if (b.VehicleProgress > a.VehicleProgress) clear = clear && b.VehicleProgress > target + stopDistance / length;
          if (b.VehicleProgress < a.VehicleProgress && (a.VehicleProgress - b.VehicleProgress) * length < ahead &&
              (!behind || b.VehicleProgress > behind->VehicleProgress))
            behind = &b;
        }
        if (!clear || !behind || !c.Vehicle(behind->VehicleID).IsOnRoad) continue;
        leader = a.VehicleID;
        follower = behind->VehicleID;
        road = at.road;
        laneId = at.lane;
        truckProgress = target;
        break;
      }
    }
    ASSERT_GE(leader, 0) << "no vehicle with a follower came by in a minute";
    TrafficLaneData& lane = c.Lane(road, laneId);
    const float length = lane.Bezier.CachedLength;
    const Vector3 stopAt = lane.Bezier.GetPosition(truckProgress, true);
    c.PlaceTruck(stopAt, lane.Bezier.GetDirection(truckProgress).Heading());
    AudioSystem::Get().ClearRecords();

    // Six seconds with the truck in the way.
    float closestGap = Mathf::MaxValue, closestBody = Mathf::MaxValue;
    Vector3 leaderSettled, followerSettled;
    for (int f = 0; f < 6 * kFramesPerSecond; ++f) {
      c.Frames(1);
      const Found a = c.Record(leader), b = c.Record(follower);
      ASSERT_EQ(a.road, road) << "the first vehicle left the lane under the truck";
      ASSERT_EQ(b.road, road);
      ASSERT_EQ(a.lane, laneId);
      ASSERT_EQ(b.lane, laneId);
      ASSERT_LT(b.record->VehicleProgress, a.record->VehicleProgress) << "the follower passed through";
      closestGap = std::min(closestGap, (truckProgress - a.record->VehicleProgress) * length);
      closestBody = std::min(closestBody, Flat(c.BodyOf(leader), c.TruckAt()));
      if (f == 5 * kFramesPerSecond) {
        leaderSettled = c.BodyOf(leader);
        followerSettled = c.BodyOf(follower);
      }
    }
    // The truck really stood there all along.
    ASSERT_LT(Flat(c.TruckAt(), stopAt), 0.5f);

    const AIVehicleLaneData held = *c.Record(leader).record;
    const AIVehicleLaneData queued = *c.Record(follower).record;
    EXPECT_GT(closestGap, 2.0f);
    EXPECT_GT(closestBody, 2.0f);
    EXPECT_NEAR((truckProgress - held.VehicleProgress) * length, stopDistance, 1.0f)
        << "it should stop one stopping distance short of the truck";
    EXPECT_EQ(held.VehicleSpeed, 0.0f);
    EXPECT_EQ(held.LastBlockageReason, BlockageType::Player);
    EXPECT_EQ(queued.VehicleSpeed, 0.0f);
    EXPECT_EQ(queued.LastBlockageReason, BlockageType::Player);
    EXPECT_LT(Flat(c.BodyOf(leader), leaderSettled), 0.01f) << "the held vehicle's body crept on";
    EXPECT_LT(Flat(c.BodyOf(follower), followerSettled), 0.01f);

    // Both honked, with their own horns, at most once per cool-down.
    for (int id : {leader, follower}) {
      SCOPED_TRACE("vehicle " + std::to_string(id));
      const VehicleTrafficData& v = c.Vehicle(id);
      ASSERT_NE(v.HornAudio, nullptr);
      ASSERT_NE(v.HornAudio->Clip(), nullptr);
      std::vector<double> times;
      for (const PlayRecord& p : AudioSystem::Get().Records())
        if (p.clip == v.HornAudio->Clip()->Name() && Flat(p.position, c.BodyOf(id)) < 0.5f) {
          times.push_back(p.time);
          EXPECT_GE(p.pitch, 0.9f);
          EXPECT_LE(p.pitch, 1.1f);
        }
      ASSERT_FALSE(times.empty()) << "no horn";
      for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 1.0 - 1e-6);
    }

    // The truck drives off back to where it started: the queue moves on.
    c.PlaceTruck(spawn - Vector3{0, 1.2f, 0}, spawnHeading);
    c.Frames(2 * kFramesPerSecond);
    for (auto [id, before] : {std::pair{leader, held}, std::pair{follower, queued}}) {
      SCOPED_TRACE("vehicle " + std::to_string(id));
      const Found now = c.Record(id);
      ASSERT_NE(now.record, nullptr);
      EXPECT_GT(now.record->VehicleSpeed, 0.0f);
      EXPECT_NE(now.record->LastBlockageReason, BlockageType::Player);
      EXPECT_TRUE(now.road != road || now.lane != laneId || now.record->VehicleProgress > before.VehicleProgress);
      EXPECT_GT(Flat(c.BodyOf(id), id == leader ? leaderSettled : followerSettled), 1.0f) << "its body stayed";
    }
  }
}

// The same seed gives the same traffic, frame by frame, in two engines built one after the
// other; another seed gives other traffic.
TEST_F(TrafficScene, SameSeedGivesTheSameTrafficInTwoEngines) {
  auto run = [&](uint64_t seed) {
    std::vector<uint64_t> hashes;
    CityTraffic c(seed);
    if (!c.Ready()) return hashes;
    hashes.push_back(c.manager->TrafficStateHash());
    for (int f = 0; f < 20 * kFramesPerSecond; ++f) {
      c.Frames(1);
      hashes.push_back(c.manager->TrafficStateHash());
    }
    return hashes;
  };
  const std::vector<uint64_t> first = run(21), second = run(21), other = run(22);
  ASSERT_FALSE(first.empty()) << LastLog();
  ASSERT_EQ(first.size(), second.size());
  for (size_t f = 0; f < first.size(); ++f) ASSERT_EQ(first[f], second[f]) << "apart at frame " << f;
  ASSERT_EQ(other.size(), first.size());
  EXPECT_NE(other.front(), first.front());
  EXPECT_NE(other.back(), first.back());
  // The hash follows the traffic: it changes as the vehicles drive.
  EXPECT_NE(first.front(), first.back());
}

// Content the scene cannot use: the build stops with one line naming the file and the fault, and
// leaves no city, traffic or truck behind.
TEST(TrafficSceneBuild, BadContentStopsTheBuildWithALineAndLeavesNoHalfScene) {
  namespace fs = std::filesystem;
  const fs::path content = fs::temp_directory_path() /
                           ("truckcity-traffic-content-" + std::to_string(getpid()));
  struct Case {
    const char* name;
    std::function<void(json& settings, json& vehicles, json& handler)> breakIt;
    int city;
    std::string expected;  // the start of the console line, after "City traffic scene: "
  };
  const std::string dir = content.string();
  const Case cases[] = {
      {"a setting of the wrong type", [](json& s, json&, json&) { s["DistanceBetweenVehicles"] = "far"; }, 0,
       dir + "/traffic/settings.json: DistanceBetweenVehicles"},
      {"no vehicles file", [](json& s, json&, json&) { s["vehicles"] = "traffic/none.json"; }, 0,
       dir + "/traffic/none.json"},
      {"a handler catalog value out of range",
       [](json&, json&, json& h) { h["templates"]["Sedan"]["MaxSpeed"] = -5; }, 0, dir + "/traffic/ai_handler.json"},
      {"a vehicle whose handler cannot drive it",
       [](json&, json& v, json&) { v["vehicles"][1]["AICarHandler"] = {{"ForceAmount", -1}}; }, 0,
       dir + "/traffic/vehicles.json"},
      {"a vehicle without wheels", [](json&, json& v, json&) { v["vehicles"][1]["wheels"] = json::array(); }, 0,
       dir + "/traffic/vehicles.json: vehicles[1].wheels"},
      {"no such city", [](json&, json&, json&) {}, 2, "there is no city 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(content);
    fs::copy(std::string(TC_SOURCE_DIR) + "/content", content, fs::copy_options::recursive);
    auto load = [&](const char* name) { return json::parse(std::ifstream(content / "traffic" / name)); };
    json settings = load("settings.json"), vehicles = load("vehicles.json"), handler = load("ai_handler.json");
    c.breakIt(settings, vehicles, handler);
    std::ofstream(content / "traffic" / "settings.json") << settings.dump(2);
    std::ofstream(content / "traffic" / "vehicles.json") << vehicles.dump(2);
    std::ofstream(content / "traffic" / "ai_handler.json") << handler.dump(2);
    setenv("TRUCKCITY_CONTENT", dir.c_str(), 1);
    Console::SetEcho(false);
    Console::Clear();
    {
      Engine engine(EngineConfig{1, dir + "/layers.json"});
      EXPECT_FALSE(BuildCityTrafficScene(engine, c.city, /*hud=*/false));
      int errors = 0;
      std::string line;
      for (auto& l : Console::Lines())
        if (l.level == LogLevel::Error) ++errors, line = l.text;
      EXPECT_EQ(errors, 1) << line;
      EXPECT_EQ(line.rfind("City traffic scene: " + c.expected, 0), 0u) << line;
      EXPECT_EQ(engine.FindObjectOfType<TrafficLaneManager>(), nullptr);
      EXPECT_EQ(engine.FindObjectOfType<TruckController>(), nullptr);
      EXPECT_TRUE(engine.FindObjectsOfType<Collider>().empty()) << "no city was built";
      engine.Frame(kStep);  // and what is left runs
    }
  }
  setenv("TRUCKCITY_CONTENT", (std::string(TC_SOURCE_DIR) + "/content").c_str(), 1);
  fs::remove_all(content);
}

}  // namespace
}  // namespace tc::app
