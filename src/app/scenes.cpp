#include "app/scenes.h"

#include "app/game_scene.h"
#include "app/promo_scene.h"
#include "app/summary_sections.h"
#include "app/traffic_scene.h"
#include "app/truck_summary.h"
#include "platform/core/engine.h"

namespace tc::app {

void RegisterScenes(Engine& engine) {
  engine.RegisterScene(0, "StartScene", BuildStartScene);
  engine.RegisterScene(1, "GameScene", BuildGameScene);
  RegisterTrafficSummary();
  RegisterTruckSummary();
  RegisterPrefsSummary();
  RegisterGameSummary();
  RegisterPromoSummary();
}

}  // namespace tc::app
