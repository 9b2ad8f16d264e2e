#pragma once
// One traffic vehicle's handler. While the vehicle runs on its lane rails the traffic manager
// places it and the handler only keeps its health, smoke, fire, explosion and hazard lights up
// to date. Knocked off its rails, the vehicle becomes a simulated car and, in the rejoin hit
// mode, drives itself back to its place on the lane along waypoints planned on the navigation
// mesh.
//
// The manager calls Setup once at spawn, TrafficAIUpdate in every lane-following pass at detail
// levels 0-2, TrafficAIFixedUpdate every physics step while the vehicle is off its rails,
// SetWheelCollidersActive on every detail-level change and ResetVehicle when a vehicle off its
// rails is put back on them far from the player. The engine reports collision starts.
//
// The work is split over five files:
//   ai_car_handler.cpp    set-up, the two per-update entries, hazard lights, the wheel switch
//   ai_car_damage.cpp     damage stages with smoke, fire and explosion, destruction and reset
//   ai_car_collision.cpp  collision response, the three hit modes, leaving the rails
//   ai_car_controller.cpp the free-driving controller: steering, throttle, obstacle rays, wheels, anti-roll
//   ai_car_rejoin.cpp     the rejoin planner on the navigation mesh and the waypoint follower
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "ai/ai_car_records.h"
#include "platform/core/game_object.h"
#include "platform/core/math.h"
#include "platform/core/routine.h"

namespace tc {

class AudioSource;
class Material;
class MeshRenderer;
class ParticleSystem;
class Rigidbody;
class Time;
class TrafficLaneManager;
struct VehicleTrafficData;

class AICarHandler : public ComponentT<AICarHandler> {
  // The engine's clock, taken on first use (see DeltaTime); first, beside the hot fields.
  mutable const Time* time_ = nullptr;

 public:
  Rigidbody* SelfBody = nullptr;
  VehicleTrafficData* SelfVehicleData = nullptr;
  // What the per-frame update reads first sits at the front, in the object's first cache lines.
  float VehicleHealth = 1.0f;
  // The vehicle is a wreck (not the component's own destruction, which Component tracks).
  bool IsDestroyed = false;
  bool IsHazardsActive = false;
  bool HazardsCurrentlyActive = false;  // blink phase
  float TimeSinceLastImpact = 0.0f;     // seconds since the last accepted impact
  float TimeSinceHazardsChanged = 0.0f;
  Transform* HazardsActiveTransform = nullptr;   // lit lamps
  Transform* HazardsDisabledTrasform = nullptr;  // unlit lamps
  Vector3 HazardsActivePos;                      // where a shown hazard object sits (local)
  Vector3 HazardsDisabledPos{0.0f, -10000.0f, 0.0f};  // where a hidden one sits, far below
  Vector3 LastVelocity;          // body velocity at the last physics step
  Vector3 LastAngularVelocity;
  AICarVehicleData PathData;
  AICarVehicleConfig Config;
  AICarInputs Inputs;
  std::vector<float> RaycastHitDistance;  // one per obstacle ray, -1 for no hit
  // Beside it, one per ray: whether what the ray last hit is the player's truck.
  std::vector<bool> RaycastHitPlayer;
  int CurRaycastId = 0;
  bool CacheIsWheelColliderActive = true;
  AudioSource* BurningAudioSource = nullptr;  // from the template; may be absent
  // The damage effects: instances of the manager's templates, children of the vehicle, created
  // on first need and kept until ResetVehicle. The engine's effect keeps its emission and main
  // settings on one component, so the handles point at that component.
  GameObject* SmokeParticles = nullptr;
  ParticleSystem* SmokeEmission = nullptr;  // rate over time
  ParticleSystem* SmokeMain = nullptr;      // start colour
  GameObject* FireParticles = nullptr;
  ParticleSystem* FireEmission = nullptr;
  GameObject* Explosion = nullptr;
  MeshRenderer* VehicleBodyRenderer = nullptr;  // from the template; may be absent
  std::vector<std::shared_ptr<Material>> VehicleBodyMaterials;
  float VisionAngle = 80.0f;  // degrees, width of the obstacle-ray fan
  float AngleInc = 20.0f;     // degrees between obstacle rays

  AICarHandler() = default;
  // A copy (a spawned vehicle) starts with no effects, no plan and no running planner.
  AICarHandler(const AICarHandler& o);

  // --- called by the traffic manager --------------------------------------------------------
  void Setup(Rigidbody* Body, VehicleTrafficData* VehicleData, Transform* HazardLightsOff, Transform* HazardLightsOn);
  void TrafficAIUpdate();
  void TrafficAIFixedUpdate();
  void SetWheelCollidersActive(bool Active);
  void ResetVehicle();

  // --- damage (ai_car_damage.cpp) -------------------------------------------------------------
  void DamageVehicle(float Amount);
  void OnWeaponAttack(float Damage);
  void UpdateVehicleStatus();
  void OnVehicleDestroyed();
  void Explode();

  // --- hazard lights ----------------------------------------------------------------------------
  void SetHazardsActive(bool Active);
  void UpdateHazards(float DeltaTime);

  // --- collisions (ai_car_collision.cpp) ------------------------------------------------------
  void OnCollisionEnter(const Collision& collision) override;
  // The collision response without a collision: knocks the vehicle off its rails.
  void DebugBringOffRoad();
  void DetachVehicleFromRails();
  Routine InitialRejoinPathDelay();
  void RestorePlayerVelocity();
  void RestoreAIVelocity();

  // --- free-driving controller (ai_car_controller.cpp) ----------------------------------------
  // Sets the inputs for driving from Source towards Target; Distance gets their distance.
  void AIInputCalculation(const Vector3& Source, const Vector3& Target, float& Distance);
  // The angle turned by half a circle, in [-180, 180).
  static float FixDegrees(float Angle);
  void UpdateVehicle();
  void UpdateRaycasts();
  void UpdateFrontWheels();
  void UpdateRearWheels();
  void CalculateAntiRoll();
  // ceil(VisionAngle / AngleInc): the number of obstacle rays.
  int RaycastCount() const;

  // --- rejoin path (ai_car_rejoin.cpp) --------------------------------------------------------
  void GenerateRejoinPath();
  Routine GeneratePath(Vector3 Destination);
  void UpdateAIInputs();
  void UpdateDestination();

  // --- state for tools and tests --------------------------------------------------------------
  // The planner chain of this vehicle (the delay, then one run after another) is alive.
  bool IsRejoinPlannerRunning() const;
  // Plans published and returns to the rails because a navigation query failed, since creation.
  int ImpactsAccepted() const { return impacts_; }
  int PlansPublished() const { return plansPublished_; }
  int PlannerRunsStarted() const { return runsStarted_; }
  // Routines of the planner chain alive right now (the delay or a run): never more than one.
  int ActivePlannerRoutines() const { return activeRuns_; }
  int NavigationFailureReturns() const { return navFailureReturns_; }
  // Where a fresh plan starts for a vehicle at `here`: the waypoint after the stretch between two
  // waypoints nearest to it, or a later one while the vehicle is already past that waypoint along
  // the stretch into it (0 for a plan of one waypoint).
  static int FirstWaypointAfterNearestStretch(const std::vector<Vector3>& waypoints, const Vector3& here);

  void RemapReferences(const CloneMap& map) override;
  bool CallOperation(std::string_view name, const OpArg& arg) override;
  void HashState(StateHasher& h) const override;

 private:
  float DeltaTime() const;
  void CollisionResponse(const Collision* collision);
  // Back under the manager because a navigation query failed (the follower's return step).
  void ReturnToRails();
  // Drops the rejoin state and stops the planner chain: a new episode starts from nothing.
  void ClearRejoinState();
  void StopRejoinPlanner();
  // Drops the current leg, keeping its corner array for the next one (no allocation per leg).
  void DropLeg();
  // Index of the first waypoint of a fresh plan that the vehicle has not driven past yet
  // (FirstWaypointAfterNearestStretch from where it is).
  int FirstWaypointAhead() const;
  // The follower gives up: the next update puts the vehicle back on its rails.
  void FailNavigation();

  // Makes an effect instance as a child of the vehicle at a local pose, scale 1.
  GameObject* CreateEffect(const GameObject* effectTemplate, const Vector3& localPosition, const Vector3& localEuler,
                           ObjectRef& ref);
  // Forgets effect instances that something else destroyed meanwhile.
  void DropVanishedEffects();

  // Counts a planner routine as alive until its frame goes, however it ends.
  struct PlannerRoutineAlive {
    int& count;
    explicit PlannerRoutineAlive(int& c) : count(c) { ++count; }
    ~PlannerRoutineAlive() { --count; }
    PlannerRoutineAlive(const PlannerRoutineAlive&) = delete;
    PlannerRoutineAlive& operator=(const PlannerRoutineAlive&) = delete;
  };

  ObjectRef smokeRef_, fireRef_, explosionRef_;
  NavPath spareLeg_;
  uint64_t rejoinRoutine_ = 0;  // the routine of the chain running now (delay or planner run)
  int impacts_ = 0;
  int plansPublished_ = 0;
  int runsStarted_ = 0;
  int activeRuns_ = 0;
  int navFailureReturns_ = 0;
};

}  // namespace tc
