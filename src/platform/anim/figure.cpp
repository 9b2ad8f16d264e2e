/*
 * Builds a person as a tree of empty joint objects, each carrying a child object with the visible
 * mesh. Torso and head come first, then one loop pass per side adds an arm and a leg and registers
 * both with the Animator. Everything is laid out standing; the seated pose is then made by
 * rotating limbs and lowering the hips. The rest pose is captured last, so changes to the layout
 * must come before that call.
 */
#include "platform/anim/figure.h"

#include "platform/render/render.h"

namespace tc {

namespace {

// `length` is the full end-to-end size, caps included. For radius 0.055 and length 0.3 the body is
// 0.19, the spheres sit at ±0.095, and the total is 0.19 + 2 × 0.055 = 0.3. A length under two
// radii leaves a zero body and two coinciding spheres.
std::shared_ptr<Mesh> Capsule(float radius, float length) {
  MeshBuilder b(1);
  const float body = std::max(0.0f, length - 2 * radius);
  b.Cylinder(0, {}, radius, body, 10, Quaternion::AngleAxis(90, Vector3::Forward()));
  b.Add(0, *Mesh::Sphere(radius, 6), {0, body * 0.5f, 0});
  b.Add(0, *Mesh::Sphere(radius, 6), {0, -body * 0.5f, 0});
  return b.Build("Capsule");
}

}  // namespace

GameObject* BuildFigure(Engine& e, const std::string& name, Transform* parent, const FigureLook& look) {
  // All sizes and offsets below are written for a 1.78 m person and multiplied by k, so a height
  // of 0.89 halves them.
  const float k = look.height / 1.78f;
  auto skin = Material::Create("skin", look.skin);
  auto shirt = Material::Create("shirt", look.shirt);
  auto trousers = Material::Create("trousers", look.trousers);
  GameObject* root = e.CreateObject(name, parent);
  auto joint = [&](const char* n, Transform* p, Vector3 at) {
    GameObject* j = e.CreateObject(n, p);
    j->transform()->SetLocalPosition(at * k);
    return j->transform();
  };
  // A part hangs from its joint towards the next one (down the local -y axis).
  auto part = [&](Transform* j, std::shared_ptr<Mesh> mesh, std::shared_ptr<Material> m, float down) {
    // The "Mesh" suffix matters: the foot's mesh is looked up by this name further down.
    GameObject* o = e.CreateObject(j->gameObject()->Name() + "Mesh", j);
    o->transform()->SetLocalPosition({0, -down * k, 0});
    o->AddComponent<MeshRenderer>(std::move(mesh), std::move(m));
  };
  Transform* hips = joint("Hips", root->transform(), {0, 0.98f, 0});
  part(hips, Mesh::Box(Vector3{0.34f, 0.2f, 0.22f} * k), trousers, 0.0f);
  Transform* spine = joint("Spine", hips, {0, 0.1f, 0});
  part(spine, Mesh::Box(Vector3{0.38f, 0.5f, 0.24f} * k), shirt, -0.25f);
  Transform* head = joint("Head", spine, {0, 0.58f, 0});
  part(head, Mesh::Sphere(0.12f * k, 8), skin, -0.12f);
  if (look.helmet.a > 0) {
    GameObject* h = e.CreateObject("Helmet", head);
    h->transform()->SetLocalPosition(Vector3{0, 0.15f, -0.01f} * k);
    h->AddComponent<MeshRenderer>(Mesh::Sphere(0.135f * k, 8), Material::Create("helmet", look.helmet));
  }
  auto* anim = root->AddComponent<Animator>();
  for (float side : {-1.0f, 1.0f}) {
    const bool left = side < 0;
    const std::string s = left ? "Left" : "Right";
    Transform* upperArm = joint((s + "UpperArm").c_str(), spine, {side * 0.24f, 0.44f, 0});
    part(upperArm, Capsule(0.055f * k, 0.3f * k), shirt, 0.14f);
    Transform* lowerArm = joint((s + "LowerArm").c_str(), upperArm, {0, -0.29f, 0});
    part(lowerArm, Capsule(0.045f * k, 0.27f * k), skin, 0.13f);
    Transform* hand = joint((s + "Hand").c_str(), lowerArm, {0, -0.26f, 0});
    part(hand, Mesh::Box(Vector3{0.06f, 0.1f, 0.09f} * k), skin, 0.04f);
    Transform* upperLeg = joint((s + "UpperLeg").c_str(), hips, {side * 0.1f, -0.06f, 0});
    part(upperLeg, Capsule(0.075f * k, 0.44f * k), trousers, 0.21f);
    Transform* lowerLeg = joint((s + "LowerLeg").c_str(), upperLeg, {0, -0.44f, 0});
    part(lowerLeg, Capsule(0.06f * k, 0.42f * k), trousers, 0.2f);
    Transform* foot = joint((s + "Foot").c_str(), lowerLeg, {0, -0.43f, 0});
    part(foot, Mesh::Box(Vector3{0.1f, 0.08f, 0.25f} * k), Material::Create("boot", {0.12f, 0.1f, 0.08f}), 0.0f);
    // Replaces the position that part() gave the boot, pushing it forward so the toes stick out:
    // 0.25 long and centred at z 0.06, it reaches from -0.065 to 0.185.
    foot->Find(std::string(foot->gameObject()->Name()) + "Mesh")->SetLocalPosition(Vector3{0, -0.04f, 0.06f} * k);
    if (look.seated) {
      // Sitting: thighs forward, shins down, the arms reaching forward to a wheel.
      upperLeg->SetLocalRotation(Quaternion::FromToRotation(Vector3::Down(), Vector3{0, -0.15f, 1}.Normalized()));
      // The target direction is given in the hips' frame, but the shin inherits the thigh's
      // rotation, so the inverse cancels that first. The forearm below does the same with the
      // upper arm.
      lowerLeg->SetLocalRotation(upperLeg->LocalRotation().Inverse() * Quaternion::FromToRotation(Vector3::Down(), Vector3{0, -1, 0.25f}.Normalized()));
      upperArm->SetLocalRotation(Quaternion::FromToRotation(Vector3::Down(), Vector3{side * 0.1f, -0.6f, 0.8f}.Normalized()));
      lowerArm->SetLocalRotation(upperArm->LocalRotation().Inverse() *
                                 Quaternion::FromToRotation(Vector3::Down(), Vector3{0, 0.1f, 1}.Normalized()));
    }
    const AvatarIKGoal handGoal = left ? AvatarIKGoal::LeftHand : AvatarIKGoal::RightHand;
    const AvatarIKGoal footGoal = left ? AvatarIKGoal::LeftFoot : AvatarIKGoal::RightFoot;
    anim->SetLimb(handGoal, {upperArm, lowerArm, hand});
    anim->SetLimb(footGoal, {upperLeg, lowerLeg, foot});
  }
  // The limbs hang from the hips, so lowering this one joint from 0.98 to 0.5 brings the whole
  // figure down.
  if (look.seated) hips->SetLocalPosition(Vector3{0, 0.5f, 0} * k);
  anim->CaptureRestPose();
  return root;
}

}  // namespace tc
