#include "app/scenes.h"

#include "app/demo_components.h"
#include "app/summary_sections.h"
#include "app/traffic_scene.h"
#include "platform/core/engine.h"

namespace tc::app {

void RegisterScenes(Engine& engine) {
  engine.RegisterScene(0, "StartScene", BuildStartScene);
  engine.RegisterScene(1, "GameScene", BuildGameScene);
  RegisterTrafficSummary();
  RegisterPrefsSummary();
  SummarySections::Add("demo", [](Engine& e) {
    nlohmann::json j{{"timeScale", e.time().timeScale}};
    if (GameObject* o = e.Find("Wanderer"))
      if (auto* w = o->GetComponent<DemoWanderer>()) {
        Vector3 p = o->transform()->Position();
        j["wanderer"] = {p.x, p.y, p.z};
        j["targetsReached"] = w->TargetsReached();
      }
    return j;
  });
}

void BuildStartScene(Engine& engine) {
  GameObject* splash = engine.CreateObject("StartScene");
  splash->SetLayer(engine.layers().NameToLayer("UI"));
  splash->AddComponent<DemoSplash>();
}

void BuildGameScene(Engine& engine) {
  // City 0 with the truck and its traffic, until the game flow builds this scene. The window game
  // builds it with its camera and HUD (window_game.cpp).
  BuildCityTrafficScene(engine, 0, /*hud=*/false);

  GameObject* ground = engine.CreateObject("Ground");
  ground->SetLayer(engine.layers().NameToLayer("Ground"));
  ground->transform()->SetLocalScale({100, 1, 100});

  GameObject* wanderer = engine.CreateObject("Wanderer");
  wanderer->SetLayer(engine.layers().NameToLayer("Player"));
  wanderer->transform()->SetPosition({0, 0.5f, 0});
  wanderer->AddComponent<DemoWanderer>();
}

}  // namespace tc::app
