#include "app/truck_look.h"

#include <cmath>

#include "app/drive_scene.h"
#include "platform/anim/figure.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/render/render.h"
#include "world/car_driver_handler.h"

namespace tc::app {

namespace {

// Material slots of a truck's body mesh.
enum Slot { kPaint, kDark, kGlass, kMetal, kLamp, kTail, kAccent, kSlots };

const char* const kWheelNames[4] = {"WheelFL", "WheelFR", "WheelRL", "WheelRR"};

Quaternion AboutX(float deg) { return Quaternion::AngleAxis(deg, Vector3::Right()); }

// A tyre with a chevron tread on a rim with a hub and spokes; the axle along x.
std::shared_ptr<Mesh> WheelMesh(float r, float w) {
  MeshBuilder b(2);
  b.Cylinder(0, {}, r * 0.9f, w, 24);
  const int lugs = 18;
  for (int i = 0; i < lugs; ++i) {
    for (int half = 0; half < 2; ++half) {
      float a = 360.0f * (static_cast<float>(i) + 0.5f * static_cast<float>(half)) / lugs;
      float x = (half ? 0.25f : -0.25f) * w;
      Quaternion q = AboutX(a);
      b.Box(0, q * Vector3{x, r * 0.93f, 0}, {w * 0.46f, r * 0.16f, r * 0.17f}, q * Quaternion::AngleAxis(half ? 14.0f : -14.0f, Vector3::Up()));
    }
  }
  b.Cylinder(1, {}, r * 0.56f, w + 0.04f, 18);
  b.Cylinder(0, {}, r * 0.2f, w + 0.12f, 10);
  for (int i = 0; i < 6; ++i) {
    Quaternion q = AboutX(60.0f * static_cast<float>(i));
    for (float side : {-1.0f, 1.0f}) b.Box(0, q * Vector3{side * (w * 0.5f + 0.035f), r * 0.36f, 0}, {0.03f, r * 0.3f, r * 0.09f}, q);
  }
  return b.Build("Tyre");
}

// A fender flare: an arc of panels over a wheel.
void Flare(MeshBuilder& b, int slot, const Vector3& hub, float r, float w) {
  const int n = 6;
  const float radius = r + 0.1f;
  for (int i = 0; i < n; ++i) {
    float a = 15.0f + 150.0f * (static_cast<float>(i) + 0.5f) / n;  // degrees from the front, over the top
    float rad = a * kPi / 180.0f;
    Vector3 p = hub + Vector3{0, std::sin(rad) * radius, std::cos(rad) * radius};
    float seg = 2 * radius * std::sin(75.0f / n * kPi / 180.0f) + 0.02f;
    b.Box(slot, p, {w + 0.14f, 0.08f, seg}, AboutX(90.0f - a));
  }
}

// The driver in the left seat, with the steering wheel in front of them (hand targets on its
// rim) and two pedal targets on the floor, steered by a CarDriverHandler.
void AddDriver(Engine& e, GameObject* truck, const Vector3& seat, float wheelZ, float floorY) {
  FigureLook look;
  look.height = 1.45f;
  look.seated = true;
  look.shirt = kDriverSuitColor;
  look.trousers = {0.12f, 0.12f, 0.16f};
  GameObject* driver = BuildFigure(e, "Driver", truck->transform(), look);
  driver->transform()->SetLocalPosition(seat - Vector3{0, 0.5f * look.height / 1.78f, 0});

  GameObject* wheel = e.CreateObject("SteeringWheel", truck->transform());
  // Its forward axis runs down the column into the dashboard; the rim faces the driver.
  wheel->transform()->SetLocalPosition({seat.x, seat.y + 0.3f, wheelZ});
  wheel->transform()->SetLocalRotation(Quaternion::LookRotation(Vector3{0, -0.6f, 1}.Normalized()));
  MeshBuilder rim(1);
  const float r = 0.17f;
  for (int i = 0; i < 14; ++i) {
    float a0 = 2 * kPi * static_cast<float>(i) / 14, a1 = 2 * kPi * static_cast<float>(i + 1) / 14;
    rim.Bar(0, {std::cos(a0) * r, std::sin(a0) * r, 0}, {std::cos(a1) * r, std::sin(a1) * r, 0}, 0.035f);
  }
  rim.Bar(0, {-r, 0, 0}, {r, 0, 0}, 0.03f);
  rim.Bar(0, {0, 0, 0}, {0, -r, 0}, 0.03f);
  rim.Cylinder(0, {0, 0, 0.12f}, 0.03f, 0.25f, 8, Quaternion::AngleAxis(90, Vector3::Up()));
  wheel->AddComponent<MeshRenderer>(rim.Build("SteeringWheel"), Material::Create("steering_wheel", {0.08f, 0.08f, 0.09f}));

  auto target = [&](const char* name, Transform* parent, Vector3 at, Quaternion rot) {
    GameObject* t = e.CreateObject(name, parent);
    t->transform()->SetLocalPosition(at);
    t->transform()->SetLocalRotation(rot);
    return t->transform();
  };
  auto* handler = driver->AddComponent<CarDriverHandler>();
  handler->hands = wheel->transform();
  // Hands at a quarter to three, palms on the rim.
  handler->IKPoints.LeftHand = target("LeftHandTarget", wheel->transform(), {-r, 0, 0}, Quaternion::Identity());
  handler->IKPoints.RightHand = target("RightHandTarget", wheel->transform(), {r, 0, 0}, Quaternion::Identity());
  handler->IKPoints.LeftFoot = target("LeftFootTarget", truck->transform(), {seat.x - 0.1f, floorY + 0.06f, wheelZ + 0.3f}, Quaternion::Identity());
  handler->IKPoints.RightFoot = target("RightFootTarget", truck->transform(), {seat.x + 0.12f, floorY + 0.06f, wheelZ + 0.3f}, Quaternion::Identity());
}

}  // namespace

TruckStyle StyleOfTruck(int index) {
  TruckStyle s;
  switch (((index % 6) + 6) % 6) {
    case 0: s.lightBar = true; break;                                                  // a pickup with roof lamps
    case 1: s.bed = false, s.cage = true, s.accent = {0.1f, 0.1f, 0.1f}; break;         // an open cage
    case 2: s.stacks = true, s.wing = true, s.rim = {0.95f, 0.8f, 0.2f}; break;        // stacks and a wing
    case 3: s.bullBar = true, s.cabLength = 0.46f, s.accent = {0.95f, 0.85f, 0.2f}; break;  // a crew cab
    case 4: s.cage = true, s.stacks = true, s.rim = {0.15f, 0.15f, 0.17f}; break;     // a bed under a cage
    default: s.lightBar = true, s.bullBar = true, s.wing = true, s.cabLength = 0.4f, s.accent = {0.1f, 0.1f, 0.1f}; break;
  }
  return s;
}

void TruckSuspensionLook::LateUpdate() {
  Transform* root = transform();
  Vector3 hub[4];
  for (int i = 0; i < 4; ++i) {
    Transform* w = root->Find(kWheelNames[i]);
    if (!w) return;
    hub[i] = root->InverseTransformPoint(w->Position());
  }
  // Solid axles from hub to hub: they tilt as one wheel rises.
  const char* axles[2] = {"AxleFront", "AxleRear"};
  for (int a = 0; a < 2; ++a) {
    Transform* t = root->Find(axles[a]);
    if (!t) continue;
    Vector3 l = hub[a * 2], r = hub[a * 2 + 1], d = r - l;
    float len = d.Magnitude();
    if (len < 1e-4f) continue;
    t->SetLocalPosition((l + r) * 0.5f);
    t->SetLocalRotation(Quaternion::FromToRotation(Vector3::Right(), d * (1 / len)));
    t->SetLocalScale({len, 1, 1});
  }
  // Shocks from the frame to the axle, near each wheel: they shorten as the wheel rises.
  const char* shocks[4] = {"ShockFL", "ShockFR", "ShockRL", "ShockRR"};
  for (int i = 0; i < 4; ++i) {
    Transform* t = root->Find(shocks[i]);
    if (!t) continue;
    Vector3 lower = hub[i] + Vector3{hub[i].x > 0 ? -0.45f : 0.45f, 0.05f, 0};
    Vector3 d = mounts[i] - lower;
    float len = d.Magnitude();
    if (len < 1e-4f) continue;
    t->SetLocalPosition((mounts[i] + lower) * 0.5f);
    t->SetLocalRotation(Quaternion::FromToRotation(Vector3::Up(), d * (1 / len)));
    t->SetLocalScale({1, len, 1});
  }
}

void BuildTruckLook(Engine& e, GameObject* truck, const TruckSettings& s, Color bodyColor, bool sounds) {
  const TruckStyle style = StyleOfTruck(s.index);
  std::vector<std::shared_ptr<Material>> mats(kSlots);
  mats[kPaint] = Material::Create("truck_body", bodyColor);
  mats[kDark] = Material::Create("truck_trim", {0.1f, 0.1f, 0.11f});
  mats[kGlass] = Material::Create("truck_glass", {0.16f, 0.24f, 0.32f, 0.4f});
  mats[kMetal] = Material::Create("truck_metal", {0.62f, 0.64f, 0.68f});
  mats[kLamp] = Material::Create("head_lamp", {1, 0.96f, 0.78f});
  mats[kLamp]->unlit = true;
  mats[kTail] = Material::Create("tail_lamp", {0.9f, 0.08f, 0.05f});
  mats[kTail]->unlit = true;
  mats[kAccent] = Material::Create("truck_stripe", style.accent);

  const Vector3 bs = s.bodySize;
  const float halfW = bs.x * 0.5f, halfL = bs.z * 0.5f;
  const float wheelY = s.mountHeight - s.suspensionTravel * 0.5f;
  const float bottom = -bs.y * 0.15f, top = bs.y * 0.5f;
  MeshBuilder b(kSlots);
  // The lower body: the bonnet in front, the bed or the deck behind.
  b.Box(kPaint, {0, (bottom + top) * 0.5f, 0}, {bs.x * 0.96f, top - bottom, bs.z});
  b.Box(kDark, {0, bottom - 0.08f, 0}, {bs.x * 0.8f, 0.16f, bs.z * 0.9f});
  // The frame rails under it, down where the axles are.
  for (float side : {-1.0f, 1.0f})
    b.Box(kDark, {side * bs.x * 0.28f, (wheelY + bottom) * 0.5f + 0.1f, 0}, {0.16f, 0.22f, bs.z * 1.02f});
  // The cab with its windows.
  const float cabL = bs.z * style.cabLength, cabH = bs.y * 0.85f, cabW = bs.x * 0.9f;
  const float cabFront = halfL - bs.z * 0.3f, cabZ = cabFront - cabL * 0.5f;
  // Hollow, so that the driver shows through the glass: the doors up to the belt line, the
  // pillars, the roof, the dashboard and the seat.
  const float belt = top + cabH * 0.4f, roofY = top + cabH - 0.05f, cabBack = cabFront - cabL;
  b.Box(kPaint, {0, (top + belt) * 0.5f, cabZ}, {cabW, belt - top, cabL});
  b.Box(kPaint, {0, roofY, cabZ}, {cabW, 0.1f, cabL});
  b.Box(kPaint, {0, top + cabH + 0.04f, cabZ - 0.03f}, {cabW * 0.96f, 0.08f, cabL * 0.94f});
  for (float side : {-1.0f, 1.0f})
    for (float z : {cabFront - 0.05f, cabBack + 0.05f})
      b.Box(kPaint, {side * (cabW * 0.5f - 0.05f), (belt + roofY) * 0.5f, z}, {0.1f, roofY - belt, 0.1f});
  b.Box(kDark, {0, belt - 0.02f, cabFront - 0.22f}, {cabW * 0.92f, 0.14f, 0.3f});
  // The driver's seat, low in the cab and well forward, within reach of the wheel.
  const Vector3 seat{-cabW * 0.22f, top + 0.14f, cabFront - 0.8f};
  b.Box(kDark, {seat.x, top + 0.05f, seat.z}, {cabW * 0.34f, 0.1f, 0.42f});
  b.Box(kDark, {seat.x, top + 0.3f, seat.z - 0.24f}, {cabW * 0.34f, 0.5f, 0.08f});
  const float glassY = (belt + roofY) * 0.5f, glassH = roofY - belt - 0.04f;
  b.Box(kGlass, {0, glassY, cabFront - 0.05f}, {cabW - 0.2f, glassH, 0.03f});
  b.Box(kGlass, {0, glassY, cabBack - 0.01f}, {cabW * 0.7f, glassH * 0.8f, 0.03f});
  for (float side : {-1.0f, 1.0f}) {
    b.Box(kGlass, {side * (cabW * 0.5f - 0.03f), glassY, cabZ}, {0.03f, glassH, cabL - 0.2f});
    // A stripe along each side, and the door's handle.
    b.Box(kAccent, {side * (bs.x * 0.48f + 0.01f), top - 0.2f, 0}, {0.02f, 0.12f, bs.z * 0.92f});
    b.Box(kDark, {side * (bs.x * 0.48f + 0.02f), top - 0.05f, cabFront - cabL * 0.35f}, {0.03f, 0.05f, 0.22f});
  }
  b.Box(kAccent, {0, top + 0.005f, halfL - bs.z * 0.15f}, {bs.x * 0.22f, 0.02f, bs.z * 0.3f});
  // Front: grille, lamps, bumper; rear: tail lamps, bumper.
  b.Box(kDark, {0, (bottom + top) * 0.5f + 0.05f, halfL + 0.01f}, {bs.x * 0.5f, (top - bottom) * 0.55f, 0.04f});
  for (float side : {-1.0f, 1.0f}) {
    b.Box(kLamp, {side * bs.x * 0.36f, top - 0.18f, halfL + 0.02f}, {0.38f, 0.2f, 0.05f});
    b.Box(kTail, {side * bs.x * 0.4f, top - 0.18f, -halfL - 0.02f}, {0.3f, 0.18f, 0.05f});
  }
  b.Box(kMetal, {0, bottom, halfL + 0.15f}, {bs.x * 1.04f, 0.3f, 0.22f});
  b.Box(kMetal, {0, bottom, -halfL - 0.12f}, {bs.x, 0.26f, 0.2f});
  if (style.bullBar) {
    for (float side : {-0.3f, 0.3f}) b.Bar(kMetal, {side * bs.x, bottom, halfL + 0.3f}, {side * bs.x, top, halfL + 0.2f}, 0.08f);
    b.Bar(kMetal, {-0.32f * bs.x, top, halfL + 0.2f}, {0.32f * bs.x, top, halfL + 0.2f}, 0.08f);
  }
  // Behind the cab: the bed's walls and tailgate, or a flat deck.
  const float bedFront = cabFront - cabL, bedBack = -halfL, bedL = bedFront - bedBack, bedZ = (bedFront + bedBack) * 0.5f;
  if (style.bed) {
    b.Box(kDark, {0, top + 0.01f, bedZ}, {bs.x * 0.86f, 0.02f, bedL});
    for (float side : {-1.0f, 1.0f}) b.Box(kPaint, {side * (halfW - 0.08f), top + 0.22f, bedZ}, {0.1f, 0.44f, bedL});
    b.Box(kPaint, {0, top + 0.22f, bedBack + 0.05f}, {bs.x * 0.92f, 0.44f, 0.1f});
  }
  if (style.cage) {
    // Hoops behind the cab and at the tail, rails between, a cross brace.
    const float cageTop = top + cabH * 0.95f, x = halfW - 0.12f;
    for (float z : {bedFront - 0.1f, bedBack + 0.25f}) {
      b.Bar(kMetal, {-x, top, z}, {-x, cageTop, z}, 0.09f);
      b.Bar(kMetal, {x, top, z}, {x, cageTop, z}, 0.09f);
      b.Bar(kMetal, {-x, cageTop, z}, {x, cageTop, z}, 0.09f);
    }
    for (float side : {-1.0f, 1.0f})
      b.Bar(kMetal, {side * x, cageTop, bedFront - 0.1f}, {side * x, cageTop, bedBack + 0.25f}, 0.09f);
    b.Bar(kMetal, {-x, top, bedBack + 0.25f}, {x, cageTop, bedFront - 0.1f}, 0.07f);
  }
  if (style.stacks)
    for (float side : {-1.0f, 1.0f}) {
      Quaternion upright = Quaternion::AngleAxis(90, Vector3::Forward());
      b.Cylinder(kMetal, {side * (halfW - 0.2f), top + cabH * 0.7f, bedFront - 0.15f}, 0.09f, cabH * 1.4f, 10, upright);
      b.Cylinder(kDark, {side * (halfW - 0.2f), top + cabH * 1.41f, bedFront - 0.15f}, 0.07f, 0.03f, 10, upright);
    }
  if (style.lightBar) {
    b.Box(kDark, {0, top + cabH + 0.14f, cabFront - 0.2f}, {cabW * 0.9f, 0.12f, 0.16f});
    for (int i = 0; i < 4; ++i)
      b.Box(kLamp, {(static_cast<float>(i) - 1.5f) * cabW * 0.22f, top + cabH + 0.14f, cabFront - 0.11f}, {0.22f, 0.09f, 0.02f});
  }
  if (style.wing) {
    for (float side : {-1.0f, 1.0f}) b.Box(kMetal, {side * bs.x * 0.32f, top + 0.45f, bedBack + 0.2f}, {0.05f, 0.9f, 0.12f});
    b.Box(kPaint, {0, top + 0.92f, bedBack + 0.15f}, {bs.x * 0.95f, 0.06f, 0.55f}, AboutX(-8));
    for (float side : {-1.0f, 1.0f}) b.Box(kAccent, {side * bs.x * 0.48f, top + 0.92f, bedBack + 0.15f}, {0.04f, 0.3f, 0.6f});
  }
  // Black flares over every wheel.
  for (int i = 0; i < 4; ++i) {
    const bool front = i < 2, left = i % 2 == 0;
    Vector3 hub{left ? -s.trackWidth * 0.5f : s.trackWidth * 0.5f, wheelY, front ? s.wheelbase * 0.5f : -s.wheelbase * 0.5f};
    Flare(b, kDark, hub, s.wheelRadius, s.wheelWidth);
  }
  truck->AddComponent<MeshRenderer>(b.Build("TruckBody"))->SetMaterials(mats);
  AddDriver(e, truck, seat, seat.z + 0.34f, top);

  // Tyres on the wheel objects: they turn and steer with the simulation.
  auto tyre = WheelMesh(s.wheelRadius, s.wheelWidth);
  std::vector<std::shared_ptr<Material>> wheelMats = {Material::Create("tyre", {0.07f, 0.07f, 0.075f}),
                                                      Material::Create("rim", style.rim)};
  for (const char* w : kWheelNames)
    if (Transform* t = truck->transform()->Find(w)) t->gameObject()->AddComponent<MeshRenderer>(tyre)->SetMaterials(wheelMats);

  // Axles and shocks: unit parts stretched between the frame and the hubs each frame.
  MeshBuilder axle(2);
  axle.Cylinder(0, {}, 0.11f, 1, 10);
  axle.Box(1, {}, {0.34f, 0.34f, 0.34f});
  axle.Box(0, {0, 0, 0.25f}, {0.12f, 0.12f, 0.5f});
  auto axleMesh = axle.Build("Axle");
  MeshBuilder shock(2);
  shock.Cylinder(0, {}, 0.07f, 1, 8, Quaternion::AngleAxis(90, Vector3::Forward()));
  shock.Cylinder(1, {0, 0.12f, 0}, 0.12f, 0.55f, 10, Quaternion::AngleAxis(90, Vector3::Forward()));
  auto shockMesh = shock.Build("Shock");
  std::vector<std::shared_ptr<Material>> axleMats = {mats[kDark], mats[kMetal]};
  std::vector<std::shared_ptr<Material>> shockMats = {mats[kMetal], Material::Create("spring", style.accent.r + style.accent.g > 1.5f ? Color{0.95f, 0.75f, 0.1f} : style.accent)};
  for (const char* name : {"AxleFront", "AxleRear"}) {
    GameObject* a = e.CreateObject(name, truck->transform());
    a->AddComponent<MeshRenderer>(axleMesh)->SetMaterials(axleMats);
  }
  auto* look = truck->AddComponent<TruckSuspensionLook>();
  const char* shocks[4] = {"ShockFL", "ShockFR", "ShockRL", "ShockRR"};
  for (int i = 0; i < 4; ++i) {
    const bool front = i < 2, left = i % 2 == 0;
    GameObject* sh = e.CreateObject(shocks[i], truck->transform());
    sh->AddComponent<MeshRenderer>(shockMesh)->SetMaterials(shockMats);
    look->mounts[i] = {(left ? -1.0f : 1.0f) * (s.trackWidth * 0.5f - 0.5f), bottom + 0.1f,
                       (front ? 0.5f : -0.5f) * s.wheelbase + (front ? -0.35f : 0.35f)};
  }
  if (!sounds) return;
  truck->AddComponent<AudioSource>();
  truck->AddComponent<TruckSounds>();
}

}  // namespace tc::app
