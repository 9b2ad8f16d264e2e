// The same scene and inputs, built twice in separate engines, end in bit-identical poses.
#include "physics_fixture.h"

namespace tc::test {
namespace {

struct RunResult {
  uint64_t poses;
  uint64_t scene;
  Vector3 cartPosition;
};

// A cart driven by a script of throttle and steering, a stack of crates it ploughs into, a
// kinematic shuttle and a trigger, for 10 seconds of game time.
RunResult ScriptedDrive(float steerAt4s) {
  Engine engine;
  PhysicsWorld& world = PhysicsWorld::Install(engine);
  GameObject* ground = engine.CreateObject("ground");
  ground->transform()->SetPosition({0, -0.5f, 0});
  ground->AddComponent<BoxCollider>()->SetSize({400, 1, 400});
  for (int i = 0; i < 6; ++i) {
    GameObject* crate = engine.CreateObject("crate" + std::to_string(i));
    crate->transform()->SetPosition({0.3f * (i % 2), 0.5f + 1.01f * i, 30});
    crate->AddComponent<BoxCollider>();
    crate->AddComponent<Rigidbody>()->SetMass(20);
  }
  GameObject* shuttle = engine.CreateObject("shuttle");
  shuttle->AddComponent<BoxCollider>()->SetSize({2, 1, 2});
  shuttle->AddComponent<Rigidbody>()->SetKinematic(true);
  GameObject* zone = engine.CreateObject("zone");
  zone->transform()->SetPosition({0, 1, 15});
  zone->AddComponent<BoxCollider>()->SetSize({10, 2, 2});
  zone->GetComponent<BoxCollider>()->SetTrigger(true);
  Cart cart = Cart::Build(engine, {0, 1.2f, 0});

  for (int frame = 0; frame < 500; ++frame) {
    float t = frame * kStep;
    cart.Motor(t > 1 ? 300.0f : 0.0f);
    cart.Steer(t > 4 ? steerAt4s : 0.0f);
    cart.Brake(t > 8 ? 800.0f : 0.0f);
    shuttle->transform()->SetPosition({10 + 5 * std::sin(t), 0.5f, 30});
    engine.Frame(kStep);
  }
  return {world.PoseHash(), engine.StateHash(), cart.body->transform()->Position()};
}

TEST(Determinism, SameInputsGiveBitIdenticalPoses) {
  Console::SetEcho(false);
  RunResult a = ScriptedDrive(10);
  RunResult b = ScriptedDrive(10);
  EXPECT_EQ(a.poses, b.poses);
  EXPECT_EQ(a.scene, b.scene);
  EXPECT_EQ(a.cartPosition, b.cartPosition);
  EXPECT_GT(a.cartPosition.z, 10.0f) << "the scripted drive went somewhere";
  // The hash does see the inputs: another steering angle ends elsewhere.
  RunResult c = ScriptedDrive(-10);
  EXPECT_NE(a.poses, c.poses);
  EXPECT_NE(a.cartPosition, c.cartPosition);
}

}  // namespace
}  // namespace tc::test
