// The traffic records: construction state, the pooled list that keeps vehicle records in place,
// lanes that carry their curve, and the template reference holder.
#include <gtest/gtest.h>

#include "ai/ai_car_handler.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "platform/render/particle_system.h"
#include "traffic/pooled_list.h"
#include "traffic/traffic_data.h"

using namespace tc;

TEST(TrafficRecords, NewRecordsStartClean) {
  TrafficRoadData road;
  EXPECT_EQ(road.IntersectionID, -1);
  EXPECT_FALSE(road.RoadClosed);
  // A new presence record runs its detail-level evaluation and blockage query on its first step.
  AIVehicleLaneData fresh;
  EXPECT_EQ(fresh.CalculationMode, kCalcModeUnclassified);
  // The detail level given wins over the unclassified default.
  AIVehicleLaneData r(7, 0.25f, 1.5f, kCalcModeClose);
  EXPECT_EQ(r.VehicleID, 7);
  EXPECT_EQ(r.VehicleProgress, 0.25f);
  EXPECT_EQ(r.VehicleSpeed, 1.5f);
  EXPECT_EQ(r.CalculationMode, kCalcModeClose);
  for (const AIVehicleLaneData* d : {&fresh, &r}) {
    EXPECT_EQ(d->TimeUntilNextProgressCheck, 0.0f);
    EXPECT_EQ(d->TimeUntilNextDistanceCheck, 0.0f);
    EXPECT_EQ(d->TimeUntilHornCanBeUsedAgain, 0.0f);
    EXPECT_EQ(d->LastBlockageReason, BlockageType::None);
  }

  // The vehicle record's constructor takes its references in another order than the record
  // keeps them: each must land in its own field.
  Engine engine;
  GameObject* car = engine.CreateTemplate("Car");
  GameObject* wheel = engine.CreateObject("Wheel", car->transform());
  auto* body = car->AddComponent<Rigidbody>();
  auto* horn = car->AddComponent<AudioSource>();
  auto* handler = car->AddComponent<AICarHandler>();
  VehicleTrafficData v(car, {wheel->transform()}, horn, body, handler);
  EXPECT_EQ(v.VehicleObj, car);
  EXPECT_EQ(v.VehicleBody, body);
  EXPECT_EQ(v.HornAudio, horn);
  EXPECT_EQ(v.CarHandler, handler);
  EXPECT_EQ(v.Wheels, std::vector<Transform*>{wheel->transform()});
  EXPECT_TRUE(v.IsOnRoad);
  EXPECT_FALSE(v.IsChangingLane);
  EXPECT_FALSE(v.IsAllowedOffRoadMovement);
  EXPECT_EQ(v.LaneChangePositionOffset, Vector3::Zero());
  VehicleTrafficData offRoad(car, {}, horn, body, handler, false);
  EXPECT_FALSE(offRoad.IsOnRoad);
}

// An element that counts its constructions and destructions, and remembers its value.
struct Counted {
  static inline int alive = 0;
  int value;
  explicit Counted(int v) : value(v) { ++alive; }
  Counted(const Counted& o) : value(o.value) { ++alive; }
  Counted& operator=(const Counted&) = default;
  ~Counted() { --alive; }
};

// Each vehicle's handler holds a pointer to its own record, so records must not move when the
// list grows; with four records a chunk, growing to 50 takes thirteen chunks.
TEST(PooledList, RecordsNeverMoveWhenTheListGrowsPastAChunk) {
  Counted::alive = 0;
  PooledList<Counted, 4> list;
  std::vector<const Counted*> where;
  for (int i = 0; i < 50; ++i) {
    Counted& added = list.emplace_back(i);
    EXPECT_EQ(&added, &list[static_cast<size_t>(i)]);
    EXPECT_EQ(&list.back(), &added);
    where.push_back(&added);
    // Every record added before is where it was, holding its value.
    for (int j = 0; j <= i; ++j) {
      ASSERT_EQ(&list[static_cast<size_t>(j)], where[static_cast<size_t>(j)]) << j << " after adding " << i;
      ASSERT_EQ(list[static_cast<size_t>(j)].value, j);
    }
  }
  EXPECT_EQ(list.size(), 50u);
  EXPECT_FALSE(list.empty());
  EXPECT_EQ(Counted::alive, 50);
  // Walking the list while it grows (a vehicle spawned during a pass): the record in hand stays
  // valid through the appends, across the chunk boundaries they cross.
  int visited = 0;
  for (Counted& c : list) {
    const Counted* before = &c;
    for (int k = 0; k < 3; ++k) list.emplace_back(1000 + visited);
    EXPECT_EQ(&c, before);
    EXPECT_EQ(c.value, visited);
    ++visited;
  }
  EXPECT_EQ(visited, 50) << "the walk covers the records there when it began";
  EXPECT_EQ(list.size(), 200u);
  EXPECT_EQ(list[199].value, 1049);
  for (int j = 0; j < 50; ++j) EXPECT_EQ(&list[static_cast<size_t>(j)], where[static_cast<size_t>(j)]);
}

TEST(PooledList, ACopyIsItsOwnAndAssignmentReplacesTheContents) {
  Counted::alive = 0;
  {
    PooledList<Counted, 4> a;
    for (int i = 0; i < 9; ++i) a.emplace_back(i);
    PooledList<Counted, 4> b(a);
    ASSERT_EQ(b.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
      EXPECT_EQ(b[i].value, static_cast<int>(i));
      EXPECT_NE(&b[i], &a[i]);
    }
    b[3].value = -3;
    EXPECT_EQ(a[3].value, 3);

    PooledList<Counted, 4> c;
    for (int i = 0; i < 14; ++i) c.emplace_back(100 + i);
    c = a;  // longer before: the extra records go
    ASSERT_EQ(c.size(), 9u);
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(c[i].value, static_cast<int>(i));
    const PooledList<Counted, 4>& self = c;
    c = self;
    ASSERT_EQ(c.size(), 9u);
    EXPECT_EQ(c[8].value, 8);
    EXPECT_EQ(Counted::alive, 27);
    // Read through a const list.
    int sum = 0;
    for (const Counted& x : self) sum += x.value;
    EXPECT_EQ(sum, 36);
  }
  EXPECT_EQ(Counted::alive, 0) << "the lists' destructors destroy every record";
}

TEST(PooledList, ClearDestroysTheRecordsAndKeepsTheirStorage) {
  Counted::alive = 0;
  PooledList<Counted, 4> list;
  for (int i = 0; i < 10; ++i) list.emplace_back(i);
  std::vector<const Counted*> where;
  for (size_t i = 0; i < list.size(); ++i) where.push_back(&list[i]);
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(Counted::alive, 0);
  int visited = 0;
  for (Counted& c : list) visited += c.value + 1;
  EXPECT_EQ(visited, 0);
  // The next fill reuses the same storage, slot for slot.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(&list.emplace_back(i + 20), where[static_cast<size_t>(i)]);
  EXPECT_EQ(list[9].value, 29);
  EXPECT_EQ(Counted::alive, 10);
  list.clear();
}

TEST(TrafficRecords, LanesCarryTheirCurveWhenCopied) {
  MapTrafficData map;
  TrafficRoadData road;
  TrafficLaneData lane;
  lane.Bezier.CachedPoints = {Vector3{0, 0, 0}, Vector3{0, 0, 10}, Vector3{}, Vector3{10, 0, 10}};
  lane.Bezier.BezierPointCount = 1;
  road.Lanes.push_back(lane);
  road.LaneCount = 1;
  map.RoadData.push_back(road);
  map.RoadCount = 1;
  MapTrafficData copy;
  copy = map;  // maps are plain values: assignable and copyable
  // Grow the road list so the lanes move in memory.
  for (int i = 0; i < 40; ++i) copy.RoadData.push_back(road);
  const LaneBezierHandler& curve = copy.RoadData[0].Lanes[0].Bezier;
  EXPECT_EQ(curve.GetPosition(0.5f), lane.Bezier.GetPosition(0.5f));
  EXPECT_EQ(curve.GetPosition(0.5f), (Vector3{2.5f, 0, 7.5f}));
  EXPECT_EQ(curve.gameObject(), nullptr);
}

TEST(TrafficRecords, TemplateCopyFillsItsReferences) {
  Engine engine;
  GameObject* tpl = engine.CreateTemplate("Sedan");
  GameObject* collider = engine.CreateObject("Collider", tpl->transform());
  GameObject* wheel = engine.CreateObject("Wheel FL", tpl->transform());
  GameObject* off = engine.CreateObject("HazardOff", tpl->transform());
  // The holder comes first, so its references are found on a copy whatever the order.
  auto* ref = tpl->AddComponent<VehicleRefData>();
  tpl->AddComponent<Rigidbody>();
  tpl->AddComponent<AudioSource>();
  tpl->AddComponent<AICarHandler>();
  ref->Wheels = {wheel->transform()};
  ref->HazardLightsOff = off->transform();

  GameObject* car = engine.Instantiate(tpl, Vector3{5, 0, 5}, Quaternion::Identity());
  auto* r = car->GetComponent<VehicleRefData>();
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->ColliderObj, nullptr);
  EXPECT_EQ(r->ColliderObj->Name(), "Collider");
  EXPECT_EQ(r->ColliderObj->transform()->Parent(), car->transform());
  ASSERT_EQ(r->Wheels.size(), 1u);
  EXPECT_TRUE(r->Wheels[0]->IsChildOf(car->transform()));
  EXPECT_TRUE(r->HazardLightsOff->IsChildOf(car->transform()));
  EXPECT_EQ(r->HazardLightsOn, nullptr);
  EXPECT_EQ(r->Body, car->GetComponent<Rigidbody>());
  EXPECT_EQ(r->HornAudio, car->GetComponent<AudioSource>());
  EXPECT_EQ(r->CarHandlerScript, car->GetComponent<AICarHandler>());
  EXPECT_NE(r->Body, nullptr);
  EXPECT_NE(r->HornAudio, nullptr);
  EXPECT_NE(r->CarHandlerScript, nullptr);
  (void)collider;
}

TEST(TrafficRecords, SparkStopsItsEffectAndItsChildren) {
  Engine engine;
  GameObject* spark = engine.CreateObject("Spark");
  auto* main = spark->AddComponent<ParticleSystem>(ParticleKind::Sparks);
  GameObject* child = engine.CreateObject("Glow", spark->transform());
  auto* glow = child->AddComponent<ParticleSystem>(ParticleKind::Sparks);
  main->Play(true);
  ASSERT_TRUE(main->IsPlaying());
  ASSERT_TRUE(glow->IsPlaying());
  SparkData data(spark);
  EXPECT_EQ(data.Obj, spark);
  EXPECT_EQ(data.Particle, main);
  EXPECT_FALSE(main->IsPlaying());
  EXPECT_FALSE(glow->IsPlaying());
  SparkData none(engine.CreateObject("No effect"));
  EXPECT_EQ(none.Particle, nullptr);
}
