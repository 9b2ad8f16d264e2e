// The stunt courses in the game scene: their pieces, triggers, goal and points built from
// content/stunts, the stunt screens' widgets and the "stunts" summary section.
#include "app/stunt_scene.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/summary_sections.h"
#include "game/booster.h"
#include "game/game_manager.h"
#include "game/mission_data.h"
#include "game/prefs_keys.h"
#include "game/stunt_content.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/render/mesh_builder.h"
#include "platform/render/render.h"
#include "platform/ui/ui_layout.h"
#include "platform/vehicle/truck_camera.h"
#include "platform/vehicle/truck_controller.h"
#include "traffic/city_loader.h"

namespace tc::app {

using nlohmann::json;

namespace {

// The name gets a "stunt " prefix, so "ramp" becomes "stunt ramp"; glow only sets the unlit flag.
std::shared_ptr<Material> Paint(const std::string& name, Color c, bool glow = false) {
  auto m = Material::Create("stunt " + name, c);
  m->unlit = glow;
  return m;
}

// The looks of a course, made once per course (its pieces share them).
struct CourseLooks {
  std::shared_ptr<Material> asphalt = Paint("asphalt", {0.19f, 0.19f, 0.22f, 1});
  std::shared_ptr<Material> ramp = Paint("ramp", {1.0f, 0.52f, 0.08f, 1});
  std::shared_ptr<Material> bank = Paint("bank", {0.1f, 0.58f, 0.72f, 1});
  std::shared_ptr<Material> ceiling = Paint("ceiling", {0.46f, 0.22f, 0.72f, 1});
  std::shared_ptr<Material> wall = Paint("wall", {0.9f, 0.9f, 0.9f, 1});
  std::shared_ptr<Material> pad = Paint("pad", {0.3f, 0.9f, 0.25f, 1});
  std::shared_ptr<Material> pillar = Paint("pillar", {0.55f, 0.55f, 0.58f, 1});
  std::shared_ptr<Material> red = Paint("red", {0.9f, 0.12f, 0.1f, 1});
  std::shared_ptr<Material> white = Paint("white", {0.96f, 0.96f, 0.96f, 1});
  std::shared_ptr<Material> yellow = Paint("yellow", {1.0f, 0.85f, 0.1f, 1}, true);
  std::shared_ptr<Material> black = Paint("black", {0.05f, 0.05f, 0.06f, 1});
  std::shared_ptr<Material> boost = Paint("boost", {0.1f, 0.95f, 1.0f, 1}, true);
  std::shared_ptr<Material> boostPlate = Paint("boost plate", {0.1f, 0.7f, 1.0f, 0.35f}, true);
  std::shared_ptr<Material> gravity = Paint("gravity", {0.7f, 0.3f, 1.0f, 0.16f}, true);
  std::shared_ptr<Material> gravityEdge = Paint("gravity edge", {0.8f, 0.45f, 1.0f, 1}, true);
  std::shared_ptr<Material> death = Paint("death", {0.45f, 0.02f, 0.02f, 0.6f});
  std::shared_ptr<Material> check1 = Paint("checkpoint 1", {1.0f, 0.8f, 0.1f, 1}, true);
  std::shared_ptr<Material> check2 = Paint("checkpoint 2", {0.2f, 0.85f, 1.0f, 1}, true);
  std::shared_ptr<Material> goal = Paint("goal", {0.2f, 0.95f, 0.35f, 0.45f}, true);
  std::shared_ptr<Material> start = Paint("start", {0.95f, 0.95f, 0.95f, 1}, true);
};

// Blocks of two colours along both edges of a piece's top (and bottom, for a ceiling): kerbs on
// roads and banks, hazard stripes on ramps and walls. The long axis is the driving direction.
void EdgeStripes(MeshBuilder& b, const Vector3& size, bool bottomToo) {
  // The longer horizontal side is taken as the driving direction, with a tie going to z, so a
  // piece wider than it is long gets its stripes along x.
  const bool alongZ = size.z >= size.x;
  const float length = alongZ ? size.z : size.x, width = alongZ ? size.x : size.z;
  // A kerb takes 12 percent of the width but at most 0.8: a width of 5 gives 0.6, while 10 would
  // give 1.2 and is cut to 0.8.
  const float block = 2.0f, kerb = std::min(0.8f, width * 0.12f);
  // The blocks are stretched to fill the length without a remainder: 15 gives n = 7 and a step of
  // about 2.14. A piece shorter than 2 would come to zero blocks, so it gets one.
  const int n = std::max(1, static_cast<int>(length / block));
  const float step = length / static_cast<float>(n);
  for (int face = 0; face < (bottomToo ? 2 : 1); ++face) {
    // A block is 0.04 thick with its centre 0.02 outside the face, so it starts at the surface and
    // stands out by 0.04 instead of sharing a plane with the body.
    const float y = face == 0 ? size.y * 0.5f + 0.02f : -size.y * 0.5f - 0.02f;
    for (int i = 0; i < n; ++i) {
      const float along = -length * 0.5f + step * (static_cast<float>(i) + 0.5f);
      for (float side : {-1.0f, 1.0f}) {
        const float across = side * (width * 0.5f - kerb * 0.5f);
        const Vector3 c = alongZ ? Vector3{across, y, along} : Vector3{along, y, across};
        const Vector3 s = alongZ ? Vector3{kerb, 0.04f, step} : Vector3{step, 0.04f, kerb};
        // Slots 1 and 2 alternate along the edge; blocks facing each other across the piece match,
        // because the slot depends on i alone.
        b.Box(1 + (i & 1), c, s);
      }
    }
  }
}

// Bars across the top of a ramp or pad, so that a take-off reads from far away.
void CrossStripes(MeshBuilder& b, const Vector3& size) {
  const bool alongZ = size.z >= size.x;
  const float length = alongZ ? size.z : size.x, width = alongZ ? size.x : size.z;
  // Only even steps get a bar, which leaves the body colour showing between them. A length of 6
  // gives n = 4 and a step of 1.5, so the bars are centred at -2.25 and 0.75 and are 0.9 long.
  const int n = std::max(2, static_cast<int>(length / 1.5f));
  const float step = length / static_cast<float>(n);
  for (int i = 0; i < n; i += 2) {
    const float along = -length * 0.5f + step * (static_cast<float>(i) + 0.5f);
    const Vector3 c = alongZ ? Vector3{0, size.y * 0.5f + 0.02f, along} : Vector3{along, size.y * 0.5f + 0.02f, 0};
    const Vector3 s = alongZ ? Vector3{width * 0.7f, 0.04f, step * 0.6f} : Vector3{step * 0.6f, 0.04f, width * 0.7f};
    b.Box(1, c, s);
  }
}

// Puts collider and mesh on one object. The kind chooses only the look: the collider is the plain
// box for all kinds, and stripes and bands are mesh alone, so they do not change the surface the
// truck drives on.
void AddSolid(Engine& e, Transform* root, const StuntSolid& s, size_t index, const CourseLooks& look, int layer) {
  GameObject* o = e.CreateObject("Solid" + std::to_string(index) + " " + s.kind, root);
  o->SetLayer(layer);
  o->transform()->SetPositionAndRotation(s.center, Quaternion::Euler(s.rotation));
  o->AddComponent<BoxCollider>()->SetSize(s.size);
  // Slot 0 is the body and slots 1 and 2 are the markings; the branches below must list their
  // materials in that order.
  MeshBuilder b(3);
  b.Box(0, {}, s.size);
  std::vector<std::shared_ptr<Material>> mats;
  if (s.kind == "road") {
    EdgeStripes(b, s.size, false);
    mats = {look.asphalt, look.red, look.white};
  } else if (s.kind == "ramp") {
    CrossStripes(b, s.size);
    EdgeStripes(b, s.size, false);
    mats = {look.ramp, look.yellow, look.black};
  } else if (s.kind == "bank") {
    EdgeStripes(b, s.size, false);
    mats = {look.bank, look.white, look.red};
  } else if (s.kind == "ceiling") {
    EdgeStripes(b, s.size, true);
    mats = {look.ceiling, look.white, look.yellow};
  } else if (s.kind == "wall") {
    EdgeStripes(b, s.size, false);
    mats = {look.wall, look.red, look.white};
  } else if (s.kind == "pad") {
    CrossStripes(b, s.size);
    mats = {look.pad, look.yellow, look.black};
  } else {  // pillar: concrete with a hazard band at the top
    // The bands reach 0.02 past the sides so that they cover the pillar's faces. With centres 0.4
    // and 0.8 below the top, the first spans 0.2 to 0.6 below it and the second 0.6 to 1.0. A kind
    // not named above also ends up here.
    b.Box(1, {0, s.size.y * 0.5f - 0.4f, 0}, {s.size.x + 0.04f, 0.4f, s.size.z + 0.04f});
    b.Box(2, {0, s.size.y * 0.5f - 0.8f, 0}, {s.size.x + 0.04f, 0.4f, s.size.z + 0.04f});
    mats = {look.pillar, look.yellow, look.black};
  }
  o->AddComponent<MeshRenderer>(b.Build("StuntSolid " + s.kind))->SetMaterials(mats);
}

// The twelve edges of a box about the origin.
void BoxEdges(MeshBuilder& b, int slot, const Vector3& size, float thickness) {
  const Vector3 h = size * 0.5f;
  for (int axis = 0; axis < 3; ++axis)
    for (int i = 0; i < 4; ++i) {
      Vector3 a, c;
      // The edge runs the full length of axis; the two bits of i pick the side on the other two
      // axes, and bit moves on only for those. For axis 0 and i = 1, y is +h and z is -h, so the
      // bar goes from (-h.x, h.y, -h.z) to (h.x, h.y, -h.z).
      for (int k = 0, bit = 0; k < 3; ++k) {
        if (k == axis) {
          a[k] = -h[k];
          c[k] = h[k];
        } else {
          a[k] = c[k] = ((i >> bit++) & 1) ? h[k] : -h[k];
        }
      }
      b.Bar(slot, a, c, thickness);
    }
}

// An arch over the trigger's width (its local x), standing on its floor: two posts and a beam.
void AddArch(Engine& e, Transform* parent, const Vector3& size, float height, const std::shared_ptr<Material>& postMat,
             const std::shared_ptr<Material>& beamMat, bool checkered) {
  MeshBuilder b(2);
  // The posts are centred 0.4 outside the trigger and are 0.6 wide, so they clear it by 0.1: a
  // width of 10 puts the centres at 5.4 and the inner faces at 5.1 on either side.
  const float floorY = -size.y * 0.5f, halfW = size.x * 0.5f + 0.4f;
  for (float side : {-1.0f, 1.0f}) b.Box(0, {side * halfW, floorY + height * 0.5f, 0}, {0.6f, height, 0.6f});
  if (checkered) {
    // Columns are about 1.2 wide and stretched to meet the posts: a width of 10 gives n = 8 and w
    // = 10.8 / 8 = 1.35. The slot flips from column to column and between the two rows, which
    // makes the chequers out of the post and beam materials.
    const int n = std::max(4, static_cast<int>(size.x / 1.2f));
    const float w = 2 * halfW / static_cast<float>(n);
    for (int i = 0; i < n; ++i)
      for (int row = 0; row < 2; ++row)
        b.Box((i + row) & 1, {-halfW + w * (static_cast<float>(i) + 0.5f), floorY + height - 0.3f - 0.6f * static_cast<float>(row), 0},
              {w, 0.6f, 0.5f});
  } else {
    b.Box(1, {0, floorY + height - 0.5f, 0}, {2 * halfW + 0.6f, 1.0f, 0.5f});
  }
  // The arch gets a renderer and no collider, so it marks the place without blocking the way.
  GameObject* arch = e.CreateObject("Arch", parent);
  arch->AddComponent<MeshRenderer>(b.Build("StuntArch"))->SetMaterials({postMat, beamMat});
}

// Three chevrons pointing along the trigger's forward (local z), on its floor.
void AddBoostArrows(Engine& e, Transform* parent, const Vector3& size, const CourseLooks& look) {
  MeshBuilder b(2);
  const float y = -size.y * 0.5f + 0.06f;
  b.Box(1, {0, y - 0.02f, 0}, {size.x * 0.9f, 0.02f, size.z * 0.9f});
  // The depth is capped at a third of the length so that the three chevrons do not run into each
  // other. A 6 by 9 trigger gives w = 2.1, depth = 2.1 and tips at -1.95, 1.05 and 4.05.
  const float w = size.x * 0.35f, depth = std::min(size.z / 3.0f, w);
  for (int i = -1; i <= 1; ++i) {
    const float tip = static_cast<float>(i) * size.z / 3.0f + depth * 0.5f;
    for (float side : {-1.0f, 1.0f}) b.Bar(0, {side * w, y, tip - depth}, {0, y, tip}, 0.45f);
  }
  GameObject* arrows = e.CreateObject("BoostArrows", parent);
  arrows->AddComponent<MeshRenderer>(b.Build("StuntBoostArrows"))->SetMaterials({look.boost, look.boostPlate});
}

// The trigger object carries the tag, layer and collider but no renderer; what the player sees is
// a child chosen by the tag, which turns with the trigger's heading. Only a heading is applied, so
// triggers stand upright even where the road below them slopes.
void AddTrigger(Engine& e, Transform* root, const StuntTrigger& t, size_t index, const CourseLooks& look, int layer) {
  GameObject* o = e.CreateObject("Trigger" + std::to_string(index) + " " + t.tag, root);
  o->SetLayer(layer);
  o->SetTag(t.tag);
  o->transform()->SetPositionAndRotation(t.center, Quaternion::Euler(0, t.heading, 0));
  auto* box = o->AddComponent<BoxCollider>();
  box->SetSize(t.size);
  box->SetTrigger(true);
  Transform* tr = o->transform();
  if (t.tag == "Pickup") {
    AddBoostArrows(e, tr, t.size, look);
  } else if (t.tag == "GravityTrigger") {
    MeshBuilder b(2);
    b.Box(0, {}, t.size);
    // The bars along the edges outline the faint box, so the limits of the zone can be made out.
    BoxEdges(b, 1, t.size, 0.25f);
    GameObject* v = e.CreateObject("GravityVolume", tr);
    v->AddComponent<MeshRenderer>(b.Build("StuntGravityVolume"))->SetMaterials({look.gravity, look.gravityEdge});
  } else if (t.tag == "Dead") {
    // A dark floor under the gap: where the truck must not fall.
    GameObject* floor = e.CreateObject("DeathFloor", tr);
    // Raised 0.05 from the bottom, which keeps the plane just inside the trigger's box.
    floor->transform()->SetLocalPosition({0, -t.size.y * 0.5f + 0.05f, 0});
    floor->AddComponent<MeshRenderer>(Mesh::Plane(t.size.x, t.size.z), look.death);
  } else {  // "c1", "c2"
    const bool first = t.tag == "c1";
    // The arch is as high as the trigger, held between 5 and 9: a height of 3 gives 5 and a height
    // of 12 gives 9. Any tag other than "c1" that reaches this branch is painted as checkpoint 2.
    AddArch(e, tr, t.size, std::max(5.0f, std::min(t.size.y, 9.0f)), first ? look.check1 : look.check2, look.white, false);
  }
}

// Makes an object with no mesh or collider that only marks a place and a heading, for the start
// and the revive positions.
GameObject* Holder(Engine& e, Transform* root, const std::string& name, const StuntPose& p) {
  GameObject* o = e.CreateObject(name, root);
  // Above the surface, as the towns' and missions' spawn points are: the truck settles onto it.
  o->transform()->SetPositionAndRotation(p.position + Vector3{0, 1.5f, 0}, Quaternion::Euler(0, p.heading, 0));
  return o;
}

}  // namespace

// Builds the whole course under one root that is switched off before the pieces are added, so the
// course stays out of play until its root is activated. AddStuntLevels looks up "PositionToStart"
// by name, so a new name for that child has to be changed there too.
GameObject* BuildStuntCourse(Engine& e, const StuntCourse& c) {
  PhysicsWorld::Install(e);
  GameObject* root = e.CreateObject("StuntLevel " + std::to_string(c.level));
  root->SetActive(false);
  Transform* r = root->transform();
  const CourseLooks look;
  // A negative answer for a layer name is raised to 0, so the pieces fall back to the first layer.
  const int road = std::max(0, e.layers().NameToLayer("Road"));
  const int trigger = std::max(0, e.layers().NameToLayer("Trigger"));
  for (size_t i = 0; i < c.solids.size(); ++i) AddSolid(e, r, c.solids[i], i, look, road);
  for (size_t i = 0; i < c.triggers.size(); ++i) AddTrigger(e, r, c.triggers[i], i, look, trigger);

  Holder(e, r, "PositionToStart", c.start);
  GameObject* line = e.CreateObject("StartLine", r);
  // Lifted 0.04 so that the line does not share a plane with the road; the truck's own holder is
  // 1.5 above the same point.
  line->transform()->SetPositionAndRotation(c.start.position + Vector3{0, 0.04f, 0}, Quaternion::Euler(0, c.start.heading, 0));
  line->AddComponent<MeshRenderer>(Mesh::Plane(8, 1.0f), look.start);
  auto* revive = root->AddComponent<PlayerPosAfterRevive>();
  for (size_t i = 0; i < c.revive.size(); ++i)
    revive->RevivePos.emplace_back(Holder(e, r, "RevivePos" + std::to_string(i), c.revive[i]));

  GameObject* goal = e.CreateObject("Goal", r);
  goal->transform()->SetPosition(c.goalCenter);
  // goalSize is the full size, so a goal 10 wide reaches 5 to each side. The goal gets no collider
  // and no rotation here, so its pad and arch line up with the root's axes whichever way the
  // course runs.
  goal->AddComponent<MissionGoal>()->halfExtents = c.goalSize * 0.5f;
  GameObject* pad = e.CreateObject("GoalPad", goal->transform());
  pad->transform()->SetLocalPosition({0, -c.goalSize.y * 0.5f + 0.06f, 0});
  pad->AddComponent<MeshRenderer>(Mesh::Plane(c.goalSize.x, c.goalSize.z), look.goal);
  // The arch stands 2 higher than the goal, held between 6 and 10: a height of 3 gives 6 and a
  // height of 5 gives 7.
  AddArch(e, goal->transform(), c.goalSize, std::max(6.0f, std::min(c.goalSize.y + 2, 10.0f)), look.white, look.black, true);

  root->AddComponent<MissionData1>()->MissionTime = c.missionTime;
  // The owner holds its own copy of the course, so the root does not depend on c staying alive.
  root->AddComponent<StuntCourseOwner>()->course = std::make_shared<const StuntCourse>(c);
  return root;
}

// A faulty course costs only itself: its error is logged and the courses that loaded still become
// levels. They are appended in load order, so a place in the lists need not match the course's own
// level number.
void AddStuntLevels(Engine& e, GameManager& gm) {
  std::vector<std::string> errors;
  const std::vector<StuntCourse> courses = LoadStuntCourseDirectory(CityLoader::ContentPath("stunts"), errors);
  for (const std::string& err : errors) Console::Error("Stunt levels: " + err + "; the level is left out");
  for (const StuntCourse& c : courses) {
    GameObject* root = BuildStuntCourse(e, c);
    gm.GTLevels.emplace_back(root);
    Transform* start = root->transform()->Find("PositionToStart");
    // A missing start adds a null reference instead of being skipped, which keeps positionForStunt
    // in step with GTLevels: one index serves both.
    gm.positionForStunt.emplace_back(start ? start->gameObject() : nullptr);
  }
  // A warm evening sky of their own, set when the first level is played.
  auto sky = Material::Create("stunt sky", {1.0f, 0.62f, 0.38f, 1});
  sky->unlit = true;
  gm.stuntSkyBox = sky;
}

// Run this once for a manager: the single references are simply set, but the locks are appended to
// a list.
void BindStuntWidgets(GameManager& gm, const std::vector<GameObject*>& roots) {
  auto find = [&](const char* name) { return ObjectRef(ExpectWidget(roots, name)); };
  gm.StuntLevelsPanel = find("StuntLevelsPanel");
  gm.watchAdPanel = find("watchAdPanel");
  gm.missionNoStunt = find("missionNoStunt");
  gm.LevelBar = find("LevelBar");
  gm.resetPlayerStunt = find("resetPlayerStunt");
  gm.Jumpss = find("Jumpss");
  // One button a level slot and a lock over every slot after the first; slots past the levels
  // in content are hidden with their locks, and element i of the locks covers level i + 1.
  const int levels = gm.StuntLevelCount();
  // The first number without a widget ends the loop, so the numbering must have no gaps: without
  // StuntLevelBtn3, StuntLevelBtn4 and later ones would not be looked at. The locks below follow
  // the same rule.
  for (int i = 1; GameObject* b = FindWidget(roots, "StuntLevelBtn" + std::to_string(i)); ++i)
    if (i > levels) b->SetActive(false);
  // With 3 levels and 5 slots, locks 2 and 3 become elements 0 and 1, while locks 4 and 5 are
  // hidden and stay out of the list.
  for (int i = 2; GameObject* lock = FindWidget(roots, "LevelLockGt" + std::to_string(i)); ++i) {
    if (i <= levels)
      gm.LevelLocksGt.emplace_back(lock);
    else
      lock->SetActive(false);
  }
}

// The callback captures nothing and reads the manager, stored values, physics and rendering afresh
// at each call, so a section shows the state at that moment.
void RegisterStuntSummary() {
  SummarySections::Add("stunts", [](Engine& e) -> json {
    GameManager* gm = GameManager::Instance;
    // Instance is one pointer for the whole process; an engine that is not the manager's own gets
    // null instead of another game's values.
    if (!gm || &gm->engine() != &e) return nullptr;
    using namespace ui_refs;
    json shownLevels = json::array();
    // These are list positions counted from 0, not level numbers.
    for (size_t i = 0; i < gm->GTLevels.size(); ++i)
      if (IsShown(gm->GTLevels[i])) shownLevels.push_back(i);
    json locks = json::array();
    // Position 0 here is the lock over the second level.
    for (size_t i = 0; i < gm->LevelLocksGt.size(); ++i)
      if (IsShown(gm->LevelLocksGt[i])) locks.push_back(i);
    json shown = json::array();
    // Names come out in the order of this table, so the same set of visible panels gives the same
    // list in each snapshot.
    const std::pair<const char*, const ObjectRef*> panels[] = {
        {"StuntLevelsPanel", &gm->StuntLevelsPanel}, {"watchAdPanel", &gm->watchAdPanel},
        {"LevelBar", &gm->LevelBar}, {"ModeGT", &gm->ModeGT}, {"resetPlayerStunt", &gm->resetPlayerStunt},
        {"Jumpss", &gm->Jumpss}, {"cityBtn", &gm->cityBtn}, {"resetBtn", &gm->resetBtn}, {"kmBar", &gm->kmBar},
        {"HighScore", &gm->HighScore}};
    for (const auto& [name, ref] : panels)
      if (IsShown(*ref)) shown.push_back(name);
    // Stands in when the engine has no physics world, so the field still holds three numbers.
    Vector3 gravity{0, -9.81f, 0};
    if (PhysicsWorld* w = PhysicsWorld::Of(e)) gravity = w->Gravity();
    // Stays null when there is no main camera or it has no TruckCamera.
    json camera = nullptr;
    if (GameObject* cam = gm->mainCamera.Get())
      if (auto* rig = cam->GetComponent<TruckCamera>()) camera = rig->ThirdPersonHeight();
    json sky = nullptr;
    // The sky is told by its material's name; "stunt sky" is the one made in AddStuntLevels.
    if (RenderSystem* rs = RenderSystem::Of(e); rs && rs->SkyMaterial()) sky = rs->SkyMaterial()->name;
    // Stored values and live ones stand side by side, such as storedBigAir and bigAirText, so a
    // difference between what was saved and what is on screen shows up.
    json j{{"levels", gm->StuntLevelCount()},
           {"sky", sky},
           {"GTMODE", Read(PrefKeys::GTMODE)},
           {"current", Read(PrefKeys::CurrentGTLevel)},
           {"saved", Read(PrefKeys::SavedGTLevels)},
           {"currentStuntMission", gm->currentStuntMission},
           {"shown", shown},
           {"levelsShown", shownLevels},
           {"locksShown", locks},
           {"deadCounter", GameManager::deadCounter},
           {"check1", GameManager::check1},
           {"check2", GameManager::check2},
           {"CallEndFunc", gm->CallEndFunc},
           {"reviveOffer", IsShown(gm->watchAdPanel)},
           {"spawnPoint", gm->StuntSpawnPoint()},
           {"caption", TextOf(gm->missionNoStunt)},
           {"gravity", {gravity.x, gravity.y, gravity.z}},
           {"cameraHeight", camera},
           {"storedBigAir", Read(PrefKeys::BigAir)},
           {"storedHighJump", Read(PrefKeys::HighJump)},
           {"bigAirText", TextOf(gm->bigAirText)},
           {"jumpText", TextOf(gm->Jumptext)},
           {"highScoreTexts", {TextOf(ChildOf(gm->HighScore, 0)), TextOf(ChildOf(gm->HighScore, 1))}}};
    // The "truck" key is written in both cases, as null without a player truck; "booster" inside
    // it appears only when the truck has that component.
    if (TruckController* t = gm->PlayerTruck()) {
      const Vector3 p = t->transform()->Position();
      json truck{{"position", {p.x, p.y, p.z}}, {"preset", std::string(HandlingPresetName(t->Preset()))}};
      if (auto* b = t->gameObject()->GetComponent<Booster>())
        truck["booster"] = {{"BigAir", b->BigAir},     {"Jump", b->Jump},         {"Highjump", b->Highjump},
                            {"once", b->once},         {"watchAd", b->watchAd},   {"gravityZones", b->GravityZones()},
                            {"scoring", b->Scoring()}};
      j["truck"] = truck;
    } else {
      j["truck"] = nullptr;
    }
    return j;
  });
}

}  // namespace tc::app
