// Home reloads the game scene; the player may press it all evening. Every visit must leave the
// engine as the one before did: no objects or templates (trucks, traffic vehicles, effects) left
// over from earlier visits.
#include "home_fixture.h"

#include "traffic/traffic_lane_manager.h"

namespace tc::app::test {
namespace {

TEST(Home, AHundredReloadsOfTheGameSceneLeaveObjectsAndTemplatesFlat) {
  std::unique_ptr<Engine> e = GameAfterFirstVisit();
  Home(*e);
  const size_t objects = e->ObjectCount(), templates = e->TemplateCount();
  ASSERT_GT(objects, 20u);
  ASSERT_GT(templates, 0u) << "the game scene makes its truck and traffic templates";
  for (int i = 0; i < 100; ++i) {
    Home(*e);
    ASSERT_EQ(e->ObjectCount(), objects) << "after " << i + 2 << " reloads";
    ASSERT_EQ(e->TemplateCount(), templates) << "after " << i + 2 << " reloads";
  }
  // The traffic of the scene now shown is the one the game talks to.
  ASSERT_NE(TrafficLaneManager::Instance, nullptr);
  EXPECT_FALSE(TrafficLaneManager::Instance->IsDestroyed());
  EXPECT_EQ(&TrafficLaneManager::Instance->engine(), e.get());
  EXPECT_GT(TrafficLaneManager::Instance->TotalAIVehicles, 0);
  for (const auto& line : Console::Lines()) EXPECT_NE(line.level, LogLevel::Error) << line.text;
}

}  // namespace
}  // namespace tc::app::test
