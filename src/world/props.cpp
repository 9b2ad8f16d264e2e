/*
 * Keeps roadside props frozen and asleep until the player's truck touches them, then lets physics
 * take over. A touch arrives either as a collision with something tagged "Player" or as a wheel's
 * ground hit, polled in each fixed step; both end in SetFree. HasTriggered separates the two
 * states: before it is set, leaving the view switches a prop's collision off, and afterwards only
 * its interpolation. The manager hides and shows the props' renderers as a group. Prop kinds are
 * read from JSON, and each can be made into a template that carries this behaviour.
 */
#include "world/props.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "platform/render/render.h"
#include "platform/vehicle/truck_wheel.h"

namespace tc {

UnfreezeManager* UnfreezeManager::Instance = nullptr;

// --- a prop ---------------------------------------------------------------------------------

void UnfreezeOnCollision::Awake() {
  SelfBody = gameObject()->GetComponent<Rigidbody>();
  SelfRenderer = gameObject()->GetComponent<MeshRenderer>();
  SelfCollider = gameObject()->GetComponent<Collider>();
  // The pose at set-up is where ResetObj later returns a knocked prop.
  SpawnPosition = transform()->Position();
  SpawnRotation = transform()->Rotation();
  setUp_ = true;
  ResetObj(true);
}

// Enabling the object again puts a knocked prop back and leaves an untouched one alone. The flag
// skips an enable that comes before Awake has found the body.
void UnfreezeOnCollision::OnEnable() {
  if (setUp_) ResetObj(false);
}

// Does nothing for an untouched prop except on the first call, which freezes the body where it
// stands. Later calls also clear the speeds and restore the spawn pose.
void UnfreezeOnCollision::ResetObj(bool firstCall) {
  if (!HasTriggered && !firstCall) return;
  HasTriggered = false;
  if (!SelfBody) return;
  SelfBody->SetUseGravity(false);
  SelfBody->SetConstraints(RigidbodyConstraints::FreezeAll);
  if (firstCall) {
    SelfBody->SetSolverIterations(1);  // the world's one count covers the velocity iterations too
  } else {
    SelfBody->SetVelocity({});
    SelfBody->SetAngularVelocity({});
    SelfBody->SetPosition(SpawnPosition);
    SelfBody->SetRotation(SpawnRotation);
  }
  // Last, so that no change to the body wakes it again.
  SelfBody->Sleep();
}

// Works once until the next reset. Wheel contacts call it in each fixed step while a wheel rests
// on the prop, and the first test turns those repeats away.
void UnfreezeOnCollision::SetFree() {
  if (HasTriggered || !SelfBody) return;
  SelfBody->SetConstraints(RigidbodyConstraints::None);
  SelfBody->SetInterpolation(true);
  SelfBody->SetUseGravity(true);
  // A prop that the camera had not seen yet is still kinematic with its collider off.
  SelfBody->SetKinematic(false);
  SelfBody->SetDetectCollisions(true);
  if (SelfCollider) SelfCollider->SetEnabled(true);
  SelfBody->WakeUp();
  HasTriggered = true;
}

void UnfreezeOnCollision::OnCollisionEnter(const Collision& c) {
  if (!HasTriggered && c.otherTag == "Player") SetFree();
}

// An untouched prop can be hit again once in view; its frozen constraints still hold it in place.
// A freed one only regains smooth motion.
void UnfreezeOnCollision::OnBecameVisible() {
  if (!SelfBody) return;
  if (HasTriggered) {
    SelfBody->SetInterpolation(true);
    return;
  }
  SelfBody->SetDetectCollisions(true);
  if (SelfCollider) SelfCollider->SetEnabled(true);
  SelfBody->SetKinematic(false);
}

// A freed prop goes on moving out of view, without interpolation. An untouched one becomes
// kinematic and leaves collision until it is seen or freed.
void UnfreezeOnCollision::OnBecameInvisible() {
  if (!SelfBody) return;
  if (HasTriggered) {
    SelfBody->SetInterpolation(false);
    return;
  }
  SelfBody->SetDetectCollisions(false);
  if (SelfCollider) SelfCollider->SetEnabled(false);
  SelfBody->SetKinematic(true);
}

// Affects the renderer alone; a hidden prop can still be hit.
void UnfreezeOnCollision::Hide() {
  if (SelfRenderer && SelfRenderer->Enabled()) SelfRenderer->SetEnabled(false);
}

void UnfreezeOnCollision::Show() {
  if (SelfRenderer && !SelfRenderer->Enabled()) SelfRenderer->SetEnabled(true);
}

void UnfreezeOnCollision::RemapReferences(const CloneMap& map) {
  SelfBody = map.MapAs(SelfBody);
  SelfRenderer = map.MapAs(SelfRenderer);
  SelfCollider = map.MapAs(SelfCollider);
}

void UnfreezeOnCollision::HashState(StateHasher& h) const { h.Add(HasTriggered); }

// --- the manager ----------------------------------------------------------------------------

void UnfreezeManager::Awake() { Instance = this; }

// The test keeps a newer manager in place when an older one is destroyed after it.
void UnfreezeManager::OnDestroy() {
  if (Instance == this) Instance = nullptr;
}

// Takes the props found under this object now; ones added later need another call.
void UnfreezeManager::PopulateList() {
  UnfreezeBodies.clear();
  for (UnfreezeOnCollision* p : gameObject()->GetComponentsInChildren<UnfreezeOnCollision>(false))
    UnfreezeBodies.emplace_back(p->gameObject());
}

// Skips references whose object is gone, so the list may hold such entries without harm.
std::vector<UnfreezeOnCollision*> UnfreezeManager::LiveProps() const {
  std::vector<UnfreezeOnCollision*> out;
  for (const ObjectRef& r : UnfreezeBodies)
    if (GameObject* o = r.Get())
      if (auto* p = o->GetComponent<UnfreezeOnCollision>()) out.push_back(p);
  return out;
}

void UnfreezeManager::HideAllPhysicalObjects() {
  for (UnfreezeOnCollision* p : LiveProps()) p->Hide();
}

void UnfreezeManager::ShowAllPhysicalObjects() {
  for (UnfreezeOnCollision* p : LiveProps()) p->Show();
}

// --- the player's wheels --------------------------------------------------------------------

void PropWheelContacts::FixedUpdate() {
  for (TruckWheel* w : gameObject()->GetComponentsInChildren<TruckWheel>()) {
    WheelHit hit;
    if (!w->GetGroundHit(hit) || !hit.collider) continue;
    // Found on the collider's own object, which is where MakePropTemplate puts both.
    if (auto* prop = hit.collider->GetComponent<UnfreezeOnCollision>()) prop->SetFree();
  }
}

// --- prop kinds -----------------------------------------------------------------------------

bool LoadPropKinds(const std::string& path, std::vector<PropKind>& out, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  // A missing key or a wrong type throws and becomes the error text. Kinds gather in a local list,
  // so a failure halfway leaves the caller's list as it was.
  try {
    nlohmann::json j = nlohmann::json::parse(in);
    std::vector<PropKind> kinds;
    auto vec = [](const nlohmann::json& a) { return Vector3{a.at(0).get<float>(), a.at(1).get<float>(), a.at(2).get<float>()}; };
    auto col = [](const nlohmann::json& a) {
      return Color{a.at(0).get<float>(), a.at(1).get<float>(), a.at(2).get<float>(), a.size() > 3 ? a.at(3).get<float>() : 1.0f};
    };
    for (const auto& k : j.at("props")) {
      PropKind p;
      p.kind = k.at("kind").get<std::string>();
      p.shape = k.value("shape", std::string("box"));
      p.size = vec(k.at("size"));
      p.mass = k.at("mass").get<float>();
      p.color = col(k.at("color"));
      // A stripe given without alpha gets 1, and MakePropTemplate draws stripes whose alpha is
      // above 0.
      if (k.contains("stripe")) p.stripe = col(k.at("stripe"));
      if (p.mass <= 0 || p.size.x <= 0 || p.size.y <= 0 || p.size.z <= 0) {
        error = path + ": prop " + p.kind + ": its size and mass must be positive";
        return false;
      }
      kinds.push_back(p);
    }
    out = std::move(kinds);
    return true;
  } catch (const std::exception& e) {
    error = path + ": " + e.what();
    return false;
  }
}

GameObject* MakePropTemplate(Engine& engine, const PropKind& k) {
  GameObject* t = engine.CreateTemplate("Prop " + k.kind);
  const int layer = engine.layers().NameToLayer("Props");
  // With no such layer the template keeps its default one.
  if (layer >= 0) t->SetLayer(layer);
  auto* body = t->AddComponent<Rigidbody>();
  body->SetMass(k.mass);
  // The shape and the mesh stand on the object's origin (the prop's foot).
  const Vector3 up{0, k.size.y * 0.5f, 0};
  // Part 0 is the body and part 1 the stripe, in the order of the materials set below.
  MeshBuilder b(2);
  if (k.shape == "cylinder") {
    // A quarter turn about the forward axis brings the X axis onto Y, standing the cylinder up.
    const Quaternion upright = Quaternion::AngleAxis(90, Vector3::Forward());
    b.Cylinder(0, up, k.size.x * 0.5f, k.size.y, 14, upright);
    // A band at mid-height, slightly wider than the body so that it shows. A prop 0.5 wide and 1
    // high gets a band of radius 0.26 and height 0.18.
    if (k.stripe.a > 0) b.Cylinder(1, up, k.size.x * 0.5f + 0.01f, k.size.y * 0.18f, 14, upright);
    auto* c = t->AddComponent<CapsuleCollider>();
    c->SetCenter(up);
    // Only size.x sets the width of a round prop; size.z is not used for it.
    c->SetRadius(k.size.x * 0.5f);
    c->SetHeight(k.size.y);
  } else {
    b.Box(0, up, k.size);
    if (k.stripe.a > 0) b.Box(1, up, {k.size.x + 0.02f, k.size.y * 0.18f, k.size.z + 0.02f});
    auto* c = t->AddComponent<BoxCollider>();
    c->SetCenter(up);
    c->SetSize(k.size);
  }
  auto paint = Material::Create(k.kind, k.color);
  // The stripe's alpha decides only whether it is drawn; the material takes the other three
  // values.
  auto stripe = Material::Create(k.kind + " stripe", {k.stripe.r, k.stripe.g, k.stripe.b});
  t->AddComponent<MeshRenderer>(b.Build(k.kind))->SetMaterials({paint, stripe});
  // Its Awake looks for the body, renderer and collider on this same object.
  t->AddComponent<UnfreezeOnCollision>();
  return t;
}

}  // namespace tc
