// The free-driving controller of a vehicle off its rails: steering and throttle towards the next
// corner with corrections from a fan of obstacle sphere casts, the reverse manoeuvre, and the
// drivetrain on the wheel colliders with tyre grip, wheel-mesh animation and anti-roll.
#include <cmath>

#include "ai/ai_car_handler.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "traffic/traffic_lane_manager.h"

namespace tc {

namespace {
constexpr float kMphPerMetrePerSecond = 2.23694f;
constexpr float kRayRadius = 1.0f;
constexpr float kRayLength = 15.0f;
constexpr float kAntiRollStrength = 100.0f;
// The player's truck is what a car off its rails must never push or back into: it can stand
// there with the player reading a menu. Everything else (walls, buildings, props, other cars)
// the car creeps up to and steers round, and it backs away from it as far as it must.
// Nearer than this (origin to where the sphere touches) the truck dead ahead is in the way: the
// car stands instead of creeping into it. Rolling, it also needs its braking distance.
constexpr float kStandOffAhead = 3.75f;
constexpr float kBrakingDecel = 5.0f;  // m/s², what the car counts on when braking for the truck
// How far behind the car a sphere cast looks for the truck before it backs up: the car is about
// 4.2 long, so this leaves about three metres between its tail and the truck.
constexpr float kRearLook = 4.0f;
// Backing away from the truck is a creep: past this many mph backwards the car lets the throttle
// go, so that it never gains the run-up that would carry it into the truck when it drives on.
constexpr float kReverseCreep = 5.0f;

bool IsPlayer(const TrafficLaneManager& manager, const RaycastHit& hit) {
  return hit.gameObject && (manager.PlayerLayer & MaskOf(hit.gameObject->Layer())) != 0;
}

// Whether the player's truck stands within kRearLook behind the car: cast only when it means to
// back up.
bool PlayerBehind(const AICarHandler& car) {
  const TrafficLaneManager* manager = TrafficLaneManager::Instance;
  PhysicsWorld* physics = PhysicsWorld::Of(car.engine());
  if (!physics || !manager) return false;
  const Transform* t = car.transform();
  RaycastHit hit;
  return physics->SphereCast(t->Position(), kRayRadius, -t->Forward(), kRearLook, hit, manager->ObstacleLayer) &&
         IsPlayer(*manager, hit);
}

float MoveTowardsAngle(float current, float target, float maxDelta) {
  const float delta = Mathf::DeltaAngle(current, target);
  if (std::fabs(delta) <= maxDelta) return target;
  return current + (delta > 0 ? maxDelta : -maxDelta);
}
}  // namespace

float AICarHandler::FixDegrees(float Angle) {
  // A huge or non-finite angle would keep the folding loops below running for ever.
  if (!std::isfinite(Angle)) Angle = 0.0f;
  if (std::fabs(Angle) > 3600.0f) Angle = std::fmod(Angle, 360.0f);
  while (Angle < 0.0f) Angle += 360.0f;
  while (Angle > 360.0f) Angle -= 360.0f;
  while (Angle > 180.0f) Angle -= 360.0f;
  return Angle < 0.0f ? Angle + 180.0f : Angle - 180.0f;
}

int AICarHandler::RaycastCount() const {
  if (!(AngleInc > 0.0f) || !(VisionAngle > 0.0f)) return 0;
  return Mathf::CeilToInt(VisionAngle / AngleInc);
}

void AICarHandler::AIInputCalculation(const Vector3& Source, const Vector3& Target, float& Distance) {
  const float dt = DeltaTime();
  const float bearing = std::atan2(Source.z - Target.z, Source.x - Target.x) * 57.29578f;
  const float c = bearing + (transform()->LocalEulerAngles().y - 90.0f);
  // Signed angle from the heading to the target, positive to the right.
  const float e = -FixDegrees(c);
  Distance = Vector3::Distance(Source, Target);

  Inputs.RaycastSpeedAdjustment = 1.0f;
  float sum = 0.0f;
  bool close = false;
  float truckAhead = -1.0f;  // the centre ray's hit distance when it sees the player's truck
  bool truckInView = false;  // some ray sees the truck
  for (size_t i = 0; i < RaycastHitDistance.size(); ++i) {
    const float d = RaycastHitDistance[i];
    if (d < 0.0f) continue;
    const bool truck = i < RaycastHitPlayer.size() && RaycastHitPlayer[i];
    truckInView = truckInView || truck;
    const float g = 2.0f * AngleInc * static_cast<float>(i) / VisionAngle - 1.0f;
    float contribution;
    if (std::fabs(g) < 1e-4f) {
      float adjust = Mathf::Clamp(d / 15.0f - 0.5f, -1.0f, 1.0f);
      if (adjust <= 0.0f) {
        adjust += 0.25f;
        if (adjust >= 0.0f) adjust = 0.0f;
      }
      Inputs.RaycastSpeedAdjustment = adjust;
      close = d <= 10.0f;
      if (truck) truckAhead = d;
      // A dead-ahead obstacle pushes the steering further the way it already turns.
      const float s = Inputs.InputHorizontal > 0.0f ? 0.25f : -0.25f;
      contribution = (s - g) * (1.0f - d / 30.0f);
    } else if (g > 0.0f) {
      contribution = Mathf::Clamp(g - 1.1f, -1.0f, 0.0f);
    } else {
      contribution = Mathf::Clamp(g + 1.1f, 0.0f, 1.0f);
    }
    sum += contribution;
  }

  const bool blocked = Inputs.RaycastSpeedAdjustment < 0.0f || close ||
                       (Inputs.InputAcceleration >= 0.1f && std::fabs(Inputs.Speed) < 5.0f);
  if (blocked) {
    Inputs.WantToReverseTimer += dt;
    if (Inputs.WantToReverseTimer >= 2.0f) {
      Inputs.WantToReverse = true;
      Inputs.WantToReverseTimer = 5.0f;
    }
  } else if (Inputs.WantToReverse) {
    Inputs.WantToReverseTimer -= dt;
    if (Inputs.WantToReverseTimer < 0.0f) {
      Inputs.WantToReverse = false;
      // A refractory spell: the next manoeuvre needs a long block.
      Inputs.WantToReverseTimer = -8.0f;
    }
  } else {
    Inputs.WantToReverseTimer = Mathf::MoveTowards(Inputs.WantToReverseTimer, 0.0f, dt);
  }

  Inputs.RaycastHorizontalAdjustment = Mathf::Clamp(sum, -1.0f, 1.0f);
  Inputs.InputHorizontal = Mathf::Clamp(
      e / Config.MaxSteer + (Inputs.WantToReverse ? 0.0f : Inputs.RaycastHorizontalAdjustment), -1.0f, 1.0f);
  const float metresPerSecond = Inputs.Speed / kMphPerMetrePerSecond;
  const float stopping = kStandOffAhead + metresPerSecond * std::fabs(metresPerSecond) / (2.0f * kBrakingDecel);
  if (Inputs.WantToReverse) {
    // Backing up with the wheels turned the other way, unless the truck stands right behind:
    // then the car stands (a forward demand while rolling back brakes) and waits.
    Inputs.InputHorizontal = -Inputs.InputHorizontal;
    if (PlayerBehind(*this))
      Inputs.InputAcceleration = Inputs.Speed < -1.0f ? 0.2f : 0.0f;
    else
      Inputs.InputAcceleration = truckInView && Inputs.Speed < -kReverseCreep ? 0.0f : -0.2f;
  } else if (truckAhead >= 0.0f && truckAhead < stopping) {
    // The truck dead ahead within the stopping distance: brake (a backward demand while rolling
    // forward brakes), and stand once stopped rather than creep into it.
    Inputs.RaycastSpeedAdjustment = 0.0f;
    Inputs.InputAcceleration = Inputs.Speed > 1.0f ? -0.2f : 0.0f;
  } else {
    Inputs.RaycastSpeedAdjustment = Mathf::Clamp(Inputs.RaycastSpeedAdjustment, 0.1f, 1.0f);
    const float upper = Inputs.Speed > Config.MaxSpeed ? 0.0f : 1.0f;
    // Hard steering at speed lowers the throttle and, past half the top speed at full lock, brakes.
    Inputs.InputAcceleration =
        Mathf::Clamp(1.0f - std::fabs(Inputs.InputHorizontal * (Inputs.Speed / Config.MaxSpeed) * 2.0f), -1.0f,
                     upper) *
        Inputs.RaycastSpeedAdjustment;
  }
}

void AICarHandler::UpdateRaycasts() {
  const int count = RaycastCount();
  if (count <= 0) return;
  if (RaycastHitDistance.empty()) RaycastHitDistance.assign(static_cast<size_t>(count), -1.0f);
  if (RaycastHitPlayer.size() != RaycastHitDistance.size()) RaycastHitPlayer.assign(RaycastHitDistance.size(), false);
  if (CurRaycastId < 0 || CurRaycastId >= static_cast<int>(RaycastHitDistance.size())) CurRaycastId = 0;
  const float yaw = AngleInc * static_cast<float>(CurRaycastId) - VisionAngle * 0.5f;
  const Vector3 dir = (Quaternion::AngleAxis(yaw, Vector3::Up()) * transform()->Forward()).Normalized();
  float result = -1.0f;
  bool player = false;
  const TrafficLaneManager* manager = TrafficLaneManager::Instance;
  if (PhysicsWorld* physics = PhysicsWorld::Of(engine()); physics && manager) {
    RaycastHit hit;
    if (physics->SphereCast(transform()->Position(), kRayRadius, dir, kRayLength, hit, manager->ObstacleLayer)) {
      result = hit.distance;
      player = IsPlayer(*manager, hit);
    }
  }
  RaycastHitDistance[static_cast<size_t>(CurRaycastId)] = result;
  RaycastHitPlayer[static_cast<size_t>(CurRaycastId)] = player;
  CurRaycastId = CurRaycastId + 1 >= count ? 0 : CurRaycastId + 1;
}

void AICarHandler::UpdateVehicle() {
  if (!SelfBody) return;
  const float dt = DeltaTime();
  Transform* t = transform();
  if (SelfBody->Constraints() == RigidbodyConstraints::FreezeRotationZ) {
    const Vector3 e = t->LocalEulerAngles();
    t->SetLocalEulerAngles({e.x, e.y, 0.0f});
  }
  const float forward = t->InverseTransformDirection(SelfBody->Velocity()).z * kMphPerMetrePerSecond;
  Inputs.Speed = Mathf::MoveTowards(Inputs.Speed, forward, 50.0f * dt);

  for (Transform* wheel : Config.WheelTransforms)
    if (wheel) wheel->Rotate(Vector3::Right(), Inputs.Speed * 70.0f * dt, Transform::Space::Self);
  // Mesh 0 always steers; mesh 1 only when there are more than two meshes.
  const size_t steered = Config.WheelTransforms.size() >= 3 ? 2 : 1;
  for (size_t k = 0; k < steered && k < Config.WheelTransforms.size(); ++k) {
    Transform* wheel = Config.WheelTransforms[k];
    if (!wheel || k >= Config.FrontWheelsInitalRotations.size()) continue;
    const Quaternion current = wheel->LocalRotation();
    const Quaternion wanted = Quaternion::Euler(
        wheel->LocalEulerAngles().x,
        Config.FrontWheelsInitalRotations[k].y + Inputs.InputHorizontal * Config.MaxSteer, 0.0f);
    wheel->SetLocalRotation(Quaternion::Slerp(current, wanted, 5.0f * dt));
  }

  Inputs.IsHandbrakeActive = Inputs.Speed > 30.0f && Inputs.InputAcceleration == -1.0f;
  Inputs.InputBrake = Inputs.IsHandbrakeActive ? 1.0f : 0.0f;

  const float a = Inputs.InputAcceleration;
  if (a == 0.0f) {
    Inputs.WantedRPM = 0.0f;
  } else if ((a > 0.0f) == (Inputs.WantedRPM > 0.0f) || Inputs.WantedRPM == 0.0f) {
    Inputs.WantedRPM = a * Config.ForceAmount * 0.1f + Inputs.WantedRPM * 0.9f;
  } else {
    Inputs.WantedRPM = 0.0f;
  }

  if ((Inputs.Speed > 1.0f && a < 0.0f) || (Inputs.Speed < -1.0f && a > 0.0f)) {
    // Braking against the motion: full brake with extra grip.
    Inputs.InputBrake = 1.0f;
    Config.Slip = 0.35f;
  }
  Inputs.SpeedPercent = Mathf::Clamp(Inputs.Speed / Config.MaxSpeed, 0.0f, 1.0f);

  SelfBody->SetDrag(Config.Drag * Config.BodyDrag);
  Config.Drag = Mathf::Lerp(Config.Drag, 1.0f, dt);

  if (Config.FrontWheels.size() > 1 && Config.RearWheels.size() > 1) CalculateAntiRoll();
}

void AICarHandler::UpdateFrontWheels() {
  const float dt = DeltaTime();
  const float limitRange = 1.0f - Config.SpeedPercentLimitSteer;
  const float f = Mathf::Clamp((Inputs.SpeedPercent - Config.SpeedPercentLimitSteer) * (1.0f / limitRange) - 1.0f,
                               Config.MaxSteerLimit, 1.0f);
  for (WheelCollider* w : Config.FrontWheels) {
    if (!w) continue;
    w->SetMotorTorque(Inputs.WantedRPM * 0.5f);
    w->SetBrakeTorque(Inputs.IsHandbrakeActive ? 0.0f : Inputs.InputBrake * Config.ForceAmount);
    w->SetSteerAngle(MoveTowardsAngle(w->SteerAngle(), Inputs.InputHorizontal * Config.MaxSteer * f, 50.0f * dt));
    w->SetForwardStiffness(Config.ForwardStiffness / Config.Slip);
    w->SetSidewaysStiffness(Config.SidewaysStiffness / Config.Slip);
  }
}

void AICarHandler::UpdateRearWheels() {
  for (WheelCollider* w : Config.RearWheels) {
    if (!w) continue;
    w->SetMotorTorque(Inputs.WantedRPM);
    // Under full brake only the first rear wheel gets drive torque, and the demand restarts from 0.
    Inputs.WantedRPM *= 1.0f - Inputs.InputBrake;
    w->SetBrakeTorque(Inputs.InputBrake * Config.ForceAmount);
    if (Inputs.IsHandbrakeActive)
      Config.Slip = Mathf::Lerp(Config.Slip, 3.0f, Mathf::Clamp01(Inputs.InputAcceleration * 0.9f));
    else
      Config.Slip = Mathf::Lerp(Config.Slip, 1.0f, Inputs.Speed > 1.0f ? 0.002f : 0.02f);
    w->SetForwardStiffness(Config.ForwardStiffness / Config.Slip);
    w->SetSidewaysStiffness(Config.SidewaysStiffness / Config.Slip);
  }
}

void AICarHandler::CalculateAntiRoll() {
  if (!SelfBody || Config.FrontWheels.size() < 2 || Config.RearWheels.size() < 2) return;
  // Suspension extension of each wheel, 0 fully compressed .. 1 fully extended. A wheel off the
  // ground keeps the value of the wheel before it (from the front pair for the rear one).
  float travelA = 0.0f, travelB = 0.0f;
  auto travel = [](const WheelCollider& w, const WheelHit& hit, float& out) {
    if (!(w.SuspensionDistance() > 0.0f)) return;  // no travel to compare
    out = (-w.transform()->InverseTransformPoint(hit.point).y - w.Radius()) / w.SuspensionDistance();
  };
  const std::pair<WheelCollider*, WheelCollider*> pairs[2] = {{Config.FrontWheels[0], Config.FrontWheels[1]},
                                                               {Config.RearWheels[0], Config.RearWheels[1]}};
  for (const auto& [a, b] : pairs) {
    if (!a || !b) continue;
    WheelHit hitA, hitB;
    const bool groundedA = a->GetGroundHit(hitA);
    const bool groundedB = b->GetGroundHit(hitB);
    if (groundedA) travel(*a, hitA, travelA);
    if (groundedB) travel(*b, hitB, travelB);
    const float force = (travelA - travelB) * kAntiRollStrength;
    if (groundedA) SelfBody->AddForceAtPosition(a->transform()->Up() * -force, a->transform()->Position());
    if (groundedB) SelfBody->AddForceAtPosition(b->transform()->Up() * force, b->transform()->Position());
  }
}

}  // namespace tc
