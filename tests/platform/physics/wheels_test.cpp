// Wheel colliders: suspension, drive, brakes, steering, grip and ground contact.
#include <cmath>

#include "physics_fixture.h"

namespace tc::test {
namespace {

// Drives a four-wheeled cart over real physics steps and checks the resulting motion against
// hand-worked figures. Each test inherits a ground plane at height zero, builds its own cart,
// steps the engine until the cart is at rest, rolling or airborne, and then reads the wheels and
// the body. Settling comes first wherever contact or rest is assumed, because a cart starts above
// the ground. Tests that run several cases destroy each cart before building the next.
class Wheels : public PhysicsTest {
 protected:
  void SetUp() override {
    PhysicsTest::SetUp();
    ground = Ground(0, 1000);
  }
  // The default height leaves a short drop, and 100 steps of 0.02 s give the springs 2 s to come
  // to rest.
  Cart Settled(const Vector3& pos = {0, 1.2f, 0}) {
    Cart c = Cart::Build(engine, pos);
    Steps(100);
    return c;
  }
  GameObject* ground = nullptr;
};

TEST_F(Wheels, CartSettlesOnItsSprings) {
  Cart cart = Settled();
  // Weight is 400 * 9.81 = 3924 N, so 981 N per wheel; over a spring rate of 20000 that gives
  // about 0.049.
  float expected = 400 * 9.81f / 4 / 20000;  // static compression of each spring
  for (WheelCollider* w : cart.wheels) {
    ASSERT_TRUE(w->IsGrounded()) << w->gameObject()->Name();
    EXPECT_NEAR(w->Compression(), expected, 0.01f);
    WheelHit hit;
    ASSERT_TRUE(w->GetGroundHit(hit));
    EXPECT_NEAR(hit.point.y, 0.0f, 1e-3f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f);
    EXPECT_NEAR(hit.force, 400 * 9.81f / 4, 60.0f);
    EXPECT_EQ(hit.collider, ground);
    // Drawn with its centre one radius above the road.
    Vector3 pos;
    Quaternion rot;
    w->GetWorldPose(pos, rot);
    EXPECT_NEAR(pos.y, 0.4f, 0.01f);
  }
  EXPECT_NEAR(cart.body->transform()->Up().y, 1.0f, 1e-3f);
  EXPECT_NEAR(cart.body->Velocity().Magnitude(), 0.0f, 0.02f);
  // Wheel radius 0.4, plus the suspension length left after compression (0.3 - 0.049), plus the
  // 0.3 from wheel mount up to body origin: about 0.95.
  EXPECT_NEAR(cart.body->transform()->Position().y, 0.4f + (0.3f - expected) + 0.3f, 0.02f);
}

TEST_F(Wheels, MotorDrivesForwardAndBrakesStop) {
  Cart cart = Settled();
  cart.Motor(250);
  Steps(150);  // 3 s
  float speed = cart.ForwardSpeed();
  EXPECT_GT(speed, 5.0f);
  EXPECT_GT(cart.body->transform()->Position().z, 5.0f);
  EXPECT_NEAR(cart.body->transform()->Position().x, 0.0f, 0.05f) << "straight ahead";
  EXPECT_NEAR(cart.Heading(), 0.0f, 0.5f);
  // Rolling without slip ties wheel speed to road speed: at 5 m/s a 0.4 radius turns at 12.5
  // rad/s, about 119 rpm. A spinning wheel would read higher.
  EXPECT_NEAR(cart.FrontLeft()->Rpm(), speed / 0.4f * 60 / (2 * 3.14159f), 5.0f) << "rolling, not spinning";

  cart.Motor(0);
  cart.Brake(1500);
  float zAtBrake = cart.body->transform()->Position().z;
  Steps(150);
  EXPECT_NEAR(cart.body->Velocity().Magnitude(), 0.0f, 0.05f);
  float stopped = cart.body->transform()->Position().z;
  EXPECT_GT(stopped, zAtBrake) << "it slid on a little";
  // One more second under the brake catches a slow creep that the speed check's tolerance would
  // let through.
  Steps(50);
  EXPECT_NEAR(cart.body->transform()->Position().z, stopped, 0.01f) << "and stays stopped";
  EXPECT_NEAR(cart.FrontLeft()->Rpm(), 0.0f, 1.0f);

  // Reverse.
  cart.Brake(0);
  cart.Motor(-250);
  Steps(100);
  EXPECT_LT(cart.ForwardSpeed(), -2.0f);
}

TEST_F(Wheels, PositiveSteerTurnsRight) {
  const struct {
    float steer;
    // Multiplying by this sign lets one comparison serve both directions: a heading of -20 in the
    // left turn becomes 20 and passes the limit of 15.
    float headingSign;
  } cases[] = {{20, 1}, {-20, -1}};
  for (const auto& c : cases) {
    Cart cart = Cart::Build(engine, {c.steer * 10, 1.2f, 0}, "cart" + std::to_string(c.steer));
    Steps(50);
    cart.Motor(200);
    Steps(50);
    cart.Steer(c.steer);
    Steps(100);
    // Folds the heading into -180 to 180, so that 340 counts as -20 and the sign test works for
    // left turns.
    float heading = Mathf::DeltaAngle(0, cart.Heading());
    EXPECT_GT(heading * c.headingSign, 15.0f) << "steer " << c.steer;
    // Seen from above, a right turn from +z heads towards +x.
    float dx = cart.body->transform()->Position().x - c.steer * 10;
    EXPECT_GT(dx * c.headingSign, 1.0f) << "steer " << c.steer;
    // The front wheel is drawn turned by its steer angle.
    Vector3 pos;
    Quaternion rot;
    cart.FrontLeft()->GetWorldPose(pos, rot);
    // (the axle is the axis the wheel spins about, so it shows the steer whatever the spin)
    Vector3 axle = Vector3::ProjectOnPlane(rot * Vector3::Right(), Vector3::Up()).Normalized();
    Vector3 bodyRight = Vector3::ProjectOnPlane(cart.body->transform()->Right(), Vector3::Up()).Normalized();
    // Measured from the body's own right axis, since the cart has already turned by now and a
    // world axis would mix its heading into the angle.
    EXPECT_NEAR(Vector3::SignedAngle(bodyRight, axle, Vector3::Up()), c.steer, 2.0f);
    engine.Destroy(cart.body->gameObject());
  }
}

TEST_F(Wheels, SidewaysGripHoldsAgainstASideSlide) {
  const struct {
    float stiffness;
    bool holds;
  } cases[] = {{1.0f, true}, {0.05f, false}};
  for (const auto& c : cases) {
    Cart cart = Settled();
    for (WheelCollider* w : cart.wheels) w->SetSidewaysStiffness(c.stiffness);
    // With no grip at all, 6 m/s for 50 steps would carry it 6 m; the limits of 2.5 and 4 separate
    // holding from sliding.
    cart.body->SetVelocity({6, 0, 0});  // knocked sideways
    Steps(50);
    float slid = cart.body->transform()->Position().x;
    if (c.holds)
      EXPECT_LT(slid, 2.5f) << c.stiffness;
    else
      EXPECT_GT(slid, 4.0f) << c.stiffness;
    // The next case settles its cart at the same spot, so this one has to go first.
    engine.Destroy(cart.body->gameObject());
    Steps(1);
  }
}

TEST_F(Wheels, BrakesHoldOnASlopeThatItRollsDown) {
  GameObject* ramp = StaticBox("ramp", {0, 5, 100}, {20, 1, 60});
  ramp->transform()->SetRotation(Quaternion::Euler(-8, 0, 0));  // rising towards +z
  for (bool braked : {true, false}) {
    Cart cart = Cart::Build(engine, {braked ? -5.0f : 5.0f, 12, 100});
    cart.Brake(braked ? 2000.0f : 0.0f);
    Steps(150);
    ASSERT_TRUE(cart.FrontLeft()->IsGrounded());
    // Taken after 3 s, so the drop onto the ramp and any slide on landing don't count as movement.
    float z = cart.body->transform()->Position().z;
    Steps(100);
    float moved = cart.body->transform()->Position().z - z;
    if (braked)
      EXPECT_NEAR(moved, 0.0f, 0.05f);
    else
      EXPECT_LT(moved, -1.0f) << "rolls back down";
    engine.Destroy(cart.body->gameObject());
    Steps(1);
  }
}

TEST_F(Wheels, InTheAirWheelsHangAndSpinUp) {
  Cart cart = Cart::Build(engine, {0, 30, 0});
  // Without gravity the body stays at 30, so the hanging wheel centre can be checked closely: 30 -
  // 0.3 mount - 0.3 travel = 29.4.
  cart.body->SetUseGravity(false);
  cart.Motor(50);
  Steps(5);
  for (WheelCollider* w : cart.wheels) {
    EXPECT_FALSE(w->IsGrounded());
    WheelHit hit;
    EXPECT_FALSE(w->GetGroundHit(hit));
    EXPECT_EQ(w->Compression(), 0.0f);
    Vector3 pos;
    Quaternion rot;
    w->GetWorldPose(pos, rot);
    EXPECT_NEAR(pos.y, 30 - 0.3f - 0.3f, 1e-3f) << "hanging at full travel";
  }
  EXPECT_GT(cart.FrontLeft()->Rpm(), 10.0f);
  EXPECT_NEAR(cart.body->Velocity().Magnitude(), 0.0f, 1e-4f) << "no push without ground";

  cart.Motor(0);
  cart.body->SetUseGravity(true);
  // Falling about 29 m takes roughly 2.4 s, which leaves about half of these 5 s for the landing
  // to settle.
  Steps(250);
  for (WheelCollider* w : cart.wheels) EXPECT_TRUE(w->IsGrounded());
  EXPECT_NEAR(cart.body->transform()->Up().y, 1.0f, 0.01f) << "landed on its wheels";
}

TEST_F(Wheels, DisabledWheelLetsItsCornerDrop) {
  Cart cart = Settled();
  WheelCollider* fl = cart.FrontLeft();
  fl->SetEnabled(false);
  // No step has run since the disable, so the contact must be dropped at once and not at the next
  // step.
  EXPECT_FALSE(fl->IsGrounded());
  Steps(100);
  EXPECT_FALSE(fl->IsGrounded());
  EXPECT_EQ(world->WheelCount(), 3);
  // Compares the front left mount with the one diagonally opposite, where the tilt towards the
  // missing wheel shows most.
  Vector3 corner = cart.body->transform()->TransformPoint({-1, -0.3f, 1.5f});
  Vector3 other = cart.body->transform()->TransformPoint({1, -0.3f, -1.5f});
  EXPECT_LT(corner.y, other.y - 0.2f);
  // The cart is still leaning here, so the returning spring has to lift the corner and level the
  // body again.
  fl->SetEnabled(true);
  Steps(100);
  EXPECT_TRUE(fl->IsGrounded());
  EXPECT_NEAR(cart.body->transform()->Up().y, 1.0f, 0.01f);
}

TEST_F(Wheels, SleepingCartWakesForTheThrottle) {
  Cart cart = Settled();
  Steps(200);
  // Without this the test could pass on a cart that never slept. Nothing but the motor call
  // touches the body afterwards, so the torque itself must wake it.
  ASSERT_TRUE(cart.body->IsSleeping());
  cart.Motor(250);
  Steps(50);
  EXPECT_GT(cart.ForwardSpeed(), 1.0f);
}

}  // namespace
}  // namespace tc::test
