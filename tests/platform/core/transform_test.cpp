// Poses, parent links and the game's axis conventions.
#include "core_fixture.h"

namespace tc::test {
namespace {

using Transforms = CoreTest;

void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// One rotation can be written as q or -q, so the angle between the two is compared and not their
// components.
void ExpectSameRotation(const Quaternion& a, const Quaternion& b) { EXPECT_LT(Quaternion::Angle(a, b), 0.01f); }

// Headings turn clockwise seen from above: +90 points forward to the right (+x).
struct HeadingCase {
  float heading;
  Vector3 forward;
  Vector3 right;
};

TEST_F(Transforms, HeadingsAreClockwiseSeenFromAbove) {
  const HeadingCase cases[] = {
      {0, {0, 0, 1}, {1, 0, 0}},
      {90, {1, 0, 0}, {0, 0, -1}},
      {180, {0, 0, -1}, {-1, 0, 0}},
      {-90, {-1, 0, 0}, {0, 0, 1}},
  };
  Engine e;
  Transform* t = e.CreateObject("o")->transform();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heading);
    t->SetEulerAngles({0, c.heading, 0});
    ExpectNear(t->Forward(), c.forward);
    ExpectNear(t->Right(), c.right);
    ExpectNear(t->Up(), {0, 1, 0});
    // DeltaAngle takes full turns out: a heading of -90 may be read back as 270, which a plain
    // subtraction would report as 360 off.
    EXPECT_NEAR(Mathf::DeltaAngle(t->Rotation().Heading(), c.heading), 0, 1e-3);
    EXPECT_NEAR(Mathf::DeltaAngle(t->EulerAngles().y, c.heading), 0, 1e-3);
  }
}

TEST_F(Transforms, EulerAnglesRoundTrip) {
  const Vector3 angles[] = {{10, 20, 30}, {-45, 170, 5}, {80, -100, -60}, {0, 359, 0}};
  for (const auto& a : angles) {
    Quaternion q = Quaternion::Euler(a);
    // The rotations are compared, not the angles, since several angle triples give the same
    // rotation: a y of 359 may come back as -1.
    ExpectSameRotation(Quaternion::Euler(q.EulerAngles()), q);
  }
}

TEST_F(Transforms, AttachAtLocalZeroAndDetachKeepingTheWorldPose) {
  Engine e;
  Transform* car = e.CreateObject("car")->transform();
  car->SetPosition({10, 2, -4});
  car->SetRotation(Quaternion::Euler(0, 90, 0));
  Transform* driver = e.CreateObject("driver")->transform();
  driver->SetPosition({-3, 0, 7});
  driver->SetRotation(Quaternion::Euler(0, -30, 0));

  driver->AttachTo(car);
  EXPECT_EQ(driver->Parent(), car);
  // Attaching drops the driver's own pose, so its (-3, 0, 7) is gone and it sits at the car's
  // origin with the car's rotation.
  EXPECT_EQ(driver->LocalPosition(), Vector3::Zero());
  ExpectNear(driver->Position(), car->Position());
  ExpectSameRotation(driver->Rotation(), car->Rotation());

  // Move the car: the attached driver goes with it.
  car->SetPosition({0, 0, 0});
  car->SetRotation(Quaternion::Euler(0, 180, 0));
  // Turned by 180, the car's right is world -x, so one unit to the right of the origin lands at
  // (-1, 0, 0).
  driver->SetLocalPosition({1, 0, 0});
  ExpectNear(driver->Position(), {-1, 0, 0});

  Vector3 wp = driver->Position();
  Quaternion wr = driver->Rotation();
  driver->Detach();
  EXPECT_EQ(driver->Parent(), nullptr);
  EXPECT_EQ(car->ChildCount(), 0);
  ExpectNear(driver->Position(), wp);
  ExpectSameRotation(driver->Rotation(), wr);
}

TEST_F(Transforms, SetParentKeepsWorldOrLocalPoseAsAsked) {
  Engine e;
  Transform* parent = e.CreateObject("p")->transform();
  parent->SetPosition({5, 0, 0});
  parent->SetRotation(Quaternion::Euler(0, 90, 0));
  parent->SetLocalScale({2, 2, 2});

  Transform* keepWorld = e.CreateObject("a")->transform();
  keepWorld->SetPosition({1, 1, 1});
  keepWorld->SetParent(parent, true);
  ExpectNear(keepWorld->Position(), {1, 1, 1});
  // Under a parent scaled by 2 the local scale has to become 0.5 for the product to stay 1.
  ExpectNear(keepWorld->LossyScale(), {1, 1, 1});

  Transform* keepLocal = e.CreateObject("b")->transform();
  keepLocal->SetPosition({1, 0, 0});
  keepLocal->SetParent(parent, false);
  EXPECT_EQ(keepLocal->LocalPosition(), (Vector3{1, 0, 0}));
  // One unit along the parent's right, which is world -z, doubled by its scale.
  ExpectNear(keepLocal->Position(), {5, 0, -2});
  // Going out and back has to undo position, turn and scale of the parent as well as of the child.
  ExpectNear(keepLocal->InverseTransformPoint(keepLocal->TransformPoint({3, 4, 5})), {3, 4, 5});
}

TEST_F(Transforms, ParentLinksRefuseCyclesAndIndexChildren) {
  Engine e;
  Transform* a = e.CreateObject("a")->transform();
  Transform* b = e.CreateObject("b", a)->transform();
  Transform* c = e.CreateObject("c", b)->transform();
  Transform* d = e.CreateObject("d", a)->transform();
  a->SetParent(c);  // would make a loop: refused
  EXPECT_EQ(a->Parent(), nullptr);
  a->SetParent(a);
  EXPECT_EQ(a->Parent(), nullptr);

  EXPECT_EQ(a->ChildCount(), 2);
  EXPECT_EQ(a->GetChild(0), b);
  EXPECT_EQ(a->GetChild(1), d);
  // Indexes past the end and below zero give null, so callers can probe without asking ChildCount
  // first.
  EXPECT_EQ(a->GetChild(2), nullptr);
  EXPECT_EQ(a->GetChild(-1), nullptr);
  EXPECT_EQ(d->SiblingIndex(), 1);
  EXPECT_EQ(a->Find("b/c"), c);
  EXPECT_EQ(a->Find("b/x"), nullptr);
  EXPECT_EQ(c->Root(), a);
  EXPECT_TRUE(c->IsChildOf(a));
  EXPECT_FALSE(a->IsChildOf(c));
}

TEST_F(Transforms, MovingAParentMovesAndVersionsItsChildren) {
  Engine e;
  Transform* a = e.CreateObject("a")->transform();
  Transform* b = e.CreateObject("b", a)->transform();
  b->SetLocalPosition({0, 0, 1});
  // Taken before the move: b's version has to rise although its own local pose stays the same.
  uint64_t v = b->Version();
  a->Translate({0, 0, 2});
  EXPECT_GT(b->Version(), v);
  ExpectNear(b->Position(), {0, 0, 3});
  // a stands at (0, 0, 2) and turns its forward to +x, so b, one unit ahead, swings from (0, 0, 3)
  // to (1, 0, 2).
  a->Rotate(Vector3::Up(), 90);
  ExpectNear(b->Position(), {1, 0, 2});
  ExpectNear(b->Forward(), {1, 0, 0});
}

TEST_F(Transforms, ReparentingUnderAnInactiveParentDisablesComponents) {
  // Declared before the engine so that it is destroyed after it: the Recorder is given its address
  // and may still write while the engine goes down.
  Journal j;
  Engine e;
  GameObject* hidden = e.CreateObject("hidden");
  hidden->SetActive(false);
  GameObject* o = e.CreateObject("o");
  o->AddComponent<Recorder>(&j, "o");
  // Drops the calls made while adding the component, so the comparison below sees the reparenting
  // alone.
  j.clear();
  o->transform()->SetParent(hidden->transform());
  EXPECT_EQ(j, (Journal{"o.OnDisable"}));
  o->transform()->Detach();
  EXPECT_EQ(j.back(), "o.OnEnable");
}

}  // namespace
}  // namespace tc::test
