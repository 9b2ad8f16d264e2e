// Steering across speeds in the fun handling, which free drive uses: full lock turns the truck
// on a circle that widens smoothly as the speed rises, and at town speeds the truck still makes
// the corner of a junction instead of running wide onto the verge.
#include <cmath>
#include <vector>

#include "truck_fixture.h"

namespace tc::test {
namespace {

struct FullLockTurn {
  float radius = 0;   // m, of the circle driven once the turn has settled
  float advance = 0;  // m, travelled along the old heading before the truck has turned 90 degrees
};

// Brings the truck to `kmh` on the straight, then holds full lock to the right with the throttle
// keeping that speed, as a player holding the steering through a corner does.
FullLockTurn TurnAt(float kmh) {
  TruckWorld w(HandlingPreset::Fun);
  TruckController* truck = w.SpawnSettled();  // facing +z
  truck->SetInput(Throttle(1));
  w.RunUntil(20, [&] { return truck->Speed() >= kmh; });
  const Vector3 start = truck->transform()->Position();
  const float heading = truck->transform()->Rotation().Heading();
  FullLockTurn turn;
  turn.advance = -1;
  float speeds = 0, yawRates = 0;
  for (int i = 0; i < 200; ++i) {
    truck->SetInput(Throttle(Mathf::Clamp((kmh - truck->Speed()) * 0.3f, 0, 1), 1));
    w.Step();
    if (turn.advance < 0 && std::fabs(Mathf::DeltaAngle(heading, truck->transform()->Rotation().Heading())) >= 90)
      turn.advance = truck->transform()->Position().z - start.z;
    if (i >= 100) {  // the second of the two seconds: the turn has settled
      speeds += truck->Body()->Velocity().Magnitude();
      yawRates += std::fabs(truck->Body()->AngularVelocity().y);
    }
  }
  turn.radius = speeds / std::max(yawRates, 1e-3f);
  return turn;
}

TEST(TruckHandling, FullLockWidensSmoothlyWithSpeedAndTakesAJunctionAtTownSpeeds) {
  const float speeds[] = {15, 25, 35, 40, 45};
  std::vector<FullLockTurn> turns;
  for (float kmh : speeds) turns.push_back(TurnAt(kmh));
  for (size_t i = 0; i < turns.size(); ++i) {
    SCOPED_TRACE(testing::Message() << speeds[i] << " km/h: radius " << turns[i].radius << " m, 90 degrees after "
                                    << turns[i].advance << " m");
    ASSERT_GT(turns[i].advance, 0) << "it never turned 90 degrees";
    // The circle widens with the speed, and by steps, not a jump.
    if (i > 0) {
      EXPECT_GE(turns[i].radius, turns[i - 1].radius);
      EXPECT_LT(turns[i].radius, turns[i - 1].radius * 1.15f);
    }
    // Town speeds: a junction of 8-metre streets, steered into from the stop line 2 metres short
    // of it, leaves the truck about ten metres to turn in before it is over the far kerb.
    if (speeds[i] >= 35) {
      EXPECT_LT(turns[i].radius, 9.0f);
      EXPECT_LT(turns[i].advance, 10.5f);
    }
  }
  // Even across speeds: from a crawl to town speed the circle grows by well under half.
  EXPECT_LT(turns.back().radius, turns.front().radius * 1.4f);
}

}  // namespace
}  // namespace tc::test
