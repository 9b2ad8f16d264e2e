// The map tools: the network checks on planted faults, and the truckcity-sim check / draw and
// truckcity-citygen command lines run as an author runs them.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "traffic/city_builder.h"
#include "traffic/city_generator.h"
#include "traffic/city_loader.h"
#include "traffic/city_scene.h"
#include "traffic/city_writer.h"
#include "traffic/network_check.h"
#include "traffic/traffic_simulation.h"

using namespace tc;

namespace {

// The build folder of this test program (<build>/tests/traffic/test_traffic).
std::string BuildDir() {
  std::array<char, 4096> buf{};
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  std::string exe(buf.data(), n > 0 ? static_cast<size_t>(n) : 0);
  for (int i = 0; i < 3; ++i) exe = exe.substr(0, exe.find_last_of('/'));
  return exe;
}

struct ToolRun {
  int code = -1;
  std::string out;
};

ToolRun Tool(const std::string& relative, const std::string& args) {
  std::string path = BuildDir() + "/" + relative;
  ToolRun r;
  if (access(path.c_str(), X_OK) != 0) {
    r.out = path + " is not built";
    return r;
  }
  FILE* p = popen((path + " " + args + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, got);
  int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}
ToolRun Sim(const std::string& args) { return Tool("tools/sim/truckcity-sim", args); }
ToolRun Citygen(const std::string& args) { return Tool("tools/citygen/truckcity-citygen", args); }

std::string Content(int city) {
  return std::string(TC_SOURCE_DIR) + "/content/cities/city" + std::to_string(city) + ".json";
}
// Per process, so that test programs of several build folders running at once do not meet.
std::string Temp(const std::string& name) {
  return ::testing::TempDir() + "tools_test_" + std::to_string(getpid()) + "_" + name;
}

// Removes the files it was given when the test ends.
struct Cleanup {
  std::vector<std::string> paths;
  ~Cleanup() {
    for (const std::string& p : paths) std::remove(p.c_str());
  }
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Has(const std::vector<LaneRef>& v, LaneRef l) { return std::find(v.begin(), v.end(), l) != v.end(); }

}  // namespace

// Faults planted into the grid town, one per row; the check names exactly the lanes concerned.
TEST(NetworkCheck, FindsPlantedFaults) {
  struct Case {
    const char* fault;
    std::function<void(CityData&, CityBuilder&, std::vector<LaneRef>&)> plant;
    std::function<const std::vector<LaneRef>&(const NetworkReport&)> found;
  };
  const std::vector<Case> cases = {
      {"dead end",
       [](CityData& c, CityBuilder&, std::vector<LaneRef>& planted) {
         c.traffic.RoadData[5].Lanes[1].JointLanes.clear();
         planted.push_back({5, 1});
       },
       [](const NetworkReport& r) -> const std::vector<LaneRef>& { return r.deadEnds; }},
      {"unreachable lane",
       [](CityData& c, CityBuilder& b, std::vector<LaneRef>& planted) {
         TrafficLaneData from = c.traffic.RoadData[7].Lanes[0];  // a copy: adding a lane moves the list
         Vector3 s = from.Bezier.CachedPoints[0] + Vector3{0, 0, 1}, e = from.Bezier.CachedPoints[3] + Vector3{0, 0, 1};
         LaneRef lane = b.AddLane(7, s, e);
         b.Lane(lane).JointLanes = from.JointLanes;  // leads on, but nothing leads to it
         planted.push_back(lane);
       },
       [](const NetworkReport& r) -> const std::vector<LaneRef>& { return r.unreachable; }},
      {"gap at a hand-over",
       [](CityData& c, CityBuilder&, std::vector<LaneRef>& planted) {
         c.traffic.RoadData[3].Lanes[0].Bezier.CachedPoints[3].x += 2.0f;
         planted.push_back({3, 0});
       },
       [](const NetworkReport& r) -> const std::vector<LaneRef>& { return r.gaps; }},
  };
  for (const Case& c : cases) {
    CityData city = GenerateGameCity(0);
    CityBuilder b(city);
    std::vector<LaneRef> planted;
    c.plant(city, b, planted);
    b.Finish();
    NetworkReport rep = CheckNetwork(city.traffic);
    EXPECT_FALSE(rep.Valid()) << c.fault;
    EXPECT_EQ(c.found(rep), planted) << c.fault;
  }
  NetworkReport clean = CheckNetwork(GenerateGameCity(0).traffic);
  EXPECT_TRUE(clean.Valid());
  EXPECT_TRUE(clean.deadEnds.empty() && clean.unreachable.empty() && clean.gaps.empty());
}

// A loop of two lanes, each shorter than the stopping distance, off a long loop: a vehicle at
// the fork into it can wait for good, and so can one at the fork out of it.
TEST(NetworkCheck, FindsForksIntoLoopsOfShortLanes) {
  CityData city;
  CityBuilder b(city);
  int road = b.AddRoad("Loop"), spur = b.AddRoad("Spur");
  LaneRef a = b.AddLane(road, {0, 0, 0}, {0, 0, 100}), back = b.AddLane(road, {0, 0, 100}, {0, 0, 0});
  LaneRef s1 = b.AddLane(spur, {0, 0, 100}, {4, 0, 104}), s2 = b.AddLane(spur, {4, 0, 104}, {0, 0, 100});
  b.Join(a, back);
  b.Join(a, s1);
  b.Join(back, a);
  b.Join(s1, s2);
  b.Join(s2, s1);
  b.Join(s2, back);
  b.Finish();
  NetworkReport rep = CheckNetwork(city.traffic);
  EXPECT_TRUE(Has(rep.deadlockForks, a));
  EXPECT_TRUE(Has(rep.deadlockForks, s2));
  EXPECT_FALSE(Has(rep.deadlockForks, back));
  EXPECT_FALSE(rep.Valid());
  EXPECT_EQ(rep.shortLanes, (std::vector<LaneRef>{s1, s2}));
  // With a stopping distance below the lanes' length the loop can always drain.
  NetworkCheckOptions shortStop;
  shortStop.stoppingDistance = 4.0f;
  EXPECT_TRUE(CheckNetwork(city.traffic, shortStop).deadlockForks.empty());
}

namespace {

// A lane from `from` to `to` bowed out to `side` (a loop when the two are one point) far enough to
// be `length` metres long, found by halving.
LaneRef BowedLane(CityBuilder& b, int road, const Vector3& from, const Vector3& to, const Vector3& side, float length) {
  auto controls = [&](float bow) -> std::vector<Vector3> {
    if (from == to) return {from + Vector3{bow, 0, bow}, from + Vector3{-bow, 0, bow}};
    return {from + side * bow, to + side * bow};
  };
  float lo = 0, hi = 200;
  for (int i = 0; i < 50; ++i) {
    const float mid = (lo + hi) / 2;
    LaneBezierHandler c;
    const std::vector<Vector3> cp = controls(mid);
    c.CachedPoints[0] = from;
    c.CachedPoints[1] = cp[0];
    c.CachedPoints[2] = cp[1];
    c.CachedPoints[3] = to;
    c.BezierPointCount = 2;
    (c.GetLength(10, false) < length ? lo : hi) = mid;
  }
  return b.AddLane(road, from, to, controls(lo));
}

// A ring of lanes on one road (or with its second lane on a road of an intersection group),
// `lengths` metres each, every lane handing over to the next and the last to the first. One lane
// loops back to its own start; two run out and back between two points 4 m apart; more stand on
// a polygon.
CityData Ring(const std::vector<float>& lengths, bool secondOnAPath = false) {
  CityData city;
  // The player's place far off: nothing near the ring holds its traffic up or keeps it from
  // spawning.
  city.trafficAnchorStart = {400, 0, 900};
  CityBuilder b(city);
  const int road = b.AddRoad("Ring");
  const int path = secondOnAPath ? b.AddRoad("Turn", b.AddIntersection("Ends", {0, 0, 0}, 20)) : road;
  const size_t n = lengths.size();
  std::vector<Vector3> corners;
  if (n == 1) corners = {{0, 0, 0}};
  if (n == 2) corners = {{0, 0, 0}, {0, 0, 4}};
  for (size_t i = 0; n > 2 && i < n; ++i) {
    const float a = 2 * 3.14159265f * static_cast<float>(i) / static_cast<float>(n);
    corners.push_back(Vector3{std::sin(a), 0, std::cos(a)} * 2.0f);
  }
  std::vector<LaneRef> lanes;
  for (size_t i = 0; i < n; ++i) {
    const Vector3 from = corners[i], to = corners[(i + 1) % n];
    const Vector3 out = n == 2 ? Vector3{i ? -1.0f : 1.0f, 0, 0} : (from + to).Normalized();
    lanes.push_back(BowedLane(b, i == 1 ? path : road, from, to, out, lengths[i]));
  }
  for (size_t i = 0; i < n; ++i) b.Join(lanes[i], lanes[(i + 1) % n]);
  b.Finish();
  return city;
}

float LengthOf(const CityData& city, LaneRef l) {
  LaneBezierHandler c = city.traffic.RoadData[static_cast<size_t>(l.road)].Lanes[static_cast<size_t>(l.lane)].Bezier;
  return c.GetLength(10, false);
}

}  // namespace

// A loop short enough that the look-ahead from a lane's end reaches back into that lane: one
// vehicle alone waits for its own record for ever, with no fork anywhere. The check names the
// lanes where that happens, and the traffic itself bears it out: with one vehicle on the ring,
// it stands for over a minute exactly on the rings the check refuses.
TEST(NetworkCheck, FindsLoopsWhereAVehicleWaitsForItself) {
  struct Case {
    const char* what;
    CityData city;
    float stoppingDistance;
    std::vector<LaneRef> selfBlocking;
  };
  const std::vector<Case> cases = {
      {"one lane of about 8 m into itself", Ring({8}), 10, {{0, 0}}},
      {"one lane of about 8 m, stopping distance 5", Ring({8}), 5, {}},
      {"two lanes of about 6 m", Ring({6, 6}), 10, {{0, 0}, {0, 1}}},
      {"a lane of 6 m and one of 30 m", Ring({6, 30}), 10, {}},
      {"three lanes of 6 m", Ring({6, 6, 6}), 10, {}},
      {"two lanes of 6 m, the second a path through a junction", Ring({6, 6}, true), 10, {{1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NetworkCheckOptions options;
    options.stoppingDistance = c.stoppingDistance;
    const NetworkReport rep = CheckNetwork(c.city.traffic, options);
    EXPECT_EQ(rep.selfBlocking, c.selfBlocking);
    EXPECT_EQ(rep.Valid(), c.selfBlocking.empty());
    EXPECT_TRUE(rep.deadEnds.empty() && rep.unreachable.empty() && rep.gaps.empty() && rep.deadlockForks.empty())
        << "nothing else is wrong with a ring";
    for (const LaneRef& l : c.selfBlocking) EXPECT_LT(LengthOf(c.city, l), c.stoppingDistance);
    if (!c.selfBlocking.empty())
      EXPECT_NE(rep.errorTexts.back().find("loops back into itself within the stopping distance"), std::string::npos);

    TrafficSimOptions sim;
    sim.vehicles = 1;
    sim.monitors = {c.city.trafficAnchorStart};  // the player far away: nothing but the ring holds the car
    sim.configure = [&](TrafficLaneManager& m) { m.DistanceBetweenVehicles = c.stoppingDistance; };
    TrafficSimulation run(c.city, sim);
    ASSERT_EQ(run.Spawned(), 1);
    for (int f = 0; f < 70 * 60; ++f) run.Frame();
    EXPECT_EQ(run.EverStoodOverAMinute(), c.selfBlocking.empty() ? 0 : 1);
  }
}

TEST(SimCheck, GameCitiesAreValid) {
  for (int i = 0; i < kGameCityCount; ++i) {
    ToolRun r = Sim("check " + Content(i));
    ASSERT_NE(r.code, -1) << r.out;
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("\nvalid\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("every lane reaches every other"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("error:"), std::string::npos) << r.out;
  }
}

TEST(SimCheck, ReportsAPlantedDeadEndAndUnreachableLane) {
  GridCityParams p;
  p.blocks = 2;
  p.blockLength = 60;
  p.deadEnds = 1;
  CityData city = GenerateGridCity(p, 3);
  std::string path = Temp("dead_end.json"), error;
  Cleanup cleanup{{path, Temp("broken.json")}};
  ASSERT_TRUE(CityWriter::WriteFile(city, path, error)) << error;
  // The cul-de-sac's road: its outbound lane ends nowhere, its inbound lane starts nowhere.
  int culDeSac = -1;
  for (size_t r = 0; r < city.roadNames.size(); ++r)
    if (city.roadNames[r].rfind("Cul-de-sac", 0) == 0) culDeSac = static_cast<int>(r);
  ASSERT_GE(culDeSac, 0);
  ToolRun r = Sim("check " + path);
  ASSERT_NE(r.code, -1) << r.out;
  EXPECT_EQ(r.code, 1) << r.out;
  std::string road = "road " + std::to_string(culDeSac);
  EXPECT_NE(r.out.find("error: " + road + " lane 0: dead end (no joint lanes)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("error: " + road + " lane 1: unreachable"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("invalid: "), std::string::npos);
  EXPECT_EQ(Sim("check --allow-dead-ends " + path).code, 1) << "the unreachable lane still counts";

  std::ofstream(Temp("broken.json")) << "{\"format\": \"truckcity-city\"}";
  ToolRun bad = Sim("check " + Temp("broken.json"));
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.out.find("broken.json: version: missing"), std::string::npos) << bad.out;
  EXPECT_EQ(Sim("check").code, 2);
  EXPECT_EQ(Sim("check a.json b.json").code, 2);
}

// Bad city files tried as a new author would, through the tools: each is refused with a message
// that says where and why, and the tools never hang or run out of memory on it.
TEST(SimCheck, BadCityFilesAreRefusedWithThePlaceAndTheReason) {
  auto written = [](const CityData& city) { return CityWriter::Write(city); };
  // Two loops of lanes about 3000 km apart: a lattice of monitored points over the square
  // between them would hold some 10^8 points.
  CityData apart = Ring({30, 30});
  {
    CityData far = Ring({30, 30});
    CityBuilder b(apart);
    const int road = b.AddRoad("Far ring");
    const Vector3 shift{3e6f, 0, 3e6f};
    LaneRef first{}, last{};
    for (size_t l = 0; l < far.traffic.RoadData[0].Lanes.size(); ++l) {
      const LaneBezierHandler& c = far.traffic.RoadData[0].Lanes[l].Bezier;
      last = b.AddLane(road, c.CachedPoints[0] + shift, c.CachedPoints[3] + shift,
                       {c.CachedPoints[1] + shift, c.CachedPoints[2] + shift});
      if (l == 0) first = last;
      else b.Join({road, static_cast<int32_t>(l - 1)}, last);
    }
    b.Join(last, first);
    b.Finish();
  }
  // A straight lane of 20 km out and a bowed one back.
  CityData longLane;
  {
    CityBuilder b(longLane);
    const int road = b.AddRoad("Long");
    LaneRef out = b.AddLane(road, {0, 0, 0}, {0, 0, 20000});
    LaneRef back = b.AddLane(road, {0, 0, 20000}, {0, 0, 0}, {{30, 0, 20000}, {30, 0, 0}});
    b.Join(out, back);
    b.Join(back, out);
    b.Finish();
  }
  std::string duplicated = written(Ring({30, 30}));
  duplicated.insert(duplicated.find('{') + 1, "\"name\": \"First\", ");
  struct Case {
    const char* what;
    std::string text;
    std::string command;  // the file's path is added after it
    int code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a short loop a vehicle blocks for itself", written(Ring({6, 6})), "check", 1,
       "error: road 0 lane 0: loops back into itself within the stopping distance"},
      {"a sound ring", written(Ring({30, 30})), "check", 0, "\nvalid\n"},
      {"a lane of 20 km", written(longLane), "check", 1,
       ": roads[0].lanes[0]: the lane is 20000 m long, more than the 10000 m a lane may be"},
      {"a missing comma", "{\n  \"format\": \"truckcity-city\"\n  \"version\": 1\n}\n", "check", 1,
       ": not valid JSON at line 3, column 11: syntax error while parsing object - unexpected string literal"},
      {"a key given twice", duplicated, "check", 1, ": name: duplicated key"},
      {"all near over a city 3000 km across", written(apart), "run --vehicles 2 --seconds 1 --seed 1 --all-near", 1,
       "truckcity-sim run: --all-near would place"},
      {"all near over a small city", written(Ring({30, 30})), "run --vehicles 1 --seconds 1 --seed 1 --all-near", 0,
       "monitored point: "},
  };
  const std::string path = Temp("bad_city.json");
  Cleanup cleanup{{path}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(path, std::ios::trunc) << c.text;
    const ToolRun r = Sim(c.command + " " + path);
    ASSERT_NE(r.code, -1) << r.out;
    EXPECT_EQ(r.code, c.code) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
  EXPECT_GT(TrafficSimulation::NearPointCount(apart.traffic), 1e8);
  EXPECT_EQ(TrafficSimulation::NearPointCount(Ring({30, 30}).traffic), 1.0);
}

TEST(SimDraw, DrawsLanesByKindAndClosedRoads) {
  std::string png = Temp("city0.png"), closedPng = Temp("city0_closed.png");
  Cleanup cleanup{{png, closedPng}};
  ToolRun r = Sim("draw " + Content(0) + " --png " + png + " --size 500");
  ASSERT_NE(r.code, -1) << r.out;
  ASSERT_EQ(r.code, 0) << r.out;
  ASSERT_EQ(Sim("draw " + Content(0) + " --png " + closedPng + " --size 500 --close-road 7").code, 0);
  auto count = [](const std::string& path, std::array<uint8_t, 3> colour, int& w, int& h) {
    int n = 0;
    unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 3);
    if (!px) return -1;
    int hits = 0;
    for (int i = 0; i < w * h; ++i)
      hits += px[3 * i] == colour[0] && px[3 * i + 1] == colour[1] && px[3 * i + 2] == colour[2];
    stbi_image_free(px);
    return hits;
  };
  int w = 0, h = 0;
  const std::array<uint8_t, 3> lane{225, 228, 232}, waits{245, 150, 40}, free{90, 210, 110}, closed{235, 50, 50};
  EXPECT_GT(count(png, lane, w, h), 1000);
  EXPECT_EQ(w, 500);
  EXPECT_EQ(h, 500);
  EXPECT_GT(count(png, waits, w, h), 100);
  EXPECT_GT(count(png, free, w, h), 50);
  int legendOnly = count(png, closed, w, h);
  EXPECT_GT(count(closedPng, closed, w, h), legendOnly + 100);

  EXPECT_EQ(Sim("draw " + Content(0)).code, 2);                                  // no --png
  EXPECT_EQ(Sim("draw " + Content(0) + " --png " + png + " --close-road 9999").code, 2);
  EXPECT_EQ(Sim("draw /nonexistent.json --png " + png).code, 1);
}

TEST(Citygen, CommandLineWritesTheSameGridTwice) {
  std::string a = Temp("grid_a.json"), b = Temp("grid_b.json");
  Cleanup cleanup{{a, b}};
  std::string args = "--layout grid --blocks 10 --block-length 100 --lanes 2 --seed 7 --out ";
  ToolRun r = Citygen(args + a);
  ASSERT_NE(r.code, -1) << r.out;
  ASSERT_EQ(r.code, 0) << r.out;
  ASSERT_EQ(Citygen(args + b).code, 0);
  EXPECT_EQ(ReadFile(a), ReadFile(b));
  CityData city;
  std::string error;
  ASSERT_TRUE(CityLoader::LoadFile(a, city, error)) << error;
  // 10 x 10 blocks: 11 x 11 junctions 100 m apart, streets of two lanes each way.
  ASSERT_EQ(city.intersections.size(), 121u);
  EXPECT_NEAR(Vector3::Distance(city.intersections[0].center, city.intersections[1].center), 100.0f, 1e-3f);
  int streets = 0;
  for (const TrafficRoadData& road : city.traffic.RoadData)
    if (road.IntersectionID < 0) {
      ++streets;
      EXPECT_EQ(road.LaneCount, 4);
    }
  EXPECT_EQ(streets, 2 * 10 * 11);
  EXPECT_TRUE(CheckNetwork(city.traffic).Valid());

  ToolRun bad = Citygen("--layout grid --blocks 60 --seed 1 --out " + a);
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.out.find("blocks must be from 2 to 50"), std::string::npos) << bad.out;
  EXPECT_EQ(Citygen("--layout maze --seed 1 --out " + a).code, 2);
  EXPECT_EQ(Citygen("--layout grid --out " + a).code, 2);  // no seed
  EXPECT_EQ(Citygen("--game-city 1 --out " + b).code, 0);
  EXPECT_EQ(ReadFile(b), ReadFile(Content(1)));
}

TEST(SimRun, TheDefaultMonitoredPointStandsOffTheLanesNearTheAnchor) {
  for (int index : {0, 1}) {
    SCOPED_TRACE(index);
    auto city = CityLoader::Load(CityLoader::ContentPath("cities/city" + std::to_string(index) + ".json"));
    ASSERT_NE(city, nullptr);
    auto nearestLane = [&](const Vector3& p) {
      float best = 1e9f;
      for (const TrafficRoadData& road : city->traffic.RoadData)
        for (const TrafficLaneData& lane : road.Lanes)
          for (int i = 0; i <= 400; ++i) {
            const Vector3 q = lane.Bezier.GetPosition(static_cast<float>(i) / 400.0f, true);
            best = std::min(best, std::hypot(q.x - p.x, q.z - p.z));
          }
      return best;
    };
    // The anchor starts at the truck's spawn point, on a lane: a monitored point there holds
    // the traffic up.
    ASSERT_LT(nearestLane(city->trafficAnchorStart), 3.0f);
    const Vector3 off = OffLaneAnchor(*city);
    EXPECT_GE(nearestLane(off), kOffLaneClearance - 0.5f);
    EXPECT_LT(std::hypot(off.x - city->trafficAnchorStart.x, off.z - city->trafficAnchorStart.z), 60.0f);
  }
}
