// The start scene and the game scene, put together from content: what each holds and how the
// GameManager's fields are bound to the objects and widgets (widgets by their names in the
// layout, which are the fields' names).
#include "app/game_scene.h"
#include "app/world_setup.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/drive_scene.h"
#include "app/mission_scene.h"
#include "app/promo_scene.h"
#include "app/stunt_scene.h"
#include "app/summary_sections.h"
#include "app/traffic_encounters.h"
#include "app/traffic_scene.h"
#include "game/booster.h"
#include "game/game_manager.h"
#include "game/prefs_keys.h"
#include "game/progress_rules.h"
#include "game/start_scene.h"
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/core/settings_reader.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_layout.h"
#include "platform/vehicle/truck_camera.h"
#include "platform/vehicle/truck_controller.h"
#include "platform/vehicle/truck_controls.h"
#include "platform/vehicle/truck_readout.h"
#include "platform/vehicle/truck_settings.h"
#include "platform/vehicle/truck_template.h"
#include "traffic/city_loader.h"
#include "traffic/city_scene.h"
#include "traffic/traffic_lane_manager.h"
#include "traffic/traffic_setup.h"

namespace tc::app {

using nlohmann::json;

// --- content ------------------------------------------------------------------------------------

bool LoadGameContent(const std::string& path, GameContent& out, std::string& error) {
  // Everything is read into a local GameContent and moved to out only at the end, so a bad file
  // leaves the caller's values untouched. LoadContentOrDefaults depends on that to keep the
  // defaults.
  json j;
  if (!settings::ReadJsonObject(path, j, error)) return false;
  GameContent c;
  settings::Fields f(j, path, true, error);
  // The callback returns false to stop with an error, and Fail both records the message and
  // supplies that false. This is why a failed check can be written as a condition followed by "||
  // f.Fail".
  const bool read = f.Each([&](const std::string& key, const json& v) {
    if (key == "format") return v == "truckcity-game" || f.Fail("expected \"truckcity-game\"");
    if (key == "startLayout" || key == "storePage" || key == "developerPage") {
      // The three text keys share one branch; the chained choice yields a reference to the
      // matching field, so the assignment lands in c directly. A new text key has to be added to
      // the condition above and to this choice, or it would end up in developerPage.
      if (!v.is_string()) return f.Fail("expected text");
      (key == "startLayout" ? c.startLayout : key == "storePage" ? c.storePage : c.developerPage) = v.get<std::string>();
      return true;
    }
    if (key == "gameLayouts") return f.Texts(c.gameLayouts, 0, true, "expected a list of layout files", "expected text");
    if (key == "truckColors") return f.Colors(c.truckColors);
    if (key == "showroom") {
      // The nested reader takes the outer place so that its messages say where in the file they
      // belong, and it writes to the same error text.
      settings::Fields room(v, f.Place(), false, error);
      return room.Each([&](const std::string& k, const json& s) {
        // A position counts only as an array of exactly three numbers. A wrong shape falls through
        // to the last branch and fails with the same message as an unknown key.
        if (k == "position" && s.is_array() && s.size() == 3 && settings::IsFloat(s[0]) && settings::IsFloat(s[1]) &&
            settings::IsFloat(s[2]))
          c.showroomPosition = {s[0].get<float>(), s[1].get<float>(), s[2].get<float>()};
        else if (k == "turnSpeed" && settings::IsFloat(s))
          c.turnSpeed = s.get<float>();
        else
          return room.Fail("unknown or malformed");
        return true;
      });
    }
    // Unknown keys are errors, so a misspelt name is reported and does not quietly leave a default
    // in place.
    return f.Fail("unknown key");
  });
  if (!read) return false;
  out = std::move(c);
  return true;
}

// --- small components --------------------------------------------------------------------------------

void Turntable::Update() {
  // Unscaled time keeps the table turning while the time scale is 0.
  transform()->Rotate(Vector3::Up(), degreesPerSecond * engine().time().unscaledDeltaTime(), Transform::Space::World);
}

// Shares the camera object with a TruckCamera and gives way as soon as that one has a target;
// otherwise both would move the same transform. When the target goes, the circle resumes from the
// angle where it stopped.
void MenuCameraOrbit::LateUpdate() {
  if (auto* rig = gameObject()->GetComponent<TruckCamera>(); rig && rig->Target()) return;
  // Runs on unscaled time, so the view behind a menu moves even when the game is stopped. Angle 0
  // puts the eye on the +z side of the centre and 90 degrees on the +x side, raised by height and
  // looking at the centre.
  angle_ += degreesPerSecond * engine().time().unscaledDeltaTime();
  const float a = angle_ * kDeg2Rad;
  const Vector3 eye = center + Vector3{std::sin(a) * radius, height, std::cos(a) * radius};
  transform()->SetPosition(eye);
  transform()->SetForward((center - eye).Normalized());
}

// Runs whenever the town's root is switched on, so changing towns brings in the navigation mesh of
// the one now shown. Before a city has been assigned there is nothing to install.
void CityNavMeshOwner::OnEnable() {
  if (city) InstallCityNavMesh(engine(), *city);
}

// Decides each frame whether the keys belong to the truck or to the menus, then handles the
// driving keys and the speed text. It works through GameManager::Instance, which may be null, and
// through references that may be empty.
void GameHud::Update() {
  Input& in = engine().input();
  GameManager* gm = GameManager::Instance;
  // Driving: the driving display is up and the game runs. A panel over it that stops the game
  // (the quit confirmation, the city choice) is walked with the keys like any menu.
  // The revive offer comes up over the running game and is walked with the keys too.
  const bool driving = gamePlay.Get() && gamePlay->ActiveInHierarchy() && engine().time().timeScale > 0 &&
                       !(gm && ui_refs::IsShown(gm->watchAdPanel));
  // Set on every frame in both directions, before the early return, so that navigation comes back
  // as soon as a panel takes over. While driving it is off, since the steering keys would
  // otherwise walk the widgets too.
  if (UISystem* ui = UISystem::Of(engine())) ui->SetKeyboardNavigation(!driving);
  if (!gm || !driving) return;
  if (in.GetKeyDown(KeyCode::C)) gm->ChangeCamera();
  // There can be a driving display without a truck; the horn is then skipped and the text falls
  // back to "0 km/h".
  TruckController* truck = gm->PlayerTruck();
  if (in.GetKeyDown(KeyCode::H) && truck)
    if (auto* src = truck->gameObject()->GetComponent<AudioSource>()) src->PlayOneShot(GameSounds::Get().horn, 0.9f);
  if (GameObject* t = speedText.Get())
    if (auto* text = t->GetComponent<Text>()) text->SetText(truck ? SpeedReadout(*truck) : "0 km/h");
}

// --- the start scene ------------------------------------------------------------------------------------

namespace {

// A missing or faulty game.json is reported but does not stop the scene, because the loader leaves
// content at its defaults when it fails.
GameContent LoadContentOrDefaults() {
  GameContent content;
  std::string error;
  if (!LoadGameContent(CityLoader::ContentPath("game.json"), content, error))
    Console::Error("Game content: " + error + "; built-in defaults are used");
  return content;
}

// Builds a layout; null (with a console line) when it cannot be read.
GameObject* BuildLayout(Engine& e, const std::string& relative, Component* target) {
  // Paths are relative to the content directory. The target receives the operations of the
  // layout's widgets, so it has to exist before the layout is built.
  UILayout layout;
  std::string error;
  if (!UILayout::LoadFile(CityLoader::ContentPath(relative), layout, error)) {
    Console::Error("UI layout: " + error);
    return nullptr;
  }
  return layout.Build(e, target);
}

// The widget of that name in any of the layouts; a console line when none has it.
ObjectRef Widget(const std::vector<GameObject*>& roots, const std::string& name) {
  // With no layout at all the reference is simply empty, without a console line for each name,
  // since BuildLayout has already reported the files it could not read.
  return roots.empty() ? ObjectRef() : ObjectRef(ExpectWidget(roots, name));
}
ObjectRef Widget(GameObject* root, const std::string& name) {
  return Widget(std::vector<GameObject*>{root}, name);
}

}  // namespace

// Needs only widgets, audio and a renderer with a dark sky, so it leaves out the physics and
// lighting that InstallDriveServices brings.
void BuildStartScene(Engine& e) {
  UISystem::Install(e);
  AudioSystem::Install(e);
  RenderSystem::Install(e).SetSkyColor({0.03f, 0.04f, 0.06f});
  const GameContent content = LoadContentOrDefaults();
  // The cross-promotion starts with the app and lives on across scene loads.
  AddPromoManager(e);
  // The component comes first because the layout's buttons are bound to it; its own references are
  // filled in once the widgets exist.
  GameObject* obj = e.CreateObject("StartScene");
  auto* start = obj->AddComponent<StartScene>();
  start->rateUsURL = content.storePage;
  GameObject* root = BuildLayout(e, content.startLayout, start);
  start->LoadingPanel = Widget(root, "LoadingPanel");
  start->starPanel = Widget(root, "starPanel");
  start->thankyouPanel = Widget(root, "thankyouPanel");
  // Names count from 1 and the list from 0, so starImage1 becomes entry 0. The order of the list
  // is the order of the stars.
  for (int i = 1; i <= 5; ++i) start->starImage.push_back(Widget(root, "starImage" + std::to_string(i)));
}

// --- the game scene ---------------------------------------------------------------------------------------

namespace {

// An empty object that only marks a place and a direction; heading is in degrees about the
// vertical axis.
GameObject* Holder(Engine& e, const std::string& name, const Vector3& p, float heading) {
  GameObject* o = e.CreateObject(name);
  o->transform()->SetPositionAndRotation(p, Quaternion::Euler(0, heading, 0));
  return o;
}

// The garage's showroom: a floor, a backdrop, a turntable with one model per truck, its own
// camera and lamps. Far from both towns, and hidden until the garage opens.
GameObject* BuildShowroom(Engine& e, const GameContent& content, const std::vector<TruckSettings>& trucks,
                          std::vector<ObjectRef>& models) {
  // Everything below hangs under this object with local positions, so moving showroomPosition
  // moves the whole room, and switching this one object shows or hides it with its camera and
  // lamps.
  GameObject* garage = e.CreateObject("GarageObj");
  garage->transform()->SetPosition(content.showroomPosition);
  garage->SetActive(false);
  Transform* g = garage->transform();

  auto floorMat = Material::Create("showroom_floor", {0.16f, 0.17f, 0.2f});
  auto wallMat = Material::Create("showroom_wall", {0.22f, 0.24f, 0.3f});
  auto stripeMat = Material::Create("showroom_stripe", {0.96f, 0.55f, 0.12f});
  // Unlit, so the stripe shows its full colour wherever the lamps stand.
  stripeMat->unlit = true;
  auto tableMat = Material::Create("turntable", {0.32f, 0.33f, 0.36f});
  GameObject* floor = e.CreateObject("ShowroomFloor", g);
  floor->AddComponent<MeshRenderer>(Mesh::Plane(60, 60), floorMat);
  GameObject* back = e.CreateObject("ShowroomBackdrop", g);
  // The wall is 16 high and centred at 8, so it stands on the floor. Its front face is at z =
  // -11.75; the stripe reaches to -11.6 and so stands out from it instead of being buried.
  back->transform()->SetLocalPosition({0, 8, -12});
  back->AddComponent<MeshRenderer>(Mesh::Box({60, 16, 0.5f}), wallMat);
  GameObject* stripe = e.CreateObject("ShowroomStripe", g);
  stripe->transform()->SetLocalPosition({0, 4.5f, -11.7f});
  stripe->AddComponent<MeshRenderer>(Mesh::Box({60, 0.35f, 0.2f}), stripeMat);

  // Models and disc are children of the table, so one Turntable turns them together.
  GameObject* table = e.CreateObject("Turntable", g);
  table->transform()->SetLocalPosition({0, 0.15f, 0});
  auto* turn = table->AddComponent<Turntable>();
  turn->degreesPerSecond = content.turnSpeed;
  GameObject* disc = e.CreateObject("TurntableDisc", table->transform());
  // The quarter turn about z lays the cylinder flat with its axis upright. It sits on the disc
  // alone, because on the table it would tip the trucks over as well.
  disc->transform()->SetLocalRotation(Quaternion::Euler(0, 0, 90));
  disc->AddComponent<MeshRenderer>(Mesh::Cylinder(4.6f, 0.3f, 48), tableMat);

  for (size_t i = 0; i < trucks.size(); ++i) {
    const TruckSettings& s = trucks[i];
    // Colours go by position in the catalogue; trucks beyond the end of the list are grey. The
    // templates in BuildGameScene use the same rule, so a truck looks the same in the garage and
    // on the road.
    const Color c = i < content.truckColors.size() ? content.truckColors[i] : Color{0.6f, 0.6f, 0.62f};
    GameObject* model = BuildTruckModel(e, s, c, table->transform());
    model->SetName("DummyTruck" + std::to_string(i));
    // Standing on the disc: the tyres' bottoms at the disc's top.
    const float lowest = s.mountHeight - s.suspensionTravel * 0.5f - s.wheelRadius;
    // The disc's top is 0.15 above the table's origin. With a mount height of 0.9, a travel of 0.3
    // and a wheel radius of 0.5, the lowest point is 0.9 - 0.15 - 0.5 = 0.25, the model goes to
    // -0.10 and its tyres touch at 0.15.
    model->transform()->SetLocalPosition({0, 0.15f - lowest, 0});
    // Models start hidden, and the list keeps catalogue order, so entry i shows the same truck as
    // template i.
    model->SetActive(false);
    models.emplace_back(model);
  }

  GameObject* cam = e.CreateObject("ShowroomCamera", g);
  cam->transform()->SetLocalPosition({0, 4.2f, 13.5f});
  // SetForward gets a difference of two local points. That works as a world direction because the
  // garage object is only moved, not turned; a rotation on it would make the camera look past the
  // table.
  cam->transform()->SetForward((Vector3{0, 1.4f, 0} - Vector3{0, 4.2f, 13.5f}).Normalized());
  auto* camera = cam->AddComponent<Camera>();
  camera->SetFieldOfView(45);
  camera->SetFarClipPlane(120);
  // Two lamps in front, one warm and one cooler, shape the truck from both sides, and an orange
  // one behind lights its outline. Their places are relative to the garage.
  const struct {
    Vector3 at;
    Color color;
    float intensity;
  } lamps[] = {{{-7, 7, 6}, {1, 0.92f, 0.8f}, 1.6f}, {{7, 6, 5}, {0.75f, 0.85f, 1}, 1.3f}, {{0, 9, -6}, {1, 0.7f, 0.4f}, 1.0f}};
  for (const auto& l : lamps) {
    GameObject* lamp = e.CreateObject("ShowroomLamp", g);
    lamp->transform()->SetLocalPosition(l.at);
    auto* light = lamp->AddComponent<Light>(LightType::Point, l.color, l.intensity);
    light->SetRange(30);
  }
  return garage;
}

// Binds the GameManager's widget fields to the layout's widgets of the same names.
void BindWidgets(GameManager& gm, const std::vector<GameObject*>& root) {
  // Pairs a widget name with a pointer to the GameManager field it fills, so the loop below can
  // serve them all. A new widget field needs a line here, or it stays empty without a message.
  const std::pair<const char*, ObjectRef GameManager::*> fields[] = {
      {"distanceCalculatorText", &GameManager::distanceCalculatorText},
      {"bigAirText", &GameManager::bigAirText},
      {"Jumptext", &GameManager::Jumptext},
      {"PriceVideosText", &GameManager::PriceVideosText},
      {"TotalVodesWatched", &GameManager::TotalVodesWatched},
      {"SpeedStat", &GameManager::SpeedStat},
      {"EngineStat", &GameManager::EngineStat},
      {"SteerStat", &GameManager::SteerStat},
      {"TruckNoText", &GameManager::TruckNoText},
      {"PriceTxt", &GameManager::PriceTxt},
      {"MainMenuPanel", &GameManager::MainMenuPanel},
      {"PausePanel", &GameManager::PausePanel},
      {"GamePlay", &GameManager::GamePlay},
      {"Quit_panel", &GameManager::Quit_panel},
      {"loading_advert_panel", &GameManager::loading_advert_panel},
      {"Fuel_Panel", &GameManager::Fuel_Panel},
      {"fill_img_on_panel", &GameManager::fill_img_on_panel},
      {"FuelWarn", &GameManager::FuelWarn},
      {"HighScore", &GameManager::HighScore},
      {"LoadingPanel", &GameManager::LoadingPanel},
      {"VideoIconFor2xFuel", &GameManager::VideoIconFor2xFuel},
      {"FuelPanel1", &GameManager::FuelPanel1},
      {"FuelPanel2", &GameManager::FuelPanel2},
      {"TruckSelectionPanel", &GameManager::TruckSelectionPanel},
      {"lockObj", &GameManager::lockObj},
      {"TimerBar", &GameManager::TimerBar},
      {"Missionbtn", &GameManager::Missionbtn},
      {"SoundOnPng", &GameManager::SoundOnPng},
      {"CitySelectionPanel", &GameManager::CitySelectionPanel},
      {"garageWarn", &GameManager::garageWarn},
      {"fill_Image", &GameManager::fill_Image},
      {"VideosFillImg", &GameManager::VideosFillImg},
      {"SpeedStatImg", &GameManager::SpeedStatImg},
      {"EngineStatImg", &GameManager::EngineStatImg},
      {"SteerStatImg", &GameManager::SteerStatImg},
      {"extraFuelFillImg", &GameManager::extraFuelFillImg},
      {"rateUsPanel", &GameManager::rateUsPanel},
      {"playBtn", &GameManager::playBtn},
      {"modeSelection", &GameManager::modeSelection},
      {"ModeGT", &GameManager::ModeGT},
      {"cityBtn", &GameManager::cityBtn},
      {"resetBtn", &GameManager::resetBtn},
      {"kmBar", &GameManager::kmBar},
      {"gotoHome", &GameManager::gotoHome},
  };
  for (const auto& [name, field] : fields) gm.*field = Widget(root, name);
  // Starts at 1 because the first truck has no buy button. Entry 0 of buycars therefore belongs to
  // truck 1, and with four trucks the list holds buycars1 to buycars3. TruckCount has to be right
  // by now, which is why the templates are assigned before this runs.
  for (int n = 1; n < gm.TruckCount(); ++n) gm.buycars.push_back(Widget(root, "buycars" + std::to_string(n)));
}

}  // namespace

// Assembles the scene from the bottom up: towns, position holders, trucks, showroom, camera, then
// the manager and finally the panels. Each step hands its objects to a later one, so the order
// matters. Missing towns, trucks or layouts are reported and the rest is still built.
void BuildGameScene(Engine& e) {
  InstallDriveServices(e);
  const GameContent content = LoadContentOrDefaults();

  // Both towns with their traffic; the first one shown.
  CityTraffic world;
  if (!AddCityTraffic(e, world)) Console::Error("Game scene: the towns cannot be loaded; the menus run without them");
  std::vector<GameObject*> cityRoots;
  // Everything that belongs to a town hangs under one root, so a town is shown or hidden by a
  // single switch. Only town 0 starts active.
  for (size_t i = 0; i < world.cities.size(); ++i) {
    GameObject* root = e.CreateObject("City" + std::to_string(i));
    if (i > 0) root->SetActive(false);
    BuildCityColliders(e, *world.cities[i])->transform()->SetParent(root->transform());
    AddCityVisuals(e, *world.cities[i])->transform()->SetParent(root->transform());
    AddCityProps(e, root, *world.cities[i]);
    // Ownership moves from world into the component here, which leaves world.cities[i] empty. The
    // colliders, visuals and props above still read it, so they have to come first; later code
    // gets the data through cityOf.
    root->AddComponent<CityNavMeshOwner>()->city = std::shared_ptr<const CityData>(std::move(world.cities[i]));
    cityRoots.push_back(root);
  }
  // Returns null for a town that was not loaded, which lets the holders below fall back to a spot
  // near the origin.
  auto cityOf = [&](size_t i) -> const CityData* {
    if (i >= cityRoots.size()) return nullptr;
    return cityRoots[i]->GetComponent<CityNavMeshOwner>() ? cityRoots[i]->GetComponent<CityNavMeshOwner>()->city.get()
                                                          : nullptr;
  };

  // The position holders: both towns' spawn points, the free-drive spawn point and the anchor.
  const CityData* c0 = cityOf(0);
  const CityData* c1 = cityOf(1);
  // Trucks appear 1.5 m above the spawn point and settle onto their wheels, so they do not start
  // inside the road.
  const Vector3 lift{0, 1.5f, 0};
  GameObject* city1 = Holder(e, "TransformCity1", c0 ? c0->spawnPosition + lift : Vector3{0, 2, 0}, c0 ? c0->spawnHeading : 0);
  GameObject* city2 = Holder(e, "TransformCity2", c1 ? c1->spawnPosition + lift : Vector3{0, 2, 0}, c1 ? c1->spawnHeading : 0);
  // Takes the position of the first town's holder, which already includes the lift.
  GameObject* spawn = Holder(e, "transformForPlayer", city1->transform()->Position(), c0 ? c0->spawnHeading : 0);
  // The anchor starts away from the lanes of the first town; trafficAnchorRest keeps the matching
  // resting place for each town.
  GameObject* anchor = Holder(e, "TrafficAnchor", c0 ? OffLaneAnchor(*c0) : Vector3{}, 0);
  anchor->AddComponent<TrafficEncounters>();

  // The trucks: one template each, and a model of each in the showroom.
  std::vector<TruckSettings> trucks;
  std::string error;
  if (!LoadTruckCatalog(DefaultTruckDirectory(), trucks, error)) Console::Error("Game scene: no trucks (" + error + ")");
  std::vector<GameObject*> templates;
  // Templates, showroom models and colours are matched by index alone. Skipping a truck in this
  // loop would make the garage show one truck and the game spawn another.
  for (size_t i = 0; i < trucks.size(); ++i) {
    GameObject* tpl = BuildTruckTemplate(e, trucks[i]);
    const Color c = i < content.truckColors.size() ? content.truckColors[i] : Color{0.6f, 0.6f, 0.62f};
    BuildTruckLook(e, tpl, trucks[i], c, /*sounds=*/true);
    PreparePlayerTruck(tpl);
    tpl->AddComponent<Booster>();
    templates.push_back(tpl);
  }
  std::vector<ObjectRef> models;
  GameObject* garage = BuildShowroom(e, content, trucks, models);

  // The game camera: it follows the truck, and circles over the town while there is none.
  GameObject* cam = e.CreateObject("MainCamera");
  cam->SetTag(Camera::kMainCameraTag);
  auto* camera = cam->AddComponent<Camera>();
  camera->SetFieldOfView(60);
  camera->SetFarClipPlane(500);
  cam->AddComponent<AudioListener>();
  cam->AddComponent<TruckCamera>();
  auto* orbit = cam->AddComponent<MenuCameraOrbit>();
  // Over the middle of the first town, where its junctions are.
  if (c0 && !c0->intersections.empty()) {
    Vector3 sum;
    for (const CityIntersection& i : c0->intersections) sum = sum + i.center;
    orbit->center = sum * (1.0f / static_cast<float>(c0->intersections.size()));
  } else if (c0) {
    orbit->center = c0->spawnPosition;
  }
  // Not bound to a truck yet, as none has been spawned; the manager gets a reference to this
  // object below.
  GameObject* controls = e.CreateObject("DrivingControls");
  controls->AddComponent<TruckControls>();

  // The manager, then the panels bound to it.
  GameObject* gmObj = e.CreateObject("GameManager");
  gmObj->AddComponent<AudioSource>();
  // The manager is created before the layouts because it is the target of their buttons.
  auto* gm = gmObj->AddComponent<GameManager>();
  gm->PlayerTemplates = templates;
  gm->DummyTruck = models;
  // City and trafficAnchorRest are filled from the same list in the same order, so one town number
  // serves for both.
  for (GameObject* r : cityRoots) gm->City.emplace_back(r);
  gm->GarageObj = ObjectRef(garage);
  gm->transformForTraffic = ObjectRef(anchor);
  // The owner and its city are used without a check, because the loop above gave every root in
  // cityRoots both.
  for (GameObject* r : cityRoots) gm->trafficAnchorRest.push_back(OffLaneAnchor(*r->GetComponent<CityNavMeshOwner>()->city));
  gm->transformForPlayer = ObjectRef(spawn);
  gm->TransformCity1 = ObjectRef(city1);
  gm->TransformCity2 = ObjectRef(city2);
  gm->mainCamera = ObjectRef(cam);
  gm->DrivingControls = ObjectRef(controls);
  const GameSounds& sounds = GameSounds::Get();
  gm->button_sound = sounds.click;
  gm->nextPrev_sound = sounds.nextPrev;
  gm->MC_Sound = sounds.missionComplete;
  gm->MF_Sound = sounds.missionFailed;
  gm->rateUsURL = content.storePage;
  gm->moreGamesURL = content.developerPage;
  // A layout that cannot be read is left out of the list, and widgets are then searched for in the
  // others.
  std::vector<GameObject*> ui;
  for (const std::string& layout : content.gameLayouts)
    if (GameObject* root = BuildLayout(e, layout, gm)) ui.push_back(root);
  // Missions and stunt levels are each added before their widgets are bound, and all of them work
  // on the full list of layouts.
  BindWidgets(*gm, ui);
  AddMissions(e, *gm);
  BindMissionWidgets(*gm, ui);
  AddStuntLevels(e, *gm);
  BindStuntWidgets(*gm, ui);
  AttachBannerSlots(e, ui);
  AddRenderTuning(e, cam, ui);
  AddDoors(e, ui);

  GameObject* hudObj = e.CreateObject("GameHud");
  // Built last because it copies the GamePlay reference, which is empty until BindWidgets has run.
  // Without it GameHud would take the game for a menu and ignore the driving keys.
  auto* hud = hudObj->AddComponent<GameHud>();
  hud->speedText = Widget(ui, "SpeedText");
  hud->gamePlay = gm->GamePlay;
}

// --- summary -----------------------------------------------------------------------------------------------

void RegisterGameSummary() {
  // Registers functions that read the state when a summary is asked for, so this can run before
  // any scene exists. A section whose scene is not there answers null.
  RegisterMissionSummary();
  RegisterStuntSummary();
  SummarySections::Add("game", [](Engine& e) -> json {
    GameManager* gm = GameManager::Instance;
    // The instance is shared by the process; a manager of another engine must not be reported as
    // this one's.
    if (!gm || &gm->engine() != &e) return nullptr;
    using namespace ui_refs;
    // Pairs each reported name with its reference. The summary lists just the panels that are
    // shown, in the order of this table.
    const std::pair<const char*, const ObjectRef*> panels[] = {
        {"MainMenuPanel", &gm->MainMenuPanel}, {"GamePlay", &gm->GamePlay},
        {"PausePanel", &gm->PausePanel}, {"Quit_panel", &gm->Quit_panel},
        {"LoadingPanel", &gm->LoadingPanel}, {"loading_advert_panel", &gm->loading_advert_panel},
        {"TruckSelectionPanel", &gm->TruckSelectionPanel}, {"CitySelectionPanel", &gm->CitySelectionPanel},
        {"modeSelection", &gm->modeSelection}, {"rateUsPanel", &gm->rateUsPanel},
        {"Fuel_Panel", &gm->Fuel_Panel}, {"GarageObj", &gm->GarageObj},
        {"garageWarn", &gm->garageWarn}, {"FuelWarn", &gm->FuelWarn}};
    json shown = json::array();
    for (const auto& [name, ref] : panels)
      if (IsShown(*ref)) shown.push_back(name);
    json j{{"shown", shown},
           {"timeScale", e.time().timeScale},
           {"listenerVolume", AudioSystem::Install(e).ListenerVolume()},
           {"cityNo", gm->cityNo},
           {"distanceText", TextOf(gm->distanceCalculatorText)},
           {"soundIcon", IsShown(gm->SoundOnPng)}};
    // The key is written in both cases, with null for no truck, so a reader can tell "none" from a
    // missing field.
    if (TruckController* t = gm->PlayerTruck()) {
      const Vector3 p = t->transform()->Position();
      j["truck"] = {{"name", t->gameObject()->Name()}, {"position", {p.x, p.y, p.z}}, {"speed", t->Speed()}};
    } else {
      j["truck"] = nullptr;
    }
    // Garage values are given only while the truck choice is open; at other times the section is
    // null.
    if (IsShown(gm->TruckSelectionPanel)) {
      json buy = json::array();
      // Reports positions in buycars, not truck numbers: a 0 here means the button of truck 1.
      for (size_t i = 0; i < gm->buycars.size(); ++i)
        if (IsShown(gm->buycars[i])) buy.push_back(i);
      int modelsShown = 0;
      // Each shown model adds one, so the count reveals when none or more than one stands on the
      // table.
      for (const ObjectRef& m : gm->DummyTruck) modelsShown += IsShown(m);
      j["garage"] = {{"truck", gm->PlayerToSelect},
                     {"truckNo", TextOf(gm->TruckNoText)},
                     {"stats", {TextOf(gm->SpeedStat), TextOf(gm->EngineStat), TextOf(gm->SteerStat)}},
                     {"statFills", {FillOf(gm->SpeedStatImg), FillOf(gm->EngineStatImg), FillOf(gm->SteerStatImg)}},
                     {"locked", IsShown(gm->lockObj)},
                     {"priceText", TextOf(gm->PriceTxt)},
                     {"videosNeeded", TextOf(gm->PriceVideosText)},
                     {"videosText", TextOf(gm->TotalVodesWatched)},
                     {"videosFill", FillOf(gm->VideosFillImg)},
                     {"playShown", IsShown(gm->playBtn)},
                     {"buycarsShown", buy},
                     {"modelsShown", modelsShown}};
    } else {
      j["garage"] = nullptr;
    }
    return j;
  });
  SummarySections::Add("start", [](Engine& e) -> json {
    // Looks the component up on each call, so the section turns to null once the start scene has
    // gone.
    StartScene* s = e.FindObjectOfType<StartScene>();
    if (!s) return nullptr;
    // Tests the reference before using it, so a widget missing from the layout counts as not
    // shown.
    auto shown = [](const ObjectRef& r) { return r.Get() && r->ActiveInHierarchy(); };
    json panels = json::array();
    if (shown(s->LoadingPanel)) panels.push_back("LoadingPanel");
    if (shown(s->starPanel)) panels.push_back("starPanel");
    if (shown(s->thankyouPanel)) panels.push_back("thankyouPanel");
    int lit = 0;
    // Adds one for each star image that is shown: with three of the five visible, litStars is 3.
    for (const ObjectRef& r : s->starImage) lit += shown(r);
    return json{{"shown", panels}, {"litStars", lit}, {"startcOUNT", s->startcOUNT}, {"prompt", s->PromptShown()}};
  });
}

}  // namespace tc::app
