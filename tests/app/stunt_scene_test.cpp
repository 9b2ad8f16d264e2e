// A stunt course as a scene object: hidden until its level is played, its pieces solid on the
// towns' road layer with their rotations, its triggers tagged, its goal and its start and revive
// points where the file puts them; a truck dropped onto the course drives on it.
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/game_scene.h"
#include "app/headless_runner.h"
#include "app/scenes.h"
#include "app/script.h"
#include "app/stunt_scene.h"
#include "game/mission_data.h"
#include "game/stunt_content.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"

namespace tc::app {
namespace {

StuntCourse Fixture() {
  StuntCourse c;
  std::string error;
  EXPECT_TRUE(LoadStuntCourseFile(std::string(TC_SOURCE_DIR) + "/tests/game/data/stunt_fixture.json", c, error)) << error;
  return c;
}

TEST(StuntScene, TheCourseIsBuiltHiddenWithItsPiecesTriggersGoalAndPoints) {
  Console::SetEcho(false);
  Engine e;
  StuntCourse c = Fixture();
  c.solids[1].rotation = {-12, 30, 5};
  GameObject* root = BuildStuntCourse(e, c);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Name(), "StuntLevel 1");
  EXPECT_FALSE(root->ActiveSelf());
  const int road = e.layers().NameToLayer("Road"), trigger = e.layers().NameToLayer("Trigger");
  int solids = 0, triggers = 0;
  for (int i = 0; i < root->transform()->ChildCount(); ++i) {
    GameObject* o = root->transform()->GetChild(i)->gameObject();
    auto* box = o->GetComponent<BoxCollider>();
    if (!box) continue;
    if (box->IsTrigger()) {
      const StuntTrigger& t = c.triggers[static_cast<size_t>(triggers++)];
      EXPECT_EQ(o->Tag(), t.tag);
      EXPECT_EQ(o->Layer(), trigger);
      EXPECT_FLOAT_EQ(box->Size().z, t.size.z);
      EXPECT_LT((o->transform()->Position() - t.center).Magnitude(), 1e-3f);
    } else {
      const StuntSolid& s = c.solids[static_cast<size_t>(solids++)];
      EXPECT_EQ(o->Layer(), road) << o->Name();
      EXPECT_TRUE(o->GetComponent<MeshRenderer>()) << o->Name();
      EXPECT_FLOAT_EQ(box->Size().x, s.size.x);
      const Quaternion want = Quaternion::Euler(s.rotation), got = o->transform()->Rotation();
      EXPECT_NEAR(std::fabs(want.x * got.x + want.y * got.y + want.z * got.z + want.w * got.w), 1.0, 1e-4) << o->Name();
    }
  }
  EXPECT_EQ(solids, static_cast<int>(c.solids.size()));
  EXPECT_EQ(triggers, static_cast<int>(c.triggers.size()));

  Transform* goal = root->transform()->Find("Goal");
  ASSERT_TRUE(goal);
  auto* g = goal->gameObject()->GetComponent<MissionGoal>();
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->Contains(c.goalCenter + Vector3{4.9f, 1.9f, -3.9f}));
  EXPECT_FALSE(g->Contains(c.goalCenter + Vector3{0, 0, 4.1f}));

  Transform* start = root->transform()->Find("PositionToStart");
  ASSERT_TRUE(start);
  EXPECT_LT((start->Position() - (c.start.position + Vector3{0, 1.5f, 0})).Magnitude(), 1e-3f);
  auto* revive = root->GetComponent<PlayerPosAfterRevive>();
  ASSERT_TRUE(revive);
  ASSERT_EQ(revive->RevivePos.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_LT((revive->RevivePos[i]->transform()->Position() - (c.revive[i].position + Vector3{0, 1.5f, 0})).Magnitude(),
              1e-3f);
  auto* owner = root->GetComponent<StuntCourseOwner>();
  ASSERT_TRUE(owner && owner->course);
  EXPECT_EQ(owner->course->path.size(), c.path.size());
  EXPECT_EQ(root->GetComponent<MissionData1>()->MissionTime, 250);
}

TEST(StuntScene, ABodyDroppedOnTheRoadStandsOnIt) {
  Console::SetEcho(false);
  Engine e;
  GameObject* root = BuildStuntCourse(e, Fixture());
  root->SetActive(true);
  GameObject* crate = e.CreateObject("Crate");
  crate->transform()->SetPosition({-3000, 23, 3020});
  crate->AddComponent<BoxCollider>()->SetSize({1, 1, 1});
  crate->AddComponent<Rigidbody>();
  for (int i = 0; i < 120; ++i) e.Frame(1.0f / 60);
  EXPECT_NEAR(crate->transform()->Position().y, 20.5f, 0.1f);  // the road's top is at 20 m
}

}  // namespace
}  // namespace tc::app

namespace tc::app {
namespace {

// The course tags drive the stunt flow (a death, a checkpoint, gravity turned round): anything
// outside a course carrying one would kill or lift the truck in a town.
TEST(StuntScene, OnlyTheCoursesCarryTheCourseTags) {
  Console::SetEcho(false);
  static int tagged = 0, outside = 0, courses = 0;
  static std::string firstOutside;
  tagged = outside = courses = 0;
  struct Probe : ComponentT<Probe> {
    void Start() override {
      for (GameObject* o : engine().Objects()) {
        if (o->GetComponent<StuntCourseOwner>()) ++courses;
        if (!IsStuntTriggerTag(o->Tag())) continue;
        ++tagged;
        bool inCourse = false;
        for (Transform* t = o->transform(); t && !inCourse; t = t->Parent())
          inCourse = t->gameObject()->GetComponent<StuntCourseOwner>() != nullptr;
        if (!inCourse && outside++ == 0) firstOutside = o->Name() + " (" + o->Tag() + ")";
      }
    }
  };
  Script script;
  RunOptions o;
  o.seconds = 3.5;  // the start scene hands over to the game scene after two seconds
  o.contentDir = ContentDirectory();
  RunHeadless(o, script, [](Engine& e) {
    RegisterScenes(e);
    e.RegisterScene(1, "GameScene", [](Engine& en) {
      BuildGameScene(en);
      en.CreateObject("TagProbe")->AddComponent<Probe>();
    });
  });
  EXPECT_EQ(courses, 20);
  EXPECT_GT(tagged, 20 * 5) << "every course has its death zones, pads and checkpoints";
  EXPECT_EQ(outside, 0) << firstOutside;
}

}  // namespace
}  // namespace tc::app
