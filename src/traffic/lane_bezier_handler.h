#pragma once
// One lane's curve: a start point, an end point and 0-2 control points read as a straight line,
// a quadratic or a cubic Bezier curve.
//
// The per-step traffic code reads only the caches (four points, six orientations, one length,
// one control-point count), so a lane works without any scene object behind it: the city loader
// fills the caches straight from content. When the handler sits on a live start object, the
// authoring operations move that object, `EndPoint` and `BezierPoints` and refresh the caches
// from them.
#include <array>
#include <string_view>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/math.h"

namespace tc {

class LaneBezierHandler : public ComponentT<LaneBezierHandler> {
 public:
  LaneBezierHandler() = default;
  LaneBezierHandler(const LaneBezierHandler&) = default;
  LaneBezierHandler(LaneBezierHandler&&) = default;
  // Copies the lane's data only; the component's own place in a scene stays as it is.
  LaneBezierHandler& operator=(const LaneBezierHandler& o);
  LaneBezierHandler& operator=(LaneBezierHandler&& o) { return *this = static_cast<const LaneBezierHandler&>(o); }

  // --- caches read while driving (hot data first: the length is read most) ----------------
  // Curve length; 0 or less: not measured yet.
  float CachedLength = 0.0f;
  // Length of the control-point array: the curve kind follows it (2+ cubic, 1 quadratic,
  // 0 straight). Kept equal to BezierPoints.size() whenever live points are refreshed; a lane
  // loaded from content has no live points and carries the count alone.
  int BezierPointCount = 0;
  // [0] start, [1] first control point, [2] second control point, [3] end. A missing control
  // point is the zero vector and is not used.
  std::array<Vector3, 4> CachedPoints{};
  // Orientation at curve parameters 0, 0.2, 0.4, 0.6, 0.8, 1.0: forward along the direction of
  // travel, right across the lane, heading as a vehicle should take it.
  std::array<Quaternion, 6> CachedDir{};

  // --- authoring --------------------------------------------------------------------------
  Transform* EndPoint = nullptr;
  // Set on the component that carries a lane; only such a component with an EndPoint refreshes
  // its cache from the live objects.
  bool IsStartPoint = false;
  std::vector<Transform*> BezierPoints;  // children of the start object; the first two are used
  std::vector<Transform*> JointLanes;    // start objects of the lanes this one continues onto
  bool IsIntersection = false;
  bool WaitForClearIntersection = false;
  bool DontWaitForThisLane = false;

  // --- queries (cache only, no allocation) ------------------------------------------------
  // Entry i (0..3) of CachedPoints; the zero vector for any other i.
  Vector3 GetPoint(int i) const;
  // t exactly 0 / 1 gives the cached start / end. With UseBezierCurve a quadratic or cubic lane
  // evaluates its curve (t clamped); otherwise the straight line start->end, not clamped, so
  // values outside 0..1 run on beyond the ends.
  Vector3 GetPosition(float t, bool UseBezierCurve = true) const;
  // Curve derivative at t (end minus start on a straight lane).
  Vector3 GetVelocity(float t) const;
  // The cached orientation nearest to t (t clamped, times 5, rounded half to even): directions
  // change in steps along the lane.
  const Quaternion& GetDirection(float t) const;
  // Length, measured once (straight: start to end; curves: Bezier::GetLength) and cached.
  // A measured 0 is measured again on the next call.
  float GetLength(int Accuracy = 10, bool ForceRegen = false);

  // --- authoring operations ---------------------------------------------------------------
  // Start object position, control points and end point into CachedPoints (and the control
  // point count). Nothing unless IsStartPoint is set and EndPoint exists.
  void UpdateCachedPoints();
  // Moves the object behind point i (0 start, 1/2 control points, 3 end; other i: nothing),
  // then refreshes the cache.
  void SetPoint(int i, const Vector3& NewPos);
  // Drops start, end, second and first control point (in that order) onto the "Road" layer
  // below them (ray from 10 units above, 1000 long). Does not refresh the cache.
  void SnapPointsToRoadSurface();
  // Appends a control point named "Bezier <index>" on the current curve at 0.333 x the new
  // number of control points, as a child of the start object.
  void AddBezierPoint();
  // Destroys control point PointID and drops it from the array; the others keep their order.
  void RemoveBezierPoint(int PointID);
  // Exchanges the world positions of the start object and the end point; the control points
  // keep their world positions and their order.
  void SwapStartAndEndPositions();
  // Fills CachedDir facing along GetVelocity at each sample parameter, with the world's up.
  void UpdateCachedDirections();

  // The start object's transform, or null for a lane without a scene object.
  Transform* StartTransform() const;

  void Awake() override;
  void Start() override;
  bool CallOperation(std::string_view name, const OpArg& arg) override;
  void RemapReferences(const CloneMap& map) override;
  void HashState(StateHasher& h) const override;
};

}  // namespace tc
