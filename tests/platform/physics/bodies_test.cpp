// Rigid bodies: falling and resting, the kinematic switch, gravity, forces, drag, constraints,
// sleep, teleports, compounds and what happens to bodies that are disabled or destroyed.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "physics_fixture.h"

namespace tc::test {
namespace {

using Bodies = PhysicsTest;

TEST_F(Bodies, BoxFallsAndComesToRestOnTheGround) {
  Ground();
  Rigidbody* box = Box("box", {0, 5, 0});
  // Half a second of free fall reaches about 4.9 m/s and covers about 1.2 m of the 4.5 m
  // available, so the box is surely still in the air when its speed is read.
  Steps(25);
  EXPECT_LT(box->Velocity().y, -3.0f) << "falling under gravity";
  Steps(200);
  // A 1 m box on ground whose top is y = 0 rests with its centre at 0.5.
  EXPECT_NEAR(box->transform()->Position().y, 0.5f, 0.03f);
  EXPECT_NEAR(box->Velocity().Magnitude(), 0.0f, 0.05f);
  EXPECT_NEAR(box->transform()->Up().y, 1.0f, 1e-3f);
}

TEST_F(Bodies, KinematicToDynamicKeepsPoseAndStartsAtRest) {
  Ground();
  Rigidbody* car = Box("car", {0, 3, 0});
  car->SetKinematic(true);
  // Driven along a lane by moving its Transform, as the traffic does.
  for (int i = 0; i < 10; ++i) {
    // 0.2 m per step is 10 m/s, with a steady turn on top. Without this motion the zero velocities
    // expected after the switch would prove nothing.
    car->transform()->SetPosition({0.2f * i, 3, 0});
    car->transform()->SetRotation(Quaternion::Euler(0, 3.0f * i, 0));
    Steps(1);
  }
  EXPECT_EQ(car->transform()->Position().y, 3.0f) << "a kinematic body ignores gravity";
  Vector3 pos = car->transform()->Position();
  Quaternion rot = car->transform()->Rotation();

  car->SetKinematic(false);
  EXPECT_FALSE(car->IsKinematic());
  EXPECT_EQ(car->Velocity(), Vector3::Zero());
  EXPECT_EQ(car->AngularVelocity(), Vector3::Zero());
  // Compared exactly, not within a tolerance: the switch itself must not touch the pose.
  EXPECT_EQ(car->transform()->Position(), pos);
  EXPECT_EQ(car->transform()->Rotation(), rot);
  Steps(1);
  // One step of free fall from rest, nothing sideways from the earlier motion.
  EXPECT_NEAR(car->transform()->Position().x, pos.x, 1e-4f);
  // 9.81 * 0.02 is about 0.196 m/s downwards, the gain of a single step.
  EXPECT_NEAR(car->Velocity().y, -9.81f * kStep, 1e-3f);
  EXPECT_NEAR(car->Velocity().x, 0.0f, 1e-5f);

  // A velocity set right after the switch is kept.
  car->SetKinematic(true);
  // No step runs between the two switches or before the velocity is set, so the switch may not
  // clear the velocity later, at the next step.
  car->SetKinematic(false);
  car->SetVelocity({4, 0, 0});
  Steps(1);
  EXPECT_NEAR(car->Velocity().x, 4.0f, 1e-3f);
}

TEST_F(Bodies, DynamicToKinematicStopsWhereItIs) {
  Rigidbody* b = Box("b", {0, 10, 0});
  // Ten steps bring the body to about 2 m/s, so there is a real velocity for the switch to drop.
  Steps(10);
  Vector3 pos = b->transform()->Position();
  b->SetKinematic(true);
  EXPECT_EQ(b->Velocity(), Vector3::Zero());
  // Still dynamic, it would fall about 0.8 m further in these 0.4 s even from rest.
  Steps(20);
  EXPECT_EQ(b->transform()->Position(), pos);
}

TEST_F(Bodies, KinematicBodyMovedByItsTransformPushesDynamicOnes) {
  Ground();
  Rigidbody* pusher = Box("pusher", {-3, 0.5f, 0}, {1, 1, 1});
  pusher->SetKinematic(true);
  Rigidbody* crate = Box("crate", {0, 0.5f, 0}, {1, 1, 1}, 1);
  Steps(5);
  // The pusher's centre goes from x = -3 to x = 1. Its front face is half a metre ahead, so it
  // meets the crate's near face at x = -0.5 when i = 20 and pushes for the remaining steps.
  for (int i = 1; i <= 40; ++i) {
    pusher->transform()->SetPosition({-3 + 0.1f * i, 0.5f, 0});  // 5 m/s
    Steps(1);
  }
  EXPECT_GT(crate->transform()->Position().x, 0.8f) << "the crate was shoved along +x";
  EXPECT_GT(crate->Velocity().x, 1.0f);
}

TEST_F(Bodies, ReversedGravityLiftsBodiesThatUseIt) {
  Ground();
  Rigidbody* truck = Box("truck", {0, 0.5f, 0});
  Rigidbody* floating = Box("floating", {5, 3, 0});
  floating->SetUseGravity(false);
  // Lets the truck settle on the ground first, so the lift has to start from a resting contact.
  Steps(30);
  float start = truck->transform()->Position().y;
  world->SetGravity({0, 8, 0});  // a reversed-gravity zone, while running
  EXPECT_EQ(world->Gravity(), Vector3(0, 8, 0));
  // One second at 8 m/s² gives about 8 m/s and 4 m of climb; the bounds below leave a margin.
  Steps(50);
  EXPECT_GT(truck->transform()->Position().y, start + 3.0f);
  EXPECT_GT(truck->Velocity().y, 5.0f);
  EXPECT_NEAR(floating->transform()->Position().y, 3.0f, 1e-4f);
  float rising = truck->Velocity().y;
  world->SetGravity({0, -9.81f, 0});
  Steps(10);
  // Ten steps take off 1.962 m/s. The tight tolerance holds only while the truck is airborne and
  // no drag acts on it by default.
  EXPECT_NEAR(truck->Velocity().y, rising - 9.81f * 10 * kStep, 0.01f);
  // Gravity switched back on for the floating box.
  floating->SetUseGravity(true);
  Steps(10);
  // Free fall over 0.2 s is about 0.2 m, twice what is asked for.
  EXPECT_LT(floating->transform()->Position().y, 3.0f - 0.1f);
}

// One row per force mode. The name serves both as the object's name and as the label of a failure.
struct ForceCase {
  const char* name;
  ForceMode mode;
  float expectedDeltaV;  // for a push of 10 on a 2 kg body over one 0.02 s step
};

TEST_F(Bodies, ForceModesChangeVelocityAsDocumented) {
  // With a step of 0.02 s the rows expect 0.1, 5, 10 and 0.2 m/s. Only the first two divide by the
  // mass, and only Force and Acceleration scale with the step.
  const ForceCase cases[] = {
      {"Force", ForceMode::Force, 10.0f / 2 * kStep},
      {"Impulse", ForceMode::Impulse, 10.0f / 2},
      {"VelocityChange", ForceMode::VelocityChange, 10.0f},
      {"Acceleration", ForceMode::Acceleration, 10.0f * kStep},
  };
  for (const auto& c : cases) {
    Rigidbody* b = Box(c.name, {0, 100, 0}, Vector3::One(), 2);
    b->SetUseGravity(false);
    b->SetAngularDrag(0);
    b->AddForce({10, 0, 0}, c.mode);
    Steps(1);
    EXPECT_NEAR(b->Velocity().x, c.expectedDeltaV, 1e-4f) << c.name;
    // AddForce acts through the centre of mass, so no mode may cause spin.
    EXPECT_NEAR(b->AngularVelocity().Magnitude(), 0.0f, 1e-6f) << c.name;
    // Every case starts at the same spot; a body left there would overlap the next one and collide
    // with it.
    engine.Destroy(b->gameObject());
  }
}

TEST_F(Bodies, OffCentreForceSpinsAndPointVelocityFollows) {
  Rigidbody* b = Box("b", {0, 100, 0}, {2, 2, 2}, 1);
  b->SetUseGravity(false);
  b->SetAngularDrag(0);
  // The lever arm is (1, 0, 0) from the centre, so the torque impulse is (1, 0, 0) x (0, 0, 1) =
  // (0, -1, 0), which is why the spin about y comes out negative.
  b->AddForceAtPosition({0, 0, 1}, {1, 100, 0}, ForceMode::Impulse);  // push the +x edge forwards
  Steps(1);
  Vector3 w = b->AngularVelocity();
  EXPECT_LT(w.y, -0.1f) << "turns anticlockwise seen from above";
  // A point's velocity is the body's velocity plus w x r. With w.y negative and r along +x, the
  // spin adds to z at the edge; at the centre r is zero and only the linear part remains.
  Vector3 edge = b->GetPointVelocity(b->transform()->Position() + Vector3{1, 0, 0});
  Vector3 centre = b->GetPointVelocity(b->transform()->Position());
  EXPECT_GT(edge.z, centre.z + 0.1f);
  EXPECT_NEAR(centre.z, b->Velocity().z, 1e-4f);
}

TEST_F(Bodies, DragSlowsByOnePlusDragTimesStep) {
  Rigidbody* b = Box("b", {0, 100, 0});
  b->SetUseGravity(false);
  b->SetDrag(5);
  b->SetVelocity({10, 0, 0});
  Steps(1);
  // 10 / 1.1 is about 9.091. Multiplying by (1 - drag * step) instead would give 9.0, far outside
  // the tolerance.
  EXPECT_NEAR(b->Velocity().x, 10.0f / (1 + 5 * kStep), 1e-4f);
}

TEST_F(Bodies, ConstraintsFreezeAxes) {
  Ground();
  Rigidbody* pinned = Box("pinned", {0, 3, 0});
  pinned->SetConstraints(RigidbodyConstraints::FreezePositionY | RigidbodyConstraints::FreezeRotation);
  // The point is off centre in both x and y, so the push would tumble a free body. On 1 kg it
  // gives 5 m/s along z, about 2 m in the 20 steps.
  pinned->AddForceAtPosition({0, 0, 5}, {0.5f, 3.5f, 0}, ForceMode::Impulse);
  Steps(20);
  EXPECT_NEAR(pinned->transform()->Position().y, 3.0f, 1e-4f);
  EXPECT_GT(pinned->transform()->Position().z, 1.0f) << "free along z";
  EXPECT_NEAR(Quaternion::Angle(pinned->transform()->Rotation(), Quaternion::Identity()), 0.0f, 1e-3f);

  pinned->SetConstraints(RigidbodyConstraints::None);
  Steps(20);
  // 0.4 s of free fall is about 0.8 m, so y is near 2.2: below the bound, yet still above the
  // ground.
  EXPECT_LT(pinned->transform()->Position().y, 2.5f) << "falls once released";
}

TEST_F(Bodies, SleepingBodyStaysUntilWokenOrTouched) {
  Rigidbody* b = Box("b", {0, 5, 0});
  // Put to sleep before its first step, so it has no speed and its height can be compared exactly.
  b->Sleep();
  EXPECT_TRUE(b->IsSleeping());
  Steps(20);
  EXPECT_EQ(b->transform()->Position().y, 5.0f);
  b->WakeUp();
  EXPECT_FALSE(b->IsSleeping());
  Steps(20);
  // The formula gives a fall of 0.785 m. Adding up the motion step by step gives slightly more,
  // about 0.82 m, hence the wide tolerance.
  EXPECT_NEAR(b->transform()->Position().y, 5 - 0.5f * 9.81f * 0.4f * 0.4f, 0.1f);

  // A sleeping prop is woken by a body that hits it.
  Ground();
  // Placed at x = 10, away from the first box, which is still falling at x = 0 and must not be
  // what wakes the prop.
  Rigidbody* prop = Box("prop", {10, 0.5f, 0});
  Steps(5);
  prop->Sleep();
  Rigidbody* ball = Ball("ball", {10, 3, 0});
  // The ball's underside is 1.5 m above the prop, so it hits after about a quarter of a second.
  // The check at 0.6 s comes before the prop has had long to settle again.
  ball->SetVelocity({0, -5, 0});
  Steps(30);
  EXPECT_FALSE(prop->IsSleeping());
}

TEST_F(Bodies, RestingBodiesFallAsleep) {
  Ground();
  // Starts 0.1 m above its resting height, so it has to land and settle before it can sleep.
  Rigidbody* b = Box("b", {0, 0.6f, 0});
  Steps(250);  // a few seconds at rest
  EXPECT_TRUE(b->IsSleeping());
  b->AddForce({0, 0, 100}, ForceMode::Impulse);
  // Checked without a step in between: the impulse itself wakes the body.
  EXPECT_FALSE(b->IsSleeping());
}

TEST_F(Bodies, TeleportFarBelowAndBackKeepsTheBodyWorking) {
  Ground();
  ContactLog* log = nullptr;
  Rigidbody* b = Box("b", {0, 3, 0});
  // Added before the first step, so the log hears the first landing.
  log = b->gameObject()->AddComponent<ContactLog>();
  Steps(100);
  ASSERT_EQ(log->Count("collision"), 1);

  b->SetPosition({0, -10000, 0});  // parked out of the way, as removed vehicles are
  Steps(5);
  EXPECT_LT(b->transform()->Position().y, -9999.0f);
  RaycastHit below;
  ASSERT_TRUE(world->Raycast({0, 10, 0}, Vector3::Down(), 20, below));
  // The ray passes through the old resting place, where a box left behind would be hit at y = 1,
  // before the ground.
  EXPECT_EQ(below.gameObject->Name(), "ground") << "the body is gone from where it was";

  // Moving its Transform back is a teleport too; the velocity is what it had.
  b->transform()->SetPosition({0, 3, 0});
  // The teleport keeps the velocity, and the steps spent far below added about 1 m/s downwards.
  // Clearing it makes the second drop start from rest like the first.
  b->SetVelocity(Vector3::Zero());
  Steps(100);
  EXPECT_NEAR(b->transform()->Position().y, 0.5f, 0.03f);
  // The teleport ended the first contact, so touching the ground again counts as a new start.
  EXPECT_EQ(log->Count("collision"), 2) << "it landed again";
  RaycastHit hit;
  ASSERT_TRUE(world->Raycast({0, 10, 0}, Vector3::Down(), 20, hit));
  EXPECT_EQ(hit.gameObject, b->gameObject());
}

TEST_F(Bodies, KinematicTeleportGivesNoVelocity) {
  Rigidbody* k = Box("k", {0, 5, 0});
  k->SetKinematic(true);
  Steps(1);
  // Read as a drive, these 30 m in one step would be a velocity of 1500 m/s.
  k->SetPosition({30, 5, 0});
  Steps(1);
  EXPECT_EQ(k->GetPointVelocity(k->transform()->Position()), Vector3::Zero());
  // A drive by its Transform is a move, with the velocity of the move.
  k->transform()->SetPosition({30.1f, 5, 0});
  // 0.1 m in 0.02 s is 5 m/s.
  Steps(1);
  EXPECT_NEAR(k->GetPointVelocity(k->transform()->Position()).x, 5.0f, 1e-3f);

  // A spawned car placed at its lane after its body was made is placed, not driven there.
  Rigidbody* spawned = Box("spawned", {0, 0, 0});
  spawned->SetKinematic(true);
  EXPECT_EQ(spawned->Velocity(), Vector3::Zero());  // the body exists from here on
  // Unlike k above, this body has not been through a step yet, so writing its Transform still
  // places it. As a drive it would read 1000 m/s along z.
  spawned->transform()->SetPosition({0, 0, 20});
  Steps(1);
  EXPECT_EQ(spawned->GetPointVelocity(spawned->transform()->Position()), Vector3::Zero());
}

TEST_F(Bodies, ChildCollidersFormOneBodyWithTheirCentreOfMass) {
  Ground();
  GameObject* root = engine.CreateObject("dumbbell");
  root->transform()->SetPosition({0, 4, 0});
  // The body comes before its colliders, so each child added later has to join it.
  Rigidbody* rb = root->AddComponent<Rigidbody>();
  for (float x : {-1.5f, 1.5f}) {
    GameObject* end = engine.CreateObject(x < 0 ? "left" : "right", root->transform());
    end->transform()->SetLocalPosition({x, 0, 0});
    end->AddComponent<BoxCollider>()->SetSize({1, 1, 1});
  }
  // Read before any step, so the centre must already count both children; with one alone it would
  // be at x = -1.5 or 1.5.
  EXPECT_EQ(rb->CenterOfMass(), Vector3::Zero()) << "halfway between equal boxes";
  Steps(150);
  EXPECT_NEAR(root->transform()->Position().y, 0.5f, 0.03f);
  EXPECT_NEAR(root->transform()->Up().y, 1.0f, 1e-3f) << "rests level on both ends";
  GameObject* right = root->transform()->Find("right")->gameObject();
  EXPECT_EQ(right->GetComponent<BoxCollider>()->AttachedRigidbody(), rb);

  // Nothing under the middle: a ray there misses, one under an end hits that end.
  RaycastHit hit;
  // The ray ends at y = 0.2, below the tops of the boxes at y = 1 but above the ground, so a miss
  // means the gap between x = -1 and 1 is really empty.
  EXPECT_FALSE(world->Raycast({0, 3, 0}, Vector3::Down(), 2.8f, hit));
  ASSERT_TRUE(world->Raycast({1.5f, 3, 0}, Vector3::Down(), 10, hit));
  EXPECT_EQ(hit.gameObject, right);
  // The hit names the child that owns the collider, but the body found on the root.
  EXPECT_EQ(hit.rigidbody, rb);
}

TEST_F(Bodies, DisabledColliderAndBodyLeaveTheWorld) {
  Ground();
  Rigidbody* b = Box("b", {0, 0.5f, 0});
  Steps(5);
  RaycastHit hit;
  ASSERT_TRUE(world->Raycast({0, 5, 0}, Vector3::Down(), 10, hit));
  EXPECT_EQ(hit.gameObject, b->gameObject());

  b->gameObject()->GetComponent<BoxCollider>()->SetEnabled(false);
  // No step runs between switching the collider and casting, so queries must see the change at
  // once. It also means the box cannot sink while it has no collider.
  ASSERT_TRUE(world->Raycast({0, 5, 0}, Vector3::Down(), 10, hit));
  EXPECT_EQ(hit.gameObject->Name(), "ground");
  b->gameObject()->GetComponent<BoxCollider>()->SetEnabled(true);
  ASSERT_TRUE(world->Raycast({0, 5, 0}, Vector3::Down(), 10, hit));
  EXPECT_EQ(hit.gameObject, b->gameObject());

  b->gameObject()->SetActive(false);
  // A deactivated body leaves the count at once, and comes back to it at once when reactivated.
  EXPECT_EQ(world->BodyCount(), 0);
  Steps(5);
  b->gameObject()->SetActive(true);
  EXPECT_EQ(world->BodyCount(), 1);
  Steps(5);
  EXPECT_NEAR(b->transform()->Position().y, 0.5f, 0.03f);

  engine.Destroy(b->gameObject());
  Steps(1);
  EXPECT_EQ(world->BodyCount(), 0);
  // The one collider left is the ground.
  EXPECT_EQ(world->ColliderCount(), 1);
}

// Bodies leave in any order, some come back: the world keeps exactly the ones still there.
TEST_F(Bodies, BodiesLeavingInAnyOrderLeaveExactlyThemselves) {
  Ground();
  const int n = 40;
  std::vector<Rigidbody*> boxes;
  // Boxes 1 m wide stand 3 m apart, from x = -60 to 57, so neighbours never touch and a ray down
  // each place can meet only its own box or the ground.
  for (int i = 0; i < n; ++i) boxes.push_back(Box("b" + std::to_string(i), {3.0f * i - 60.0f, 0.5f, 0}));
  Steps(2);
  std::vector<bool> present(n, true);
  // Compares the world with the present flags, by a ray at each place and by the totals. A failed
  // ASSERT leaves only this lambda; the test itself goes on.
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    int expected = 0;
    for (int i = 0; i < n; ++i) {
      expected += present[static_cast<size_t>(i)] ? 1 : 0;
      RaycastHit hit;
      ASSERT_TRUE(world->Raycast({3.0f * i - 60.0f, 5, 0}, Vector3::Down(), 10, hit));
      // Compares two truths, so it fails both for a box that is missing and for one that lingers
      // after leaving.
      EXPECT_EQ(hit.gameObject->Name() == "b" + std::to_string(i), present[static_cast<size_t>(i)]) << "box " << i;
    }
    EXPECT_EQ(world->BodyCount(), expected);
    // One more than the boxes, for the ground.
    EXPECT_EQ(world->ColliderCount(), expected + 1);
  };
  // Out of order: from the middle, the last, the first, then every third backwards.
  std::vector<int> away{20, n - 1, 0, 7};
  // Gives 38, 35, ... 5, 2. Box 20 is then listed twice, which the present check below skips, so
  // 16 boxes leave and 24 stay.
  for (int i = n - 2; i > 0; i -= 3) away.push_back(i);
  for (int i : away) {
    if (!present[static_cast<size_t>(i)]) continue;
    boxes[static_cast<size_t>(i)]->gameObject()->SetActive(false);
    present[static_cast<size_t>(i)] = false;
  }
  check("after leaving");
  // Some come back (registered anew, after everything else), and others leave for good.
  for (int i : {7, 0, n - 1}) {
    boxes[static_cast<size_t>(i)]->gameObject()->SetActive(true);
    present[static_cast<size_t>(i)] = true;
  }
  // Three different states: 5 is still inactive, 0 has just come back and 33 never left. The count
  // goes from 27 to 25, as 5 was already out of it.
  for (int i : {5, 0, 33}) {
    engine.Destroy(boxes[static_cast<size_t>(i)]->gameObject());
    present[static_cast<size_t>(i)] = false;
  }
  Steps(2);
  check("after coming back and being destroyed");
  for (int i = 0; i < n; ++i) {
    // Also guards the pointers: the destroyed boxes are marked absent and must not be used any
    // more.
    if (present[static_cast<size_t>(i)]) {
      EXPECT_NEAR(boxes[static_cast<size_t>(i)]->transform()->Position().y, 0.5f, 0.05f);
    }
  }
}

TEST_F(Bodies, ColliderWithoutBodyBecomesPartOfABodyAddedLater) {
  Ground();
  GameObject* o = engine.CreateObject("late");
  o->transform()->SetPosition({0, 3, 0});
  BoxCollider* box = o->AddComponent<BoxCollider>();
  Steps(5);
  EXPECT_EQ(box->AttachedRigidbody(), nullptr);
  EXPECT_EQ(o->transform()->Position().y, 3.0f) << "static until it gets a body";
  Rigidbody* rb = o->AddComponent<Rigidbody>();
  // The collider belongs to the new body at once, without waiting for a step.
  EXPECT_EQ(box->AttachedRigidbody(), rb);
  Steps(100);
  EXPECT_NEAR(o->transform()->Position().y, 0.5f, 0.03f);
  // And static again once the body goes.
  engine.DestroyComponent(rb);
  Steps(1);
  EXPECT_EQ(box->AttachedRigidbody(), nullptr);
  RaycastHit hit;
  ASSERT_TRUE(world->Raycast({0, 5, 0}, Vector3::Down(), 10, hit));
  // The collider outlives its body: the ray still finds the object, now with no body attached.
  EXPECT_EQ(hit.gameObject, o);
  EXPECT_EQ(hit.rigidbody, nullptr);
}

TEST_F(Bodies, CopiesOfATemplateAreIndependentBodies) {
  Ground();
  GameObject* tpl = engine.CreateTemplate("crate");
  tpl->AddComponent<BoxCollider>();
  tpl->AddComponent<Rigidbody>()->SetMass(5);
  EXPECT_EQ(world->BodyCount(), 0) << "templates are not simulated";
  GameObject* a = engine.Instantiate(tpl, {0, 2, 0}, Quaternion::Identity());
  // Dropped from higher up: after 0.8 s this copy has fallen about 3.2 m and is still in the air,
  // while the first, with 1.5 m to fall, has landed. Shared state would show in the heights.
  GameObject* b = engine.Instantiate(tpl, {5, 6, 0}, Quaternion::Identity());
  EXPECT_EQ(world->BodyCount(), 2);
  Steps(40);
  EXPECT_NEAR(a->transform()->Position().y, 0.5f, 0.05f);
  EXPECT_GT(b->transform()->Position().y, 0.6f);
  EXPECT_EQ(b->GetComponent<Rigidbody>()->Mass(), 5.0f);
  EXPECT_LT(b->transform()->Position().y, 6.0f);
}

TEST_F(Bodies, DetectCollisionsOffFallsThrough) {
  Ground();
  Rigidbody* ghost = Box("ghost", {0, 1, 0});
  ghost->SetDetectCollisions(false);
  // One second of free fall takes it about 4.9 m down, well past the ground.
  Steps(50);
  EXPECT_LT(ghost->transform()->Position().y, -1.0f);
  ghost->SetDetectCollisions(true);
  ghost->SetPosition({0, 2, 0});
  // It still has nearly 10 m/s from falling through; cleared, the second drop starts from rest.
  ghost->SetVelocity(Vector3::Zero());
  Steps(100);
  EXPECT_NEAR(ghost->transform()->Position().y, 0.5f, 0.03f);
}

// A kinematic platform without collision detection waits outside the simulation: bodies fall
// through it, its trigger senses nothing, and it comes back where it was put meanwhile, at rest.
TEST_F(Bodies, KinematicWithoutDetectionWaitsOutsideAndComesBackWhereItWasPut) {
  // There is no ground in this test, so whatever misses the platform keeps falling.
  Rigidbody* platform = Box("platform", {0, 0, 0}, {6, 1, 6});
  platform->SetKinematic(true);
  GameObject* sensor = engine.CreateObject("sensor", platform->transform());
  // Reaches from y = -2 to 2 around the platform, right across the crate's path, so a sensor still
  // at work would report it.
  sensor->AddComponent<BoxCollider>()->SetSize({6, 4, 6});
  sensor->GetComponent<BoxCollider>()->SetTrigger(true);
  ContactLog* log = sensor->AddComponent<ContactLog>();
  Steps(1);
  EXPECT_EQ(world->LiveBodyCount(), 1);

  platform->SetDetectCollisions(false);
  EXPECT_EQ(world->LiveBodyCount(), 0);
  // BodyCount still includes a waiting body; LiveBodyCount covers only those in the simulation.
  EXPECT_EQ(world->BodyCount(), 1);
  Rigidbody* crate = Box("crate", {0, 3, 0});
  Steps(60);
  EXPECT_LT(crate->transform()->Position().y, -2.0f) << "fell through the waiting platform";
  EXPECT_EQ(log->Count("enter"), 0);

  // Moved while waiting; back, it is there, and the move gave it no speed.
  platform->transform()->SetPosition({20, 0, 0});
  platform->SetDetectCollisions(true);
  // The platform and the first crate, which is still falling.
  EXPECT_EQ(world->LiveBodyCount(), 2);
  Rigidbody* second = Box("second", {20, 3, 0});
  Steps(60);
  // The platform's top is at y = 0.5, and half the box adds another 0.5.
  EXPECT_NEAR(second->transform()->Position().y, 1.0f, 0.05f) << "landed on the platform in its new place";
  EXPECT_NEAR(platform->GetPointVelocity(platform->transform()->Position()).x, 0.0f, 1e-4f);
  EXPECT_GE(log->Count("enter"), 1);

  // Turning dynamic brings it back too, and it falls.
  platform->SetDetectCollisions(false);
  platform->transform()->SetPosition({40, 5, 0});
  // Made dynamic while detection is still off, so both switches have to work together before it
  // can fall.
  platform->SetKinematic(false);
  platform->SetDetectCollisions(true);
  Steps(10);
  EXPECT_LT(platform->transform()->Position().y, 5.0f);
  // The 20 m move made while waiting must not turn into sideways speed.
  EXPECT_NEAR(platform->transform()->Position().x, 40.0f, 1e-3f);
}

// A parked car switched on and then put on its lane in the same frame joins the world on the
// lane: it is placed there, not driven there from the parking spot.
TEST_F(Bodies, ASwitchedOnBodyJoinsWhereItIsPutBeforeTheNextStep) {
  Rigidbody* platform = Box("platform", {0, 0, 0}, {6, 1, 6});
  platform->SetKinematic(true);
  platform->SetDetectCollisions(false);
  Steps(1);
  ASSERT_EQ(world->LiveBodyCount(), 0);

  platform->SetDetectCollisions(true);
  // Counted as live at once, though its place is still open until the next step.
  EXPECT_EQ(world->LiveBodyCount(), 1);
  platform->transform()->SetPosition({30, 0, 0});
  Steps(1);
  // Read after the very step that follows the move, when a drive over 30 m would show as 1500 m/s.
  EXPECT_NEAR(platform->GetPointVelocity(platform->transform()->Position()).x, 0.0f, 1e-4f);
  Rigidbody* crate = Box("crate", {30, 3, 0});
  Steps(60);
  EXPECT_NEAR(crate->transform()->Position().y, 1.0f, 0.05f) << "landed on the platform in its new place";
  EXPECT_NEAR(crate->transform()->Position().x, 30.0f, 0.05f);

  // Switched on and off again before any step: it stays out.
  platform->SetDetectCollisions(false);
  platform->SetDetectCollisions(true);
  // Only the last of the three calls may count; the switching on in between must leave nothing
  // pending for the next step.
  platform->SetDetectCollisions(false);
  Steps(1);
  EXPECT_EQ(world->LiveBodyCount(), 1);  // the crate
  Steps(60);
  // The crate was resting on the platform, so losing its support must set it moving even if it had
  // fallen asleep there.
  EXPECT_LT(crate->transform()->Position().y, -2.0f) << "fell through the switched-off platform";
}

TEST_F(Bodies, InterpolatedPoseLiesBetweenTheLastTwoSteps) {
  Rigidbody* b = Box("b", {0, 50, 0});
  b->SetInterpolation(true);
  // After ten steps the box falls at about 2 m/s, so its last two poses are some 4 cm apart, far
  // more than the tolerance used below.
  Steps(10);
  // 0 stands for the pose before the latest step and 1 for the latest, so the falling box is
  // higher at 0.
  float before = b->VisualPosition(0).y;
  float after = b->VisualPosition(1).y;
  EXPECT_GT(before, after);
  EXPECT_EQ(after, b->transform()->Position().y);
  float mid = b->VisualPosition(0.5f).y;
  EXPECT_NEAR(mid, 0.5f * (before + after), 1e-4f);
  b->SetInterpolation(false);
  // With interpolation off the fraction no longer matters: even 0 gives the latest pose.
  EXPECT_EQ(b->VisualPosition(0).y, after);
}

TEST_F(Bodies, NonFiniteInputsAreRefusedAndTheWorldGoesOn) {
  Ground();
  Rigidbody* b = Box("b", {0, 0.5f, 0});
  Rigidbody* other = Box("other", {3, 0.5f, 0});
  Steps(5);
  const float nan = std::nanf("");
  // Each case pairs a bad input with the text its console message must contain.
  const struct {
    const char* what;
    std::function<void()> act;
  } cases[] = {
      {"velocity", [&] { b->SetVelocity({nan, 0, 0}); }},
      {"angular velocity", [&] { b->SetAngularVelocity({0, INFINITY, 0}); }},
      {"force", [&] { b->AddForce({0, nan, 0}, ForceMode::Impulse); }},
      {"force", [&] { b->AddForceAtPosition({1, 0, 0}, {nan, 0, 0}); }},
      {"torque", [&] { b->AddTorque({nan, 0, 0}); }},
      {"position", [&] { b->SetPosition({0, nan, 0}); }},
      {"rotation", [&] { b->SetRotation({0, 0, 0, 0}); }},
      {"mass", [&] { b->SetMass(nan); }},
      {"non-finite pose", [&] { b->transform()->SetPosition({INFINITY, 0, 0}); }},
  };
  for (const auto& c : cases) {
    // Two cases expect the same word, "force"; without clearing, the first message would also pass
    // the second.
    Console::Clear();
    c.act();
    // The step lets a bad value that reaches the body only through its Transform be noticed as
    // well.
    Steps(1);
    EXPECT_TRUE(Console::Contains(c.what)) << c.what;
    // A NaN or an infinity in any component makes the sum non-finite, so one test covers all
    // three.
    EXPECT_TRUE(std::isfinite(b->Velocity().x + b->Velocity().y + b->Velocity().z)) << c.what;
    EXPECT_EQ(b->Mass(), 1.0f) << c.what;
  }
  // The last case wrote an infinite x to the Transform, so a finite pose has to be put back before
  // the box can rest again.
  b->transform()->SetPosition({0, 0.5f, 0});
  Steps(20);
  EXPECT_NEAR(b->transform()->Position().y, 0.5f, 0.03f);
  // The neighbour took none of the bad input and must still be resting where it was.
  EXPECT_NEAR(other->transform()->Position().y, 0.5f, 0.03f);
}

}  // namespace
}  // namespace tc::test
