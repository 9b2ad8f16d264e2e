#pragma once
// Particle effects: smoke, fire, explosions and sparks. An emitter sends particles out at a
// steady rate (particles per second) and/or in a burst when it starts, each with the start
// colour; Play and Stop also reach the emitters on child objects (a fire with its smoke).
// Particles live in world space and are simulated on game time, so they freeze with the game.
#include <cstdint>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/random.h"

namespace tc {

class RenderSystem;

enum class ParticleKind { Smoke, Fire, Explosion, Sparks };

struct Particle {
  Vector3 position;
  Vector3 velocity;
  tc::Color color;
  float size = 1;
  float age = 0;
  float lifetime = 1;
};

class ParticleSystem : public ComponentT<ParticleSystem> {
 public:
  ParticleSystem() { ApplyKind(); }
  // An emitter with the look of its kind (rate, colour, life, speed, size, gravity, burst).
  explicit ParticleSystem(ParticleKind kind) : kind_(kind) { ApplyKind(); }
  // A copy keeps the settings; it has no particles and plays on awake if the original was set to.
  ParticleSystem(const ParticleSystem& o);

  ParticleKind Kind() const { return kind_; }
  // Switches the kind and resets every setting to that kind's look.
  void SetKind(ParticleKind kind) {
    kind_ = kind;
    ApplyKind();
  }

  void Play(bool withChildren = true);
  // Stops emitting; particles already out live their life.
  void Stop(bool withChildren = true);
  // Removes every particle.
  void Clear(bool withChildren = true);
  // Emits `count` particles now, playing or not.
  void Emit(int count);
  bool IsPlaying() const { return playing_; }
  bool IsEmitting() const { return emitting_; }
  // Playing, or with particles still alive.
  bool IsAlive() const { return playing_ || !particles_.empty(); }

  // --- settings ------------------------------------------------------------------------------
  float EmissionRate() const { return rate_; }  // particles per second while emitting
  void SetEmissionRate(float perSecond) { rate_ = perSecond < 0 ? 0 : perSecond; }
  tc::Color StartColor() const { return startColor_; }
  void SetStartColor(tc::Color c) { startColor_ = c; }
  int BurstCount() const { return burst_; }  // particles emitted at once when playing starts
  void SetBurstCount(int n) { burst_ = n < 0 ? 0 : n; }
  float StartLifetime() const { return lifetime_; }
  void SetStartLifetime(float s) { lifetime_ = s > 0.01f ? s : 0.01f; }
  float StartSpeed() const { return speed_; }
  void SetStartSpeed(float s) { speed_ = s; }
  float StartSize() const { return size_; }
  void SetStartSize(float s) { size_ = s < 0 ? 0 : s; }
  float GravityModifier() const { return gravity_; }  // 1 = falls like a stone, negative rises
  void SetGravityModifier(float g) { gravity_ = g; }
  // Spread of the starting direction around the object's +z: 0 a straight jet, 1 any direction.
  float Spread() const { return spread_; }
  void SetSpread(float s) { spread_ = s < 0 ? 0 : (s > 1 ? 1 : s); }
  bool Loop() const { return loop_; }
  void SetLoop(bool l) { loop_ = l; }
  float Duration() const { return duration_; }  // seconds of emission of a non-looping effect
  void SetDuration(float d) { duration_ = d > 0 ? d : 0; }
  bool PlayOnAwake() const { return playOnAwake_; }
  void SetPlayOnAwake(bool p) { playOnAwake_ = p; }
  int MaxParticles() const { return maxParticles_; }
  void SetMaxParticles(int n) { maxParticles_ = n < 0 ? 0 : n; }

  int ParticleCount() const { return static_cast<int>(particles_.size()); }
  const std::vector<Particle>& Particles() const { return particles_; }

  // Advances the effect by dt seconds (the frame does this with the game's delta time).
  void Simulate(float dt);

  void Awake() override;
  void OnEnable() override;
  void Update() override;
  void OnDestroy() override;
  void HashState(StateHasher& h) const override;

 private:
  friend class RenderSystem;
  void ApplyKind();
  void Spawn(int count);
  float QualityScale() const;

  ParticleKind kind_ = ParticleKind::Smoke;
  float rate_ = 10, lifetime_ = 2, speed_ = 1, size_ = 1, gravity_ = 0, spread_ = 0.3f, duration_ = 5;
  tc::Color startColor_{1, 1, 1, 1};
  int burst_ = 0;
  int maxParticles_ = 500;
  bool loop_ = true, playOnAwake_ = true;

  bool playing_ = false, emitting_ = false;
  float playTime_ = 0, emitCarry_ = 0;
  std::vector<Particle> particles_;
  Random random_;
  RenderSystem* registeredWith_ = nullptr;
  size_t registryIndex_ = 0;
};

}  // namespace tc
