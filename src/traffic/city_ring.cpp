// The ring town layout.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "platform/core/random.h"
#include "traffic/city_builder.h"
#include "traffic/city_generator.h"

namespace tc {
namespace {

constexpr float kLaneWidth = 3.5f;
constexpr float kRingHalf = kLaneWidth + 0.5f;          // one lane each way
constexpr float kAvenueHalf = 2 * kLaneWidth + 0.5f;    // two lanes each way
constexpr float kRoundaboutHalf = 0.5f * kLaneWidth + 1.0f;  // one lane, one way
constexpr float kDeckHalfLength = 24.0f;
constexpr float kDeckRise = 2.5f;
constexpr float kGullyHalfWidth = 18.0f;
constexpr float kGullyDepth = 7.0f;

// A point at distance r from the centre, at angle a (radians, clockwise from +z seen from above).
Vector3 Polar(float r, float a) { return {r * std::sin(a), 0, r * std::cos(a)}; }
// Direction of travel along a circle with the angle growing (clockwise seen from above).
Vector3 Clockwise(float a) { return {std::cos(a), 0, -std::sin(a)}; }

struct Layout {
  RingCityParams p;
  float step = 0;      // angle between avenues
  float ringRoom = 0;  // half-angle of a T-junction along the ring
  float innerRoom = 0; // half-angle of a roundabout junction
  float avenueOut = 0; // where avenue lanes meet the T-junction (distance from the centre)
  float avenueIn = 0;  // where they meet the roundabout junction
  Vector3 hill;
  float hillSigma = 0;
  int bridgeAvenue = -1;
  float bridgeAt = 0;  // distance from the centre of the bridge's middle

  float Angle(int k) const { return step * static_cast<float>(k); }
  Vector3 Axis(int k) const { return Polar(1, Angle(k)); }

  float Hill(float x, float z) const {
    float dx = x - hill.x, dz = z - hill.z;
    return p.hillHeight * std::exp(-(dx * dx + dz * dz) / (2 * hillSigma * hillSigma));
  }
  // Along-avenue distance from the bridge's middle and distance across the bridge avenue.
  void BridgeCoords(float x, float z, float& ds, float& q) const {
    Vector3 u = Axis(bridgeAvenue);
    Vector3 v = CityBuilder::RightOf(u);
    ds = x * u.x + z * u.z - bridgeAt;
    q = x * v.x + z * v.z;
  }
  float Gully(float x, float z) const {
    if (bridgeAvenue < 0) return 0;
    float ds, q;
    BridgeCoords(x, z, ds, q);
    if (std::fabs(ds) >= kGullyHalfWidth || std::fabs(q) >= 70.0f) return 0;
    float across = std::cos(0.5f * kPi * ds / kGullyHalfWidth);
    float along = std::fabs(q) < 50 ? 1.0f : 1.0f - (std::fabs(q) - 50) / 20;
    return -kGullyDepth * across * across * along;
  }
  // The terrain.
  float Ground(float x, float z) const { return Hill(x, z) + Gully(x, z); }
  // Extra height of the bridge deck over the terrain's line (an arch).
  float Deck(float x, float z) const {
    if (bridgeAvenue < 0) return 0;
    float ds, q;
    BridgeCoords(x, z, ds, q);
    if (std::fabs(ds) >= kDeckHalfLength || std::fabs(q) > kAvenueHalf + 1) return 0;
    float f = ds / kDeckHalfLength;
    return kDeckRise * (1 - f * f);
  }
  // The road surface: the hill without the gully (the bridge spans it), plus the deck's arch.
  float Road(float x, float z) const { return Hill(x, z) + Deck(x, z) + 0.02f; }
  Vector3 OnRoad(Vector3 v) const {
    v.y = Road(v.x, v.z);
    return v;
  }
};

// A lane along a circle from angle a0 to a1 as one cubic; its heights follow the road at both
// ends and at a third and two thirds of the way.
LaneRef ArcLane(CityBuilder& b, const Layout& lay, int road, float radius, float a0, float a1) {
  float span = a1 - a0, dirSign = span > 0 ? 1.0f : -1.0f;
  float handle = (4.0f / 3.0f) * std::tan(std::fabs(span) / 4.0f) * radius;
  Vector3 p0 = Polar(radius, a0), p3 = Polar(radius, a1);
  Vector3 p1 = p0 + Clockwise(a0) * (handle * dirSign), p2 = p3 - Clockwise(a1) * (handle * dirSign);
  float y0 = lay.Road(p0.x, p0.z), y3 = lay.Road(p3.x, p3.z);
  Vector3 q1 = Polar(radius, a0 + span / 3), q2 = Polar(radius, a0 + 2 * span / 3);
  float t1 = 27 * lay.Road(q1.x, q1.z) - 8 * y0 - y3, t2 = 27 * lay.Road(q2.x, q2.z) - y0 - 8 * y3;
  p0.y = y0;
  p3.y = y3;
  p1.y = (2 * t1 - t2) / 18;
  p2.y = (2 * t2 - t1) / 18;
  return b.AddLane(road, p0, p3, {p1, p2});
}

// A turning or joining lane between two lane ends, its ends on the road.
LaneRef Connect(CityBuilder& b, int road, const LaneRef& from, const LaneRef& to, const Vector3& d0,
                const Vector3& d3) {
  Vector3 s = b.Lane(from).Bezier.CachedPoints[3], e = b.Lane(to).Bezier.CachedPoints[0];
  LaneRef l = b.AddLaneBetween(road, s, d0, e, d3);
  TrafficLaneData& lane = b.Lane(l);
  // Control points take the height of the ends, so the curve rises evenly between them.
  for (int i = 1; i <= lane.Bezier.BezierPointCount; ++i)
    lane.Bezier.CachedPoints[static_cast<size_t>(i)].y = Mathf::LerpUnclamped(s.y, e.y, i / 3.0f);
  b.Join(from, l);
  b.Join(l, to);
  return l;
}

std::vector<Vector3> Circle(float radius, float spacing, float y) {
  int n = std::max(12, static_cast<int>(std::ceil(2 * kPi * radius / spacing)));
  std::vector<Vector3> pts;
  for (int i = 0; i <= n; ++i) {
    Vector3 v = Polar(radius, 2 * kPi * static_cast<float>(i % n) / static_cast<float>(n));
    v.y = y;
    pts.push_back(v);
  }
  return pts;
}

std::vector<Vector3> Line(const Vector3& a, const Vector3& b, float spacing) {
  int n = std::max(1, static_cast<int>(std::ceil(Vector3::Distance(a, b) / spacing)));
  std::vector<Vector3> pts;
  for (int i = 0; i <= n; ++i) pts.push_back(Vector3::Lerp(a, b, static_cast<float>(i) / static_cast<float>(n)));
  return pts;
}

}  // namespace

std::string CheckRingParams(const RingCityParams& p) {
  if (p.avenues < 3 || p.avenues > 12) return "avenues must be from 3 to 12";
  if (!(p.ringRadius >= 150.0f && p.ringRadius <= 1000.0f)) return "ring radius must be from 150 to 1000 metres";
  if (!(p.innerRadius >= 30.0f && p.innerRadius <= p.ringRadius / 3)) return "inner radius must be from 30 metres to a third of the ring radius";
  if (!(p.hillHeight >= 0.0f && p.hillHeight <= 30.0f)) return "hill height must be from 0 to 30 metres";
  float step = 2 * kPi / static_cast<float>(p.avenues);
  float innerArc = (step - 2 * (kAvenueHalf + 2.0f) / p.innerRadius) * p.innerRadius;
  if (innerArc < 12.0f) return "the roundabout is too small for that many avenues (raise the inner radius)";
  float ringArc = step * p.ringRadius - 2 * (kAvenueHalf + 3.0f);
  if (ringArc < 40.0f) return "the ring is too small for that many avenues (raise the ring radius)";
  return {};
}

CityData GenerateRingCity(const RingCityParams& params, uint64_t seed, const CityGenProgress& progress) {
  CityData city;
  city.name = params.name;
  city.seed = seed;
  CityBuilder b(city);
  Random rng(seed);
  auto report = [&](float f, const char* stage) {
    if (progress) progress(f, stage);
  };

  Layout lay;
  lay.p = params;
  const int K = params.avenues;
  const float R = params.ringRadius, r0 = params.innerRadius;
  lay.step = 2 * kPi / static_cast<float>(K);
  lay.ringRoom = (kAvenueHalf + 3.0f) / R;
  lay.innerRoom = (kAvenueHalf + 2.0f) / r0;
  lay.avenueOut = R - (kRingHalf + 3.0f);
  lay.avenueIn = r0 + kRoundaboutHalf + 7.0f;
  lay.hill = Polar(R, 0.5f * lay.step);
  lay.hillSigma = 0.27f * R;
  if (params.bridge) {
    lay.bridgeAvenue = K / 2;
    lay.bridgeAt = 0.5f * (lay.avenueIn + lay.avenueOut);
  }

  // Roads, in id order: ring arcs, avenues, roundabout arcs, roundabout junctions, T-junctions.
  std::vector<int> ringRoad(K), avenueRoad(K), roundRoad(K), innerRoad(K), tRoad(K);
  std::vector<LaneRef> ringCw(K), ringCcw(K), roundArc(K);
  std::vector<std::array<LaneRef, 2>> avOut(K), avIn(K);
  for (int k = 0; k < K; ++k) {
    ringRoad[k] = b.AddRoad("Ring " + std::to_string(k) + "-" + std::to_string((k + 1) % K));
    float a0 = lay.Angle(k) + lay.ringRoom, a1 = lay.Angle(k + 1) - lay.ringRoom;
    ringCw[k] = ArcLane(b, lay, ringRoad[k], R - 0.5f * kLaneWidth, a0, a1);
    ringCcw[k] = ArcLane(b, lay, ringRoad[k], R + 0.5f * kLaneWidth, a1, a0);
  }
  for (int k = 0; k < K; ++k) {
    avenueRoad[k] = b.AddRoad("Avenue " + std::to_string(k));
    Vector3 u = lay.Axis(k), right = CityBuilder::RightOf(u);
    for (int j = 0; j < 2; ++j) {
      Vector3 off = right * ((j + 0.5f) * kLaneWidth);
      avOut[k][j] = b.AddLane(avenueRoad[k], lay.OnRoad(u * lay.avenueIn + off), lay.OnRoad(u * lay.avenueOut + off));
    }
    for (int j = 0; j < 2; ++j) {
      Vector3 off = -right * ((j + 0.5f) * kLaneWidth);
      avIn[k][j] = b.AddLane(avenueRoad[k], lay.OnRoad(u * lay.avenueOut + off), lay.OnRoad(u * lay.avenueIn + off));
    }
  }
  for (int k = 0; k < K; ++k) {
    // Anticlockwise (traffic keeps right): from the junction of avenue k+1 to that of avenue k.
    roundRoad[k] = b.AddRoad("Roundabout " + std::to_string((k + 1) % K) + "-" + std::to_string(k));
    roundArc[k] = ArcLane(b, lay, roundRoad[k], r0, lay.Angle(k + 1) - lay.innerRoom, lay.Angle(k) + lay.innerRoom);
  }
  report(0.15f, "lanes");

  // Roundabout junctions: the two inbound lanes merge into the roundabout, the roundabout forks
  // into the two outbound lanes or goes on.
  for (int k = 0; k < K; ++k) {
    innerRoad[k] = b.AddRoad("Roundabout junction " + std::to_string(k));
    const LaneRef& arriving = roundArc[k];
    const LaneRef& leaving = roundArc[(k + K - 1) % K];
    float aIn = lay.Angle(k) + lay.innerRoom, aOut = lay.Angle(k) - lay.innerRoom;
    LaneRef through = ArcLane(b, lay, innerRoad[k], r0, aIn, aOut);
    b.Join(arriving, through);
    b.Join(through, leaving);
    Vector3 u = lay.Axis(k);
    for (int j = 0; j < 2; ++j) Connect(b, innerRoad[k], avIn[k][j], leaving, -u, -Clockwise(aOut));
    for (int j = 0; j < 2; ++j) Connect(b, innerRoad[k], arriving, avOut[k][j], -Clockwise(aIn), u);
  }

  // T-junctions on the ring: straight on and left turns wait for a clear junction, right turns
  // never wait.
  for (int k = 0; k < K; ++k) {
    int group = b.AddIntersection("Ring junction " + std::to_string(k), Polar(R, lay.Angle(k)), kAvenueHalf + 6.0f);
    tRoad[k] = b.AddRoad("Ring junction " + std::to_string(k), group);
    int prev = (k + K - 1) % K;
    float a = lay.Angle(k), aLo = a - lay.ringRoom, aHi = a + lay.ringRoom;
    Vector3 u = lay.Axis(k);
    auto rule = [&](const LaneRef& l, bool right) {
      b.Lane(l).WaitForClearIntersection = !right;
      b.Lane(l).DontWaitForThisLane = right;
    };
    LaneRef cwStraight = ArcLane(b, lay, tRoad[k], R - 0.5f * kLaneWidth, aLo, aHi);
    b.Join(ringCw[prev], cwStraight);
    b.Join(cwStraight, ringCw[k]);
    rule(cwStraight, false);
    LaneRef ccwStraight = ArcLane(b, lay, tRoad[k], R + 0.5f * kLaneWidth, aHi, aLo);
    b.Join(ringCcw[k], ccwStraight);
    b.Join(ccwStraight, ringCcw[prev]);
    rule(ccwStraight, false);
    rule(Connect(b, tRoad[k], ringCw[prev], avIn[k][1], Clockwise(aLo), -u), true);
    rule(Connect(b, tRoad[k], ringCcw[k], avIn[k][0], -Clockwise(aHi), -u), false);
    rule(Connect(b, tRoad[k], avOut[k][1], ringCw[k], u, Clockwise(aHi)), true);
    rule(Connect(b, tRoad[k], avOut[k][0], ringCcw[prev], u, -Clockwise(aLo)), false);
  }
  city.closures.push_back({"Roadworks on " + city.roadNames[static_cast<size_t>(ringRoad[K / 2])], {ringRoad[K / 2]}});
  report(0.3f, "junctions");

  // Terrain, with walls round the edge.
  const float edge = R + 90.0f;
  CityBuilder::AddHeightField(b.Mesh("Ground", "Ground"), -edge, -edge, edge, edge, 8.0f,
                              [&](float x, float z) { return lay.Ground(x, z) - 0.1f; });
  b.AddBox("Town wall south", "Building", {0, 2, -edge}, {2 * edge, 4, 1}, 0);
  b.AddBox("Town wall north", "Building", {0, 2, edge}, {2 * edge, 4, 1}, 0);
  b.AddBox("Town wall west", "Building", {-edge, 2, 0}, {1, 4, 2 * edge}, 0);
  b.AddBox("Town wall east", "Building", {edge, 2, 0}, {1, 4, 2 * edge}, 0);
  report(0.5f, "terrain");

  // Road surface: the ring, the roundabout, the avenues (over the bridge's arch) and the
  // flares where the turning lanes cut the corners.
  CityMesh& road = b.Mesh("Road surface", "Road");
  auto roadHeight = [&](float x, float z) { return lay.Road(x, z); };
  CityBuilder::AddStrip(road, Circle(R, 4.0f, 0), kRingHalf, roadHeight);
  CityBuilder::AddStrip(road, Circle(r0, 3.0f, 0), kRoundaboutHalf + 0.5f, roadHeight);
  for (int k = 0; k < K; ++k) {
    Vector3 u = lay.Axis(k);
    CityBuilder::AddStrip(road, Line(u * r0, u * R, 4.0f), kAvenueHalf, roadHeight);
    CityBuilder::AddStrip(road, Line(u * (R - 16.0f), u * R, 4.0f), kAvenueHalf + 7.0f, roadHeight);
    CityBuilder::AddStrip(road, Line(u * r0, u * (r0 + 14.0f), 3.5f), kAvenueHalf + 5.0f, roadHeight);
  }
  report(0.65f, "roads");

  // Kerbs along the avenues (not over the bridge, which has rails).
  for (int k = 0; k < K; ++k) {
    Vector3 u = lay.Axis(k), right = CityBuilder::RightOf(u);
    float heading = CityBuilder::HeadingOf(u);
    for (float s = r0 + 20.0f; s + 10.0f <= R - 20.0f; s += 10.0f) {
      for (float side : {-1.0f, 1.0f}) {
        Vector3 c = u * (s + 5.0f) + right * (side * (kAvenueHalf + 0.125f));
        float ds = 0, q = 0;
        if (k == lay.bridgeAvenue) {
          lay.BridgeCoords(c.x, c.z, ds, q);
          if (std::fabs(ds) < kDeckHalfLength + 6.0f) continue;
        }
        c.y = lay.Road(c.x, c.z) + 0.075f;
        b.AddBox("Kerb " + std::to_string(k) + (side < 0 ? "L" : "R") + std::to_string(static_cast<int>(s)), "Ground",
                 c, {0.25f, 0.15f, 10.0f}, heading);
      }
    }
  }

  // The bridge: rails along the deck and two piers in the gully.
  if (lay.bridgeAvenue >= 0) {
    Vector3 u = lay.Axis(lay.bridgeAvenue), right = CityBuilder::RightOf(u);
    float heading = CityBuilder::HeadingOf(u);
    for (float ds = -kDeckHalfLength + 3.0f; ds < kDeckHalfLength; ds += 6.0f) {
      for (float side : {-1.0f, 1.0f}) {
        Vector3 c = u * (lay.bridgeAt + ds) + right * (side * (kAvenueHalf + 0.2f));
        c.y = lay.Road(c.x, c.z) + 0.5f;
        b.AddBox("Bridge rail " + std::string(side < 0 ? "L" : "R") + std::to_string(static_cast<int>(ds + 30)),
                 "Obstacle", c, {0.3f, 1.0f, 6.2f}, heading);
      }
    }
    for (float ds : {-9.0f, 9.0f}) {
      Vector3 c = u * (lay.bridgeAt + ds);
      float top = lay.Road(c.x, c.z) - 0.6f, bottom = lay.Ground(c.x, c.z) - 1.0f;
      c.y = 0.5f * (top + bottom);
      b.AddBox("Bridge pier " + std::to_string(ds < 0 ? 0 : 1), "Obstacle", c, {2 * kAvenueHalf, top - bottom, 1.5f},
               heading);
    }
    for (float side : {-1.0f, 1.0f}) {
      Vector3 at = lay.OnRoad(u * (lay.bridgeAt + side * (kDeckHalfLength + 4.0f)) + right * (kAvenueHalf + 2.0f));
      b.AddProp("barrel", at, 0);
    }
  }

  // The island in the middle of the roundabout.
  b.AddBox("Monument", "Building", {0, lay.Ground(0, 0) + 6.0f, 0}, {8, 12, 8}, 0);
  for (int i = 0; i < 4; ++i) {
    Vector3 at = Polar(r0 * 0.5f, i * 0.5f * kPi + 0.3f);
    at.y = lay.Ground(at.x, at.z);
    b.AddProp("bench", at, i * 90.0f);
  }

  // Buildings in the sectors between the avenues, inside and outside the ring, clear of the
  // roads, the hill and the gully.
  auto clear = [&](const Vector3& c, float half) {
    float rho = std::sqrt(c.x * c.x + c.z * c.z);
    if (std::fabs(rho - R) < kRingHalf + 8 + half || rho < r0 + kRoundaboutHalf + 12 + half) return false;
    for (int k = 0; k < K; ++k) {
      Vector3 u = lay.Axis(k);
      float along = c.x * u.x + c.z * u.z;
      float across = std::fabs(c.x * u.z - c.z * u.x);
      if (along > 0 && across < kAvenueHalf + 8 + half) return false;
    }
    if (lay.Hill(c.x, c.z) > 2.5f) return false;
    if (lay.bridgeAvenue >= 0) {
      float ds, q;
      lay.BridgeCoords(c.x, c.z, ds, q);
      if (std::fabs(ds) < kGullyHalfWidth + 12 + half && std::fabs(q) < 80 + half) return false;
    }
    return std::fabs(c.x) < edge - 10 - half && std::fabs(c.z) < edge - 10 - half;
  };
  for (float rho = r0 + 40.0f; rho < edge - 15.0f; rho += 38.0f) {
    int around = std::max(6, static_cast<int>(2 * kPi * rho / 36.0f));
    for (int i = 0; i < around; ++i) {
      float a = 2 * kPi * (i + 0.5f) / static_cast<float>(around);
      float w = rng.Range(14.0f, 24.0f), d = rng.Range(14.0f, 24.0f), height = rng.Range(8.0f, 30.0f);
      Vector3 c = Polar(rho, a);
      if (!clear(c, 0.5f * std::max(w, d))) continue;
      c.y = lay.Ground(c.x, c.z) + 0.5f * height - 0.5f;
      b.AddBox("Building " + std::to_string(static_cast<int>(rho)) + "." + std::to_string(i), "Building", c,
               {w, height, d}, a * kRad2Deg);
    }
  }
  for (int k = 0; k < K; ++k) {
    Vector3 u = lay.Axis(k), right = CityBuilder::RightOf(u);
    for (float side : {-1.0f, 1.0f}) {
      Vector3 at = lay.OnRoad(u * (R - 18.0f) + right * (side * (kAvenueHalf + 2.0f)));
      b.AddProp(rng.Value() < 0.5f ? "cone" : "bin", at, rng.Range(0.0f, 360.0f));
    }
  }
  report(0.9f, "buildings");

  // The truck starts on avenue 0's outer outbound lane, halfway out, facing the ring.
  Vector3 u = lay.Axis(0);
  Vector3 start = u * (0.5f * (lay.avenueIn + lay.avenueOut)) + CityBuilder::RightOf(u) * (1.5f * kLaneWidth);
  city.spawnPosition = lay.OnRoad(start) + Vector3{0, 1, 0};
  city.spawnHeading = CityBuilder::HeadingOf(u);
  city.trafficAnchorStart = city.spawnPosition;

  b.Finish();
  report(1.0f, "done");
  return city;
}

}  // namespace tc
