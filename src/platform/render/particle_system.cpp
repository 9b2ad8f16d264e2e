/*
 * Runs particle emitters on the CPU: settings are copied into each particle at birth, and Simulate
 * then ages, moves and removes the living ones. Play starts the clock and fires the burst, Update
 * drives Simulate with game time, and steady emission passes through a fractional carry into
 * Spawn. Two flags separate the phases: emitting_ means new particles may come, while playing_
 * lasts until a finished one-shot has no particles left.
 */
#include "platform/render/particle_system.h"

#include <cmath>

#include "platform/core/engine.h"
#include "platform/render/render_system.h"

namespace tc {

// Run state, random generator and registration keep their defaults. A copied registeredWith_ would
// make Track skip the new component, so it would never enter the registry.
ParticleSystem::ParticleSystem(const ParticleSystem& o)
    : ComponentT<ParticleSystem>(o), kind_(o.kind_), rate_(o.rate_), lifetime_(o.lifetime_), speed_(o.speed_),
      size_(o.size_), gravity_(o.gravity_), spread_(o.spread_), duration_(o.duration_), startColor_(o.startColor_),
      burst_(o.burst_), maxParticles_(o.maxParticles_), loop_(o.loop_), playOnAwake_(o.playOnAwake_) {}

// Overwrites every setting except playOnAwake_. Living particles keep the values they were born
// with. Kinds with rate 0 get their particles from the burst alone.
void ParticleSystem::ApplyKind() {
  switch (kind_) {
    case ParticleKind::Smoke:
      rate_ = 10, lifetime_ = 3, speed_ = 1.5f, size_ = 1.2f, gravity_ = -0.05f, spread_ = 0.25f;
      startColor_ = {0.8f, 0.8f, 0.8f, 0.8f}, burst_ = 0, loop_ = true, duration_ = 5, maxParticles_ = 200;
      break;
    case ParticleKind::Fire:
      rate_ = 20, lifetime_ = 0.8f, speed_ = 2.0f, size_ = 0.8f, gravity_ = -0.2f, spread_ = 0.2f;
      startColor_ = {1.0f, 0.55f, 0.1f, 1}, burst_ = 0, loop_ = true, duration_ = 5, maxParticles_ = 200;
      break;
    case ParticleKind::Explosion:
      rate_ = 0, lifetime_ = 1.2f, speed_ = 8, size_ = 1.5f, gravity_ = 0.3f, spread_ = 1;
      startColor_ = {1.0f, 0.6f, 0.2f, 1}, burst_ = 60, loop_ = false, duration_ = 0.5f, maxParticles_ = 120;
      break;
    case ParticleKind::Sparks:
      rate_ = 0, lifetime_ = 0.5f, speed_ = 6, size_ = 0.15f, gravity_ = 1, spread_ = 0.6f;
      startColor_ = {1.0f, 0.9f, 0.5f, 1}, burst_ = 20, loop_ = false, duration_ = 0.2f, maxParticles_ = 60;
      break;
  }
}

// Falls back to full strength when the emitter has no object or the engine has no render service.
float ParticleSystem::QualityScale() const {
  if (gameObject())
    if (auto* rs = RenderSystem::Of(engine())) return rs->Quality().particleScale;
  return 1;
}

void ParticleSystem::Play(bool withChildren) {
  std::vector<ParticleSystem*> list{this};
  if (withChildren && gameObject()) list = gameObject()->GetComponentsInChildren<ParticleSystem>();
  for (ParticleSystem* p : list) {
    // A one-shot that has stopped emitting but still has particles in flight does restart here,
    // adding a new burst to them.
    if (p->playing_ && p->emitting_) continue;  // already running: keep going
    p->playing_ = p->emitting_ = true;
    p->playTime_ = 0;
    p->emitCarry_ = 0;
    // At least one particle survives the quality scaling: a burst of 60 at scale 0.25 gives 15,
    // and a burst of 1 rounds to 0 but is raised to 1.
    if (p->burst_ > 0) p->Spawn(std::max(1, static_cast<int>(std::lround(static_cast<float>(p->burst_) * p->QualityScale()))));
  }
}

void ParticleSystem::Stop(bool withChildren) {
  std::vector<ParticleSystem*> list{this};
  if (withChildren && gameObject()) list = gameObject()->GetComponentsInChildren<ParticleSystem>(true);
  for (ParticleSystem* p : list) p->playing_ = p->emitting_ = false;
}

void ParticleSystem::Clear(bool withChildren) {
  std::vector<ParticleSystem*> list{this};
  if (withChildren && gameObject()) list = gameObject()->GetComponentsInChildren<ParticleSystem>(true);
  for (ParticleSystem* p : list) p->particles_.clear();
}

void ParticleSystem::Emit(int count) {
  // The count is not scaled by quality, but the particle cap still applies.
  if (count > 0) Spawn(count);
}

void ParticleSystem::Spawn(int count) {
  Vector3 origin = gameObject() ? transform()->Position() : Vector3::Zero();
  Quaternion rot = gameObject() ? transform()->Rotation() : Quaternion::Identity();
  // Once maxParticles_ is reached the rest of the count is dropped, not queued.
  for (int i = 0; i < count && static_cast<int>(particles_.size()) < maxParticles_; ++i) {
    // A direction around +z, opened by the spread (1: any direction).
    Vector3 jitter = random_.InsideUnitSphere() * (spread_ * 2.0f);
    Vector3 dir = (Vector3::Forward() * (1.0f - spread_) + jitter).Normalized();
    // Without this fallback a zero direction would leave the particle with no velocity.
    if (dir.SqrMagnitude() == 0) dir = Vector3::Forward();
    Particle p;
    p.position = origin + rot * (random_.InsideUnitSphere() * (size_ * 0.25f));
    p.velocity = rot * dir * (speed_ * random_.Range(0.6f, 1.0f));
    p.color = startColor_;
    p.size = size_ * random_.Range(0.7f, 1.3f);
    p.lifetime = lifetime_ * random_.Range(0.7f, 1.0f);
    particles_.push_back(p);
  }
}

void ParticleSystem::Simulate(float dt) {
  if (dt <= 0) return;
  const Vector3 g(0, -9.81f * gravity_, 0);
  // Survivors are moved down over the expired ones in place. w never passes i, so no unread
  // particle is overwritten and the order is kept.
  size_t w = 0;
  for (size_t i = 0; i < particles_.size(); ++i) {
    Particle p = particles_[i];
    p.age += dt;
    if (p.age >= p.lifetime) continue;
    p.velocity += g * dt;
    p.position += p.velocity * dt;
    particles_[w++] = p;
  }
  // Shrinking before emission frees room under the cap. Particles spawned below start at age 0 and
  // first move in the next step.
  particles_.resize(w);

  if (emitting_) {
    playTime_ += dt;
    if (!loop_ && playTime_ >= duration_) {
      emitting_ = false;
    } else {
      // The carry keeps fractions between steps: rate 10 at scale 0.25 and dt 0.1 adds 0.25, so
      // about every fourth step emits one particle. Truncating without it would emit nothing.
      emitCarry_ += rate_ * QualityScale() * dt;
      int n = static_cast<int>(emitCarry_);
      emitCarry_ -= static_cast<float>(n);
      if (n > 0) Spawn(n);
    }
  }
  // A finished one-shot effect stops playing once its last particle is gone.
  if (playing_ && !emitting_ && particles_.empty()) playing_ = false;
}

void ParticleSystem::Awake() {
  if (auto* rs = RenderSystem::Of(engine())) rs->Register(this);
  // Must come before Play, whose burst already draws from random_. Seeding from the object id
  // repeats the same sequence for the same id.
  random_.Seed(0x5eed0000u + gameObject()->Id());
  if (playOnAwake_) Play(false);
}

void ParticleSystem::OnEnable() {
  if (auto* rs = RenderSystem::Of(engine())) rs->Register(this);
}

void ParticleSystem::Update() { Simulate(GameTime().deltaTime()); }

void ParticleSystem::OnDestroy() {
  if (registeredWith_) registeredWith_->Unregister(this);
}

void ParticleSystem::HashState(StateHasher& h) const {
  h.Add(playing_);
  h.Add(rate_);
  h.Add(static_cast<int>(particles_.size()));
}

}  // namespace tc
