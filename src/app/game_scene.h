#pragma once
// The game's two scenes built from content: the start scene (content/ui/start.json with its
// StartScene controller) and the game scene (both cities with their traffic, the six trucks,
// the garage's showroom, the game camera and the panels of content/ui/game.json, run by the
// GameManager). content/game.json names the layouts and holds the deployment settings.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "traffic/city_data.h"

namespace tc::app {

struct GameContent {
  std::string startLayout = "ui/start.json";
  // The game scene's screens, one layout file each (drawn in their canvases' order).
  std::vector<std::string> gameLayouts{"ui/game.json"};
  std::string storePage;      // the game's own page in the store
  std::string developerPage;  // the publisher's page in the store
  std::vector<Color> truckColors;  // one per truck; trucks past the list are grey
  Vector3 showroomPosition{0, 0, -2500};
  float turnSpeed = 18;  // degrees per second of the showroom's turntable
};

// Reads content/game.json; false with the file, the place and the reason.
bool LoadGameContent(const std::string& path, GameContent& out, std::string& error);

void BuildStartScene(Engine& engine);
void BuildGameScene(Engine& engine);

// The "game" and "start" sections of the headless summary.
void RegisterGameSummary();

// Turns its object about the vertical axis, in real time (the showroom turntable).
class Turntable : public ComponentT<Turntable> {
 public:
  float degreesPerSecond = 18;
  void Update() override;
};

// While the game camera follows no truck (the main menu), it circles slowly over the town.
class MenuCameraOrbit : public ComponentT<MenuCameraOrbit> {
 public:
  Vector3 center;
  float radius = 230, height = 140, degreesPerSecond = 3;
  void LateUpdate() override;

 private:
  float angle_ = 0;
};

// Makes its city's navigation mesh the active one whenever the city is shown.
class CityNavMeshOwner : public ComponentT<CityNavMeshOwner> {
 public:
  std::shared_ptr<const CityData> city;
  void OnEnable() override;
};

// The driving display's readouts and keys that are not the truck's own: the speed text, C for
// the next camera view, H for the horn. Menus are walked with the keys while no driving display
// is shown.
class GameHud : public ComponentT<GameHud> {
 public:
  ObjectRef speedText;
  ObjectRef gamePlay;
  void Update() override;
};

}  // namespace tc::app
