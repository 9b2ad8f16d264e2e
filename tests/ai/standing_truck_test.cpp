// A car off its rails next to the player's truck standing still: driving on towards a target past
// the truck, or blocked ahead with the truck right behind it, it never drives or backs into the
// truck.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ai_world.h"

namespace tc::testing {
namespace {

TEST(StandingTruck, ACarOffItsRailsNeverDrivesOrBacksIntoIt) {
  struct Case {
    std::string name;
    float truckX;    // the truck's centre along the lane; the car starts at rest at x = 0 facing +x
    float wallX;     // a wall across the lane, 0 for none
    float targetX;   // where the car wants to go
  };
  const Case cases[] = {
      // Queued behind the truck, its way on leading past it.
      {"truck ahead", 7.5f, 0.0f, 60.0f},
      // Pushed up to a wall with the truck standing just behind it: blocked ahead, it would back up.
      {"truck behind", -6.5f, 4.5f, 60.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    // The truck standing with its handbrake on: nothing the car does moves it.
    GameObject* truck = r.w.AddPlayer({c.truckX, 0.9f, -3.5f});
    r.w.ParkPlayer({c.truckX, 0.8f, -3.5f});
    // As in the game, the cars' obstacle rays see the player's truck.
    r.w.manager->ObstacleLayer |= MaskOf(r.w.playerLayer);
    if (c.wallX != 0) {
      GameObject* wall = r.w.engine.CreateObject("Wall");
      wall->SetLayer(r.w.obstacleLayer);
      wall->transform()->SetPosition({c.wallX, 1.5f, -3.5f});
      wall->AddComponent<BoxCollider>()->SetSize({1, 3, 14});
    }
    auto* chase = r.car->AddComponent<Chase>();
    chase->handler = r.h;
    chase->target = {c.targetX, 0, -3.5f};
    const Vector3 truckAt = truck->transform()->Position();
    const int impacts = r.h->ImpactsAccepted();
    // Bumper to bumper while the two overlap across the lane: the car is 1.8 by 4.2, the truck
    // 2.2 by 4.5.
    float nearest = 1e9f;
    for (int i = 0; i < static_cast<int>(40.0f / kStep); ++i) {
      r.w.Frames(1);
      const Vector3 car = r.car->transform()->Position();
      if (std::fabs(truckAt.z - car.z) < 2.0f) nearest = std::min(nearest, std::fabs(truckAt.x - car.x) - 2.1f - 2.25f);
    }
    EXPECT_EQ(r.h->ImpactsAccepted(), impacts) << "the car hit something";
    EXPECT_GT(nearest, 0.3f) << "the car came up to the truck";
  }
}

}  // namespace
}  // namespace tc::testing
