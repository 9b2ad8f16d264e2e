// Damage stages: smoke, fire with the burning sound, explosion and the burnt wreck, burning
// down, reset, and the hazard lights and wheel switch of a fresh vehicle.
#include <gtest/gtest.h>

#include "ai_world.h"

namespace tc::testing {
namespace {

// A world with one car on its rails close to a player who stands beside the road.
struct CloseCar {
  // The order matters: the car must exist before LanePoint can place the player next to it, about
  // 42 units away on the ground. The wait then lets the traffic system classify the car as close,
  // which the tests rely on. EXPECT_TRUE is used because ASSERT macros do not work in a
  // constructor.
  explicit CloseCar(AIWorldOptions o = {}) : w(std::move(o)) {
    w.Start();
    car = w.Spawn(0.3f);
    w.AddPlayer({0, 0.9f, 300});
    w.ParkPlayer(w.LanePoint(car) + Vector3{40, 0.9f, 12});
    EXPECT_TRUE(w.RunUntil([&] { return w.Record(car).CalculationMode == kCalcModeClose; }, 1.0f));
  }
  AICarHandler& H() { return w.Handler(car); }
  VehicleTrafficData& V() { return w.Vehicle(car); }
  AIWorld w;
  int car = -1;
};

float GreyFactor(const Color& c) { return (1.0f - c.r) / 0.5f; }  // 0 white .. 1 grey

TEST(DamageStages, EffectsFollowHealth) {
  struct Case {
    std::vector<float> hits;
    bool smoke;
    float smokeRate, grey;
    bool fire;
    float fireRate;
    bool destroyed;
  };
  // Health starts at 1, and the expected values follow from the total damage d: smoke rate 2d,
  // fire rate 5d, and grey d capped at 1. Two hits of 0.8 make d = 1.6, hence smoke 3.2, grey 1
  // and fire 8.
  const Case cases[] = {
      {{0.2f}, false, 0, 0, false, 0, false},                // 0.8: intact
      {{0.25f}, true, 0.5f, 0.25f, false, 0, false},         // 0.75: smoke starts
      {{0.8f}, true, 1.6f, 0.8f, false, 0, false},           // one player hit
      {{0.5f, 0.5f}, true, 2.0f, 1.0f, true, 5.0f, false},   // 0: burning
      {{0.8f, 0.8f}, true, 3.2f, 1.0f, true, 8.0f, true},    // two player hits: all in one update
  };
  for (const Case& c : cases) {
    CloseCar f;
    // No frame runs between the hits or before the checks, so DamageVehicle itself must enter each
    // stage. A frame in between would also let a burning car lose health and shift the expected
    // rates.
    for (float hit : c.hits) f.H().DamageVehicle(hit);
    AICarHandler& h = f.H();
    SCOPED_TRACE(h.VehicleHealth);
    ASSERT_EQ(h.SmokeParticles != nullptr, c.smoke);
    if (c.smoke) {
      EXPECT_TRUE(h.SmokeParticles->transform()->Parent() == f.V().VehicleObj->transform());
      EXPECT_EQ(h.SmokeParticles->transform()->LocalPosition(), (Vector3{0, 0, 2.75f}));
      // The rotations are compared by the angle between them, since a quaternion and its negative
      // describe the same rotation.
      EXPECT_LT(Quaternion::Angle(h.SmokeParticles->transform()->LocalRotation(), Quaternion::Euler(0, 180, 0)), 0.01f);
      EXPECT_NEAR(h.SmokeEmission->EmissionRate(), c.smokeRate, 1e-4f);
      EXPECT_NEAR(GreyFactor(h.SmokeMain->StartColor()), c.grey, 1e-4f);
      EXPECT_TRUE(h.SmokeEmission->IsPlaying());
    }
    ASSERT_EQ(h.FireParticles != nullptr, c.fire);
    EXPECT_EQ(h.BurningAudioSource->IsPlaying(), c.fire);
    if (c.fire) {
      EXPECT_EQ(h.FireParticles->transform()->LocalPosition(), (Vector3{0, 1.5f, 2.75f}));
      EXPECT_NEAR(h.FireEmission->EmissionRate(), c.fireRate, 1e-4f);
      EXPECT_EQ(h.BurningAudioSource->Volume(), 1.0f);
    }
    EXPECT_EQ(h.IsDestroyed, c.destroyed);
    EXPECT_EQ(h.Explosion != nullptr, c.destroyed);
    const auto& mats = h.VehicleBodyRenderer->Materials();
    ASSERT_EQ(mats.size(), 2u);
    // One comparison covers both directions: a wreck must have the burnt material in both slots,
    // and a car that is not destroyed in neither.
    for (const auto& m : mats) EXPECT_EQ(m == f.w.manager->BurntMaterial, c.destroyed);
  }
}

TEST(DamageStages, EachEffectIsMadeOnceAndReused) {
  CloseCar f;
  f.H().DamageVehicle(0.5f);
  GameObject* smoke = f.H().SmokeParticles;
  f.H().DamageVehicle(0.6f);  // -0.1: burning
  GameObject* fire = f.H().FireParticles;
  f.w.Seconds(1.0f);
  // A second of burning costs about 0.05, so this hit takes the health from about -0.15 to -0.25.
  // That is still short of the explosion near -0.5, and the car stays in the fire stage.
  f.H().DamageVehicle(0.1f);
  EXPECT_EQ(f.H().SmokeParticles, smoke);
  EXPECT_EQ(f.H().FireParticles, fire);
  // Equal pointers alone would not reveal a second smoke object left attached to the car, so the
  // children are counted as well.
  int smokes = 0;
  Transform* t = f.V().VehicleObj->transform();
  for (int i = 0; i < t->ChildCount(); ++i)
    if (t->GetChild(i)->gameObject()->Name() == "SmokeParticles") ++smokes;
  EXPECT_EQ(smokes, 1);
}

TEST(DamageStages, ABurningCarExplodesAfterTenSecondsOfUpdatesButNotWhileFar) {
  CloseCar f;
  f.H().DamageVehicle(1.0f);  // exactly 0
  ASSERT_NE(f.H().FireParticles, nullptr);
  const double start = f.w.engine.time().time();
  ASSERT_TRUE(f.w.RunUntil([&] { return f.H().IsDestroyed; }, 11.0f));
  // Burning takes 0.05 health a second, so a car that starts at 0 reaches the explosion at -0.5
  // after ten seconds.
  EXPECT_NEAR(f.w.engine.time().time() - start, 10.0, 0.05);

  CloseCar far;
  // The car starts burning at -0.1 and loses at most 0.275 in the next 5.5 seconds, so it is still
  // whole when it becomes far.
  far.H().DamageVehicle(1.1f);
  far.w.ParkPlayer({0, 0.9f, 900});
  far.w.Seconds(5.5f);  // a close car is classified again after 5 s: far
  ASSERT_EQ(far.w.Record(far.car).CalculationMode, kCalcModeFar);
  const float health = far.H().VehicleHealth;
  // Twelve more seconds of burning would cost 0.6 and destroy the car. The exact comparison below
  // shows that a far car loses no health at all.
  far.w.Seconds(12.0f);
  EXPECT_EQ(far.H().VehicleHealth, health);
  EXPECT_FALSE(far.H().IsDestroyed);
}

TEST(DamageStages, WithoutAnExplosionTemplateACarBurnsForEver) {
  CloseCar f;
  f.w.manager->ExplosionParticlesTemplate = nullptr;
  f.H().DamageVehicle(1.0f);
  f.w.Seconds(15.0f);
  EXPECT_FALSE(f.H().IsDestroyed);
  // Fifteen seconds at 0.05 a second give -0.75, well past the point where a car with an explosion
  // template blows up. The fire keeps growing with the damage, to 1.75 * 5 = 8.75.
  EXPECT_NEAR(f.H().VehicleHealth, -0.75f, 0.01f);
  EXPECT_NEAR(f.H().FireEmission->EmissionRate(), (1.0f + 0.75f) * 5.0f, 0.05f);
}

TEST(DamageStages, AbsentTemplatesSwitchOffTheirEffect) {
  AIWorldOptions o;
  o.effects = false;
  CloseCar f(o);
  // This leaves -0.6, which destroys a car that has its effect templates.
  f.H().DamageVehicle(1.6f);
  EXPECT_EQ(f.H().SmokeParticles, nullptr);
  EXPECT_EQ(f.H().FireParticles, nullptr);
  EXPECT_FALSE(f.H().BurningAudioSource->IsPlaying()) << "the burning sound belongs to the fire stage";
  EXPECT_FALSE(f.H().IsDestroyed);
}

TEST(DamageStages, HealthIsNotClampedAndAWreckTakesNoFurtherEffect) {
  CloseCar f;
  // Negative damage repairs, and there is no upper limit at 1. The next hit must therefore be 2.1
  // to bring 1.5 down to -0.6.
  f.H().DamageVehicle(-0.5f);
  EXPECT_EQ(f.H().VehicleHealth, 1.5f);
  f.H().DamageVehicle(2.1f);  // -0.6: destroyed
  ASSERT_TRUE(f.H().IsDestroyed);
  const float rate = f.H().SmokeEmission->EmissionRate();
  // DamageVehicle still lowers a wreck's health, from -0.6 to -1.6, but leaves its smoke alone.
  // OnWeaponAttack below does not even change the health, though it would otherwise cost 5.
  f.H().DamageVehicle(1.0f);
  EXPECT_NEAR(f.H().VehicleHealth, -1.6f, 1e-5f);
  EXPECT_EQ(f.H().SmokeEmission->EmissionRate(), rate);
  f.H().OnWeaponAttack(1.0f);
  EXPECT_NEAR(f.H().VehicleHealth, -1.6f, 1e-5f);
}

TEST(DamageStages, WeaponAttacksCostFiveTimesTheirValueAndDetach) {
  CloseCar f;
  f.H().OnWeaponAttack(0.1f);
  EXPECT_NEAR(f.H().VehicleHealth, 0.5f, 1e-5f);
  EXPECT_FALSE(f.V().IsOnRoad);
  f.H().OnWeaponAttack(0.01f);  // already off its rails: still takes the damage
  EXPECT_NEAR(f.H().VehicleHealth, 0.45f, 1e-5f);
}

TEST(DamageStages, AWreckStandsStillWhateverItsInputs) {
  CloseCar f;
  f.H().DebugBringOffRoad();
  // The driving inputs are set before the destroying hit, so the checks pass only if the wreck's
  // own updates overwrite them.
  f.H().Inputs.InputAcceleration = 1.0f;
  f.H().Inputs.WantedRPM = 3000.0f;
  f.H().DamageVehicle(1.6f);
  f.w.Frames(2);
  const AICarInputs& in = f.H().Inputs;
  EXPECT_EQ(in.InputAcceleration, 0.0f);
  EXPECT_EQ(in.InputBrake, 1.0f);
  EXPECT_TRUE(in.IsHandbrakeActive);
  EXPECT_EQ(in.WantedRPM, 0.0f);
  EXPECT_EQ(in.Speed, 0.0f);
}

TEST(Reset, MakesTheCarIntactAndSilencesItsFire) {
  CloseCar f;
  f.H().DamageVehicle(1.6f);
  ASSERT_TRUE(f.H().IsDestroyed);
  // The sound must still be playing on the wreck, or the silence checked after the reset would
  // prove nothing.
  ASSERT_TRUE(f.H().BurningAudioSource->IsPlaying());
  GameObject* smoke = f.H().SmokeParticles;
  // ResetVehicle clears the handler's pointers at once, but the removal of the object is checked a
  // frame later. The raw pointer may dangle by then, so an ObjectRef is kept to ask whether the
  // object still exists.
  ObjectRef smokeRef(smoke);
  f.H().ResetVehicle();
  EXPECT_EQ(f.H().VehicleHealth, 1.0f);
  EXPECT_FALSE(f.H().IsDestroyed);
  EXPECT_EQ(f.H().SmokeParticles, nullptr);
  EXPECT_EQ(f.H().FireParticles, nullptr);
  EXPECT_EQ(f.H().Explosion, nullptr);
  EXPECT_EQ(f.H().VehicleBodyRenderer->Materials(), (std::vector<std::shared_ptr<Material>>{f.w.paint, f.w.glass}));
  // The fire is gone, so is its sound.
  EXPECT_FALSE(f.H().BurningAudioSource->IsPlaying());
  EXPECT_FALSE(f.H().IsHazardsActive);
  f.w.Frames(1);
  EXPECT_FALSE(smokeRef.Get()) << "the effect instances are removed";
  // Damage after a reset makes a new smoke.
  f.H().DamageVehicle(0.5f);
  EXPECT_NE(f.H().SmokeParticles, nullptr);
}

TEST(Reset, ANeverDestroyedCarKeepsItsMaterialsButLosesItsSmoke) {
  CloseCar f;
  auto* r = f.H().VehicleBodyRenderer;
  auto chrome = Material::Create("Chrome", {0.9f, 0.9f, 0.9f, 1});
  // A reset that always put back the materials saved at set-up would turn this slot back to glass.
  // Only a destroyed car gets them back.
  r->SetMaterial(1, chrome);  // changed by something else since set-up
  f.H().DamageVehicle(0.5f);
  f.H().ResetVehicle();
  EXPECT_EQ(f.H().SmokeParticles, nullptr);
  EXPECT_EQ(r->Materials()[1], chrome);
}

TEST(SetUp, AFreshCarShowsNothingAndKeepsItsLampsUntilTheyAreSwitched) {
  CloseCar f;
  AICarHandler& h = f.H();
  EXPECT_EQ(h.SmokeParticles, nullptr);
  EXPECT_EQ(h.FireParticles, nullptr);
  EXPECT_EQ(h.Explosion, nullptr);
  // The lamps are switched by moving two objects: the one to be seen sits at HazardsActivePos,
  // while the lit one waits 10000 units below until it is needed.
  EXPECT_EQ(h.HazardsDisabledTrasform->LocalPosition(), (Vector3{0, 1.0f, -2.1f}));
  EXPECT_EQ(h.HazardsActiveTransform->LocalPosition(), (Vector3{0, -10000.0f, 0}));
  EXPECT_EQ(h.HazardsActivePos, (Vector3{0, 1.0f, -2.1f}));
  EXPECT_EQ(h.VehicleBodyMaterials, (std::vector<std::shared_ptr<Material>>{f.w.paint, f.w.glass}));
  // The handler's wheel lists point into this car, not the template.
  ASSERT_EQ(h.Config.FrontWheels.size(), 2u);
  ASSERT_EQ(h.Config.RearWheels.size(), 2u);
  for (WheelCollider* wheel : h.Config.FrontWheels) EXPECT_TRUE(wheel->transform()->IsChildOf(f.V().VehicleObj->transform()));
  // The first two wheel meshes must be the front pair, ahead of the car's origin, because the
  // controller picks the meshes to steer by their place in the list.
  EXPECT_GT(h.Config.WheelTransforms[0]->LocalPosition().z, 0.0f);
  EXPECT_GT(h.Config.WheelTransforms[1]->LocalPosition().z, 0.0f);
}

TEST(Hazards, LitForTwoSecondsThenAlternatingEverySecond) {
  CloseCar f;
  AICarHandler& h = f.H();
  h.SetHazardsActive(true);
  auto lit = [&] { return h.HazardsActiveTransform->LocalPosition() == h.HazardsActivePos; };
  auto unlit = [&] { return h.HazardsDisabledTrasform->LocalPosition() == h.HazardsActivePos; };
  ASSERT_TRUE(lit());
  ASSERT_FALSE(unlit());
  // Sample the middle of each second.
  const bool expected[] = {true, true, false, true, false, true};
  f.w.Seconds(0.5f);
  for (bool on : expected) {
    EXPECT_EQ(lit(), on) << f.w.engine.time().time();
    EXPECT_EQ(unlit(), !on);
    f.w.Seconds(1.0f);
  }
  h.SetHazardsActive(false);
  f.w.Frames(1);
  EXPECT_FALSE(lit());
  EXPECT_TRUE(unlit());
  EXPECT_FALSE(h.HazardsCurrentlyActive);
}

TEST(WheelSwitch, FollowsTheFlagOnlyWhenItChanges) {
  AIWorld w;
  // The car is instantiated straight from the template and no frame runs, so only the calls below
  // switch its wheels.
  GameObject* car = w.engine.Instantiate(w.carTemplate, Vector3{0, 0, -3.5f}, Quaternion::Identity());
  AICarHandler* h = car->GetComponent<AICarHandler>();
  ASSERT_EQ(h->Config.RearWheels.size(), 2u);
  // A fresh handler's cache is on: switching on changes nothing, even a wheel turned off by hand.
  h->Config.RearWheels[0]->SetEnabled(false);
  h->SetWheelCollidersActive(true);
  EXPECT_FALSE(h->Config.RearWheels[0]->Enabled());
  h->SetWheelCollidersActive(false);
  for (WheelCollider* wheel : h->Config.FrontWheels) EXPECT_FALSE(wheel->Enabled());
  // This time the flag really changes, so each wheel is switched on, including the rear one turned
  // off by hand above.
  h->SetWheelCollidersActive(true);
  for (WheelCollider* wheel : h->Config.FrontWheels) EXPECT_TRUE(wheel->Enabled());
  for (WheelCollider* wheel : h->Config.RearWheels) EXPECT_TRUE(wheel->Enabled());
}

}  // namespace
}  // namespace tc::testing
