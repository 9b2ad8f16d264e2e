#include "platform/vehicle/truck_controller.h"

#include <BulletDynamics/Vehicle/btRaycastVehicle.h>

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/bullet_access.h"
#include "platform/physics/physics.h"
#include "platform/vehicle/truck_controls.h"
#include "platform/vehicle/truck_wheel.h"

namespace tc {
namespace {

constexpr float kGravity = 9.81f;
// With this axle the wheel's rolling direction is +z (the truck's forward) and a positive
// steering value turns it clockwise seen from above, as the game's headings do.
const btVector3 kWheelAxle(-1, 0, 0);
const btVector3 kWheelDown(0, -1, 0);
// Below this forward speed (m/s) the brake pedal reverses and the truck is held when idle.
constexpr float kStandstill = 1.0f;
// A suspension may push with this many times the truck's weight per wheel: enough to catch a
// landing from a stunt ramp without bottoming out.
constexpr float kMaxSuspensionLoad = 3.0f;
// Friction left at the held rear wheels: the handbrake makes the tail slide.
constexpr float kHandbrakeGrip = 0.55f;
// Rolling resistance off the gas, as a fraction of the weight: a heavy truck on big tyres rolls
// to a stop within a few seconds.
constexpr float kCoastingDrag = 0.15f;

// The wheels' suspension rays: they see everything the chassis collides with, but never the
// chassis itself or trigger volumes. Every cast is recorded so the wheels can name their ground.
class WheelRaycaster : public btVehicleRaycaster {
 public:
  WheelRaycaster(btCollisionWorld* world, const btCollisionObject* chassis) : world_(world), chassis_(chassis) {}

  void BeginStep() { hits_.clear(); }
  const btCollisionObject* Hit(size_t i) const { return i < hits_.size() ? hits_[i] : nullptr; }

  void* castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override {
    struct Callback : btCollisionWorld::ClosestRayResultCallback {
      using ClosestRayResultCallback::ClosestRayResultCallback;
      const btCollisionObject* self = nullptr;
      bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* obj = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (obj == self || (obj->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE)) return false;
        return ClosestRayResultCallback::needsCollision(proxy);
      }
    };
    Callback cb(from, to);
    cb.self = chassis_;
    if (const btBroadphaseProxy* proxy = chassis_->getBroadphaseHandle()) {
      cb.m_collisionFilterGroup = proxy->m_collisionFilterGroup;
      cb.m_collisionFilterMask = proxy->m_collisionFilterMask;
    }
    world_->rayTest(from, to, cb);
    if (!cb.hasHit()) {
      hits_.push_back(nullptr);
      return nullptr;
    }
    hits_.push_back(cb.m_collisionObject);
    result.m_hitPointInWorld = cb.m_hitPointWorld;
    result.m_hitNormalInWorld = cb.m_hitNormalWorld.normalized();
    result.m_distFraction = cb.m_closestHitFraction;
    return const_cast<btCollisionObject*>(cb.m_collisionObject);
  }

 private:
  btCollisionWorld* world_;
  const btCollisionObject* chassis_;
  std::vector<const btCollisionObject*> hits_;
};

// 1 at a standstill, 0 at the top speed: the engine's pull fades as the truck gets there.
float PullAt(float speed, float topSpeed) {
  if (speed <= 0 || topSpeed <= 0) return 1;
  float x = speed / topSpeed;
  return Mathf::Clamp01(1 - x * x);
}

}  // namespace

// The Bullet side of a truck: the raycast vehicle on the chassis's Bullet body, stepped as an
// action inside each physics step.
struct TruckController::Sim : public btActionInterface {
  TruckController* owner = nullptr;
  btDiscreteDynamicsWorld* world = nullptr;
  btRigidBody* chassis = nullptr;
  std::unique_ptr<WheelRaycaster> raycaster;
  std::unique_ptr<btRaycastVehicle> vehicle;
  Vector3 centerOfMass;  // the chassis frame's offset from the truck's origin
  float grip = 1;        // tyre friction with this truck's handling

  ~Sim() override {
    if (world) world->removeAction(this);
  }
  void updateAction(btCollisionWorld*, btScalar dt) override { owner->StepWheels(static_cast<float>(dt)); }
  void debugDraw(btIDebugDraw*) override {}
};

TruckController::TruckController() = default;

TruckController::TruckController(TruckSettings settings) : settings_(std::move(settings)) {}

TruckController::TruckController(const TruckController& o)
    : ComponentT<TruckController>(o),
      runEngineAtAwake(o.runEngineAtAwake),
      settings_(o.settings_),
      canControl_(o.canControl_),
      scriptInput_(o.scriptInput_) {}

TruckController::~TruckController() = default;

TruckController* TruckController::Spawn(const GameObject* truckTemplate, const Vector3& position,
                                        const Quaternion& rotation) {
  if (!truckTemplate) {
    Console::Error("SpawnTruck: the truck template is missing");
    return nullptr;
  }
  if (!truckTemplate->GetComponent<TruckController>()) {
    Console::Error("SpawnTruck: " + truckTemplate->Name() + " has no truck controller");
    return nullptr;
  }
  Engine& engine = truckTemplate->engine();
  GameObject* truck = engine.Instantiate(truckTemplate, position, rotation);
  return truck ? truck->GetComponent<TruckController>() : nullptr;
}

void TruckController::Remove(GameObject* truck) {
  if (truck) truck->engine().Destroy(truck);
}

// --- engine and control ----------------------------------------------------------------------

void TruckController::StartEngine() { engineRunning_ = true; }

void TruckController::KillEngine() { engineRunning_ = false; }

TruckControls* TruckController::BoundControls() const {
  GameObject* o = controls_.Get();
  return o ? o->GetComponent<TruckControls>() : nullptr;
}

TruckInput TruckController::CurrentInput() const {
  if (!canControl_) return {};
  if (TruckControls* c = BoundControls(); c && c->IsActiveAndEnabled()) return c->Read();
  return scriptInput_;
}

// --- readings --------------------------------------------------------------------------------

Vector3 TruckController::MovingVelocity() const {
  if (sim_ && hasMotion_) return motion_;
  return body_ ? body_->Velocity() : Vector3::Zero();
}

float TruckController::Speed() const { return MovingVelocity().Magnitude() * 3.6f; }

float TruckController::ForwardSpeed() const { return Vector3::Dot(MovingVelocity(), transform()->Forward()); }

bool TruckController::IsGrounded() const { return GroundedWheelCount() > 0; }

int TruckController::GroundedWheelCount() const {
  int n = 0;
  for (TruckWheel* w : wheels_) n += w->IsGrounded() ? 1 : 0;
  return n;
}

TruckWheel* TruckController::FrontLeftWheel() const {
  for (TruckWheel* w : wheels_)
    if (w->front && w->left) return w;
  return wheels_.empty() ? nullptr : wheels_.front();
}

bool TruckController::IsSimulated() const { return sim_ != nullptr; }

void TruckController::ResetTruck() {
  ++resets_;
  Transform* t = transform();
  Vector3 position = t->Position() + Vector3(0, 2, 0);
  Quaternion upright = Quaternion::Euler(0, t->Rotation().Heading() + 10, 0);
  if (body_) {
    body_->SetPosition(position);
    body_->SetRotation(upright);
    body_->SetVelocity(Vector3::Zero());
    body_->SetAngularVelocity(Vector3::Zero());
  } else {
    t->SetPositionAndRotation(position, upright);
  }
  steer_ = 0;
  motion_ = Vector3::Zero();
  if (sim_) sim_->vehicle->resetSuspension();
  for (TruckWheel* w : wheels_) w->state_ = TruckWheel::State();
}

// --- lifecycle -------------------------------------------------------------------------------

void TruckController::Awake() {
  // The handling is fixed when the truck appears; a later preset choice is for the next truck.
  preset_ = VehicleSettings::Global().SelectedPreset();
  engineRunning_ = runEngineAtAwake;
  FindParts();
}

void TruckController::FindParts() {
  body_ = gameObject()->GetComponent<Rigidbody>();
  wheels_ = gameObject()->GetComponentsInChildren<TruckWheel>(true);
  if (!body_) Console::Error("TruckController on " + gameObject()->Name() + ": no Rigidbody on the truck");
  if (wheels_.empty()) Console::Error("TruckController on " + gameObject()->Name() + ": the truck has no wheels");
}

void TruckController::OnDisable() { DropSim(); }

void TruckController::OnDestroy() { DropSim(); }

void TruckController::DropSim() { sim_.reset(); }

bool TruckController::EnsureSim() {
  // Looked up every step: the body component may have been removed since the last one.
  body_ = gameObject()->GetComponent<Rigidbody>();
  if (!body_ || wheels_.empty()) {
    DropSim();
    return false;
  }
  PhysicsWorld* physics = PhysicsWorld::Of(engine());
  if (!physics) return false;
  btRigidBody* chassis = BulletBody(*body_);
  if (!chassis) {
    DropSim();
    return false;
  }
  if (sim_ && sim_->chassis == chassis && sim_->centerOfMass == body_->CenterOfMass()) {
    // The world wakes bodies up as it likes when their settings change; a sleeping chassis
    // would leave its wheels frozen in the air.
    chassis->setActivationState(DISABLE_DEACTIVATION);
    return true;
  }

  // First step, or the body was rebuilt or its centre of mass moved: (re)build the wheels.
  DropSim();
  auto sim = std::make_unique<Sim>();
  sim->owner = this;
  sim->chassis = chassis;
  sim->centerOfMass = body_->CenterOfMass();
  const HandlingValues& h = Handling();
  sim->grip = settings_.grip * h.gripFactor;
  sim->raycaster = std::make_unique<WheelRaycaster>(BulletWorld(*physics), chassis);
  btRaycastVehicle::btVehicleTuning tuning;
  sim->vehicle = std::make_unique<btRaycastVehicle>(tuning, chassis, sim->raycaster.get());
  sim->vehicle->setCoordinateSystem(0, 1, 2);

  float travel = settings_.suspensionTravel;
  float k = settings_.suspensionStiffness;
  float critical = std::sqrt(k);  // per wheel carrying a quarter of the body
  for (TruckWheel* w : wheels_) {
    btVector3 mount = ToBullet(w->mountPoint - sim->centerOfMass);
    btWheelInfo& info = sim->vehicle->addWheel(mount, kWheelDown, kWheelAxle, travel, w->radius, tuning, w->front);
    info.m_suspensionStiffness = k;
    info.m_wheelsDampingCompression = settings_.suspensionDamping * critical;
    info.m_wheelsDampingRelaxation = settings_.suspensionDamping * critical * 1.5f;
    info.m_maxSuspensionTravelCm = travel * 100;
    info.m_maxSuspensionForce = body_->Mass() * kGravity * kMaxSuspensionLoad;
    info.m_frictionSlip = sim->grip;
    info.m_rollInfluence = h.rollInfluence;
  }
  sim->vehicle->resetSuspension();
  chassis->setActivationState(DISABLE_DEACTIVATION);
  sim->world = BulletWorld(*physics);
  sim->world->addAction(sim.get());
  sim_ = std::move(sim);
  return true;
}

void TruckController::FixedUpdate() {
  if (!EnsureSim()) return;
  float dt = engine().time().fixedDeltaTime;
  ApplyDrive(dt);
  ApplyBodyForces();
}

void TruckController::Update() { PlaceWheelObjects(); }

// --- driving ---------------------------------------------------------------------------------

void TruckController::ApplyDrive(float dt) {
  const HandlingValues& h = Handling();
  TruckInput in = CurrentInput();

  // The wheels follow the steering input at the handling's rate, and centre faster.
  float target = in.steer;
  bool returning = std::fabs(target) < std::fabs(steer_) || target * steer_ < 0;
  steer_ = Mathf::MoveTowards(steer_, target, (returning ? h.steerReturnRate : h.steerRate) * dt);
  steer_ = Mathf::Clamp(steer_, -1, 1);

  float forward = ForwardSpeed();
  float topSpeed = settings_.maxSpeed * h.topSpeedFactor / 3.6f;
  float reverseTop = settings_.reverseSpeed / 3.6f;
  float speedShare = Mathf::Clamp01(std::fabs(forward) / std::max(topSpeed, 0.1f));
  float angle = Mathf::Lerp(settings_.maxSteerAngle, settings_.highSpeedSteerAngle,
                            std::pow(speedShare, h.steerFalloff)) *
                h.steerAngleFactor * steer_;

  float radius = std::max(settings_.wheelRadius, 0.05f);
  float maxPull = settings_.maxMotorTorque * h.torqueFactor / radius;  // newtons, all wheels
  float maxBrake = settings_.brakeTorque * h.brakeFactor / radius;

  float pull = 0, brake = 0;
  bool pedals = false;
  if (in.throttle > 0) {
    pedals = true;
    if (forward < -kStandstill)
      brake += in.throttle * maxBrake;
    else if (engineRunning_)
      pull += in.throttle * maxPull * PullAt(forward, topSpeed);
  }
  if (in.brake > 0) {
    pedals = true;
    if (forward > kStandstill)
      brake += in.brake * maxBrake;
    else if (in.throttle == 0 && engineRunning_)
      pull -= in.brake * maxPull * 0.6f * PullAt(-forward, reverseTop);
  }
  if (!engineRunning_) {
    // A dead engine drags the truck to a stop.
    brake += 0.25f * maxBrake;
  } else if (!pedals) {
    // Rolling resistance while coasting; a standing truck is held on a slope.
    brake += std::fabs(forward) < kStandstill ? 0.3f * maxBrake : kCoastingDrag * body_->Mass() * kGravity;
  }

  int powered = 0;
  for (TruckWheel* w : wheels_) powered += w->powered ? 1 : 0;
  int n = static_cast<int>(wheels_.size());
  btRaycastVehicle& v = *sim_->vehicle;
  for (int i = 0; i < n; ++i) {
    TruckWheel* w = wheels_[static_cast<size_t>(i)];
    bool held = in.handbrake && w->handbrake;
    w->state_.locked = held;
    float wheelBrake = brake / static_cast<float>(n);
    if (held) wheelBrake += settings_.handbrakeTorque / radius / std::max(1, n / 2);
    // Bullet ignores a wheel's brake while its engine force is non-zero: braking wins.
    float wheelPull = (w->powered && powered > 0 && wheelBrake == 0) ? pull / static_cast<float>(powered) : 0;
    if (in.handbrake) wheelPull = 0;
    v.applyEngineForce(wheelPull, i);
    v.setBrake(wheelBrake * dt, i);  // Bullet takes the brake as an impulse per step
    float steerAngle = w->steers ? angle : 0;
    v.setSteeringValue(steerAngle * kDeg2Rad, i);
    w->state_.steerAngle = steerAngle;
    btWheelInfo& info = v.getWheelInfo(i);
    info.m_frictionSlip = held ? sim_->grip * kHandbrakeGrip : sim_->grip;
  }
}

void TruckController::ApplyBodyForces() {
  const HandlingValues& h = Handling();
  Transform* t = transform();
  Vector3 up = t->Up();
  float weight = body_->Mass() * kGravity;
  int grounded = GroundedWheelCount();
  PhysicsWorld* physics = PhysicsWorld::Of(engine());

  if (grounded > 0) {
    // Downforce keeps a fast truck on its wheels.
    float topSpeed = settings_.maxSpeed * h.topSpeedFactor / 3.6f;
    float share = Mathf::Clamp01(Speed() / 3.6f / std::max(topSpeed, 0.1f));
    if (h.downforce > 0) body_->AddForce(up * (-weight * h.downforce * share * share));

    // Anti-roll bars: push down the wheel that lifts, up the one that sinks, on each axle.
    if (h.antiRoll > 0) {
      for (bool frontAxle : {true, false}) {
        TruckWheel* l = nullptr;
        TruckWheel* r = nullptr;
        for (TruckWheel* w : wheels_)
          if (w->front == frontAxle) (w->left ? l : r) = w;
        if (!l || !r) continue;
        float travel = std::max(settings_.suspensionTravel, 0.01f);
        float diff = (r->Compression() - l->Compression()) * travel;  // metres
        float force = diff * h.antiRoll * weight;
        if (l->IsGrounded()) body_->AddForceAtPosition(up * -force, t->TransformPoint(l->mountPoint));
        if (r->IsGrounded()) body_->AddForceAtPosition(up * force, t->TransformPoint(r->mountPoint));
      }
    }
    return;
  }

  // In the air: the controls turn the truck (throttle and brake pitch it, steering yaws it),
  // and the forgiving handlings pull it back level so it lands on its wheels.
  TruckInput in = CurrentInput();
  Vector3 turn;
  if (h.airControl > 0) {
    turn += t->Right() * ((in.throttle - in.brake) * h.airControl);
    turn += up * (in.steer * h.airControl);
  }
  if (h.airLevelling > 0) {
    Vector3 g = physics ? physics->Gravity() : Vector3(0, -kGravity, 0);
    Vector3 level = g.SqrMagnitude() > 1e-6f ? (-g).Normalized() : Vector3::Up();
    // Pulled by the whole tilt angle, so that an upside-down truck (gravity just reversed under
    // it) turns over as briskly as a slightly tipped one rights itself.
    Vector3 axis = Vector3::Cross(up, level);
    if (axis.SqrMagnitude() < 1e-8f) axis = Vector3::Dot(up, level) < 0 ? t->Forward() : Vector3::Zero();
    Vector3 tilt = axis.Normalized() * (Vector3::Angle(up, level) * kDeg2Rad);
    Vector3 spin = body_->AngularVelocity();
    Vector3 tumbling = spin - level * Vector3::Dot(spin, level);
    turn += tilt * h.airLevelling - tumbling * (0.5f * h.airLevelling);
  }
  if (turn.SqrMagnitude() > 0) body_->AddTorque(turn, ForceMode::Acceleration);
}

void TruckController::StepWheels(float dt) {
  if (!sim_ || !body_) return;
  // A body switched off since this step began has left the world (and its Bullet body with
  // it); a kinematic chassis cannot take wheel impulses (and would turn them into NaNs).
  if (!body_->IsActiveAndEnabled() || body_->IsKinematic() || sim_->chassis->isStaticOrKinematicObject()) return;
  // The body has just moved for this step; the wheels' pushes below are for the next one.
  motion_ = FromBullet(sim_->chassis->getLinearVelocity());
  hasMotion_ = true;
  sim_->raycaster->BeginStep();
  btRaycastVehicle& v = *sim_->vehicle;
  v.updateVehicle(dt);

  float travel = std::max(settings_.suspensionTravel, 0.01f);
  int n = v.getNumWheels();
  for (int i = 0; i < n && i < static_cast<int>(wheels_.size()); ++i) {
    btWheelInfo& info = v.getWheelInfo(i);
    TruckWheel::State& s = wheels_[static_cast<size_t>(i)]->state_;
    s.grounded = info.m_raycastInfo.m_isInContact;
    if (s.grounded) {
      s.hit.point = FromBullet(info.m_raycastInfo.m_contactPointWS);
      s.hit.normal = FromBullet(info.m_raycastInfo.m_contactNormalWS);
      s.hit.force = std::min(info.m_wheelsSuspensionForce, info.m_maxSuspensionForce);
      s.hit.collider = nullptr;  // looked up when asked for
      s.colliderKnown = false;
      s.compression = Mathf::Clamp01((info.getSuspensionRestLength() - info.m_raycastInfo.m_suspensionLength) / travel);
    } else {
      s.hit = WheelHit();
      s.compression = 0;
    }
    s.skid = info.m_skidInfo;
    if (s.locked) {
      // Bullet turns every wheel with the ground; a wheel held by the handbrake stands still.
      info.m_rotation -= info.m_deltaRotation / 0.99f;
      info.m_deltaRotation = 0;
    }
    s.rpm = dt > 0 ? info.m_deltaRotation / 0.99f / dt * 60.0f / (2 * kPi) : 0;
    // Last: placing the wheel clears Bullet's contact flag until the next ray cast.
    v.updateWheelTransform(i, false);
    const btTransform& wt = info.m_worldTransform;
    btQuaternion q;
    wt.getBasis().getRotation(q);
    s.position = FromBullet(wt.getOrigin());
    s.rotation = FromBullet(q).Normalized();
  }
}

void TruckController::PlaceWheelObjects() {
  if (!sim_) return;
  for (TruckWheel* w : wheels_) {
    if (w->gameObject() == gameObject()) continue;
    w->transform()->SetPositionAndRotation(w->state_.position, w->state_.rotation);
  }
}

// --- operations by name ------------------------------------------------------------------------

bool TruckController::CallOperation(std::string_view name, const OpArg& arg) {
  if (name == "StartEngine") {
    StartEngine();
  } else if (name == "KillEngine") {
    KillEngine();
  } else if (name == "ResetTruck") {
    ResetTruck();
  } else if (name == "SetCanControl") {
    SetCanControl(arg.Empty() ? true : arg.Bool());
  } else {
    return false;
  }
  return true;
}

void TruckController::HashState(StateHasher& h) const {
  h.Add(engineRunning_);
  h.Add(canControl_);
  h.Add(resets_);
  h.Add(steer_);
  h.Add(motion_);
  h.Add(static_cast<int>(preset_));
}

}  // namespace tc
