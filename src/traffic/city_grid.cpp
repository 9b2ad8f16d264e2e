// The grid town layout.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "platform/core/random.h"
#include "traffic/city_builder.h"
#include "traffic/city_generator.h"

namespace tc {
namespace {

constexpr float kLaneWidth = 3.5f;
constexpr float kGutter = 0.5f;        // between the outer lane and the kerb
constexpr float kJunctionRoom = 2.0f;  // lanes stop this far before the crossing street's kerb
constexpr float kKerbWidth = 0.25f;
constexpr float kKerbHeight = 0.15f;
constexpr float kSidewalk = 3.0f;

// The four arms of a junction, anticlockwise seen from above starting east.
const std::array<Vector3, 4> kArm = {Vector3{1, 0, 0}, Vector3{0, 0, 1}, Vector3{-1, 0, 0}, Vector3{0, 0, -1}};
int Opposite(int arm) { return (arm + 2) % 4; }

struct Node {
  // Per arm: the lanes arriving at the junction along it and the lanes leaving along it,
  // by lane number (0 nearest the centre line).
  std::array<std::vector<LaneRef>, 4> in, out;
};

enum class Move { Straight, Right, Left, UTurn };

Move MoveOf(int inArm, int outArm) {
  Vector3 travel = -kArm[static_cast<size_t>(inArm)];
  Vector3 exit = kArm[static_cast<size_t>(outArm)];
  if (Vector3::Dot(travel, exit) > 0.5f) return Move::Straight;
  if (Vector3::Dot(CityBuilder::RightOf(travel), exit) > 0.5f) return Move::Right;
  if (Vector3::Dot(CityBuilder::RightOf(travel), exit) < -0.5f) return Move::Left;
  return Move::UTurn;
}

}  // namespace

std::string CheckGridParams(const GridCityParams& p) {
  // One block would be a square of two one-way loops that never meet.
  if (p.blocks < 2 || p.blocks > 50) return "blocks must be from 2 to 50";
  if (p.lanes < 1 || p.lanes > 4) return "lanes must be from 1 to 4";
  if (!(p.blockLength >= 40.0f && p.blockLength <= 500.0f)) return "block length must be from 40 to 500 metres";
  float junction = p.lanes * kLaneWidth + kGutter + kJunctionRoom;
  if (p.blockLength - 2 * junction < 20.0f)
    return "block length must leave at least 20 metres of street between junctions (" +
           std::to_string(static_cast<int>(std::ceil(2 * junction + 20))) + " or more for " + std::to_string(p.lanes) +
           " lanes)";
  if (p.deadEnds < 0 || p.deadEnds > p.blocks + 1) return "dead ends must be from 0 to blocks + 1";
  return {};
}

CityData GenerateGridCity(const GridCityParams& p, uint64_t seed, const CityGenProgress& progress) {
  CityData city;
  city.name = p.name;
  city.seed = seed;
  CityBuilder b(city);
  Random rng(seed);
  auto report = [&](float f, const char* stage) {
    if (progress) progress(f, stage);
  };

  const int n = p.blocks;
  const int L = p.lanes;
  const float B = p.blockLength;
  const float roadHalf = L * kLaneWidth + kGutter;
  const float h = roadHalf + kJunctionRoom;
  const float origin = -0.5f * n * B;
  auto nodePos = [&](int i, int j) { return Vector3{origin + i * B, 0, origin + j * B}; };
  auto nodeIndex = [&](int i, int j) { return j * (n + 1) + i; };
  std::vector<Node> nodes(static_cast<size_t>((n + 1) * (n + 1)));

  // Streets. A street's lanes 0..L-1 run from its first node to its second, L..2L-1 back.
  auto addStreet = [&](const std::string& name, int na, const Vector3& a, int armAtA, int nb, const Vector3& bEnd,
                       float endRoom) {
    int road = b.AddRoad(name);
    Vector3 dir = kArm[static_cast<size_t>(armAtA)];
    for (int backwards = 0; backwards < 2; ++backwards) {
      Vector3 travel = backwards ? -dir : dir;
      Vector3 right = CityBuilder::RightOf(travel);
      for (int k = 0; k < L; ++k) {
        Vector3 off = right * ((k + 0.5f) * kLaneWidth);
        Vector3 s = a + dir * h + off, e = bEnd - dir * endRoom + off;
        LaneRef lane = backwards ? b.AddLane(road, e, s) : b.AddLane(road, s, e);
        if (!backwards) {
          nodes[static_cast<size_t>(na)].out[static_cast<size_t>(armAtA)].push_back(lane);
          if (nb >= 0) nodes[static_cast<size_t>(nb)].in[static_cast<size_t>(Opposite(armAtA))].push_back(lane);
        } else {
          nodes[static_cast<size_t>(na)].in[static_cast<size_t>(armAtA)].push_back(lane);
          if (nb >= 0) nodes[static_cast<size_t>(nb)].out[static_cast<size_t>(Opposite(armAtA))].push_back(lane);
        }
      }
    }
    return road;
  };

  int closable = -1;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i < n; ++i)
      addStreet("Street R" + std::to_string(j) + " B" + std::to_string(i), nodeIndex(i, j), nodePos(i, j), 0,
                nodeIndex(i + 1, j), nodePos(i + 1, j), h);
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j < n; ++j) {
      int road = addStreet("Avenue C" + std::to_string(i) + " B" + std::to_string(j), nodeIndex(i, j),
                           nodePos(i, j), 1, nodeIndex(i, j + 1), nodePos(i, j + 1), h);
      if (i == n && j == n / 2) closable = road;
    }
  report(0.2f, "streets");

  // Cul-de-sacs off the south edge: the outbound lane ends nowhere, the inbound one starts nowhere.
  for (int d = 0; d < p.deadEnds; ++d) {
    int i = (d * 2 + 1) % (n + 1);
    Vector3 a = nodePos(i, 0);
    addStreet("Cul-de-sac " + std::to_string(d), nodeIndex(i, 0), a, 3, -1, a + kArm[3] * (0.5f * B), 3.0f);
  }

  // Junctions: one intersection road per junction holding every path through it.
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      Node& node = nodes[static_cast<size_t>(nodeIndex(i, j))];
      Vector3 c = nodePos(i, j);
      int group = b.AddIntersection("Junction " + std::to_string(i) + "," + std::to_string(j), c, h * std::sqrt(2.0f));
      int road = b.AddRoad("Junction " + std::to_string(i) + "," + std::to_string(j), group);
      for (int inArm = 0; inArm < 4; ++inArm) {
        const auto& ins = node.in[static_cast<size_t>(inArm)];
        for (int k = 0; k < static_cast<int>(ins.size()); ++k) {
          auto addPath = [&](int outArm, int outLane, Move move) {
            LaneRef from = ins[static_cast<size_t>(k)];
            LaneRef to = node.out[static_cast<size_t>(outArm)][static_cast<size_t>(outLane)];
            LaneRef path = b.AddLaneBetween(road, b.Lane(from).Bezier.CachedPoints[3], -kArm[static_cast<size_t>(inArm)],
                                            b.Lane(to).Bezier.CachedPoints[0], kArm[static_cast<size_t>(outArm)]);
            // Straight on and left turns cross other paths: they wait for a clear junction.
            // Right turns cross nothing and never hold the others back.
            TrafficLaneData& lane = b.Lane(path);
            lane.WaitForClearIntersection = move != Move::Right;
            lane.DontWaitForThisLane = move == Move::Right;
            b.Join(from, path);
            b.Join(path, to);
          };
          bool any = false;
          for (int outArm = 0; outArm < 4; ++outArm) {
            if (node.out[static_cast<size_t>(outArm)].empty()) continue;
            Move m = MoveOf(inArm, outArm);
            int outLanes = static_cast<int>(node.out[static_cast<size_t>(outArm)].size());
            // Straight on, a vehicle keeps its lane or moves over by one.
            if (m == Move::Straight)
              for (int o = std::max(0, k - 1); o <= std::min(outLanes - 1, k + 1); ++o) addPath(outArm, o, m), any = true;
            // Turns come from the outermost lane (right) or the innermost (left) and may end in
            // any lane of the new street.
            if (m == Move::Right && k == L - 1)
              for (int o = outLanes - 1; o >= 0; --o) addPath(outArm, o, m), any = true;
            if (m == Move::Left && k == 0)
              for (int o = 0; o < outLanes; ++o) addPath(outArm, o, m), any = true;
          }
          // A lane whose own turns lead nowhere (a corner) turns into whatever is there.
          if (!any)
            for (int outArm = 0; outArm < 4; ++outArm) {
              Move m = MoveOf(inArm, outArm);
              int outLanes = static_cast<int>(node.out[static_cast<size_t>(outArm)].size());
              if (m != Move::UTurn && outLanes > 0) addPath(outArm, std::min(k, outLanes - 1), m);
            }
        }
      }
    }
    report(0.2f + 0.4f * static_cast<float>(j + 1) / static_cast<float>(n + 1), "junctions");
  }
  if (closable >= 0) city.closures.push_back({"Roadworks on " + city.roadNames[static_cast<size_t>(closable)], {closable}});

  // Geometry. Road surface at 0: streets between junction squares, and the squares.
  CityMesh& road = b.Mesh("Road surface", "Road");
  auto rect = [](CityMesh& m, float x0, float z0, float x1, float z1, float y) {
    CityBuilder::AddQuad(m, {x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0});
  };
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      Vector3 c = nodePos(i, j);
      rect(road, c.x - roadHalf, c.z - roadHalf, c.x + roadHalf, c.z + roadHalf, 0);
      if (i < n) rect(road, c.x + roadHalf, c.z - roadHalf, c.x + B - roadHalf, c.z + roadHalf, 0);
      if (j < n) rect(road, c.x - roadHalf, c.z + roadHalf, c.x + roadHalf, c.z + B - roadHalf, 0);
    }
  for (int d = 0; d < p.deadEnds; ++d) {
    Vector3 c = nodePos((d * 2 + 1) % (n + 1), 0);
    rect(road, c.x - roadHalf, c.z - 0.5f * B, c.x + roadHalf, c.z - roadHalf, 0);
  }

  // Ground below and around everything, with walls at the town's edge.
  const float lo = origin - B, hi = origin + n * B + B;
  rect(b.Mesh("Ground", "Ground"), lo, lo, hi, hi, -0.05f);
  const float mid = 0.5f * (lo + hi), span = hi - lo;
  b.AddBox("Town wall south", "Building", {mid, 2, lo}, {span, 4, 1}, 0);
  b.AddBox("Town wall north", "Building", {mid, 2, hi}, {span, 4, 1}, 0);
  b.AddBox("Town wall west", "Building", {lo, 2, mid}, {1, 4, span}, 0);
  b.AddBox("Town wall east", "Building", {hi, 2, mid}, {1, 4, span}, 0);

  // Blocks: kerbs round the edge, a raised sidewalk, buildings on lots, a few props.
  CityMesh& walk = b.Mesh("Sidewalks", "Ground");
  const char* propKinds[] = {"cone", "barrel", "bench", "bin"};
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      Vector3 c = nodePos(i, j);
      float x0 = c.x + roadHalf, z0 = c.z + roadHalf, x1 = c.x + B - roadHalf, z1 = c.z + B - roadHalf;
      float w = x1 - x0, kh = kKerbHeight;
      std::string id = std::to_string(i) + "," + std::to_string(j);
      b.AddBox("Kerb S " + id, "Ground", {x0 + 0.5f * w, 0.5f * kh, z0 + 0.5f * kKerbWidth}, {w, kh, kKerbWidth}, 0);
      b.AddBox("Kerb N " + id, "Ground", {x0 + 0.5f * w, 0.5f * kh, z1 - 0.5f * kKerbWidth}, {w, kh, kKerbWidth}, 0);
      b.AddBox("Kerb W " + id, "Ground", {x0 + 0.5f * kKerbWidth, 0.5f * kh, z0 + 0.5f * w},
               {kKerbWidth, kh, w - 2 * kKerbWidth}, 0);
      b.AddBox("Kerb E " + id, "Ground", {x1 - 0.5f * kKerbWidth, 0.5f * kh, z0 + 0.5f * w},
               {kKerbWidth, kh, w - 2 * kKerbWidth}, 0);
      rect(walk, x0 + kKerbWidth, z0 + kKerbWidth, x1 - kKerbWidth, z1 - kKerbWidth, kh);

      // Lots: 2 x 2 (3 x 3 on long blocks), taller towards the middle of the town.
      float inner = w - 2 * (kKerbWidth + kSidewalk);
      int lots = inner > 110 ? 3 : 2;
      float lot = (inner - (lots - 1) * 4.0f) / lots;
      float centreness = 1.0f - (std::fabs(i + 0.5f - 0.5f * n) + std::fabs(j + 0.5f - 0.5f * n)) / std::max(1.0f, 1.0f * n);
      if (lot >= 6.0f) {
        for (int ly = 0; ly < lots; ++ly)
          for (int lx = 0; lx < lots; ++lx) {
            float fx = rng.Range(0.7f, 0.95f), fz = rng.Range(0.7f, 0.95f);
            float height = rng.Range(8.0f, 18.0f) + 30.0f * std::max(0.0f, centreness) * rng.Value();
            float cx = x0 + kKerbWidth + kSidewalk + lx * (lot + 4.0f) + 0.5f * lot;
            float cz = z0 + kKerbWidth + kSidewalk + ly * (lot + 4.0f) + 0.5f * lot;
            b.AddBox("Building " + id + "." + std::to_string(ly * lots + lx), "Building",
                     {cx, kh + 0.5f * height, cz}, {lot * fx, height, lot * fz}, 0);
          }
      }
      int props = rng.Range(0, 3);
      for (int k = 0; k < props; ++k) {
        int side = rng.Range(0, 4);
        float along = rng.Range(0.15f, 0.85f);
        float in = kKerbWidth + 1.2f;
        Vector3 at = side == 0   ? Vector3{x0 + along * w, kh, z0 + in}
                     : side == 1 ? Vector3{x0 + along * w, kh, z1 - in}
                     : side == 2 ? Vector3{x0 + in, kh, z0 + along * w}
                                 : Vector3{x1 - in, kh, z0 + along * w};
        b.AddProp(propKinds[rng.Range(0, 4)], at, rng.Range(0.0f, 360.0f));
      }
    }
    report(0.6f + 0.35f * static_cast<float>(j + 1) / static_cast<float>(n), "blocks");
  }

  // The truck starts on the outer lane of a street near the middle, facing along it.
  int si = std::min(n / 2, n - 1), sj = n / 2;
  Vector3 s = nodePos(si, sj) + Vector3{0.5f * B, 0, -((L - 0.5f) * kLaneWidth)};
  city.spawnPosition = s + Vector3{0, 1, 0};
  city.spawnHeading = 90.0f;
  city.trafficAnchorStart = city.spawnPosition;

  b.Finish();
  report(1.0f, "done");
  return city;
}

}  // namespace tc
