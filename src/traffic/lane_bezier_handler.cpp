/*
 * Evaluates a lane's straight, quadratic or cubic curve from cached points, and edits the scene
 * objects those points come from. Edits go one way: an operation moves, adds or removes
 * transforms, then UpdateCachedPoints copies their positions and the control-point count into the
 * cache that the queries read. That refresh leaves CachedLength and CachedDir alone, so after a
 * shape change GetLength needs ForceRegen and UpdateCachedDirections must run after the points are
 * current.
 */
#include "traffic/lane_bezier_handler.h"

#include <string>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "traffic/bezier.h"

namespace tc {

// Assigned field by field so that the base class part is left out; a new data member has to be
// added here by hand. Transform pointers are copied as they are, so both lanes refer to the same
// scene objects until RemapReferences redirects them.
LaneBezierHandler& LaneBezierHandler::operator=(const LaneBezierHandler& o) {
  if (this == &o) return *this;
  CachedPoints = o.CachedPoints;
  CachedDir = o.CachedDir;
  CachedLength = o.CachedLength;
  BezierPointCount = o.BezierPointCount;
  EndPoint = o.EndPoint;
  IsStartPoint = o.IsStartPoint;
  BezierPoints = o.BezierPoints;
  JointLanes = o.JointLanes;
  IsIntersection = o.IsIntersection;
  WaitForClearIntersection = o.WaitForClearIntersection;
  DontWaitForThisLane = o.DontWaitForThisLane;
  return *this;
}

Vector3 LaneBezierHandler::GetPoint(int i) const {
  return i >= 0 && i < 4 ? CachedPoints[i] : Vector3::Zero();
}

Vector3 LaneBezierHandler::GetPosition(float t, bool UseBezierCurve) const {
  const Vector3& p0 = CachedPoints[0];
  const Vector3& p3 = CachedPoints[3];
  // The exact tests return the cached ends bit for bit, with no rounding from the interpolation
  // below.
  if (t == 0.0f) return p0;
  if (t == 1.0f) return p3;
  if (UseBezierCurve) {
    if (BezierPointCount >= 2) return Bezier::GetPoint(p0, CachedPoints[1], CachedPoints[2], p3, t);
    if (BezierPointCount == 1) return Bezier::GetPoint(p0, CachedPoints[1], p3, t);
  }
  return p0 + (p3 - p0) * t;
}

Vector3 LaneBezierHandler::GetVelocity(float t) const {
  if (BezierPointCount >= 2)
    return Bezier::GetFirstDerivative(CachedPoints[0], CachedPoints[1], CachedPoints[2], CachedPoints[3], t);
  if (BezierPointCount == 1) return Bezier::GetFirstDerivative(CachedPoints[0], CachedPoints[1], CachedPoints[3], t);
  return CachedPoints[3] - CachedPoints[0];
}

const Quaternion& LaneBezierHandler::GetDirection(float t) const {
  // Written so that a NaN parameter picks the first sample instead of converting NaN to int.
  float c = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
  // The clamp keeps the index within 0..5. For example, t = 0.72 gives 3.6 and picks sample 4
  // (parameter 0.8), while t = 0.5 gives 2.5, which rounds to the even 2 (parameter 0.4).
  return CachedDir[static_cast<size_t>(Mathf::RoundToInt(c * 5.0f))];
}

float LaneBezierHandler::GetLength(int Accuracy, bool ForceRegen) {
  // A cached length is returned whatever Accuracy is asked for; Accuracy counts only when a curve
  // is actually measured.
  if (CachedLength > 0.0f && !ForceRegen) return CachedLength;
  const Vector3& p0 = CachedPoints[0];
  const Vector3& p3 = CachedPoints[3];
  float length;
  if (BezierPointCount >= 2)
    length = Bezier::GetLength(p0, CachedPoints[1], CachedPoints[2], p3, Accuracy);
  else if (BezierPointCount == 1)
    length = Bezier::GetLength(p0, CachedPoints[1], p3, Accuracy);
  else
    length = Vector3::Distance(p0, p3);
  CachedLength = length;
  return length;
}

Transform* LaneBezierHandler::StartTransform() const {
  return gameObject() ? gameObject()->transform() : nullptr;
}

void LaneBezierHandler::UpdateCachedPoints() {
  Transform* start = StartTransform();
  // Leaving early keeps the cache untouched, which is what lets a lane filled from content survive
  // Awake and Start.
  if (!IsStartPoint || !EndPoint || !start) return;
  auto pos = [&](size_t i) {
    return i < BezierPoints.size() && BezierPoints[i] ? BezierPoints[i]->Position() : Vector3::Zero();
  };
  BezierPointCount = static_cast<int>(BezierPoints.size());
  CachedPoints[0] = start->Position();
  CachedPoints[1] = pos(0);
  CachedPoints[2] = pos(1);
  CachedPoints[3] = EndPoint->Position();
}

void LaneBezierHandler::SetPoint(int i, const Vector3& NewPos) {
  Transform* target = nullptr;
  if (i == 0) target = StartTransform();
  else if (i == 1 && !BezierPoints.empty()) target = BezierPoints[0];
  else if (i == 2 && BezierPoints.size() >= 2) target = BezierPoints[1];
  else if (i == 3) target = EndPoint;
  if (target) target->SetPosition(NewPos);
  // All four points are read again, not just point i, because moving the start object carries its
  // children along.
  UpdateCachedPoints();
}

void LaneBezierHandler::AddBezierPoint() {
  Transform* start = StartTransform();
  if (!start) {
    Console::Error("AddBezierPoint: the lane has no start object to hold the control point");
    return;
  }
  size_t index = BezierPoints.size();
  // The first point lands at 0.333 on the straight line, the second at 0.666 on the quadratic
  // curve the first one made.
  float t = 0.333f * static_cast<float>(index + 1);
  // Placed on the curve as it is before the new point counts.
  Vector3 where = GetPosition(t, true);
  GameObject* obj = gameObject()->engine().CreateObject("Bezier " + std::to_string(index), start);
  obj->transform()->SetPosition(where);
  BezierPoints.push_back(obj->transform());
  // The curve kind follows the array at once, so the cache follows it too.
  UpdateCachedPoints();
}

void LaneBezierHandler::RemoveBezierPoint(int PointID) {
  if (PointID < 0 || static_cast<size_t>(PointID) >= BezierPoints.size()) {
    Console::Error("RemoveBezierPoint: the lane has no control point " + std::to_string(PointID));
    return;
  }
  Transform* point = BezierPoints[static_cast<size_t>(PointID)];
  // Dropped from the array before its object is destroyed, so the refresh below reads only the
  // remaining points. Removing point 0 of two moves the other into slot 0 and turns the cubic into
  // a quadratic.
  BezierPoints.erase(BezierPoints.begin() + PointID);
  if (point && gameObject()) gameObject()->engine().Destroy(point->gameObject());
  UpdateCachedPoints();
}

void LaneBezierHandler::SwapStartAndEndPositions() {
  Transform* start = StartTransform();
  if (!start || !EndPoint) {
    Console::Error("SwapStartAndEndPositions: the lane needs a start object and an end point");
    return;
  }
  // Detach first so that moving the start object does not carry its children along.
  EndPoint->Detach();
  for (Transform* p : BezierPoints)
    if (p) p->Detach();
  // Both positions are read before either object moves.
  Vector3 a = start->Position();
  Vector3 b = EndPoint->Position();
  start->SetPosition(b);
  EndPoint->SetPosition(a);
  EndPoint->SetParent(start, true);
  for (Transform* p : BezierPoints)
    if (p) p->SetParent(start, true);
  UpdateCachedPoints();
}

void LaneBezierHandler::UpdateCachedDirections() {
  // The six parameters i / 5 match the times-5 lookup in GetDirection; change both together.
  for (int i = 0; i < 6; ++i) {
    float t = static_cast<float>(i) / 5.0f;
    Vector3 along = GetVelocity(t);
    // Where a control point sits on an end the derivative vanishes there; the way the curve
    // runs next to that point still gives the direction of travel.
    if (along.SqrMagnitude() < 1e-8f)
      along = GetPosition(std::min(t + 0.01f, 1.0f), true) - GetPosition(std::max(t - 0.01f, 0.0f), true);
    // Last resort when even the neighbouring points lie within a millionth of a unit of each
    // other: face from start to end.
    if (along.SqrMagnitude() < 1e-12f) along = CachedPoints[3] - CachedPoints[0];
    CachedDir[static_cast<size_t>(i)] = Quaternion::LookRotation(along, Vector3::Up());
  }
}

// Refreshed both on construction (a copied template is usable at once) and before the first
// frame (a lane built in code gets its EndPoint after construction).
void LaneBezierHandler::Awake() { UpdateCachedPoints(); }
void LaneBezierHandler::Start() { UpdateCachedPoints(); }

// True means the name was recognised, not that the operation changed something: RemoveBezierPoint
// with a bad index logs an error and still yields true.
bool LaneBezierHandler::CallOperation(std::string_view name, const OpArg& arg) {
  if (name == "UpdateCachedPoints") UpdateCachedPoints();
  else if (name == "SnapPointsToRoadSurface") SnapPointsToRoadSurface();
  else if (name == "AddBezierPoint") AddBezierPoint();
  else if (name == "RemoveBezierPoint") RemoveBezierPoint(arg.Int());
  else if (name == "SwapStartAndEndPositions") SwapStartAndEndPositions();
  else return false;
  return true;
}

// Null entries stay null and keep their slots, so control-point indices do not shift.
void LaneBezierHandler::RemapReferences(const CloneMap& map) {
  if (EndPoint) EndPoint = map.Map(EndPoint);
  for (Transform*& p : BezierPoints)
    if (p) p = map.Map(p);
  for (Transform*& p : JointLanes)
    if (p) p = map.Map(p);
}

void LaneBezierHandler::HashState(StateHasher& h) const {
  for (const Vector3& p : CachedPoints) h.Add(p);
  // The length is measured lazily, so the first GetLength call on an unmeasured lane can change
  // the hash.
  h.Add(CachedLength);
  h.Add(BezierPointCount);
}

}  // namespace tc
