/*
 * Fills the game scene with a town's props, draw distances and quality controls, and the walker
 * with its door buttons, and readies a truck for the player. The functions keep no state of their
 * own: each creates objects in the engine and hands references to the components it adds. Widgets
 * are looked up by name under the given layout roots, so the layouts must be built first. A truck
 * likewise needs its colliders and mesh before it is prepared, since tags and the exit spot are
 * taken from them.
 */
#include "app/world_setup.h"

#include <set>

#include "app/command_line.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/ui/ui_layout.h"
#include "world/props.h"
#include "platform/render/render.h"
#include "world/enter_exit_car.h"
#include "world/render_tuning.h"
#include "world/walker.h"

namespace tc::app {

GameObject* AddCityProps(Engine& e, GameObject* cityRoot, const CityData& city) {
  if (city.props.empty()) return nullptr;
  std::vector<PropKind> kinds;
  std::string error;
  if (!LoadPropKinds(ContentDirectory() + "/props.json", kinds, error)) {
    Console::Error("Props: " + error);
    return nullptr;
  }
  std::vector<GameObject*> templates;
  // Templates share their index with kinds, so the index found by the search below picks both the
  // size and the template.
  for (const PropKind& k : kinds) templates.push_back(MakePropTemplate(e, k));
  GameObject* root = e.CreateObject("Props " + city.name, cityRoot ? cityRoot->transform() : nullptr);
  root->AddComponent<UnfreezeManager>();
  std::set<std::string> unknown;
  for (const CityProp& p : city.props) {
    size_t i = 0;
    while (i < kinds.size() && kinds[i].kind != p.kind) ++i;
    if (i == kinds.size()) {
      // insert reports true only for a name not yet in the set, so a kind used by fifty props
      // warns once.
      if (unknown.insert(p.kind).second) Console::Warning("Props: no prop kind \"" + p.kind + "\" in props.json; skipped");
      continue;
    }
    // Props stand on the ground: the town gives their centre, the templates stand on their foot.
    Vector3 at = p.position;
    // A centre at 2.0 with height 3.0 gives a foot at 0.5, placed at 0.51; a centre at 1.0 would
    // give -0.5, which is clamped to 0 and placed at 0.01.
    at.y = std::max(0.0f, at.y - kinds[i].size.y * 0.5f) + 0.01f;
    e.Instantiate(templates[i], root->transform(), at, Quaternion::Euler(0, p.heading, 0));
  }
  // Called after the loop, when the town's props are all under the root.
  root->GetComponent<UnfreezeManager>()->PopulateList();
  return root;
}

void AddRenderTuning(Engine& e, GameObject* camera, const std::vector<GameObject*>& roots) {
  if (camera) {
    // Inactive while the limits go in, so that its set-up sees them.
    const bool active = camera->ActiveSelf();
    camera->SetActive(false);
    auto* limits = camera->AddComponent<LimitRenderDistance>();
    limits->RenderLimitData = {{"Props", 90}, {"Effects", 150}, {"Traffic", 300}};
    // Puts back the earlier state, so a camera that came in inactive stays inactive.
    camera->SetActive(active);
  }
  GameObject* q = e.CreateObject("Quality");
  q->AddComponent<QualityAdjustment>();
  auto* choice = q->AddComponent<QualityChoicePanel>();
  for (GameObject* r : roots) {
    // When several roots hold the widget, the last one wins; with none, the reference stays unset.
    if (GameObject* bar = FindWidget(r, "QualityBar")) choice->panel = ObjectRef(bar);
    if (GameObject* pause = FindWidget(r, "PausePanel")) choice->showWhile = ObjectRef(pause);
  }
}

void AddDoors(Engine& e, const std::vector<GameObject*>& roots) {
  GameObject* walker = BuildWalker(e, "Walker");
  auto* doors = e.CreateObject("Doors")->AddComponent<DoorButtons>();
  doors->walker = ObjectRef(walker);
  for (GameObject* r : roots) {
    if (GameObject* b = FindWidget(r, "GetOutBtn")) doors->getOutButton = ObjectRef(b);
    if (GameObject* b = FindWidget(r, "GetInBtn")) doors->getInButton = ObjectRef(b);
    if (GameObject* p = FindWidget(r, "GamePlay")) doors->drivingPanel = ObjectRef(p);
    if (GameObject* bar = FindWidget(r, "LevelBar")) doors->noWalkingWhile = ObjectRef(bar);
  }
}

void PreparePlayerTruck(GameObject* truck) {
  truck->SetTag("Player");
  for (Collider* c : truck->GetComponentsInChildren<Collider>(true)) c->gameObject()->SetTag("Player");
  // The component checks here and below keep a second call on the same truck from adding
  // duplicates.
  if (!truck->GetComponent<PropWheelContacts>()) truck->AddComponent<PropWheelContacts>();
  // Getting out by the driver's door, on the left.
  if (!truck->GetComponent<EnterExitCar>()) {
    GameObject* spot = truck->engine().CreateObject("GetOutSpot", truck->transform());
    const Bounds b = truck->GetComponent<MeshRenderer>() ? truck->GetComponent<MeshRenderer>()->GetMesh()->LocalBounds() : Bounds{};
    // Measured from the mesh's low corner: with a left side at -1.0 the spot lies at x -2.2, level
    // with the mesh's underside.
    spot->transform()->SetLocalPosition({b.Min().x - 1.2f, b.Min().y, 0.6f});
    spot->transform()->SetLocalRotation(Quaternion::Euler(0, -90, 0));
    truck->AddComponent<EnterExitCar>()->isPlayerIn = true;  // a truck starts with its driver aboard
  }
}

}  // namespace tc::app
