// The game manager as a singleton: the live one is reachable while it exists, and nothing that
// outlives the scene can reach a destroyed one.
#include <gtest/gtest.h>

#include "game/game_manager.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace tc {
namespace {

TEST(GameManagerInstance, IsTheLiveManagerAndClearedWhenItGoes) {
  Console::SetEcho(false);
  Engine engine;
  GameObject* a = engine.CreateObject("GameManager");
  auto* first = a->AddComponent<GameManager>();
  EXPECT_EQ(GameManager::Instance, first);
  EXPECT_TRUE(engine.application().KeepScreenOn());

  // A second scene load builds a new one; the old one's destruction must not clear the new one.
  GameObject* b = engine.CreateObject("GameManager");
  auto* second = b->AddComponent<GameManager>();
  EXPECT_EQ(GameManager::Instance, second);
  engine.Destroy(a);
  engine.Frame(1.0f / 60);
  EXPECT_EQ(GameManager::Instance, second);

  engine.Destroy(b);
  engine.Frame(1.0f / 60);
  EXPECT_EQ(GameManager::Instance, nullptr);
}

TEST(GameManagerFormat, DistanceHasTwoDecimalsAndAtLeastTwoIntegerDigits) {
  const std::pair<float, const char*> cases[] = {{0, "00.00"}, {3.5f, "03.50"}, {12.346f, "12.35"},
                                                 {123.456f, "123.46"}, {0.004f, "00.00"}};
  for (const auto& [km, text] : cases) EXPECT_EQ(FormatDistance(km), text) << km;
}

}  // namespace
}  // namespace tc
