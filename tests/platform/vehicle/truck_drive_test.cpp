// Driving the player's truck on a test ground: accelerating, braking, reversing, turning,
// jumping, resetting, the engine and control flags, and replaying a scripted drive.
#include "truck_fixture.h"

using namespace tc;
using namespace tc::test;

TEST(TruckDriving, AcceleratesStraightAlongItsNoseOnAFlatRoad) {
  TruckWorld w;
  TruckController* truck = w.SpawnSettled();
  ASSERT_NE(truck, nullptr);
  ASSERT_TRUE(truck->IsSimulated());
  EXPECT_EQ(truck->GroundedWheelCount(), 4);
  EXPECT_LT(truck->Speed(), 1.0f);

  truck->SetInput(Throttle(1));
  float last = truck->Speed();
  for (int second = 0; second < 6; ++second) {
    w.Run(1);
    EXPECT_GT(truck->Speed(), last + 3) << "second " << second;
    last = truck->Speed();
  }
  Vector3 p = truck->transform()->Position();
  EXPECT_GT(last, 50);  // km/h after six seconds of full throttle
  EXPECT_LT(last, truck->Settings().maxSpeed * 1.02f);
  EXPECT_GT(p.z, 40);
  EXPECT_NEAR(p.x, 0, 0.5f);
  EXPECT_NEAR(Vector3::Dot(truck->transform()->Forward(), Vector3::Forward()), 1, 1e-3f);
  EXPECT_EQ(truck->GroundedWheelCount(), 4);
  // Speed is how fast the truck moves, in km/h; forward speed is in m/s.
  Vector3 before = truck->transform()->Position();
  w.Step();
  float measured = Vector3::Distance(truck->transform()->Position(), before) / TruckWorld::kStep * 3.6f;
  EXPECT_NEAR(truck->Speed(), measured, measured * 0.005f);
  EXPECT_NEAR(truck->ForwardSpeed() * 3.6f, truck->Speed(), 1.0f);
  // The wheels roll with the road.
  float rolling = truck->ForwardSpeed() / (2 * kPi * truck->FrontLeftWheel()->radius) * 60;
  EXPECT_NEAR(truck->FrontLeftWheel()->Rpm(), rolling, rolling * 0.02f);
}

TEST(TruckDriving, HandbrakeLocksTheRearWheelsAndSwingsTheTail) {
  float turned[2], slowed[2];
  for (int handbrake = 0; handbrake < 2; ++handbrake) {
    TruckWorld w;
    TruckController* truck = w.SpawnSettled();
    truck->SetInput(Throttle(1));
    ASSERT_TRUE(w.RunUntil(10, [&] { return truck->Speed() > 50; }));
    float heading = truck->transform()->Rotation().Heading();
    float speed = truck->Speed();
    TruckInput in;
    in.steer = 0.6f;
    in.handbrake = handbrake == 1;
    truck->SetInput(in);
    w.Run(1);
    turned[handbrake] = Mathf::DeltaAngle(heading, truck->transform()->Rotation().Heading());
    slowed[handbrake] = speed - truck->Speed();
    for (TruckWheel* wheel : truck->Wheels()) {
      SCOPED_TRACE(wheel->gameObject()->Name());
      if (wheel->handbrake && handbrake)
        EXPECT_EQ(wheel->Rpm(), 0);
      else
        EXPECT_GT(wheel->Rpm(), 50);
    }
    EXPECT_GT(UprightCos(truck), 0.95f);
  }
  EXPECT_GT(turned[1], turned[0] * 1.2f);
  EXPECT_GT(slowed[1], slowed[0] * 2);
}

TEST(TruckDriving, BrakesToAStandstillAndStaysThere) {
  TruckWorld w;
  TruckController* truck = w.SpawnSettled();
  truck->SetInput(Throttle(1));
  w.Run(4);
  float entry = truck->ForwardSpeed();
  ASSERT_GT(entry, 10);  // m/s

  truck->SetInput(Brake(1));
  float z0 = truck->transform()->Position().z;
  float stopTime = 0;
  bool stopped = w.RunUntil(6, [&] {
    stopTime += TruckWorld::kStep;
    return truck->ForwardSpeed() < 0.2f;
  });
  ASSERT_TRUE(stopped) << "still at " << truck->Speed() << " km/h";
  float stopDistance = truck->transform()->Position().z - z0;
  // A firm stop: more than 0.5 g, yet not an instant one.
  EXPECT_LT(stopTime, entry / (0.5f * 9.81f));
  EXPECT_GT(stopTime, 0.5f);
  EXPECT_LT(stopDistance, entry * entry / (2 * 0.5f * 9.81f));

  // Let go: it stands still, held by the parking brake, and never creeps backwards.
  truck->SetInput({});
  Vector3 held = truck->transform()->Position();
  w.Run(3);
  EXPECT_LT(Vector3::Distance(truck->transform()->Position(), held), 0.15f);
  // Standing means a speed of nothing: the game adds distance driven from it every frame.
  EXPECT_LT(truck->Speed(), 0.05f);
}

TEST(TruckDriving, ReversesWhenTheBrakeIsHeldAtAStandstill) {
  TruckWorld w;
  TruckController* truck = w.SpawnSettled();
  truck->SetInput(Brake(1));
  w.Run(5);
  EXPECT_LT(truck->transform()->Position().z, -5);
  EXPECT_LT(truck->ForwardSpeed(), -2);
  // The speed reading stays positive when rolling backwards, and reverse gear is slow.
  EXPECT_GT(truck->Speed(), 5);
  EXPECT_LT(truck->Speed(), truck->Settings().reverseSpeed * 1.05f);

  // Throttle while rolling backwards brakes first (firmly), then drives forwards.
  float backwards = -truck->ForwardSpeed();
  truck->SetInput(Throttle(1));
  float stopTime = 0;
  ASSERT_TRUE(w.RunUntil(3, [&] {
    stopTime += TruckWorld::kStep;
    return truck->ForwardSpeed() > -0.2f;
  }));
  EXPECT_LT(stopTime, backwards / (0.5f * 9.81f));
  w.Run(2);
  EXPECT_GT(truck->ForwardSpeed(), 3);
}

TEST(TruckDriving, PositiveSteeringTurnsClockwiseTowardsTheCameraRight) {
  for (float steer : {1.0f, -1.0f}) {
    SCOPED_TRACE(steer);
    TruckWorld w;
    TruckController* truck = w.SpawnSettled(Quaternion::Euler(0, 30, 0));
    GameObject* camObj = w.engine.CreateObject("Main Camera");
    auto* cam = camObj->AddComponent<TruckCamera>();
    cam->SetTarget(truck);
    Vector3 cameraRight = camObj->transform()->Right();
    Vector3 start = truck->transform()->Position();
    float heading0 = truck->transform()->Rotation().Heading();

    truck->SetInput(Throttle(0.6f, steer));
    w.Run(2.5f);
    float turned = Mathf::DeltaAngle(heading0, truck->transform()->Rotation().Heading());
    Vector3 moved = truck->transform()->Position() - start;
    EXPECT_GT(turned * steer, 20);  // positive steering raises the heading (clockwise from above)
    EXPECT_GT(Vector3::Dot(moved, cameraRight) * steer, 2);
    EXPECT_NEAR(truck->SteerInput(), steer, 1e-6f);
    EXPECT_GT(truck->FrontLeftWheel()->SteerAngle() * steer, 5);
    EXPECT_GT(UprightCos(truck), 0.9f);
  }
}

TEST(TruckDriving, ClimbsARampFliesAndLandsOnItsWheels) {
  TruckWorld w;
  // A 16 m ramp rising 15 degrees, its foot at z = 22 and its lip about 4 m up.
  const float pitch = 15;
  w.AddBox("Ramp", {0, 8 * std::sin(pitch * kDeg2Rad) - 0.25f, 30}, {8, 0.5f, 16}, Quaternion::Euler(-pitch, 0, 0),
           "Road");
  TruckController* truck = w.SpawnSettled();
  truck->SetInput(Throttle(1));

  float highest = 0;
  int airborneSteps = 0, longestFlight = 0;
  w.RunUntil(12, [&] {
    highest = std::max(highest, truck->transform()->Position().y);
    airborneSteps = truck->IsGrounded() ? 0 : airborneSteps + 1;
    longestFlight = std::max(longestFlight, airborneSteps);
    return truck->transform()->Position().z > 70;
  });
  EXPECT_GT(highest, 4.5f);             // it went up the ramp
  EXPECT_GT(longestFlight, 15);         // and flew off its lip for a good while
  truck->SetInput({});
  w.Run(4);
  EXPECT_GT(truck->transform()->Position().z, 45);
  EXPECT_EQ(truck->GroundedWheelCount(), 4);
  EXPECT_GT(UprightCos(truck), 0.97f);
}

TEST(TruckDriving, ResetStandsItUprightTurnedTenDegreesAndTwoMetresHigher) {
  struct Case {
    float heading, pitch, roll;
  };
  const Case cases[] = {{0, 0, 0}, {30, 20, 70}, {175, -10, 180}, {-90, 85, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.heading << "/" << c.pitch << "/" << c.roll);
    TruckWorld w;
    TruckController* truck = w.SpawnSettled();
    Quaternion tilted = Quaternion::AngleAxis(c.heading, Vector3::Up()) * Quaternion::AngleAxis(c.pitch, Vector3::Right()) *
                        Quaternion::AngleAxis(c.roll, Vector3::Forward());
    Vector3 at(3, 1.2f, -4);
    truck->Body()->SetPosition(at);
    truck->Body()->SetRotation(tilted);
    truck->Body()->SetVelocity({1, 2, 3});
    truck->Body()->SetAngularVelocity({0.5f, 0, 0.5f});
    float headingBefore = truck->transform()->Rotation().Heading();

    truck->ResetTruck();
    Transform* t = truck->transform();
    EXPECT_NEAR(Vector3::Distance(t->Position(), at + Vector3(0, 2, 0)), 0, 1e-4f);
    EXPECT_NEAR(Mathf::DeltaAngle(headingBefore + 10, t->Rotation().Heading()), 0, 1e-3f);
    EXPECT_NEAR(Vector3::Angle(t->Up(), Vector3::Up()), 0, 0.05f);
    EXPECT_EQ(truck->Body()->Velocity(), Vector3::Zero());
    EXPECT_EQ(truck->Body()->AngularVelocity(), Vector3::Zero());

    // It drops onto its wheels and stands.
    w.Run(2.5f);
    EXPECT_EQ(truck->GroundedWheelCount(), 4);
    EXPECT_GT(UprightCos(truck), 0.99f);
  }
}

TEST(TruckDriving, ResetByNameFromAButton) {
  TruckWorld w;
  TruckController* truck = w.SpawnSettled(Quaternion::Euler(0, 350, 0));
  float y = truck->transform()->Position().y;
  ASSERT_TRUE(truck->CallOperation("ResetTruck", {}));
  EXPECT_NEAR(truck->transform()->Position().y, y + 2, 1e-4f);
  EXPECT_NEAR(truck->transform()->Rotation().Heading(), 0, 1e-3f);  // 350 + 10 wraps to 0
  EXPECT_FALSE(truck->CallOperation("Explode", {}));
}

TEST(TruckEngine, AStoppedEngineRollsToAHaltAndIgnoresTheThrottle) {
  TruckWorld w;
  TruckController* truck = w.SpawnSettled();
  EXPECT_TRUE(truck->EngineRunning());  // spawned ready to drive
  truck->SetInput(Throttle(1));
  w.Run(3);
  ASSERT_GT(truck->Speed(), 25);

  truck->KillEngine();
  EXPECT_FALSE(truck->EngineRunning());
  float before = truck->Speed();
  w.Run(1);
  EXPECT_LT(truck->Speed(), before);
  EXPECT_TRUE(w.RunUntil(15, [&] { return truck->Speed() < 0.5f; }));
  Vector3 halted = truck->transform()->Position();
  w.Run(2);  // throttle still held
  EXPECT_LT(Vector3::Distance(truck->transform()->Position(), halted), 0.1f);

  ASSERT_TRUE(truck->CallOperation("StartEngine", {}));
  EXPECT_TRUE(truck->EngineRunning());
  w.Run(2);
  EXPECT_GT(truck->Speed(), 15);
}

TEST(TruckEngine, TemplatesCanSpawnWithTheEngineOff) {
  TruckWorld w;
  GameObject* tmpl = w.Template();
  tmpl->GetComponent<TruckController>()->runEngineAtAwake = false;
  TruckController* truck = TruckController::Spawn(tmpl, {0, 2.5f, 0}, Quaternion::Identity());
  EXPECT_FALSE(truck->EngineRunning());
  truck->SetInput(Throttle(1));
  w.Run(3);
  EXPECT_LT(truck->Speed(), 1);
}

TEST(TruckEngine, WithoutControlTheTruckIgnoresItsDriver) {
  TruckWorld w;
  TruckController* truck = w.SpawnSettled();
  truck->SetInput(Throttle(1, 1));
  truck->SetCanControl(false);
  EXPECT_EQ(truck->CurrentInput().throttle, 0);
  w.Run(2);
  EXPECT_LT(truck->Speed(), 1);
  EXPECT_EQ(truck->SteerInput(), 0);

  ASSERT_TRUE(truck->CallOperation("SetCanControl", true));
  w.Run(2);
  EXPECT_GT(truck->Speed(), 10);
}

TEST(TruckWheels, FrontLeftWheelReportsWhereItTouchesTheGround) {
  TruckWorld w;
  TruckController* truck = w.SpawnSettled(Quaternion::Euler(0, 90, 0));
  TruckWheel* fl = truck->FrontLeftWheel();
  ASSERT_NE(fl, nullptr);
  EXPECT_EQ(fl->gameObject()->Name(), "WheelFL");
  // Front-left as the driver sees it: ahead of and to the left of the truck's centre.
  Vector3 local = truck->transform()->InverseTransformPoint(fl->transform()->Position());
  EXPECT_LT(local.x, 0);
  EXPECT_GT(local.z, 0);

  ASSERT_TRUE(fl->IsGrounded());
  WheelHit hit;
  ASSERT_TRUE(fl->GetGroundHit(hit));
  EXPECT_NEAR(hit.point.y, 0, 0.01f);
  EXPECT_NEAR(hit.normal.y, 1, 1e-3f);
  EXPECT_GT(hit.force, truck->Body()->Mass() * 9.81f * 0.15f);  // carries about a quarter of the weight
  EXPECT_EQ(hit.collider, w.ground);
  EXPECT_GT(fl->Compression(), 0.05f);
  EXPECT_LT(fl->Compression(), 0.6f);
  // The wheel's object is drawn at the wheel's centre, one radius above the contact.
  EXPECT_NEAR(fl->transform()->Position().y - hit.point.y, fl->radius, 0.02f);

  // Lifted high, it hangs free.
  truck->Body()->SetPosition({0, 40, 0});
  w.Step();
  w.Step();
  EXPECT_FALSE(fl->IsGrounded());
  EXPECT_FALSE(fl->GetGroundHit(hit));
  EXPECT_FALSE(truck->IsGrounded());
}

TEST(TruckWheels, SuspensionRaysIgnoreTriggerVolumes) {
  TruckWorld w;
  GameObject* zone = w.AddBox("BoostPad", {0, 0.5f, 0}, {10, 1, 10}, Quaternion::Identity(), "Trigger");
  zone->GetComponent<BoxCollider>()->SetTrigger(true);
  TruckController* truck = w.SpawnSettled();
  WheelHit hit;
  ASSERT_TRUE(truck->FrontLeftWheel()->GetGroundHit(hit));
  EXPECT_NEAR(hit.point.y, 0, 0.01f);  // on the road, not on the pad's top
}

TEST(TruckSpawning, SpawnsAtThePoseAndRemovesTheWholeTruck) {
  TruckWorld w;
  Console::Clear();
  EXPECT_EQ(TruckController::Spawn(nullptr, {}, {}), nullptr);
  EXPECT_TRUE(Console::Contains("SpawnTruck: the truck template is missing"));
  GameObject* plain = w.engine.CreateTemplate("NotATruck");
  EXPECT_EQ(TruckController::Spawn(plain, {}, {}), nullptr);
  EXPECT_TRUE(Console::Contains("SpawnTruck: NotATruck has no truck controller"));

  Quaternion rot = Quaternion::Euler(0, 45, 0);
  TruckController* truck = TruckController::Spawn(w.Template(2), {5, 3, 7}, rot);
  ASSERT_NE(truck, nullptr);
  EXPECT_EQ(truck->transform()->Position(), Vector3(5, 3, 7));
  EXPECT_EQ(truck->transform()->Rotation(), rot);
  EXPECT_EQ(truck->Settings().index, 2);
  EXPECT_EQ(truck->gameObject()->Layer(), w.engine.layers().NameToLayer("Player"));
  EXPECT_EQ(truck->Wheels().size(), 4u);
  EXPECT_FLOAT_EQ(truck->Body()->Mass(), ShippedTrucks()[2].mass);
  int bodies = w.physics->BodyCount();

  uint64_t id = truck->gameObject()->Id();
  TruckController::Remove(truck->gameObject());
  w.Step();
  EXPECT_EQ(w.engine.FindById(id), nullptr);
  EXPECT_EQ(w.engine.Find("WheelFL"), nullptr);
  EXPECT_EQ(w.physics->BodyCount(), bodies - 1);
  w.Run(0.5f);  // the world steps on without the removed truck's wheels
}

TEST(TruckHandling, ThePresetIsFixedWhenTheTruckIsSpawned) {
  TruckWorld w(HandlingPreset::Fun);
  TruckController* first = w.SpawnSettled();
  VehicleSettings::Global().SelectPreset(HandlingPreset::Simulator);
  EXPECT_EQ(first->Preset(), HandlingPreset::Fun);
  TruckController* second = w.SpawnSettled(Quaternion::Identity(), 0, {20, 0, 0});
  EXPECT_EQ(second->Preset(), HandlingPreset::Simulator);
  EXPECT_EQ(first->Preset(), HandlingPreset::Fun);
}

namespace {

struct PresetRun {
  float speedAfter12s = 0;  // km/h on the straight
  float steerRise = 0;      // seconds for the steering to go from centre to full lock
  float airPitchRate = 0;   // rad/s gained in half a second in the air with the throttle held
  float cornering = 0;      // most m/s² sideways, turning in at full lock from 60 km/h
};

PresetRun Measure(HandlingPreset preset) {
  PresetRun r;
  {
    TruckWorld w(preset);
    TruckController* truck = w.SpawnSettled();
    truck->SetInput(Throttle(1));
    w.Run(12);
    r.speedAfter12s = truck->Speed();
    truck->SetInput(Throttle(0, 1));
    w.RunUntil(3, [&] {
      r.steerRise += TruckWorld::kStep;
      return truck->SteerInput() >= 1;
    });
  }
  {
    TruckWorld w(preset);
    TruckController* truck = w.SpawnSettled();
    truck->SetInput(Throttle(1));
    w.RunUntil(20, [&] { return truck->Speed() > 60; });
    truck->SetInput(Throttle(0.5f, 1));
    for (int i = 0; i < 100; ++i) {
      w.Step();
      float sideways = truck->MovingVelocity().Magnitude() * std::fabs(truck->Body()->AngularVelocity().y);
      r.cornering = std::max(r.cornering, sideways);
    }
  }
  {
    TruckWorld w(preset);
    TruckController* truck = TruckController::Spawn(w.Template(), {0, 60, 0}, Quaternion::Identity());
    truck->SetInput(Throttle(1));
    w.Run(0.5f);
    r.airPitchRate = Vector3::Dot(truck->Body()->AngularVelocity(), truck->transform()->Right());
  }
  return r;
}

}  // namespace

TEST(TruckHandling, ThePresetsFeelClearlyDifferent) {
  PresetRun fun = Measure(HandlingPreset::Fun);
  PresetRun sim = Measure(HandlingPreset::Simulator);
  PresetRun arcade = Measure(HandlingPreset::SemiArcade);

  // Top speed on the same straight: semi-arcade fastest, the simulator slowest.
  EXPECT_GT(arcade.speedAfter12s, fun.speedAfter12s * 1.08f);
  EXPECT_GT(fun.speedAfter12s, sim.speedAfter12s * 1.15f);
  // Steering response: fun quickest, the simulator lazy.
  EXPECT_LT(fun.steerRise, arcade.steerRise);
  EXPECT_LT(arcade.steerRise, sim.steerRise * 0.6f);
  // Grip: the fun handling corners hardest, the simulator slides first.
  EXPECT_GT(fun.cornering, arcade.cornering * 1.1f);
  EXPECT_GT(arcade.cornering, sim.cornering * 1.3f);
  EXPECT_GT(sim.cornering, 5);
  // Air control: the stunt handling pitches hardest, the simulator gives none.
  EXPECT_GT(arcade.airPitchRate, fun.airPitchRate * 1.2f);
  EXPECT_GT(fun.airPitchRate, 0.2f);
  EXPECT_NEAR(sim.airPitchRate, 0, 0.02f);
}

namespace {

// Ten seconds of a scripted drive: away, a bend, handbrake, a stop and a reverse. Returns a
// hash of the truck's state bits at the end, and where it ended up.
uint64_t ScriptedDrive(Vector3& endPosition) {
  TruckWorld w;
  w.AddBox("Bump", {6, 0.15f, 30}, {4, 0.3f, 1}, Quaternion::Identity(), "Road");
  TruckController* truck = TruckController::Spawn(w.Template(1), {0, 2.5f, 0}, Quaternion::Identity());
  struct Cue {
    float at;
    TruckInput input;
  };
  TruckInput handbrakeTurn = Throttle(0.3f, -1);
  handbrakeTurn.handbrake = true;
  const Cue script[] = {{0.0f, {}},
                        {1.0f, Throttle(1)},
                        {3.5f, Throttle(0.8f, 0.6f)},
                        {5.0f, handbrakeTurn},
                        {6.5f, Brake(1)},
                        {8.5f, Brake(0.5f)},
                        {9.5f, {}}};
  size_t next = 0;
  for (int step = 0; step < 500; ++step) {
    float t = static_cast<float>(step) * TruckWorld::kStep;
    while (next < std::size(script) && script[next].at <= t) truck->SetInput(script[next++].input);
    w.Step();
  }
  StateHasher h;
  h.Add(truck->transform()->Position());
  h.Add(truck->transform()->Rotation());
  h.Add(truck->Body()->Velocity());
  h.Add(truck->Body()->AngularVelocity());
  for (TruckWheel* wheel : truck->Wheels()) wheel->HashState(h);
  h.Add(w.physics->PoseHash());
  endPosition = truck->transform()->Position();
  return h.Value();
}

}  // namespace

TEST(TruckDriving, ATenSecondScriptedDriveEndsInTheSamePoseTwice) {
  Vector3 first, second;
  uint64_t a = ScriptedDrive(first);
  uint64_t b = ScriptedDrive(second);
  EXPECT_GT(Vector3::Distance(first, Vector3(0, first.y, 0)), 20);  // it really went somewhere
  EXPECT_EQ(first, second);
  EXPECT_EQ(a, b);
}

TEST(TruckHandling, UnderReversedGravityTheForgivingHandlingsLandOnTheirWheels) {
  struct Case {
    HandlingPreset preset;
    bool onWheels;
  };
  const Case cases[] = {{HandlingPreset::Fun, true}, {HandlingPreset::SemiArcade, true}, {HandlingPreset::Simulator, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(HandlingPresetName(c.preset));
    TruckWorld w(c.preset);
    w.AddBox("Ceiling", {0, 14.5f, 0}, {60, 1, 60}, Quaternion::Identity(), "Road");
    TruckController* truck = w.SpawnSettled();
    // A stunt course's gravity zone: the truck falls upwards, onto the ceiling.
    w.physics->SetGravity({0, 8, 0});
    w.Run(5);
    EXPECT_GT(truck->transform()->Position().y, 10);
    if (c.onWheels) {
      EXPECT_EQ(truck->GroundedWheelCount(), 4);
      EXPECT_LT(truck->transform()->Up().y, -0.97f);  // wheels to the ceiling
    } else {
      EXPECT_EQ(truck->GroundedWheelCount(), 0);  // left on its roof
      EXPECT_GT(truck->transform()->Up().y, 0.97f);
    }
  }
}

TEST(TruckWheels, FollowTheBodyThroughKinematicAndDisabledSpells) {
  TruckWorld w;
  TruckController* truck = w.SpawnSettled();
  truck->SetInput(Throttle(1));
  w.Run(1);

  // Held kinematic (a cut scene, a revive): the wheels push nothing, nothing turns to NaN.
  truck->Body()->SetKinematic(true);
  Vector3 held = truck->transform()->Position();
  w.Run(1);
  EXPECT_EQ(truck->transform()->Position(), held);
  truck->Body()->SetKinematic(false);
  w.Run(2);
  EXPECT_GT(truck->Speed(), 15);
  EXPECT_EQ(truck->GroundedWheelCount(), 4);

  // The body switched off and on again (a new Bullet body): the wheels are rebuilt on it.
  truck->Body()->SetEnabled(false);
  w.Step();
  EXPECT_FALSE(truck->IsSimulated());
  truck->Body()->SetEnabled(true);
  w.Run(2);
  EXPECT_TRUE(truck->IsSimulated());
  EXPECT_EQ(truck->GroundedWheelCount(), 4);
  EXPECT_GT(truck->Speed(), 15);
  Vector3 v = truck->Body()->Velocity();
  EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
}

// The speed a HUD shows: nothing for a truck that stands, even while it settles after spawning,
// the speed along its nose while it drives, and a reverse sign while it backs up.
TEST(TruckReadout, StandingReadsZeroAndReverseIsShownAsSuch) {
  TruckWorld w;
  TruckController* truck = TruckController::Spawn(w.Template(), {0, 2.5f, 0}, Quaternion::Identity());
  // Dropped onto its wheels with no input: at no frame does it read as moving.
  for (int i = 0; i < 75; ++i) {
    w.Step();
    ASSERT_EQ(SpeedReadout(*truck), "0 km/h") << "frame " << i << ", body " << truck->Speed() << " km/h";
  }
  truck->SetInput(Throttle(1));
  w.Run(3);
  const std::string forward = SpeedReadout(*truck);
  EXPECT_EQ(forward, std::to_string(static_cast<int>(std::lround(truck->ForwardSpeed() * 3.6f))) + " km/h");
  EXPECT_GT(truck->ForwardSpeed() * 3.6f, 20);
  truck->SetInput(Brake(1));
  ASSERT_TRUE(w.RunUntil(8, [&] { return truck->ForwardSpeed() < -2; }));
  w.Run(1);
  const std::string back = SpeedReadout(*truck);
  EXPECT_EQ(back, "R " + std::to_string(static_cast<int>(std::lround(-truck->ForwardSpeed() * 3.6f))) + " km/h");
}

// Off the gas, a heavy truck rolls to a stop within a few seconds instead of coasting on.
TEST(TruckDriving, OffTheGasItRollsToAStopWithinAFewSeconds) {
  TruckWorld w;
  TruckController* truck = w.SpawnSettled();
  truck->SetInput(Throttle(1));
  ASSERT_TRUE(w.RunUntil(6, [&] { return truck->ForwardSpeed() * 3.6f >= 25; }));
  truck->SetInput({});
  w.Run(3);
  EXPECT_LT(truck->ForwardSpeed() * 3.6f, 10) << "after 3 s of coasting";
  w.Run(3);
  EXPECT_LT(truck->Speed(), 1.5f) << "after 6 s of coasting";
}
