// The city generator: the same seed gives the same bytes, the committed cities are what it
// writes, every layout's network is sound, and the cities stand up in the physics and navigation
// services.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/nav/nav_mesh.h"
#include "platform/nav/nav_mesh_system.h"
#include "platform/physics/physics.h"
#include "traffic/city_generator.h"
#include "traffic/city_loader.h"
#include "traffic/city_scene.h"
#include "traffic/city_writer.h"
#include "traffic/network_check.h"

using namespace tc;

namespace {

// Opens in binary so the text can be compared byte for byte. A file that can't be opened gives an
// empty string rather than an error, so callers that need the file must test for that.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets the three values the tests vary and leaves the other parameters at their defaults. Nothing
// is checked here; CheckGridParams does that separately.
GridCityParams Grid(int blocks, float length, int lanes) {
  GridCityParams p;
  p.blocks = blocks;
  p.blockLength = length;
  p.lanes = lanes;
  return p;
}

RingCityParams Ring(int avenues, float radius, float inner, bool bridge) {
  RingCityParams p;
  p.avenues = avenues;
  p.ringRadius = radius;
  p.innerRadius = inner;
  p.bridge = bridge;
  return p;
}

// Turn of a path in degrees, positive to the right (clockwise seen from above).
float TurnOf(const LaneBezierHandler& c) {
  // Takes the travel direction at both ends and flattens it, so a slope doesn't count as turning.
  // A path that leaves heading +z and arrives heading +x gives +90.
  Vector3 a = c.GetVelocity(0.0f), b = c.GetVelocity(1.0f);
  a.y = b.y = 0;
  return Vector3::SignedAngle(a, b, Vector3::Up());
}

}  // namespace

TEST(CityGenerator, SameSeedSameBytesOtherSeedOtherTown) {
  struct Case {
    const char* name;
    std::function<CityData(uint64_t)> make;
  };
  // Both generators sit behind one signature, so the loop can build a city from a bare seed while
  // the shape parameters stay fixed.
  const std::vector<Case> cases = {
      {"grid", [](uint64_t s) { return GenerateGridCity(Grid(3, 80, 2), s); }},
      {"ring", [](uint64_t s) { return GenerateRingCity(Ring(5, 200, 40, true), s); }},
  };
  for (const Case& c : cases) {
    // Seed 11 is generated twice from scratch, so any state carried over between runs or any
    // unseeded randomness shows up as a difference between a and b.
    std::string a = CityWriter::Write(c.make(11)), b = CityWriter::Write(c.make(11)), other = CityWriter::Write(c.make(12));
    EXPECT_EQ(a, b) << c.name;
    EXPECT_NE(a, other) << c.name << ": the seed places the buildings";
    // The seed changes the town, not its lane network.
    EXPECT_EQ(CheckNetwork(c.make(11).traffic).lanes, CheckNetwork(c.make(12).traffic).lanes) << c.name;
  }
}

TEST(CityGenerator, CommittedCitiesAreWhatTheGeneratorWrites) {
  for (int i = 0; i < kGameCityCount; ++i) {
    std::string path = std::string(TC_SOURCE_DIR) + "/content/cities/city" + std::to_string(i) + ".json";
    std::string committed = ReadFile(path);
    // A missing file reads as empty, so this stops with the path instead of reporting a difference
    // from the generator's output.
    ASSERT_FALSE(committed.empty()) << path;
    // The comparison is made inside EXPECT_TRUE so that a failure prints just the message below;
    // EXPECT_EQ would print both city texts.
    EXPECT_TRUE(committed == CityWriter::Write(GenerateGameCity(i)))
        << path << " differs from the generator's output; write it again with\n  truckcity-citygen --game-city " << i
        << " --out content/cities/city" << i << ".json";
  }
}

TEST(CityGenerator, WrittenCitiesLoadBackAsTheSameNetwork) {
  for (int i = 0; i < kGameCityCount; ++i) {
    CityData made = GenerateGameCity(i), loaded;
    std::string error;
    // The round trip stays in memory: the city is written to a string and parsed from it, so no
    // committed file affects the result.
    ASSERT_TRUE(CityLoader::LoadText(CityWriter::Write(made), "city.json", loaded, error)) << error;
    ASSERT_EQ(loaded.traffic.RoadCount, made.traffic.RoadCount);
    for (size_t r = 0; r < made.traffic.RoadData.size(); ++r) {
      const TrafficRoadData &a = made.traffic.RoadData[r], &b = loaded.traffic.RoadData[r];
      // Must stop the test on a mismatch, because the loop below uses the lane index of the
      // generated road on the loaded one as well.
      ASSERT_EQ(a.LaneCount, b.LaneCount);
      EXPECT_EQ(a.IntersectionID, b.IntersectionID);
      for (size_t l = 0; l < a.Lanes.size(); ++l) {
        const TrafficLaneData &x = a.Lanes[l], &y = b.Lanes[l];
        // Points and joints must survive the text exactly. The length and the directions further
        // down get a small tolerance instead.
        EXPECT_EQ(x.Bezier.CachedPoints, y.Bezier.CachedPoints) << r << "/" << l;
        EXPECT_EQ(x.JointLanes, y.JointLanes);
        EXPECT_EQ(x.WaitForClearIntersection, y.WaitForClearIntersection);
        EXPECT_EQ(x.DontWaitForThisLane, y.DontWaitForThisLane);
        EXPECT_NEAR(x.Bezier.CachedLength, y.Bezier.CachedLength, 1e-3f);
        // The six cached direction samples are compared by the angle between them, in place of
        // component by component.
        for (size_t k = 0; k < 6; ++k)
          EXPECT_LT(Quaternion::Angle(x.Bezier.CachedDir[k], y.Bezier.CachedDir[k]), 0.01f);
      }
    }
  }
}

// A city file that cannot be written is reported with its name and the reason, and whatever was
// there before stays whole: no half-written city, no temporary file left beside it.
TEST(CityWriter, AFailedWriteNamesTheFileAndLeavesTheOldOneWhole) {
  namespace fs = std::filesystem;
  // The process id keeps test runs that happen at the same time out of each other's folder. The
  // folder is emptied first in case an earlier process with the same id left something there.
  const fs::path dir = fs::temp_directory_path() / ("truckcity-citywriter-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The same city is used for all rows. Its text has to be longer than the 4096 bytes of the full
  // disk row, or that write would succeed and the row would fail.
  const CityData city = GenerateGameCity(0);
  const std::string target = (dir / "city.json").string();
  const std::string old = "{\"the\": \"old city\"}\n";
  struct Case {
    const char* name;
    std::string path;
    std::function<void()> before;
    rlim_t fileSizeLimit;  // 0: none; else a disk that fills up after that many bytes
    std::string error;
  };
  // The rows cover three different points of failure: the file can't be opened, the data doesn't
  // fit, and the finished file can't take its place. The second row also leaves the old text at
  // the target, which the final successful write then replaces.
  const Case cases[] = {
      {"no such folder", (dir / "missing" / "city.json").string(), [] {}, 0,
       (dir / "missing" / "city.json").string() + ": cannot write the file"},
      {"the disk fills up", target, [&] { std::ofstream(target) << old; }, 4096, target + ": writing failed"},
      {"a folder in its place", (dir / "taken.json").string(),
       [&] {
         // The folder has something inside, so a file can't take its name, and the inner folder
         // later shows that the contents were not removed.
         fs::create_directories(dir / "taken.json" / "inside");
       },
       0, (dir / "taken.json").string() + ": cannot replace the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The preparation has to run before the state is recorded, since it creates the old file or
    // folder that must survive.
    c.before();
    const bool existed = fs::exists(c.path);
    // Folders are left out of the text comparison; they are checked through their inner folder
    // further down.
    const std::string before = existed && fs::is_regular_file(c.path) ? ReadFile(c.path) : "";
    std::string error;
    bool written = true;
    {
      rlimit saved{};
      getrlimit(RLIMIT_FSIZE, &saved);
      // Writing past the size limit raises SIGXFSZ, which by default ends the process. With the
      // signal ignored, the write fails with an error that the writer can report.
      sighandler_t handler = signal(SIGXFSZ, SIG_IGN);
      if (c.fileSizeLimit) {
        // Only the soft limit is lowered. An ordinary process can't raise its hard limit again, so
        // lowering that one would last for the rest of the test run.
        rlimit limited = saved;
        limited.rlim_cur = c.fileSizeLimit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
      }
      written = CityWriter::WriteFile(city, c.path, error);
      // The limit applies to all files the process writes, so it is lifted before the checks
      // below, whose output may itself go to a file.
      setrlimit(RLIMIT_FSIZE, &saved);
      signal(SIGXFSZ, handler);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(fs::exists(c.path + ".tmp")) << "the temporary file is cleaned up";
    // In the missing folder row neither this branch nor the next one runs, as there was nothing at
    // the path to preserve.
    if (existed && fs::is_regular_file(c.path)) {
      EXPECT_EQ(ReadFile(c.path), before);
    }
    if (fs::is_directory(c.path)) {
      EXPECT_TRUE(fs::exists(fs::path(c.path) / "inside"));
    }
  }
  // With room, the same file is replaced whole by a city that loads back.
  std::string error;
  // The target still holds the old text from the full disk row, so this replaces an existing file
  // rather than creating a new one.
  ASSERT_TRUE(CityWriter::WriteFile(city, target, error)) << error;
  EXPECT_EQ(ReadFile(target), CityWriter::Write(city));
  EXPECT_FALSE(fs::exists(target + ".tmp"));
  fs::remove_all(dir);
}

// Every layout, small and large, gives one network in which every lane reaches every other,
// without dead ends, gaps or forks that can lock up.
TEST(CityGenerator, NetworksAreStronglyConnected) {
  struct Case {
    std::string name;
    CityData city;
  };
  std::vector<Case> cases;
  for (int i = 0; i < kGameCityCount; ++i) cases.push_back({"game city " + std::to_string(i), GenerateGameCity(i)});
  // Twelve grids: four lane counts times three sizes. Three blocks adds the first crossing layout
  // with an odd number of blocks.
  for (int lanes = 1; lanes <= 4; ++lanes)
    for (int blocks : {2, 3, 5})
      cases.push_back({"grid " + std::to_string(blocks) + " blocks, " + std::to_string(lanes) + " lanes",
                       GenerateGridCity(Grid(blocks, 90, lanes), 3)});
  cases.push_back({"grid 10 x 10 of 100 m, 2 lanes", GenerateGridCity(Grid(10, 100, 2), 5)});
  // Even avenue counts get a bridge and odd ones don't, so 4, 8 and 12 are built with it and 3
  // without.
  for (int avenues : {3, 4, 8, 12})
    cases.push_back({"ring of " + std::to_string(avenues), GenerateRingCity(Ring(avenues, 400, 80, avenues % 2 == 0), 3)});
  for (const Case& c : cases) {
    ASSERT_TRUE(CheckGridParams(GridCityParams{}).empty());
    NetworkReport rep = CheckNetwork(c.city.traffic);
    // The first error text goes into the message; the test for an empty list keeps the index valid
    // when there is none.
    EXPECT_TRUE(rep.Valid()) << c.name << ": " << (rep.errorTexts.empty() ? "" : rep.errorTexts[0]);
    EXPECT_EQ(rep.components, 1) << c.name;
    EXPECT_EQ(rep.mainNetworkLanes, rep.lanes) << c.name;
    EXPECT_TRUE(rep.deadEnds.empty()) << c.name;
  }
}

TEST(CityGenerator, TheLargestGridIsSound) {
  CityData city = GenerateGridCity(Grid(50, 100, 2), 9);
  NetworkReport rep = CheckNetwork(city.traffic);
  // Fifty blocks in a row have 51 crossings, so the grid has 51 * 51 = 2601. Each of the 51
  // streets in one direction has 50 stretches, which gives 2 * 50 * 51 = 5100 roads.
  EXPECT_EQ(rep.intersections, 51 * 51);
  EXPECT_EQ(rep.ordinaryRoads, 2 * 50 * 51);
  EXPECT_TRUE(rep.Valid());
  EXPECT_EQ(rep.components, 1);
}

TEST(CityGenerator, IntersectionPathsFollowTheRules) {
  for (int i = 0; i < kGameCityCount; ++i) {
    CityData city = GenerateGameCity(i);
    int straight = 0, left = 0, right = 0;
    for (const TrafficRoadData& road : city.traffic.RoadData) {
      // A negative intersection id marks an ordinary road, which has no turning rules to check.
      if (road.IntersectionID < 0) continue;
      for (const TrafficLaneData& lane : road.Lanes) {
        float turn = TurnOf(lane.Bezier);
        // Turns between -45 and 45 degrees count as straight on, so a slightly bent crossing path
        // isn't taken for a turn.
        bool isRight = turn > 45.0f;
        (isRight ? right : (turn < -45.0f ? left : straight))++;
        // Straight on and left turns wait for a clear junction; right turns never wait.
        EXPECT_EQ(lane.WaitForClearIntersection, !isRight) << "city " << i << " turn " << turn;
        EXPECT_EQ(lane.DontWaitForThisLane, isRight) << "city " << i << " turn " << turn;
      }
    }
    // Without these counts the rules above would pass unnoticed in a city that lacks one of the
    // three kinds of path.
    EXPECT_GT(straight, 0);
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
  }
  // The grid town has four-way junctions and one road a test can close.
  CityData town = GenerateGameCity(0);
  ASSERT_EQ(town.closures.size(), 1u);
  ASSERT_EQ(town.closures[0].roads.size(), 1u);
  EXPECT_EQ(town.traffic.RoadData[static_cast<size_t>(town.closures[0].roads[0])].IntersectionID, -1);
}

TEST(CityGenerator, RingTownHasMergesForksAndTwoLanesEachWayOnTheAvenues) {
  // The default ring parameters supply the expected numbers, so this test holds as long as the
  // second game city is built with the default avenue count.
  RingCityParams p;
  CityData city = GenerateGameCity(1);
  NetworkReport rep = CheckNetwork(city.traffic);
  EXPECT_GE(rep.merges, 2 * p.avenues);
  EXPECT_GE(rep.forks, 2 * p.avenues);
  int avenues = 0;
  // Names and roads share an index. Searching backwards from position 0 can match just at the
  // start, so this is a prefix test.
  for (size_t r = 0; r < city.roadNames.size(); ++r)
    if (city.roadNames[r].rfind("Avenue ", 0) == 0) {
      ++avenues;
      EXPECT_EQ(city.traffic.RoadData[r].LaneCount, 4);
    }
  EXPECT_EQ(avenues, p.avenues);
  // Roundabout junctions: two inbound lanes merge into the roundabout, which forks three ways.
  int threeWayForks = 0;
  for (const TrafficRoadData& road : city.traffic.RoadData)
    for (const TrafficLaneData& lane : road.Lanes) threeWayForks += lane.JointLaneCount == 3;
  EXPECT_EQ(threeWayForks, p.avenues);
}

TEST(CityGenerator, BadParametersAreNamed) {
  struct Case {
    std::string why;
    std::string expected;
  };
  GridCityParams g;
  RingCityParams r;
  // Starts from a copy of the defaults and applies one change, so a row isn't affected by the rows
  // before it.
  auto grid = [&](auto change) {
    GridCityParams p = g;
    change(p);
    return CheckGridParams(p);
  };
  auto ring = [&](auto change) {
    RingCityParams p = r;
    change(p);
    return CheckRingParams(p);
  };
  // The limits are tried just outside their range, such as 51 and 1 for 2 to 50. Other rows use
  // values that are each allowed but don't fit together: 4 lanes with 50 metre blocks leave too
  // little street, and 12 avenues need a larger roundabout than the default.
  const std::vector<Case> cases = {
      {grid([](GridCityParams& p) { p.blocks = 51; }), "blocks must be from 2 to 50"},
      {grid([](GridCityParams& p) { p.blocks = 1; }), "blocks must be from 2 to 50"},
      {grid([](GridCityParams& p) { p.lanes = 5; }), "lanes must be from 1 to 4"},
      {grid([](GridCityParams& p) { p.blockLength = 30; }), "block length must be from 40 to 500 metres"},
      {grid([](GridCityParams& p) { p.lanes = 4, p.blockLength = 50; }), "at least 20 metres of street"},
      {ring([](RingCityParams& p) { p.avenues = 2; }), "avenues must be from 3 to 12"},
      {ring([](RingCityParams& p) { p.avenues = 12; }), "the roundabout is too small"},
      {ring([](RingCityParams& p) { p.innerRadius = 200; }), "inner radius must be from 30 metres"},
      {ring([](RingCityParams& p) { p.hillHeight = -1; }), "hill height"},
  };
  for (const Case& c : cases) EXPECT_NE(c.why.find(c.expected), std::string::npos) << c.why;
  // The defaults must pass, or a row above could be refused for a reason other than its own
  // change.
  EXPECT_EQ(CheckGridParams(g), "");
  EXPECT_EQ(CheckRingParams(r), "");
}

// Every lane of both cities has road under it within reach of a traffic ground probe (from 10
// above the lane point, 30 down), and in the ring town the road bends away from the lane curves
// so that alignment matters: over the hill and over the arched bridge.
TEST(CityGenerator, RoadSurfaceIsUnderEveryLaneWithinProbeReach) {
  for (int i = 0; i < kGameCityCount; ++i) {
    // A new engine for each city keeps the colliders of the first town out of the probes of the
    // second.
    Engine engine;
    CityData city = GenerateGameCity(i);
    BuildCityColliders(engine, city);
    PhysicsWorld& world = PhysicsWorld::Install(engine);
    const LayerMask road = MaskOf(engine.layers().NameToLayer("Road"));
    const LayerMask ground = MaskOf(engine.layers().NameToLayer("Ground"));
    float worstAbove = 0, worstBelow = 0;
    int misses = 0;
    std::string firstMiss;
    for (const TrafficRoadData& r : city.traffic.RoadData)
      for (const TrafficLaneData& lane : r.Lanes)
        for (float t : {0.05f, 0.25f, 0.5f, 0.75f, 0.95f}) {
          Vector3 p = lane.Bezier.GetPosition(t, true);
          RaycastHit hit;
          // The ray starts 10 above the lane and is 30 long, so it finds road down to 20 below the
          // lane point. The mask leaves out the other layers, so ground under a gap in the road
          // still counts as a miss.
          if (!world.Raycast(p + Vector3{0, 10, 0}, Vector3::Down(), 30.0f, hit, road)) {
            if (misses++ == 0)
              firstMiss = "road " + std::to_string(lane.RoadID) + " at t " + std::to_string(t) + ": (" +
                          std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + ")";
            continue;
          }
          // The two directions are kept apart, because an average would hide a deck above the lane
          // behind a dip below it. Each stays at 0 if the road never lies on that side.
          worstAbove = std::max(worstAbove, hit.point.y - p.y);
          worstBelow = std::max(worstBelow, p.y - hit.point.y);
        }
    EXPECT_EQ(misses, 0) << "city " << i << ", first at " << firstMiss;
    if (i == 0) {
      EXPECT_LT(worstAbove + worstBelow, 0.05f) << "the grid town is flat";
      continue;
    }
    EXPECT_GT(worstAbove, 2.0f) << "the bridge deck rises over its straight lanes";
    // A surface more than 10 above the lane would lie over the start of the probe and be missed,
    // so the rise must keep some margin below that.
    EXPECT_LT(worstAbove, 9.0f);
    EXPECT_LT(worstBelow, 9.0f);
    // Under the middle of the bridge the deck is hit first, and the gully lies far below it.
    RingCityParams p;
    // Direction from the centre to the bridge avenue, whose index is avenues / 2 rounded down.
    // With five avenues that is index 2, at 144 degrees from +z towards +x.
    Vector3 u{std::sin(2 * kPi / p.avenues * (p.avenues / 2)), 0, std::cos(2 * kPi / p.avenues * (p.avenues / 2))};
    // Halfway between the two ends of the avenue. With an inner radius of 40 and a ring radius of
    // 200 it is (49.75 + 193) / 2 = 121.375 from the centre.
    float mid = 0.5f * ((p.innerRadius + 0.5f * 3.5f + 1.0f + 7.0f) + (p.ringRadius - 7.0f));
    Vector3 above = u * mid + Vector3{0, 20, 0};
    RaycastHit deck, gully;
    ASSERT_TRUE(world.Raycast(above, Vector3::Down(), 60.0f, deck, road));
    // The same ray with a different mask passes through the deck and reaches the ground beneath
    // it.
    ASSERT_TRUE(world.Raycast(above, Vector3::Down(), 60.0f, gully, ground));
    EXPECT_GT(deck.point.y, 2.0f);
    EXPECT_GT(deck.point.y - gully.point.y, 6.0f);
  }
}

TEST(CityGenerator, BothCitiesBakeANavigationMeshOverTheRoads) {
  NavBakeSettings coarse;  // a coarse bake keeps the test quick; the game bakes finer
  coarse.cellSize = 1.0f;
  coarse.cellHeight = 0.25f;
  coarse.agentRadius = 1.0f;
  // The folder name carries the process id, so the test doesn't share baked meshes with another
  // run.
  std::string cache = ::testing::TempDir() + "citygen_navcache_" + std::to_string(getpid());
  for (int i = 0; i < kGameCityCount; ++i) {
    Engine engine;
    CityData city = GenerateGameCity(i);
    ASSERT_TRUE(InstallCityNavMesh(engine, city, coarse, cache)) << "city " << i;
    NavMesh* mesh = NavMeshSystem::Active();
    ASSERT_NE(mesh, nullptr) << "city " << i;
    EXPECT_GT(mesh->PolygonCount(), 10);
    // Lane starts of ordinary roads lie on the mesh; a vehicle can plan between far apart lanes.
    const auto& roads = city.traffic.RoadData;
    std::vector<Vector3> starts;
    for (const TrafficRoadData& r : roads)
      if (r.IntersectionID < 0)
        for (const TrafficLaneData& l : r.Lanes) starts.push_back(l.Bezier.GetPosition(0.3f));
    int off = 0;
    for (const Vector3& s : starts) {
      Vector3 on;
      // Failures are counted instead of stopping at the first, so the result tells how many lanes
      // are off the mesh.
      if (!mesh->SamplePosition(s, 2.0f, on)) ++off;
    }
    EXPECT_EQ(off, 0) << "city " << i;
    Vector3 a, b;
    // Both ends are first moved onto the mesh, and the path is planned between those points. The
    // first and last lanes of the list serve as the distant pair.
    ASSERT_TRUE(mesh->SamplePosition(starts.front(), 2.0f, a));
    ASSERT_TRUE(mesh->SamplePosition(starts.back(), 2.0f, b));
    NavPath path;
    EXPECT_EQ(mesh->CalculatePath(a, b, path), NavPathStatus::Complete) << "city " << i;
    EXPECT_GE(path.corners.size(), 2u);
    // The cache file name comes from the city input and the bake settings, so both must be the
    // ones used for the bake above or the file is left behind.
    std::remove((cache + "/" + NavMesh::CacheFileName(CityNavInput(city, coarse))).c_str());
  }
  // Removes just an empty folder, which is why the cache files are deleted inside the loop first.
  rmdir(cache.c_str());
}
