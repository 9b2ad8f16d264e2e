// Particle effects: play and stop with children, emission rate and start colour, bursts,
// one-shot effects that end, game time, and the particle budget of low quality.
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/render.h"

namespace tc {
namespace {

// Drives particle systems through whole engine frames of 0.02 s and reads back their counts,
// positions and flags, with no window. Adding the component starts the effect at once, and an
// explosion has its burst before any frame runs. Tests that count particles exactly therefore set
// their parameters first and then call Clear, so that leftovers from creation don't enter the sum.
// Tests that compare quality levels or two runs build engines of their own instead of using the
// fixture's.
struct Effects : ::testing::Test {
  Engine engine;
  // Must stay below engine: members are initialised in order of declaration, and Install needs a
  // constructed engine.
  RenderSystem& rs = RenderSystem::Install(engine);
  void SetUp() override { Console::SetEcho(false); }
  void Run(float seconds) {
    // Adding 0.5 rounds to the nearest frame count, so a quotient a hair under a whole number
    // loses no frame: 5 s gives 250 frames, 0.1 s gives 5.
    for (int i = 0; i < static_cast<int>(seconds / 0.02f + 0.5f); ++i) engine.Frame(0.02f);
  }
};

TEST_F(Effects, EmissionRateIsParticlesPerSecond) {
  auto* smoke = engine.CreateObject("smoke")->AddComponent<ParticleSystem>(ParticleKind::Smoke);
  smoke->SetStartLifetime(10);  // nothing dies during the count
  smoke->SetEmissionRate(1.6f);
  smoke->Clear();
  // 1.6 per second is 0.032 of a particle per frame, so the fraction has to carry over between
  // frames; 250 frames add up to 8.
  Run(5);
  EXPECT_EQ(smoke->ParticleCount(), 8);
  smoke->SetEmissionRate(0);
  Run(1);
  EXPECT_EQ(smoke->ParticleCount(), 8);
  smoke->SetEmissionRate(-3);  // negative rates emit nothing
  EXPECT_EQ(smoke->EmissionRate(), 0);
}

TEST_F(Effects, StartColourGoesToNewParticles) {
  auto* smoke = engine.CreateObject("smoke")->AddComponent<ParticleSystem>(ParticleKind::Smoke);
  smoke->SetStartColor({0.6f, 0.6f, 0.6f, 1});
  smoke->SetEmissionRate(50);
  Run(0.2f);
  ASSERT_GT(smoke->ParticleCount(), 0);
  // New particles go to the back of the list, so the last one was born after the colour was set.
  // Ten frames at 50 per second give about ten of them.
  EXPECT_EQ(smoke->Particles().back().color, Color(0.6f, 0.6f, 0.6f, 1));
}

TEST_F(Effects, PlayAndStopReachChildEffects) {
  GameObject* fire = engine.CreateObject("fire");
  auto* flames = fire->AddComponent<ParticleSystem>(ParticleKind::Fire);
  GameObject* child = engine.CreateObject("smoke", fire->transform());
  auto* smoke = child->AddComponent<ParticleSystem>(ParticleKind::Smoke);
  ASSERT_TRUE(flames->IsPlaying());  // effects play when they are created
  ASSERT_TRUE(smoke->IsPlaying());

  flames->Stop(false);
  EXPECT_FALSE(flames->IsPlaying());
  EXPECT_TRUE(smoke->IsPlaying());
  // Without an argument Stop and Play also reach the children; passing false limits them to this
  // one effect.
  flames->Stop();
  EXPECT_FALSE(smoke->IsPlaying());

  int before = flames->ParticleCount();
  Run(0.1f);
  EXPECT_LE(flames->ParticleCount(), before);  // stopped: existing particles fade, none are added
  flames->Play(false);
  EXPECT_TRUE(flames->IsPlaying());
  EXPECT_FALSE(smoke->IsPlaying());
  flames->Play();
  EXPECT_TRUE(smoke->IsPlaying());
}

TEST_F(Effects, ExplosionBurstsOnceAndEnds) {
  auto* boom = engine.CreateObject("explosion")->AddComponent<ParticleSystem>(ParticleKind::Explosion);
  // Holds before the first frame, so the burst is fired when the component is added.
  EXPECT_EQ(boom->ParticleCount(), boom->BurstCount());
  EXPECT_TRUE(boom->IsPlaying());
  Run(3);
  EXPECT_EQ(boom->ParticleCount(), 0);
  EXPECT_FALSE(boom->IsPlaying());
  EXPECT_FALSE(boom->IsAlive());
}

TEST_F(Effects, TimeScaleZeroFreezesEffects) {
  auto* boom = engine.CreateObject("explosion")->AddComponent<ParticleSystem>(ParticleKind::Explosion);
  // Kept as a copy, since the particle itself moves on in later frames.
  Vector3 p = boom->Particles()[0].position;
  engine.time().timeScale = 0;
  Run(2);
  EXPECT_EQ(boom->ParticleCount(), boom->BurstCount());
  EXPECT_EQ(boom->Particles()[0].position, p);
  engine.time().timeScale = 1;
  Run(0.1f);
  EXPECT_NE(boom->Particles()[0].position, p);
}

TEST_F(Effects, LowQualityEmitsFewerParticles) {
  auto count = [&](int level) {
    Engine e;
    // The level has to be set before the component is added, because the burst is sized and fired
    // at that moment.
    RenderSystem::Install(e).SetQualityLevel(level);
    auto* p = e.CreateObject("sparks")->AddComponent<ParticleSystem>(ParticleKind::Sparks);
    return p->ParticleCount();
  };
  // A system constructed on its own, outside any engine, gives the full burst to compare level 4
  // with.
  EXPECT_EQ(count(4), ParticleSystem(ParticleKind::Sparks).BurstCount());
  EXPECT_LT(count(1), count(4));
  EXPECT_GT(count(1), 0);
}

TEST_F(Effects, SameSeedSameParticles) {
  auto positions = [] {
    Engine e;
    RenderSystem::Install(e);
    auto* p = e.CreateObject("fire")->AddComponent<ParticleSystem>(ParticleKind::Fire);
    for (int i = 0; i < 30; ++i) e.Frame(0.02f);
    std::vector<float> out;
    for (auto& q : p->Particles()) out.insert(out.end(), {q.position.x, q.position.y, q.position.z});
    return out;
  };
  auto a = positions();
  // Two empty lists would compare equal and prove nothing.
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, positions());
}

TEST_F(Effects, ParticlesStartFromTheEmitterAndFollowItsDirection) {
  GameObject* o = engine.CreateObject("jet");
  o->transform()->SetPosition({5, 1, 0});
  o->transform()->SetRotation(Quaternion::Euler(-90, 0, 0));  // +z turned to point up
  auto* p = o->AddComponent<ParticleSystem>(ParticleKind::Smoke);
  // Spread, gravity and emission are all zeroed so that only the emitter's direction moves the
  // five particles.
  p->SetSpread(0);
  p->SetGravityModifier(0);
  p->SetEmissionRate(0);
  p->SetStartLifetime(10);  // all five still alive when they are looked at
  p->Clear();
  p->Emit(5);
  ASSERT_EQ(p->ParticleCount(), 5);
  // Born within a quarter of their size of the emitter.
  for (auto& q : p->Particles()) EXPECT_LE(Vector3::Distance(q.position, {5, 1, 0}), p->StartSize() * 0.25f + 1e-4f);
  Run(0.5f);
  ASSERT_EQ(p->ParticleCount(), 5);
  for (auto& q : p->Particles()) {
    EXPECT_NEAR(q.position.x, 5, 0.5f);
    // The emitter is at y = 1, so after 25 frames the particles must have climbed, while x stays
    // near 5.
    EXPECT_GT(q.position.y, 1.2f);
  }
}

TEST_F(Effects, ParticleCapHolds) {
  auto* p = engine.CreateObject("p")->AddComponent<ParticleSystem>(ParticleKind::Smoke);
  p->SetMaxParticles(7);
  p->SetStartLifetime(100);
  p->Emit(50);
  // The cap cuts a single large Emit short: 7 of the 50 are made.
  EXPECT_EQ(p->ParticleCount(), 7);
}

}  // namespace
}  // namespace tc
