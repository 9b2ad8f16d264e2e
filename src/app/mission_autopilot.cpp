// The proof driver: path following with a look-ahead point and a speed plan from the bends.
#include "app/mission_autopilot.h"

#include <algorithm>
#include <cmath>

#include "app/stunt_scene.h"
#include "game/game_manager.h"
#include "platform/core/log.h"
#include "platform/nav/nav_mesh_system.h"
#include "platform/vehicle/truck_controller.h"
#include "platform/vehicle/truck_controls.h"

namespace tc::app {

namespace {

Vector3 Flat(Vector3 v) { return {v.x, 0, v.z}; }

// The point at distance s along the route.
Vector3 PointAt(const std::vector<Vector3>& r, const std::vector<float>& along, float s) {
  if (r.empty()) return {};
  if (s <= 0) return r.front();
  for (size_t i = 1; i < r.size(); ++i)
    if (s <= along[i]) {
      const float seg = along[i] - along[i - 1];
      const float t = seg > 1e-4f ? (s - along[i - 1]) / seg : 1.0f;
      return r[i - 1] + (r[i] - r[i - 1]) * t;
    }
  // Past the end: straight on along the last leg, so the truck drives into the goal.
  const size_t n = r.size();
  Vector3 dir = n > 1 ? Flat(r[n - 1] - r[n - 2]).Normalized() : Vector3{};
  return r.back() + dir * (s - along.back());
}

// The course of the stunt level being shown, if any: the level's root carries it.
const StuntCourse* CurrentStuntCourse(const GameManager& gm) {
  if (gm.currentStuntMission < 0 || static_cast<size_t>(gm.currentStuntMission) >= gm.GTLevels.size()) return nullptr;
  GameObject* level = gm.GTLevels[static_cast<size_t>(gm.currentStuntMission)].Get();
  if (!level || !level->ActiveSelf()) return nullptr;
  const StuntCourseOwner* owner = level->GetComponent<StuntCourseOwner>();
  return owner ? owner->course.get() : nullptr;
}

}  // namespace

void MissionAutopilot::Plan() {
  route_.clear();
  along_.clear();
  progress_ = 0;
  GameManager* gm = GameManager::Instance;
  TruckController* truck = gm ? gm->PlayerTruck() : nullptr;
  GameObject* mission = gm ? gm->CurrentMission.Get() : nullptr;
  NavMesh* mesh = NavMeshSystem::Active();
  Transform* goal = mission ? mission->transform()->Find("Goal") : nullptr;
  if (!truck || !goal || !mesh) return;
  Vector3 from, to;
  if (!mesh->SamplePosition(truck->transform()->Position(), 4, from) ||
      !mesh->SamplePosition(goal->Position(), 6, to)) {
    Console::Warning("MissionAutopilot: the truck or the goal is off the navigation mesh");
    return;
  }
  NavPath path;
  if (mesh->CalculatePath(from, to, path) != NavPathStatus::Complete) {
    Console::Warning("MissionAutopilot: no path to the goal");
    return;
  }
  route_ = path.corners;
  along_.assign(route_.size(), 0);
  for (size_t i = 1; i < route_.size(); ++i) along_[i] = along_[i - 1] + (Flat(route_[i] - route_[i - 1])).Magnitude();
}

void MissionAutopilot::FollowCourse(TruckController* truck, const StuntCourse* course) {
  manual_ = true;
  truck_ = ObjectRef(truck ? truck->gameObject() : nullptr);
  course_ = course;
  if (truck) PlanCourse(truck);
  stuckFor_ = reverseFor_ = 0;
}

void MissionAutopilot::PlanCourse(TruckController* truck) {
  route_.clear();
  along_.clear();
  speeds_.clear();
  progress_ = 0;
  if (!course_ || course_->path.size() < 2) return;
  for (const StuntPathPoint& p : course_->path) {
    route_.push_back(p.position);
    speeds_.push_back(p.speed);
  }
  along_.assign(route_.size(), 0);
  for (size_t i = 1; i < route_.size(); ++i) along_[i] = along_[i - 1] + (Flat(route_[i] - route_[i - 1])).Magnitude();
  // Start from the point of the path nearest the truck: the start, or the revive point it stands on.
  const Vector3 pos = truck->transform()->Position();
  float best = 1e30f;
  for (size_t i = 1; i < route_.size(); ++i) {
    const Vector3 a = route_[i - 1], ab = route_[i] - a;
    const float t = std::clamp(Vector3::Dot(pos - a, ab) / std::max(ab.SqrMagnitude(), 1e-6f), 0.0f, 1.0f);
    const float d = (a + ab * t - pos).SqrMagnitude();
    if (d < best) {
      best = d;
      progress_ = along_[i - 1] + t * (along_[i] - along_[i - 1]);
    }
  }
}

float MissionAutopilot::CourseSpeed() const {
  float want = speeds_.front();
  for (size_t i = 0; i < route_.size(); ++i) {
    const float d = along_[i] - progress_;
    if (d <= 0) {
      want = speeds_[i];  // the last point passed sets the speed
      continue;
    }
    if (d > 250) break;
    want = std::min(want, std::sqrt(speeds_[i] * speeds_[i] + 2 * brakeDecel * std::max(0.0f, d - 5)));
  }
  return want;
}

void MissionAutopilot::FixedUpdate() {
  if (manual_) {
    GameObject* o = truck_.Get();
    if (TruckController* truck = o ? o->GetComponent<TruckController>() : nullptr) Drive(truck);
    return;
  }
  GameManager* gm = GameManager::Instance;
  if (!gm || &gm->engine() != &engine()) return;
  TruckController* truck = gm->PlayerTruck();
  if (!truck) return;
  if (truck->gameObject() != truck_.Get() || gm->CurrentMission.Get() != mission_.Get()) {
    truck_ = ObjectRef(truck->gameObject());
    mission_ = gm->CurrentMission;
    // The driver takes over from the on-screen controls.
    if (TruckControls* c = truck->BoundControls()) c->Bind(nullptr);
    course_ = CurrentStuntCourse(*gm);
    if (course_) {
      PlanCourse(truck);
    } else {
      speeds_.clear();
      Plan();
    }
    stuckFor_ = reverseFor_ = 0;
  }
  if (!gm->MissionCountinue || route_.size() < 2) {
    truck->SetInput({});
    return;
  }
  Drive(truck);
}

void MissionAutopilot::Drive(TruckController* truck) {
  if (route_.size() < 2) {
    truck->SetInput({});
    return;
  }
  const float dt = engine().time().deltaTime();
  const Vector3 pos = Flat(truck->transform()->Position());
  // The nearest point of the route, searched a little ahead of the last one.
  float best = 1e30f, bestS = progress_;
  for (size_t i = 1; i < route_.size(); ++i) {
    if (along_[i] < progress_ - 1) continue;
    const Vector3 a = Flat(route_[i - 1]), b = Flat(route_[i]);
    const Vector3 ab = b - a;
    const float len2 = std::max(ab.SqrMagnitude(), 1e-6f);
    const float t = std::clamp(Vector3::Dot(pos - a, ab) / len2, 0.0f, 1.0f);
    const float d = (a + ab * t - pos).SqrMagnitude();
    if (d < best) {
      best = d;
      bestS = along_[i - 1] + t * std::sqrt(len2);
    }
    if (along_[i - 1] > progress_ + 60) break;
  }
  progress_ = std::max(progress_, bestS);

  const float v = std::max(0.0f, truck->ForwardSpeed());
  const float lookAhead = 7.0f + 0.45f * v;
  // Steer in the ground plane: the course's height must not tilt into the aim when the truck
  // rolls or pitches.
  const Vector3 target = Flat(PointAt(route_, along_, progress_ + lookAhead));
  const Vector3 forward = Flat(truck->transform()->Forward()).Normalized();
  const Vector3 right = Vector3::Cross(Vector3::Up(), forward);
  const Vector3 aim = target - pos;
  const float angle = std::atan2(Vector3::Dot(aim, right), std::max(Vector3::Dot(aim, forward), 0.01f));  // + right
  float steer = std::clamp(angle / 0.45f, -1.0f, 1.0f);

  float want = speedCapKmh / 3.6f;
  if (!speeds_.empty()) {
    // A course: its own speeds; no steering in the air, where it would only turn the truck.
    want = std::min(want, CourseSpeed());
    if (!truck->IsGrounded()) steer = 0;
  } else {
    // The speed plan: each bend ahead allows a speed from its angle, reached with planned braking.
    for (size_t i = 1; i + 1 < route_.size(); ++i) {
      const float d = along_[i] - progress_;
      if (d < -2) continue;
      if (d > 150) break;
      const Vector3 in = Flat(route_[i] - route_[i - 1]).Normalized(), out = Flat(route_[i + 1] - route_[i]).Normalized();
      const float turn = std::acos(std::clamp(Vector3::Dot(in, out), -1.0f, 1.0f));
      if (turn < 0.08f) continue;
      // A bend of that angle taken over about a road's width: radius ≈ 10 m / turn.
      const float radius = std::clamp(11.0f / turn, 6.0f, 400.0f);
      const float vBend = std::sqrt(cornerGrip * radius);
      want = std::min(want, std::sqrt(vBend * vBend + 2 * brakeDecel * std::max(0.0f, d - 3)));
    }
    // Steering hard at speed slows too.
    want = std::min(want, std::max(5.0f, 22.0f * (1.0f - 0.6f * std::fabs(steer))));
  }

  TruckInput in;
  in.steer = steer;
  if (v < want - 0.5f) in.throttle = std::clamp((want - v) * 0.5f, 0.2f, 1.0f);
  if (v > want + 1.0f && v > 1.0f) in.brake = std::clamp((v - want) * 0.25f, 0.1f, 1.0f);

  // Caught on a block: back off for a moment with the wheels turned the other way.
  if (reverseFor_ > 0) {
    reverseFor_ -= dt;
    in = {};
    in.brake = 1;
    in.steer = -steer;
  } else if (truck->Speed() < 2.0f) {
    stuckFor_ += dt;
    if (stuckFor_ > 2.5f) {
      stuckFor_ = 0;
      reverseFor_ = 1.5f;
    }
  } else {
    stuckFor_ = 0;
  }
  truck->SetInput(in);
}

}  // namespace tc::app
