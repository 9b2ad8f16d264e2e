// The missions in the game scene: templates from content/missions, their widgets and their
// summary sections.
#include "app/mission_scene.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "app/summary_sections.h"
#include "game/game_manager.h"
#include "game/mission_data.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/render/mesh_builder.h"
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

// A mission area is a course, not a town: dark asphalt with bright paint on a sand-coloured yard,
// orange and white marker posts along the route, red and white barrier walls, blue blocks with
// hazard bands, a chequered start under a gantry and a chequered gate over the goal.
const Color kAsphalt{0.2f, 0.2f, 0.22f, 1};
const Color kYard{0.66f, 0.56f, 0.4f, 1};
const Color kEdgePaint{0.98f, 0.8f, 0.12f, 1};
const Color kWhitePaint{0.95f, 0.95f, 0.93f, 1};
const Color kChequerDark{0.08f, 0.08f, 0.09f, 1};
const Color kMarkerOrange{0.98f, 0.42f, 0.08f, 1};
const Color kBarrierRed{0.8f, 0.1f, 0.08f, 1};
const Color kBlockBlue{0.28f, 0.5f, 0.86f, 1};
const Color kHazardYellow{0.98f, 0.78f, 0.1f, 1};
const Color kGantryBlue{0.1f, 0.28f, 0.72f, 1};
constexpr float kPaintLift = 0.012f;  // paint stands this far over the asphalt: no flicker where they meet

Color LayerColor(const std::string& layer) { return layer == "Road" ? kAsphalt : kYard; }

// A flat stripe of paint along the ground from a to b.
void Stripe(MeshBuilder& mb, int slot, Vector3 a, Vector3 b, float width) {
  Vector3 d = b - a;
  d.y = 0;
  const float len = d.Magnitude();
  if (len < 1e-3f) return;
  const Quaternion turn = Quaternion::Euler(0, std::atan2(d.x, d.z) * 57.2957795f, 0);
  mb.Box(slot, (a + b) * 0.5f + Vector3{0, kPaintLift * 0.5f, 0}, {width, kPaintLift, len}, turn);
}

// A band of squares along the local x axis of `rot` at `center`, `rows` deep: lying flat (rows
// along local z, `thickness` up from the centre) or upright (rows up local y, facing along z).
void Chequer(MeshBuilder& mb, int light, int dark, Vector3 center, const Quaternion& rot, float width, int rows,
             float square, float thickness, bool upright) {
  const int cols = std::max(1, static_cast<int>(std::round(width / square)));
  const float cell = width / static_cast<float>(cols);
  const Vector3 size = upright ? Vector3{cell, square, thickness} : Vector3{cell, thickness, square};
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const float x = (static_cast<float>(c) + 0.5f - static_cast<float>(cols) * 0.5f) * cell;
      const float row = (static_cast<float>(r) + 0.5f - static_cast<float>(rows) * 0.5f) * square;
      const Vector3 local = upright ? Vector3{x, row, 0} : Vector3{x, thickness * 0.5f, row};
      mb.Box((r + c) % 2 ? dark : light, center + rot * local, size, rot);
    }
}

// The road passing nearest to a point on the ground: its width, and how far the point is off
// its asphalt (below 0 on it). A width of 14 m and no distance when there is no road.
struct NearestRoad {
  float width = 14;
  float offRoad = 1e30f;
};
NearestRoad RoadNear(const MissionContent& m, Vector3 at) {
  NearestRoad best;
  at.y = 0;
  for (const auto& road : m.roads)
    for (size_t i = 0; i + 1 < road.points.size(); ++i) {
      Vector3 a = road.points[i], b = road.points[i + 1];
      a.y = b.y = 0;
      const Vector3 ab = b - a;
      const float t = std::clamp(Vector3::Dot(at - a, ab) / std::max(1e-6f, ab.SqrMagnitude()), 0.0f, 1.0f);
      const float off = (at - (a + ab * t)).Magnitude() - road.width * 0.5f;
      if (off < best.offRoad) best = {road.width, off};
    }
  return best;
}

GameObject* LookObject(Engine& e, const std::string& name, Transform* parent, const MeshBuilder& mb,
                       std::vector<std::shared_ptr<Material>> materials) {
  GameObject* o = e.CreateObject(name, parent);
  auto* r = o->AddComponent<MeshRenderer>(mb.Build(name));
  r->SetMaterials(std::move(materials));
  return o;
}

// Edge lines and centre dashes on the roads, and marker posts just off their edges.
void AddRoadPaint(Engine& e, Transform* root, const MissionContent& m) {
  MeshBuilder paint(2), posts(3);
  for (const auto& road : m.roads)
    for (size_t i = 0; i + 1 < road.points.size(); ++i) {
      const Vector3 a = road.points[i], b = road.points[i + 1];
      Vector3 dir = b - a;
      dir.y = 0;
      const float len = dir.Magnitude();
      if (len < 1e-3f) continue;
      dir = dir * (1.0f / len);
      const Vector3 side{dir.z, 0, -dir.x};
      const float edge = road.width * 0.5f - 0.6f;
      for (float sgn : {-1.0f, 1.0f}) Stripe(paint, 0, a + side * (edge * sgn), b + side * (edge * sgn), 0.3f);
      for (float t = 2; t + 3 <= len - 2; t += 7) Stripe(paint, 1, a + dir * t, a + dir * (t + 3), 0.25f);
      // A post every 12 m on each side, 1.2 m clear of the asphalt (and of any other road's,
      // where roads meet).
      for (float t = 6; t <= len - 6; t += 12)
        for (float sgn : {-1.0f, 1.0f}) {
          const Vector3 p = a + dir * t + side * ((road.width * 0.5f + 1.2f) * sgn);
          if (RoadNear(m, p).offRoad < 1.0f) continue;
          posts.Box(2, p + Vector3{0, 0.05f, 0}, {0.7f, 0.1f, 0.7f});
          posts.Box(0, p + Vector3{0, 0.55f, 0}, {0.28f, 0.9f, 0.28f});
          posts.Box(1, p + Vector3{0, 0.75f, 0}, {0.3f, 0.18f, 0.3f});
        }
    }
  LookObject(e, "RoadPaint", root, paint,
             {Material::Create("mission edge paint", kEdgePaint), Material::Create("mission centre paint", kWhitePaint)});
  LookObject(e, "MarkerPosts", root, posts,
             {Material::Create("mission marker", kMarkerOrange), Material::Create("mission marker band", kWhitePaint),
              Material::Create("mission marker foot", kChequerDark)});
}

// A wall of red and white barrier sections, or a block with hazard bands at its foot and top,
// in the box's own frame.
std::shared_ptr<Mesh> WallMesh(const Vector3& size) {
  MeshBuilder mb(2);
  const bool alongX = size.x >= size.z;
  const float len = alongX ? size.x : size.z;
  const int n = std::max(1, static_cast<int>(std::round(len / 4)));
  const float piece = len / static_cast<float>(n);
  for (int i = 0; i < n; ++i) {
    const float c = -len * 0.5f + (static_cast<float>(i) + 0.5f) * piece;
    mb.Box(i % 2, alongX ? Vector3{c, 0, 0} : Vector3{0, 0, c},
           alongX ? Vector3{piece, size.y, size.z} : Vector3{size.x, size.y, piece});
  }
  return mb.Build("mission wall");
}

std::shared_ptr<Mesh> BlockMesh(const Vector3& size) {
  MeshBuilder mb(3);
  mb.Box(0, {}, size);
  // Hazard bands: yellow and black sections a hair proud of each side, at the foot and the top.
  const float band = std::min(0.8f, size.y * 0.2f), proud = 0.04f;
  for (float y : {-size.y * 0.5f + band * 0.5f + 0.1f, size.y * 0.5f - band * 0.5f - 0.1f})
    for (int face = 0; face < 4; ++face) {
      const bool alongX = face < 2;
      const float len = alongX ? size.x : size.z, off = (alongX ? size.z : size.x) * 0.5f + proud * 0.5f;
      const float sgn = face % 2 ? 1.0f : -1.0f;
      const int n = std::max(1, static_cast<int>(std::round(len / 1.5f)));
      const float piece = len / static_cast<float>(n);
      for (int i = 0; i < n; ++i) {
        const float c = -len * 0.5f + (static_cast<float>(i) + 0.5f) * piece;
        mb.Box(1 + i % 2, alongX ? Vector3{c, y, off * sgn} : Vector3{off * sgn, y, c},
               alongX ? Vector3{piece, band, proud} : Vector3{proud, band, piece});
      }
    }
  return mb.Build("mission block");
}

// Two posts and a banner over the road a few metres past the start line, where the chase
// camera sees it ahead of the truck.
void AddStartGantry(Engine& e, Transform* root, const MissionContent& m, float roadWidth) {
  const Quaternion turn = Quaternion::Euler(0, m.startHeading, 0);
  const Vector3 across = turn * Vector3{1, 0, 0}, along = turn * Vector3{0, 0, 1};
  const Vector3 at = m.start + along * 9.0f;
  const float half = roadWidth * 0.5f + 1.0f, height = 7.0f;
  MeshBuilder mb(3);
  for (float sgn : {-1.0f, 1.0f}) mb.Box(0, at + across * (half * sgn) + Vector3{0, height * 0.5f, 0}, {0.6f, height, 0.6f}, turn);
  mb.Box(0, at + Vector3{0, height + 0.5f, 0}, {2 * half + 0.6f, 1.0f, 0.4f}, turn);
  // The banner's chequered face towards the truck at the start.
  Chequer(mb, 1, 2, at + Vector3{0, height + 0.5f, 0} - along * 0.21f, turn, 2 * half, 2, 0.45f, 0.03f, true);
  LookObject(e, "StartGantry", root, mb,
             {Material::Create("mission gantry", kGantryBlue), Material::Create("mission chequer light", kWhitePaint),
              Material::Create("mission chequer dark", kChequerDark)});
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
  const std::vector<std::shared_ptr<Material>> wallMats = {Material::Create("mission barrier red", kBarrierRed),
                                                          Material::Create("mission barrier white", kWhitePaint)};
  const std::vector<std::shared_ptr<Material>> blockMats = {Material::Create("mission block", kBlockBlue),
                                                           Material::Create("mission hazard yellow", kHazardYellow),
                                                           Material::Create("mission hazard black", kChequerDark)};
  for (const CityBox& b : m.ground.boxes) {
    GameObject* o = e.CreateObject(b.name, r);
    o->SetLayer(e.layers().NameToLayer(b.layer));
    o->transform()->SetPositionAndRotation(b.center, Quaternion::Euler(0, b.heading, 0));
    auto* box = o->AddComponent<BoxCollider>();
    box->SetSize(b.size);
    box->SetBounciness(0.5f);  // a crash into a wall bounces, as in the towns
    const bool wall = b.name.rfind("Wall", 0) == 0;
    o->AddComponent<MeshRenderer>(wall ? WallMesh(b.size) : BlockMesh(b.size))->SetMaterials(wall ? wallMats : blockMats);
  }
  AddRoadPaint(e, r, m);

  GameObject* start = e.CreateObject("PositionToStart", r);
  start->transform()->SetPositionAndRotation(m.start + Vector3{0, 1.5f, 0}, Quaternion::Euler(0, m.startHeading, 0));
  const float startRoad = RoadNear(m, m.start).width;
  {
    const Quaternion turn = Quaternion::Euler(0, m.startHeading, 0);
    MeshBuilder band(2);
    Chequer(band, 0, 1, {}, Quaternion::Identity(), startRoad - 1.6f, 2, 0.8f, kPaintLift, false);
    GameObject* line = LookObject(e, "StartLine", r, band,
                                  {Material::Create("mission start", kWhitePaint), Material::Create("mission start dark", kChequerDark)});
    line->transform()->SetPositionAndRotation(m.start, turn);
  }
  AddStartGantry(e, r, m, startRoad);

  GameObject* goal = e.CreateObject("Goal", r);
  goal->transform()->SetPosition(m.goal + Vector3{0, 2, 0});
  goal->AddComponent<MissionGoal>()->halfExtents = {m.goalSizeX * 0.5f, 4, m.goalSizeZ * 0.5f};
  auto goalMat = Material::Create("mission goal", {0.2f, 0.95f, 0.35f, 1});
  goalMat->unlit = true;
  GameObject* pad = e.CreateObject("GoalPad", goal->transform());
  pad->transform()->SetLocalPosition({0, -2 + kPaintLift, 0});
  pad->AddComponent<MeshRenderer>(Mesh::Plane(m.goalSizeX, m.goalSizeZ), goalMat);
  auto postMat = Material::Create("mission goal post", {1, 0.86f, 0.3f, 1});
  postMat->unlit = true;
  auto dark = Material::Create("mission goal dark", kChequerDark);
  auto light = Material::Create("mission goal light", kWhitePaint);
  for (int i = 0; i < 4; ++i) {
    GameObject* post = e.CreateObject("GoalPost", goal->transform());
    const float sx = (i & 1) ? 0.5f : -0.5f, sz = (i & 2) ? 0.5f : -0.5f;
    post->transform()->SetLocalPosition({sx * m.goalSizeX, 2, sz * m.goalSizeZ});
    // Yellow with dark rings, so the posts read at a distance.
    MeshBuilder mb(2);
    mb.Box(0, {}, {0.6f, 8, 0.6f});
    for (float y : {-2.5f, 0.0f, 2.5f}) mb.Box(1, {0, y, 0}, {0.66f, 0.5f, 0.66f});
    post->AddComponent<MeshRenderer>(mb.Build("mission goal post"))->SetMaterials({postMat, dark});
  }
  {
    // A chequered gate frame on the posts' tops, a chequered border round the pad and a green
    // beacon turning over it.
    MeshBuilder frame(2), border(2);
    const float y = 6.3f, hx = m.goalSizeX * 0.5f, hz = m.goalSizeZ * 0.5f;
    const Quaternion side = Quaternion::Euler(0, 90, 0);
    Chequer(frame, 0, 1, {0, y, -hz}, Quaternion::Identity(), 2 * hx, 2, 0.6f, 0.3f, true);
    Chequer(frame, 0, 1, {0, y, hz}, Quaternion::Identity(), 2 * hx, 2, 0.6f, 0.3f, true);
    Chequer(frame, 0, 1, {-hx, y, 0}, side, 2 * hz, 2, 0.6f, 0.3f, true);
    Chequer(frame, 0, 1, {hx, y, 0}, side, 2 * hz, 2, 0.6f, 0.3f, true);
    LookObject(e, "GoalGate", goal->transform(), frame, {light, dark});
    const float lift = -2 + kPaintLift * 1.8f;
    Chequer(border, 0, 1, {0, lift, -hz}, Quaternion::Identity(), 2 * hx, 1, 1.0f, kPaintLift, false);
    Chequer(border, 0, 1, {0, lift, hz}, Quaternion::Identity(), 2 * hx, 1, 1.0f, kPaintLift, false);
    Chequer(border, 0, 1, {-hx, lift, 0}, side, 2 * hz, 1, 1.0f, kPaintLift, false);
    Chequer(border, 0, 1, {hx, lift, 0}, side, 2 * hz, 1, 1.0f, kPaintLift, false);
    LookObject(e, "GoalBorder", goal->transform(), border, {light, dark});
    GameObject* beacon = e.CreateObject("GoalBeacon", goal->transform());
    beacon->transform()->SetLocalPosition({0, 9, 0});
    beacon->transform()->SetLocalRotation(Quaternion::Euler(45, 0, 45));
    beacon->AddComponent<MeshRenderer>(Mesh::Box({1.8f, 1.8f, 1.8f}), goalMat);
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
  auto find = [&](const char* name) { return ObjectRef(ExpectWidget(roots, name)); };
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
  for (int i = 1; GameObject* b = FindWidget(roots, "MissionBtn" + std::to_string(i)); ++i)
    if (i > gm.MissionCount()) b->SetActive(false);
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
