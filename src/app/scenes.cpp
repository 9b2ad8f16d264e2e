/*
 * Gives an engine its two scenes, each as a callback that runs two builders on the engine passed
 * to it, and adds the summary sections; the ad state is reset before any of that.
 */
#include "app/scenes.h"

#include "app/ads_scene.h"
#include "app/game_scene.h"
#include "app/promo_scene.h"
#include "app/summary_sections.h"
#include "app/traffic_scene.h"
#include "app/truck_summary.h"
#include "platform/core/engine.h"

namespace tc::app {

void RegisterScenes(Engine& engine) {
  // A new engine is a new launch of the game.
  ResetAdsForLaunch();
  engine.RegisterScene(0, "StartScene", [](Engine& e) {
    BuildStartScene(e);
    BuildAdManager(e);
  });
  engine.RegisterScene(1, "GameScene", [](Engine& e) {
    BuildGameScene(e);
    BuildConsentScreen(e);
  });
  RegisterTrafficSummary();
  RegisterTruckSummary();
  RegisterPrefsSummary();
  RegisterGameSummary();
  RegisterPromoSummary();
  RegisterAdsSummary();
}

}  // namespace tc::app
