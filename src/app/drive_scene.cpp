/*
 * Builds a drivable grid town from code and runs its display. BuildDriveScene lays down the
 * ground, roads and buildings, then SpawnPlayerTruck makes the truck and BuildDriveHud hangs the
 * camera and widgets on it. From then on DriveHud turns keys and button presses into the same few
 * operations, while TruckSounds on the truck turns its speed and collisions into pitch, crash
 * sounds, camera shake and sparks. The pieces find one another through ObjectRefs and component
 * lookups that may come back empty, so a scene without a truck still runs. Services must be
 * installed before anything else is built.
 */
#include "app/drive_scene.h"

#include <cmath>
#include <cstdio>

#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"
#include "platform/vehicle/truck_camera.h"
#include "platform/vehicle/truck_controller.h"
#include "platform/vehicle/truck_controls.h"
#include "platform/vehicle/truck_readout.h"
#include "platform/vehicle/truck_settings.h"
#include "platform/vehicle/truck_template.h"
#include "platform/vehicle/vehicle_settings.h"
#include "traffic/traffic_lane_manager.h"

namespace tc::app {

namespace {

// The sizes fit together: 600 / 60 gives ten blocks a side, bounded by eleven road lines in each
// direction. A ground size that is no multiple of the pitch would leave a strip without roads at
// the far edge.
constexpr float kGroundSize = 600;
constexpr float kBlock = 60;       // city block pitch, metres
constexpr float kRoadWidth = 14;

// Asphalt with lane marks, and a paved pattern for the ground, drawn once.
std::shared_ptr<Texture> GroundTexture() {
  // Seams fall on rows and columns 0 and 32, so one 64 by 64 tile shows four slabs. The small x
  // and y pattern shifts slab pixels between 190 and 198, and blue is 8 lower, which keeps every
  // channel within a byte.
  const int n = 64;
  std::vector<uint8_t> px(static_cast<size_t>(n * n * 4));
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      bool seam = (x % 32 == 0) || (y % 32 == 0);
      uint8_t v = seam ? 150 : static_cast<uint8_t>(190 + ((x * 7 + y * 13) % 9));
      uint8_t* p = &px[static_cast<size_t>((y * n + x) * 4)];
      p[0] = v, p[1] = v, p[2] = static_cast<uint8_t>(v - 8), p[3] = 255;
    }
  return Texture::FromRGBA("pavement", n, n, std::move(px));
}

// The centre line is four pixels wide (columns 30 to 33) and is drawn in rows 0 to 15 and 32 to
// 47. Dashes and gaps are equally long, so the line carries on evenly when the tile repeats along
// the road.
std::shared_ptr<Texture> RoadTexture() {
  const int n = 64;
  std::vector<uint8_t> px(static_cast<size_t>(n * n * 4));
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      bool dash = (x >= 30 && x < 34) && (y % 32 < 16);
      uint8_t v = dash ? 235 : static_cast<uint8_t>(70 + ((x * 5 + y * 11) % 7));
      uint8_t* p = &px[static_cast<size_t>((y * n + x) * 4)];
      p[0] = v, p[1] = v, p[2] = dash ? static_cast<uint8_t>(180) : v, p[3] = 255;
    }
  return Texture::FromRGBA("asphalt", n, n, std::move(px));
}

// The position is the box's centre, not its foot, so a box that stands on the ground needs half
// its height as y. Mesh and collider take the same size and stay in step; with collide false the
// box can be seen but not hit.
GameObject* StaticBox(Engine& e, const std::string& name, const char* layer, Vector3 center, Vector3 size,
                      std::shared_ptr<Material> mat, bool collide = true) {
  GameObject* o = e.CreateObject(name);
  o->SetLayer(e.layers().NameToLayer(layer));
  o->transform()->SetPosition(center);
  o->AddComponent<MeshRenderer>(Mesh::Box(size), std::move(mat));
  if (collide) o->AddComponent<BoxCollider>()->SetSize(size);
  return o;
}

// Text on a dark rounded-off plate.
GameObject* Label(Engine& e, const std::string& name, Transform* parent, const std::string& text, float size) {
  GameObject* t = e.CreateObject(name, parent);
  UIRect::Stretch(t);
  t->AddComponent<Text>(text, size)->SetColor({1, 1, 1, 1});
  return t;
}

// A null target leaves the button without an operation, which the pedals use because they act
// through a held input instead. With a target, a press arrives at that component's CallOperation
// under the name given in op.
GameObject* MakeButton(Engine& e, const std::string& name, Transform* parent, Vector2 anchor, Vector2 offset,
                       Vector2 size, const std::string& caption, Component* target, const std::string& op) {
  GameObject* b = e.CreateObject(name, parent);
  UIRect::Place(b, anchor, offset, size);
  b->AddComponent<Image>(Color{0.12f, 0.14f, 0.18f, 0.85f});
  auto* button = b->AddComponent<Button>();
  if (target) button->Bind(target, op);
  Label(e, name + "Label", b->transform(), caption, 26)->GetComponent<Text>()->SetBold(true);
  return b;
}

// Null covers both an empty or stale reference and an object without a controller, so callers need
// one check only.
TruckController* TruckOf(const ObjectRef& ref) {
  GameObject* o = ref.Get();
  return o ? o->GetComponent<TruckController>() : nullptr;
}

}  // namespace

// The wheel objects have to exist under these names before BuildTruckLook runs, as it puts the
// tyres on them. The index gives the corner: i = 1 is front and not left, so WheelFR sits at plus
// half the track width and plus half the wheelbase. The showroom repeats this wheel height when it
// stands a model on its disc, so change both together.
GameObject* BuildTruckModel(Engine& e, const TruckSettings& s, Color bodyColor, Transform* parent) {
  GameObject* model = e.CreateObject(s.name.empty() ? "TruckModel" : s.name, parent);
  // The wheels where the suspension holds them on level ground, half way down their travel.
  const char* names[] = {"WheelFL", "WheelFR", "WheelRL", "WheelRR"};
  for (int i = 0; i < 4; ++i) {
    GameObject* w = e.CreateObject(names[i], model->transform());
    const bool front = i < 2, left = i % 2 == 0;
    w->transform()->SetLocalPosition({left ? -s.trackWidth * 0.5f : s.trackWidth * 0.5f,
                                      s.mountHeight - s.suspensionTravel * 0.5f,
                                      front ? s.wheelbase * 0.5f : -s.wheelbase * 0.5f});
  }
  BuildTruckLook(e, model, s, bodyColor, /*sounds=*/false);
  return model;
}

// --- HUD -------------------------------------------------------------------------------------

void DriveHud::Update() {
  // The back key opens the quit confirmation, and closes it again.
  if (engine().input().GetKeyDown(KeyCode::Escape)) Quit();
  // Keys call the same methods as the on-screen buttons, so both ways in behave alike.
  if (engine().input().GetKeyDown(KeyCode::C)) ChangeCamera();
  if (engine().input().GetKeyDown(KeyCode::H)) Horn();
  if (GameObject* t = speedText.Get())
    if (TruckController* truckCtl = TruckOf(truck)) t->GetComponent<Text>()->SetText(SpeedReadout(*truckCtl));
}

// These names are the strings that BuildDriveHud binds to its buttons; renaming one here without
// the other leaves a dead button. False tells the caller that the name is not known here.
bool DriveHud::CallOperation(std::string_view name, const OpArg&) {
  if (name == "ChangeCamera") ChangeCamera();
  else if (name == "Quit") Quit();
  else if (name == "Quit_Yes") Quit_Yes();
  else if (name == "Horn") Horn();
  else return false;
  return true;
}

// The source sits on the HUD's own object, where BuildDriveHud adds it. Without one the click is
// silent and the operation still goes on.
void DriveHud::Click() {
  if (auto* src = gameObject()->GetComponent<AudioSource>()) src->PlayOneShot(GameSounds::Get().click, 0.7f);
}

void DriveHud::ChangeCamera() {
  Click();
  if (GameObject* c = camera.Get())
    if (auto* rig = c->GetComponent<TruckCamera>()) rig->ChangeCamera();
}

// One method opens and closes the panel, going by the panel's own active flag, so Escape and the
// NO button share it. Time scale and listener volume change together with the flag: 0 and 0 while
// the question is up, 1 and 1 after it. Anything else that showed or hid the panel directly would
// leave the game frozen or silent.
void DriveHud::Quit() {
  GameObject* panel = quitPanel.Get();
  if (!panel) return;
  AudioSystem& audio = AudioSystem::Install(engine());
  if (panel->ActiveSelf()) {
    engine().time().timeScale = 1;
    audio.SetListenerVolume(1);
    panel->SetActive(false);
  } else {
    engine().time().timeScale = 0;
    audio.SetListenerVolume(0);
    panel->SetActive(true);
  }
  Click();
}

void DriveHud::Quit_Yes() {
  Click();
  engine().application().Quit();
}

// Played as a one-shot on the truck's own source, so the looping engine clip on that source keeps
// going.
void DriveHud::Horn() {
  if (GameObject* t = truck.Get())
    if (auto* src = t->GetComponent<AudioSource>()) src->PlayOneShot(GameSounds::Get().horn, 0.9f);
}

// --- truck sounds ---------------------------------------------------------------------------------

void TruckSounds::Start() {
  // The engine clip loops for as long as the truck lives; Update only bends its pitch. A truck
  // without an AudioSource stays quiet.
  auto* src = gameObject()->GetComponent<AudioSource>();
  if (!src) return;
  src->SetClip(GameSounds::Get().engine);
  src->SetLoop(true);
  src->SetVolume(0.45f);
  src->Play();
}

// Pitch is 0.7 at rest, 1.7 at a speed of 70 and stops rising at 120, where it is about 2.41. The
// cap keeps very fast trucks from sounding shrill.
void TruckSounds::Update() {
  auto* src = gameObject()->GetComponent<AudioSource>();
  auto* truck = gameObject()->GetComponent<TruckController>();
  if (!src || !truck) return;
  // Revs rise with speed; an idling engine still hums.
  src->SetPitch(0.7f + std::min(truck->Speed(), 120.0f) / 70.0f);
}

// The closing speed sorts a hit into steps: below 1.5 it is ignored, from 1.5 it is heard, from 4
// the view shakes, and above 8 it uses the hard sound and throws sparks. An impact of 10 plays the
// hard sound at volume 0.83 and shakes by 0.25; volume is full from 12 and shake from 20.
void TruckSounds::OnCollisionEnter(const Collision& c) {
  float impact = c.relativeVelocity.Magnitude();
  if (impact < 1.5f) return;
  auto* src = gameObject()->GetComponent<AudioSource>();
  if (!src) return;
  const GameSounds& g = GameSounds::Get();
  src->PlayOneShot(impact > 8 ? g.hitHard : g.hitSoft, std::min(1.0f, impact / 12.0f));
  // A crash is also felt and seen: the view shakes by its strength, and a hard one throws
  // sparks where it struck (the traffic's pooled sparks, when a city has them).
  if (impact < 4) return;
  // Only a camera that follows this very truck shakes, so a collision of another truck leaves the
  // player's view still.
  for (TruckCamera* rig : engine().FindObjectsOfType<TruckCamera>())
    if (rig->Target() == gameObject()->GetComponent<TruckController>()) rig->Shake(std::min(0.5f, impact * 0.025f));
  // Instance is shared by the whole process, hence the check that the manager belongs to this
  // engine. A collision that lists no contact points puts the spark at the truck's position.
  if (impact > 8)
    if (TrafficLaneManager* traffic = TrafficLaneManager::Instance; traffic && &traffic->engine() == &engine())
      traffic->ActivateSparkAt(c.contacts.empty() ? transform()->Position() : c.contacts.front().point);
}

// --- the scene ----------------------------------------------------------------------------------

void InstallDriveServices(Engine& e) {
  // The game scene calls this as well, so sky, fog, ambient light and sun set here are its
  // starting look too.
  PhysicsWorld::Install(e);
  RenderSystem& rs = RenderSystem::Install(e);
  UISystem::Install(e);
  AudioSystem::Install(e);
  rs.SetSkyColor({0.45f, 0.66f, 0.92f});
  rs.SetSkyMaterial(nullptr);  // a sky of the last scene (a stunt level's) goes with it
  rs.SetFogColor({0.72f, 0.8f, 0.9f});
  rs.SetAmbientColor({0.42f, 0.44f, 0.5f});

  GameObject* sun = e.CreateObject("Sun");
  sun->transform()->SetRotation(Quaternion::Euler(50, -35, 0));
  sun->AddComponent<Light>(LightType::Directional, Color{1, 0.96f, 0.88f}, 0.9f);
}

// The truck comes after the world and the HUD after the truck, because the camera and the speed
// text need the truck to point at.
void BuildDriveScene(Engine& e) {
  InstallDriveServices(e);

  // Ground: a paved plain crossed by a grid of roads.
  auto pavement = Material::Create("pavement", {0.62f, 0.7f, 0.56f}, GroundTexture());
  GameObject* ground = e.CreateObject("Ground");
  ground->SetLayer(e.layers().NameToLayer("Ground"));
  ground->AddComponent<MeshRenderer>(Mesh::Plane(kGroundSize, kGroundSize), pavement);
  // The visible plane has no thickness, so a box one metre thick does the colliding. Lowered by
  // half a metre, its top lies exactly at y = 0, level with the plane.
  GameObject* groundBody = e.CreateObject("GroundCollider", ground->transform());
  groundBody->SetLayer(ground->Layer());
  groundBody->transform()->SetLocalPosition({0, -0.5f, 0});
  groundBody->AddComponent<BoxCollider>()->SetSize({kGroundSize, 1, kGroundSize});

  auto asphalt = Material::Create("asphalt", {1, 1, 1}, RoadTexture());
  int roads = static_cast<int>(kGroundSize / kBlock);
  // The loop includes i = roads to close the far edge: lines run from -300 to 300, and i = 3 lies
  // at -120.
  for (int i = 0; i <= roads; ++i) {
    float c = -kGroundSize * 0.5f + static_cast<float>(i) * kBlock;
    GameObject* ns = e.CreateObject("RoadNS" + std::to_string(i));
    ns->SetLayer(e.layers().NameToLayer("Road"));
    // Lifted 2 cm off the ground, and the crossing road 1 mm more, so that surfaces in the same
    // place do not flicker against each other. Roads carry no collider; the truck drives on the
    // ground box beneath.
    ns->transform()->SetPosition({c, 0.02f, 0});
    auto m1 = Mesh::Plane(kRoadWidth, kGroundSize);
    // Treats the plane's uvs as metres: the texture spans the 14 m width once and repeats every 16
    // m along it, which makes each dash and each gap 4 m long. Both directions share this one
    // mesh, the second turned by 90 degrees.
    for (auto& uv : m1->uvs) uv = {uv.x / kRoadWidth, uv.y / 16.0f};
    m1->MarkChanged();
    ns->AddComponent<MeshRenderer>(m1, asphalt);
    GameObject* ew = e.CreateObject("RoadEW" + std::to_string(i));
    ew->SetLayer(ns->Layer());
    ew->transform()->SetPosition({0, 0.021f, c});
    ew->transform()->SetRotation(Quaternion::Euler(0, 90, 0));
    ew->AddComponent<MeshRenderer>(m1, asphalt);
  }

  // Buildings: four per block, heights and colours from the seeded random source.
  const Color facades[] = {{0.78f, 0.74f, 0.66f}, {0.6f, 0.62f, 0.68f}, {0.72f, 0.55f, 0.45f},
                           {0.85f, 0.82f, 0.75f}, {0.5f, 0.56f, 0.6f},  {0.66f, 0.7f, 0.62f}};
  std::vector<std::shared_ptr<Material>> facadeMats;
  for (size_t i = 0; i < std::size(facades); ++i) facadeMats.push_back(Material::Create("facade" + std::to_string(i), facades[i]));
  auto roof = Material::Create("roof", {0.3f, 0.3f, 0.32f});
  // Each building draws its height first and its facade second. Adding, dropping or swapping a
  // draw changes every building after it for the same seed.
  Random& rnd = e.random();
  int count = 0;
  for (int bx = 0; bx < roads; ++bx)
    for (int bz = 0; bz < roads; ++bz) {
      // A plot starts past half the road and a 3 m pavement. For bx = 0 that is -300 + 7 + 3 =
      // -290, and the span of 40 ends at -250, again 3 m short of the next road's edge at -247.
      float x0 = -kGroundSize * 0.5f + static_cast<float>(bx) * kBlock + kRoadWidth * 0.5f + 3;
      float z0 = -kGroundSize * 0.5f + static_cast<float>(bz) * kBlock + kRoadWidth * 0.5f + 3;
      float span = kBlock - kRoadWidth - 6;
      for (int q = 0; q < 4; ++q) {
        // Each quarter of the plot is 20 m wide and its building 18, which leaves 2 m alleys
        // between neighbours.
        float w = span * 0.5f - 2, d = span * 0.5f - 2;
        float h = rnd.Range(8.0f, 40.0f);
        // q runs through the quarters, q % 2 along x and q / 2 along z. In the first block q = 1
        // centres at x = -290 + 1.5 * 20 = -260. Half the height as y puts the foot on the ground.
        Vector3 c{x0 + (static_cast<float>(q % 2) + 0.5f) * span * 0.5f, h * 0.5f, z0 + (static_cast<float>(q / 2) + 0.5f) * span * 0.5f};
        GameObject* b = StaticBox(e, "Building" + std::to_string(count++), "Building", c, {w, h, d},
                                  facadeMats[static_cast<size_t>(rnd.Range(0, static_cast<int>(facadeMats.size())))]);
        // The slab's centre is half its own 0.6 m above the top of the walls, so it rests on them.
        // It has no collider.
        GameObject* top = e.CreateObject("Roof", b->transform());
        top->transform()->SetLocalPosition({0, h * 0.5f + 0.3f, 0});
        top->AddComponent<MeshRenderer>(Mesh::Box({w * 0.6f, 0.6f, d * 0.6f}), roof);
      }
    }

  // The player's truck, on the road at the centre, facing north.
  TruckController* truck = SpawnPlayerTruck(e, {0, 2.0f, -kBlock * 0.5f}, Quaternion::Identity());
  BuildDriveHud(e, truck);
}

TruckController* SpawnPlayerTruck(Engine& e, const Vector3& position, const Quaternion& rotation) {
  // The preset is a global setting, so it is chosen before the truck is loaded and spawned.
  VehicleSettings::Global().SelectPreset(HandlingPreset::Fun);
  std::vector<TruckSettings> trucks;
  std::string error;
  TruckController* truck = nullptr;
  if (LoadTruckCatalog(DefaultTruckDirectory(), trucks, error) && !trucks.empty()) {
    // The look goes on the template before Spawn, so the truck made from it already has its body
    // and sounds. The first truck of the catalogue is the one driven.
    GameObject* tpl = BuildTruckTemplate(e, trucks[0]);
    BuildTruckLook(e, tpl, trucks[0], kTruckBodyColor, /*sounds=*/true);
    truck = TruckController::Spawn(tpl, position, rotation);
  } else {
    Console::Error("Drive scene: no truck (" + error + ")");
  }
  // The controls object exists even without a truck; it is then simply not bound.
  GameObject* controls = e.CreateObject("DrivingControls");
  auto* tc = controls->AddComponent<TruckControls>();
  if (truck) tc->Bind(truck);
  return truck;
}

void BuildDriveHud(Engine& e, TruckController* truck) {
  GameObject* cam = e.CreateObject("MainCamera");
  cam->SetTag(Camera::kMainCameraTag);
  auto* camera = cam->AddComponent<Camera>();
  camera->SetFieldOfView(60);
  camera->SetFarClipPlane(500);
  cam->AddComponent<AudioListener>();
  auto* rig = cam->AddComponent<TruckCamera>();
  rig->SetWallClipProtection(true);
  if (truck) rig->SetTarget(truck);

  // HUD: the speed at the bottom centre, the view button at the top right.
  GameObject* canvasObj = e.CreateObject("HUD");
  canvasObj->SetLayer(e.layers().NameToLayer("UI"));
  canvasObj->AddComponent<Canvas>();
  canvasObj->AddComponent<AudioSource>();
  auto* hud = canvasObj->AddComponent<DriveHud>();
  GameObject* gameplay = e.CreateObject("GamePlay", canvasObj->transform());
  UIRect::Stretch(gameplay);
  gameplay->AddComponent<Panel>();
  GameObject* speedPlate = e.CreateObject("SpeedPlate", gameplay->transform());
  // Anchors are fractions of the parent with y growing downwards: {0.5, 1} is the bottom centre
  // and {1, 0} the top right. Offsets therefore point inwards, negative from the right and bottom
  // edges.
  UIRect::Place(speedPlate, {0.5f, 1}, {0, -24}, {260, 70});
  speedPlate->AddComponent<Image>(Color{0.05f, 0.06f, 0.08f, 0.75f});
  GameObject* speed = Label(e, "SpeedText", speedPlate->transform(), "0 km/h", 40);
  speed->GetComponent<Text>()->SetBold(true);
  MakeButton(e, "ChangeCameraBtn", gameplay->transform(), {1, 0}, {-24, 24}, {150, 64}, "VIEW", hud, "ChangeCamera");
  // On-screen pedals and steering for touch screens (and the mouse): held while pressed.
  struct Pedal {
    const char* name;
    const char* input;
    const char* caption;
    Vector2 anchor, offset;
  };
  // The buttons of a pair are 140 apart and 120 wide, which leaves a gap of 20 between them.
  const Pedal pedals[] = {{"SteerLeftBtn", "SteerLeft", "<", {0, 1}, {24, -24}},
                          {"SteerRightBtn", "SteerRight", ">", {0, 1}, {164, -24}},
                          {"BrakeBtn", "Brake", "BRAKE", {1, 1}, {-164, -24}},
                          {"GasBtn", "Gas", "GAS", {1, 1}, {-24, -24}}};
  for (const Pedal& p : pedals) {
    // No target and no operation: the button feeds the named input for as long as it is held, and
    // the driving controls read it like a key. The fainter background keeps the road visible
    // behind it.
    GameObject* b = MakeButton(e, p.name, gameplay->transform(), p.anchor, p.offset, {120, 120}, p.caption, nullptr, "");
    b->GetComponent<Button>()->SetHoldInput(p.input);
    b->GetComponent<Image>()->SetColor({0.12f, 0.14f, 0.18f, 0.55f});
  }
  GameObject* help = e.CreateObject("Help", gameplay->transform());
  UIRect::Place(help, {0, 0}, {24, 24}, {1000, 40});
  help->AddComponent<Text>(kDriveHelpText, 20, TextAlign::Left)
      ->SetColor({1, 1, 1, 0.85f});

  GameObject* quit = e.CreateObject("Quit_panel", canvasObj->transform());
  UIRect::Stretch(quit);
  quit->AddComponent<Panel>(Color{0, 0, 0, 0.55f});
  GameObject* box = e.CreateObject("QuitBox", quit->transform());
  UIRect::Place(box, {0.5f, 0.5f}, {0, 0}, {520, 240});
  box->AddComponent<Image>(Color{0.1f, 0.12f, 0.16f, 0.95f});
  GameObject* question = Label(e, "QuitText", box->transform(), "Quit the game?", 36);
  // Label stretches its text over the parent; this placement replaces that so the question stays
  // above the two buttons.
  UIRect::Place(question, {0.5f, 0}, {0, 40}, {480, 60});
  MakeButton(e, "Yes", box->transform(), {0, 1}, {40, -36}, {180, 70}, "YES", hud, "Quit_Yes");
  MakeButton(e, "No", box->transform(), {1, 1}, {-40, -36}, {180, 70}, "NO", hud, "Quit");
  // Has to start hidden, since DriveHud::Quit reads this flag to know whether it should stop or
  // resume the game.
  quit->SetActive(false);

  // With an empty truck reference the speed text keeps its first "0 km/h" and the horn does
  // nothing.
  hud->truck = truck ? ObjectRef(truck->gameObject()) : ObjectRef();
  hud->camera = ObjectRef(cam);
  hud->quitPanel = ObjectRef(quit);
  hud->speedText = ObjectRef(speed);
  hud->hudPanel = ObjectRef(gameplay);
}

}  // namespace tc::app
