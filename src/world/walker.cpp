#include "world/walker.h"

#include "platform/anim/figure.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "world/enter_exit_car.h"

namespace tc {

void CharacterWalker::FixedUpdate() {
  auto* body = gameObject()->GetComponent<Rigidbody>();
  if (!body) return;
  Input& in = engine().input();
  const float dt = engine().time().deltaTime();
  const float turn = in.GetAxis("Horizontal"), move = in.GetAxis("Vertical");
  transform()->SetRotation(Quaternion::AngleAxis(turn * turnSpeed * dt, Vector3::Up()) * transform()->Rotation());
  Vector3 v = transform()->Forward() * (move * walkSpeed);
  v.y = body->Velocity().y;
  body->SetVelocity(v);
  body->SetAngularVelocity({});
  if (auto* anim = gameObject()->GetComponentInChildren<Animator>()) anim->walkSpeed = std::fabs(move) > 0.1f ? 1.7f : 0;
}

GameObject* BuildWalker(Engine& e, const std::string& name) {
  GameObject* w = e.CreateObject(name);
  w->SetActive(false);
  const int layer = e.layers().NameToLayer("Player");
  if (layer >= 0) w->SetLayer(layer);
  FigureLook look;
  look.shirt = {0.05f, 0.85f, 0.85f};
  BuildFigure(e, "Figure", w->transform(), look);
  auto* body = w->AddComponent<Rigidbody>();
  body->SetMass(80);
  body->SetConstraints(RigidbodyConstraints::FreezeRotation);
  auto* capsule = w->AddComponent<CapsuleCollider>();
  capsule->SetRadius(0.3f);
  capsule->SetHeight(look.height);
  capsule->SetCenter({0, look.height * 0.5f, 0});
  w->AddComponent<CharacterWalker>();
  GameObject* cam = e.CreateObject("WalkerCamera", w->transform());
  cam->SetTag(Camera::kMainCameraTag);
  cam->transform()->SetLocalPosition({0, 2.4f, -4.2f});
  cam->transform()->SetLocalRotation(Quaternion::Euler(16, 0, 0));
  auto* camera = cam->AddComponent<Camera>();
  camera->SetFieldOfView(60);
  camera->SetFarClipPlane(500);
  return w;
}

bool DoorButtons::NoWalking() const {
  const GameObject* w = noWalkingWhile.Get();
  return w && w->ActiveInHierarchy();
}

void DoorButtons::Update() {
  // The truck's doors: the one found last while it lives and is out, else a search (a scan of
  // every object, too dear for every frame of a drive).
  EnterExitCar* doors = nullptr;
  if (GameObject* t = truck_.Get(); t && t->ActiveInHierarchy()) doors = t->GetComponent<EnterExitCar>();
  if (!doors) {
    doors = engine().FindObjectOfType<EnterExitCar>();
    truck_ = doors ? ObjectRef(doors->gameObject()) : ObjectRef();
  }
  GameObject* panel = drivingPanel.Get();
  const bool driving = panel && panel->ActiveInHierarchy();
  GameObject* w = walker.Get();
  const bool outside = w && w->ActiveSelf();
  // Out of the drive, or the truck gone (a reset, the garage, another town): back in the cab.
  if (outside && (!driving || !doors)) {
    if (doors) {
      doors->EnterPlayer();
    } else {
      w->SetActive(false);
      if (GameObject* main = engine().FindAnyByName("MainCamera")) main->SetActive(true);
    }
  }
  const bool near = outside && doors && Vector3::Distance(w->transform()->Position(), doors->transform()->Position()) < reach;
  // The driver in the cab is the player: not there while the player walks.
  if (doors)
    if (Transform* d = doors->transform()->Find("Driver"))
      if (d->gameObject()->ActiveSelf() != doors->isPlayerIn) d->gameObject()->SetActive(doors->isPlayerIn);
  if (GameObject* b = getOutButton.Get()) b->SetActive(driving && doors && doors->isPlayerIn && !NoWalking());
  if (GameObject* b = getInButton.Get()) b->SetActive(driving && near);
}

bool DoorButtons::CallOperation(std::string_view name, const OpArg&) {
  if (name != "GetOut" && name != "GetIn") return false;
  if (name == "GetOut" && NoWalking()) return true;  // the button is hidden; a stray call does nothing
  if (auto* doors = engine().FindObjectOfType<EnterExitCar>()) {
    if (name == "GetOut")
      doors->ExitPlayer();
    else
      doors->EnterPlayer();
  }
  return true;
}

}  // namespace tc
