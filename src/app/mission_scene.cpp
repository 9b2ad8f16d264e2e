// The missions in the game scene: templates from content/missions, their widgets and their
// summary sections.
#include "app/mission_scene.h"

#include <nlohmann/json.hpp>

#include "app/summary_sections.h"
#include "game/game_manager.h"
#include "game/mission_data.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_layout.h"
#include "platform/vehicle/truck_controller.h"
#include "traffic/city_loader.h"
#include "traffic/city_scene.h"

namespace tc::app {

using nlohmann::json;

void MissionNavMeshOwner::OnEnable() {
  if (mission) InstallCityNavMesh(engine(), mission->ground, MissionNavSettings());
}

namespace {

Color LayerColor(const std::string& layer) {
  if (layer == "Road") return {0.24f, 0.24f, 0.26f, 1};
  return {0.55f, 0.47f, 0.33f, 1};  // a dusty yard
}

}  // namespace

GameObject* BuildMissionTemplate(Engine& e, const MissionContent& m) {
  PhysicsWorld::Install(e);
  GameObject* root = e.CreateTemplate("Mission " + m.name);
  Transform* r = root->transform();
  for (const CityMesh& mesh : m.ground.meshes) {
    GameObject* o = e.CreateObject(mesh.name, r);
    o->SetLayer(e.layers().NameToLayer(mesh.layer));
    o->AddComponent<MeshCollider>()->SetMesh(mesh.vertices, mesh.indices);
    o->AddComponent<MeshRenderer>(Mesh::FromTriangles(mesh.vertices, mesh.indices),
                                  Material::Create("mission " + mesh.layer, LayerColor(mesh.layer)));
  }
  auto blockMat = Material::Create("mission block", {0.78f, 0.42f, 0.16f, 1});
  auto wallMat = Material::Create("mission wall", {0.62f, 0.6f, 0.56f, 1});
  for (const CityBox& b : m.ground.boxes) {
    GameObject* o = e.CreateObject(b.name, r);
    o->SetLayer(e.layers().NameToLayer(b.layer));
    o->transform()->SetPositionAndRotation(b.center, Quaternion::Euler(0, b.heading, 0));
    auto* box = o->AddComponent<BoxCollider>();
    box->SetSize(b.size);
    box->SetBounciness(0.5f);  // a crash into a wall bounces, as in the towns
    o->AddComponent<MeshRenderer>(Mesh::Box(b.size), b.name.rfind("Wall", 0) == 0 ? wallMat : blockMat);
  }

  GameObject* start = e.CreateObject("PositionToStart", r);
  start->transform()->SetPositionAndRotation(m.start + Vector3{0, 1.5f, 0}, Quaternion::Euler(0, m.startHeading, 0));
  auto startMat = Material::Create("mission start", {0.95f, 0.95f, 0.95f, 1});
  GameObject* line = e.CreateObject("StartLine", r);
  line->transform()->SetPositionAndRotation(m.start + Vector3{0, 0.03f, 0}, Quaternion::Euler(0, m.startHeading, 0));
  line->AddComponent<MeshRenderer>(Mesh::Plane(10, 1.2f), startMat);

  GameObject* goal = e.CreateObject("Goal", r);
  goal->transform()->SetPosition(m.goal + Vector3{0, 2, 0});
  goal->AddComponent<MissionGoal>()->halfExtents = {m.goalSizeX * 0.5f, 4, m.goalSizeZ * 0.5f};
  auto goalMat = Material::Create("mission goal", {0.2f, 0.95f, 0.35f, 1});
  goalMat->unlit = true;
  GameObject* pad = e.CreateObject("GoalPad", goal->transform());
  pad->transform()->SetLocalPosition({0, -1.97f, 0});
  pad->AddComponent<MeshRenderer>(Mesh::Plane(m.goalSizeX, m.goalSizeZ), goalMat);
  auto postMat = Material::Create("mission goal post", {1, 0.86f, 0.3f, 1});
  postMat->unlit = true;
  for (int i = 0; i < 4; ++i) {
    GameObject* post = e.CreateObject("GoalPost", goal->transform());
    const float sx = (i & 1) ? 0.5f : -0.5f, sz = (i & 2) ? 0.5f : -0.5f;
    post->transform()->SetLocalPosition({sx * m.goalSizeX, 2, sz * m.goalSizeZ});
    post->AddComponent<MeshRenderer>(Mesh::Box({0.6f, 8, 0.6f}), postMat);
  }
  // The success effects: a beacon over the goal.
  GameObject* effects = e.CreateObject("Effects", r);
  effects->transform()->SetPosition(m.goal + Vector3{0, 10, 0});
  auto beaconMat = Material::Create("mission beacon", {1, 0.95f, 0.4f, 1});
  beaconMat->unlit = true;
  effects->AddComponent<MeshRenderer>(Mesh::Sphere(2.5f, 16), beaconMat);
  effects->SetActive(false);

  auto* data = root->AddComponent<MissionData>();
  data->MissionTime = m.missionTime;
  data->PositionToStart = ObjectRef(start);
  data->Effects = ObjectRef(effects);
  root->AddComponent<MissionNavMeshOwner>()->mission = std::make_shared<const MissionContent>(m);
  return root;
}

void AddMissions(Engine& e, GameManager& gm) {
  std::vector<std::string> errors;
  std::vector<MissionContent> missions = LoadMissionDirectory(CityLoader::ContentPath("missions"), errors);
  for (const std::string& err : errors) Console::Error("Missions: " + err + "; the mission is left out");
  for (const MissionContent& m : missions) gm.Missions.push_back(BuildMissionTemplate(e, m));
  // What the mission areas share is in each template; the field is where they are shown.
  GameObject* field = e.CreateObject("MissionField");
  field->SetActive(false);
  gm.MissionField = ObjectRef(field);
}

void BindMissionWidgets(GameManager& gm, const std::vector<GameObject*>& roots) {
  auto find = [&](const char* name) {
    for (GameObject* root : roots)
      if (GameObject* w = root ? FindWidget(root, name) : nullptr) return ObjectRef(w);
    Console::Warning(std::string("UI layout: no widget ") + name);
    return ObjectRef();
  };
  gm.MissionsPanel = find("MissionsPanel");
  gm.missionBar = find("missionBar");
  gm.missionNo = find("missionNo");
  gm.MissionEndPanel = find("MissionEndPanel");
  gm.missionCompletePanel = find("missionCompletePanel");
  gm.MissionReplayBtn = find("MissionReplayBtn");
  gm.Star1 = find("Star1");
  gm.Star2 = find("Star2");
  gm.Star3 = find("Star3");
  gm.nextMissionBtns = {find("MissionCompleteNextBtn"), find("MissionFailedNextBtn")};
  // The driving display's city and garage buttons are the ones a mission hides.
  gm.citySelectBtn = find("cityBtn");
  gm.TruckSelectionBar = find("GarageBtn");
  // The list has a button per mission slot; slots past the missions in content are hidden.
  for (int i = 1;; ++i) {
    GameObject* b = nullptr;
    for (GameObject* root : roots)
      if (!b && root) b = FindWidget(root, "MissionBtn" + std::to_string(i));
    if (!b) break;
    if (i > gm.MissionCount()) b->SetActive(false);
  }
}

void RegisterMissionSummary() {
  SummarySections::Add("fuel", [](Engine& e) -> json {
    GameManager* gm = GameManager::Instance;
    if (!gm || &gm->engine() != &e) return nullptr;
    using namespace ui_refs;
    TruckController* t = gm->PlayerTruck();
    int outOfFuel = 0;
    for (const auto& ev : gm->AskedEvents()) outOfFuel += ev.name == "OutOfFuelEnd";
    return json{{"count", gm->count},
                {"ExtraFueling", gm->ExtraFueling},
                {"fill", FillOf(gm->fill_Image)},
                {"extraFill", FillOf(gm->extraFuelFillImg)},
                {"panelFill", FillOf(gm->fill_img_on_panel)},
                {"refilling", gm->Fill_fuel_start},
                {"gaugesShown", IsShown(gm->FuelPanel1) && IsShown(gm->FuelPanel2)},
                {"videoOffer", IsShown(gm->VideoIconFor2xFuel)},
                {"panel", IsShown(gm->Fuel_Panel)},
                {"driveOn", IsShown(gm->DriveOnControl())},
                {"ticking", gm->IsInvoking("Timer_Start")},
                {"engine", t ? json(t->EngineRunning()) : json(nullptr)},
                {"outOfFuelEvents", outOfFuel}};
  });
  SummarySections::Add("missions", [](Engine& e) -> json {
    GameManager* gm = GameManager::Instance;
    if (!gm || &gm->engine() != &e) return nullptr;
    using namespace ui_refs;
    json shown = json::array();
    const std::pair<const char*, const ObjectRef*> panels[] = {
        {"MissionsPanel", &gm->MissionsPanel}, {"missionBar", &gm->missionBar},
        {"TimerBar", &gm->TimerBar}, {"MissionEndPanel", &gm->MissionEndPanel},
        {"missionCompletePanel", &gm->missionCompletePanel}, {"MissionReplayBtn", &gm->MissionReplayBtn},
        {"MissionField", &gm->MissionField}};
    for (const auto& [name, ref] : panels)
      if (IsShown(*ref)) shown.push_back(name);
    int stars = 0;
    for (const ObjectRef* s : {&gm->Star1, &gm->Star2, &gm->Star3}) stars += IsShown(*s);
    json next = json::array();
    // Whether each Next control is on (its panel may be hidden).
    for (const ObjectRef& b : gm->nextMissionBtns) next.push_back(b.Get() && b->ActiveSelf());
    json events = json::array();
    for (const auto& ev : gm->AskedEvents()) {
      json params = json::object();
      for (const auto& [k, v] : ev.params) params[k] = v;
      events.push_back({{"name", ev.name}, {"params", params}});
    }
    int citiesShown = 0;
    for (const ObjectRef& c : gm->City) citiesShown += IsShown(c);
    json j{{"count", gm->MissionCount()},
           {"current", gm->CurrentMissionNo},
           {"missionObject", static_cast<bool>(gm->CurrentMission)},
           {"playing", gm->MissionCountinue},
           {"starting", gm->MissionStarting()},
           {"countdown", gm->CountForMission},
           {"timerText", TextOf(gm->TimerText)},
           {"caption", TextOf(gm->missionNo)},
           {"stars", stars},
           {"WinAmount", gm->WinAmount},
           {"nextShown", next},
           {"shown", shown},
           {"citiesShown", citiesShown},
           {"countdownTicking", gm->IsInvoking("TimeForMission")},
           {"events", events}};
    if (TruckController* t = gm->PlayerTruck()) {
      j["preset"] = std::string(HandlingPresetName(t->Preset()));
      j["engine"] = t->EngineRunning();
    }
    return j;
  });
}

}  // namespace tc::app
