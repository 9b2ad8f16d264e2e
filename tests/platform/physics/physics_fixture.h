/*
 * Builds scenes out of engine objects and advances them in fixed frames, so a test reads as setup,
 * stepping and checks. The fixture's setup makes the engine's physics world ready before a test
 * body runs; helpers then add colliders and bodies, and stepping drives the engine rather than the
 * physics world directly. The log component gathers contact callbacks during those frames for
 * checking afterwards. The cart is independent of the fixture and works with whichever engine it
 * is handed.
 */
#pragma once
// Small worlds for the physics tests: a ground slab, boxes and balls, a component that records
// what the physics service reports, and a four-wheeled test cart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"

namespace tc::test {

// Seconds per frame, 50 frames to a second: 500 frames make 10 seconds.
constexpr float kStep = 0.02f;

// Remembers every collision start and trigger enter/exit its object hears about.
class ContactLog : public ComponentT<ContactLog> {
 public:
  struct Entry {
    std::string kind;  // "collision", "enter", "exit"
    std::string other;
    std::string otherTag;
    int otherLayer = 0;
    Vector3 relativeVelocity;
    std::vector<ContactPoint> contacts;
    double time = 0;
  };
  // In callback order, and it keeps growing until a test clears it.
  std::vector<Entry> entries;

  void OnCollisionEnter(const Collision& c) override {
    // Name, tag and contacts are stored by value, so an entry stays readable after the other
    // object is gone.
    entries.push_back({"collision", c.other->Name(), c.otherTag, c.otherLayer, c.relativeVelocity, c.contacts,
                       engine().time().fixedTime()});
  }
  void OnTriggerEnter(GameObject* other) override {
    // A trigger callback brings only the other object, so velocity and contacts stay empty.
    entries.push_back({"enter", other->Name(), other->Tag(), other->Layer(), {}, {}, engine().time().fixedTime()});
  }
  void OnTriggerExit(GameObject* other) override {
    entries.push_back({"exit", other->Name(), other->Tag(), other->Layer(), {}, {}, engine().time().fixedTime()});
  }
  int Count(const std::string& kind) const {
    int n = 0;
    for (auto& e : entries)
      if (e.kind == kind) ++n;
    return n;
  }
  // "kind:other" for each entry, for whole-sequence comparisons.
  std::vector<std::string> Summary() const {
    std::vector<std::string> out;
    for (auto& e : entries) out.push_back(e.kind + ":" + e.other);
    return out;
  }
};

class PhysicsTest : public ::testing::Test {
 protected:
  // A derived fixture that overrides this must call it first, since world is null until then.
  // Clearing the console keeps messages from an earlier test from satisfying a Contains check.
  void SetUp() override {
    Console::SetEcho(false);
    Console::Clear();
    world = &PhysicsWorld::Install(engine);
  }

  // A static slab whose top face is at y = top.
  GameObject* Ground(float top = 0, float size = 200, const std::string& name = "ground") {
    GameObject* g = engine.CreateObject(name);
    // The slab is 1 thick and placed by its centre: top = 2 puts the centre at 1.5.
    g->transform()->SetPosition({0, top - 0.5f, 0});
    g->AddComponent<BoxCollider>()->SetSize({size, 1, size});
    return g;
  }
  GameObject* StaticBox(const std::string& name, const Vector3& pos, const Vector3& size, int layer = 0) {
    GameObject* o = engine.CreateObject(name);
    // Set before the collider exists, so that it starts out on the right layer.
    o->SetLayer(layer);
    o->transform()->SetPosition(pos);
    o->AddComponent<BoxCollider>()->SetSize(size);
    return o;
  }
  Rigidbody* Box(const std::string& name, const Vector3& pos, const Vector3& size = Vector3::One(), float mass = 1) {
    GameObject* o = engine.CreateObject(name);
    o->transform()->SetPosition(pos);
    o->AddComponent<BoxCollider>()->SetSize(size);
    // The body is what makes this box move; StaticBox stops short of it.
    Rigidbody* rb = o->AddComponent<Rigidbody>();
    rb->SetMass(mass);
    return rb;
  }
  Rigidbody* Ball(const std::string& name, const Vector3& pos, float radius = 0.5f, float mass = 1) {
    GameObject* o = engine.CreateObject(name);
    o->transform()->SetPosition(pos);
    o->AddComponent<SphereCollider>()->SetRadius(radius);
    Rigidbody* rb = o->AddComponent<Rigidbody>();
    rb->SetMass(mass);
    return rb;
  }
  // Steps(60) advances 1.2 seconds.
  void Steps(int n) {
    for (int i = 0; i < n; ++i) engine.Frame(kStep);  // one physics step per frame
  }

  Engine engine;
  PhysicsWorld* world = nullptr;
};

// A 400 kg cart: a 2 x 0.6 x 4 m body with four wheels at its corners, rolling along +z.
struct Cart {
  Rigidbody* body = nullptr;
  // Steer relies on this order, and the list is empty until Build fills it.
  std::vector<WheelCollider*> wheels;  // front left, front right, rear left, rear right
  WheelCollider* FrontLeft() const { return wheels[0]; }

  static Cart Build(Engine& engine, const Vector3& pos, const std::string& name = "cart") {
    Cart c;
    GameObject* root = engine.CreateObject(name);
    root->transform()->SetPosition(pos);
    root->AddComponent<BoxCollider>()->SetSize({2, 0.6f, 4});
    c.body = root->AddComponent<Rigidbody>();
    c.body->SetMass(400);
    // Level with the underside of the 0.6 high body, which makes the cart harder to tip over.
    c.body->SetCenterOfMass({0, -0.3f, 0});
    const Vector3 corners[4] = {{-1, -0.3f, 1.5f}, {1, -0.3f, 1.5f}, {-1, -0.3f, -1.5f}, {1, -0.3f, -1.5f}};
    const char* names[4] = {"wheelFL", "wheelFR", "wheelRL", "wheelRR"};
    for (int i = 0; i < 4; ++i) {
      // Parented to the root, so the corners are offsets from the cart's centre and the wheels
      // travel with it.
      GameObject* w = engine.CreateObject(names[i], root->transform());
      w->transform()->SetLocalPosition(corners[i]);
      WheelCollider* wc = w->AddComponent<WheelCollider>();
      wc->SetRadius(0.4f);
      wc->SetSuspensionDistance(0.3f);
      wc->SetSuspensionSpring(20000);
      wc->SetSuspensionDamper(2000);
      c.wheels.push_back(wc);
    }
    return c;
  }
  // The torque goes to each wheel, so 300 drives the cart with 1200 in total.
  void Motor(float nm) const {
    for (auto* w : wheels) w->SetMotorTorque(nm);
  }
  void Brake(float nm) const {
    for (auto* w : wheels) w->SetBrakeTorque(nm);
  }
  void Steer(float degrees) const {
    wheels[0]->SetSteerAngle(degrees);
    wheels[1]->SetSteerAngle(degrees);
  }
  float Heading() const { return body->transform()->EulerAngles().y; }
  // Projected on the cart's facing: sideways sliding adds nothing and reversing gives a negative
  // value.
  float ForwardSpeed() const { return Vector3::Dot(body->Velocity(), body->transform()->Forward()); }
};

}  // namespace tc::test
