/*
 * Two small components for a demo: one waits and then loads the game scene, the other walks
 * between random points on a square while the player's input pushes it. Both take named operations
 * through CallOperation, which the wanderer's own back key also uses to pause. Movement happens in
 * FixedUpdate and its targets come from the engine's random source.
 */
#include "app/demo_components.h"

#include "platform/core/log.h"

namespace tc::app {

// The name has to match the one CallOperation tests.
void DemoSplash::Start() { Invoke("LoadGame", delay); }

bool DemoSplash::CallOperation(std::string_view name, const OpArg&) {
  if (name != "LoadGame") return false;
  Console::Log("Loading GameScene");
  engine().LoadScene("GameScene");
  return true;
}

void DemoWanderer::Start() { PickTarget(); }

void DemoWanderer::PickTarget() {
  Random& r = engine().random();
  target_ = {r.Range(-arenaHalfSize, arenaHalfSize), 0.0f, r.Range(-arenaHalfSize, arenaHalfSize)};
}

// The argument is true while time is running, so the same key pauses and resumes.
void DemoWanderer::Update() {
  Input& in = engine().input();
  // The back key pauses; the frame work goes on during the pause, so it also resumes.
  if (in.GetKeyDown(KeyCode::Escape)) CallOperation("Pause", OpArg(engine().time().timeScale != 0.0f));
}

void DemoWanderer::FixedUpdate() {
  Input& in = engine().input();
  const float dt = engine().time().deltaTime();
  const float boost = in.GetButton("Boost") ? 2.0f : 1.0f;
  Transform* t = transform();
  Vector3 pos = t->Position();
  Vector3 to = target_ - pos;
  // Height is dropped so that arrival and steering depend on the ground distance alone.
  to.y = 0;
  if (to.Magnitude() <= arrivalRadius) {
    ++reached_;
    PickTarget();
    to = target_ - pos;
    to.y = 0;
  }
  Vector3 push{in.GetAxis("Horizontal"), 0.0f, in.GetAxis("Vertical")};
  // MoveTowards stops at the target instead of overshooting it. Boost doubles this part but not
  // the push: at speed 4 and a step of 0.02 s, it walks up to 0.16 and is pushed up to 0.08 per
  // full axis.
  Vector3 step = Vector3::MoveTowards(pos, pos + to, speed * boost * dt) - pos + push * (speed * dt);
  // A step of almost no length has no direction to face, so the old rotation stays.
  if (step.SqrMagnitude() > 1e-12f) t->SetRotation(Quaternion::LookRotation(step));
  t->SetPosition(pos + step);
}

bool DemoWanderer::CallOperation(std::string_view name, const OpArg& arg) {
  if (name == "SetSpeed") {
    // A negative speed would walk away from the target, so it is clamped to a standstill.
    speed = std::max(0.0f, arg.Float());
    return true;
  }
  if (name == "Pause") {
    engine().time().timeScale = arg.Bool() ? 0.0f : 1.0f;
    Console::Log(arg.Bool() ? "Paused" : "Resumed");
    return true;
  }
  if (name == "Home") {
    engine().LoadScene("GameScene");
    return true;
  }
  if (name == "Quit") {
    engine().application().Quit();
    return true;
  }
  return false;
}

void DemoWanderer::HashState(StateHasher& h) const {
  h.Add(target_);
  h.Add(reached_);
  h.Add(speed);
}

}  // namespace tc::app
