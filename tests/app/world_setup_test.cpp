// The props on the game scene and the player's truck that sets them free, body or wheels.
#include <gtest/gtest.h>

#include "app/drive_scene.h"
#include "app/game_scene.h"
#include "app/headless_runner.h"
#include "app/command_line.h"
#include "app/scenes.h"
#include "app/script.h"
#include "app/world_setup.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/vehicle/truck_controller.h"
#include "traffic/city_loader.h"
#include "world/props.h"

namespace tc::app {
namespace {

// Counts, once the game scene has started, the props below each town.
class PropCensus : public ComponentT<PropCensus> {
 public:
  // Static, so the test can read the counts after RunHeadless returns without holding the
  // component. A town's count stays at -1 if Start never ran and becomes -1 if its object is not
  // found, which cannot be mistaken for a town with zero props.
  static inline int town0 = -1, town1 = -1, managers = -1;
  void Start() override {
    managers = 0;
    // Besides returning the props, each call adds the town's managers to the shared total, which
    // is why that is set to zero first. A missing town returns before adding any.
    auto count = [&](const char* name) {
      GameObject* city = engine().FindAnyByName(name);
      if (!city) return -1;
      managers += static_cast<int>(city->GetComponentsInChildren<UnfreezeManager>(true).size());
      return static_cast<int>(city->GetComponentsInChildren<UnfreezeOnCollision>(true).size());
    };
    town0 = count("City0");
    town1 = count("City1");
  }
};

TEST(WorldSetup, EachTownsPropsStandFrozenWhereTheTownPutsThem) {
  Console::SetEcho(false);
  Script script;
  std::string error;
  ASSERT_TRUE(ParseScriptText("[]", "test", script, error)) << error;
  RunOptions o;
  o.seconds = 4;
  o.contentDir = ContentDirectory();
  RunHeadless(o, script, [](Engine& e) {
    RegisterScenes(e);
    // Registered after RegisterScenes, so that index 1 builds the usual game scene and then adds
    // the census object to it.
    e.RegisterScene(1, "GameScene", [](Engine& en) {
      BuildGameScene(en);
      en.CreateObject("Census")->AddComponent<PropCensus>();
    });
  });
  size_t props[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    CityData city;
    ASSERT_TRUE(CityLoader::LoadFile(ContentDirectory() + "/cities/city" + std::to_string(i) + ".json", city, error)) << error;
    // The expected numbers come from the town files themselves, so adding or removing a prop there
    // needs no change here.
    props[i] = city.props.size();
  }
  // With no props in the file, the next comparison could pass as 0 against 0 and prove nothing.
  ASSERT_GT(props[0], 0u);
  EXPECT_EQ(PropCensus::town0, static_cast<int>(props[0]));
  EXPECT_EQ(PropCensus::town1, static_cast<int>(props[1]));
  EXPECT_EQ(PropCensus::managers, 2);
}

// A low prop in the right wheels' track, ahead of the drive scene's truck: only a wheel meets it.
struct WheelTrack : ::testing::Test {
  Engine engine;
  TruckController* truck = nullptr;
  UnfreezeOnCollision* prop = nullptr;
  void SetUp() override {
    Console::SetEcho(false);
    BuildDriveScene(engine);
    truck = engine.FindObjectOfType<TruckController>();
    ASSERT_TRUE(truck);
    PropKind plank;
    plank.kind = "plank";
    plank.size = {0.5f, 0.12f, 0.8f};
    plank.mass = 8;
    // The point is given in the truck's own space: half the track width to the side and 8 ahead.
    // With a track width of 2, that is x = 1, z = 8. Only its x and z are used below; the height
    // is set to 0.01 in the world, whatever the truck's own height.
    const Vector3 at = truck->transform()->TransformPoint({truck->Settings().trackWidth * 0.5f, 0, 8});
    prop = engine.Instantiate(MakePropTemplate(engine, plank), Vector3{at.x, 0.01f, at.z}, Quaternion::Identity())
               ->GetComponent<UnfreezeOnCollision>();
  }
  void Drive(float seconds) {
    engine.input().SetAxis("Vertical", 0.6f);
    for (int i = 0; i < static_cast<int>(seconds * 60); ++i) engine.Frame(1.0f / 60);
  }
};

TEST_F(WheelTrack, AWheelRollingOntoAPropSetsItFree) {
  // The run itself is the same in both tests; what differs is that this one prepares the truck
  // with this call, while the other only sets tags by hand.
  PreparePlayerTruck(truck->gameObject());
  Drive(4);
  EXPECT_GT(truck->transform()->Position().z, prop->SpawnPosition.z + 2) << "the truck drove past the prop";
  EXPECT_TRUE(prop->HasTriggered);
}

TEST_F(WheelTrack, WithoutTheWheelContactsTheSameRunLeavesItFrozen) {
  truck->gameObject()->SetTag("Player");
  for (Collider* c : truck->gameObject()->GetComponentsInChildren<Collider>(true)) c->gameObject()->SetTag("Player");
  Drive(4);
  // Shows that the truck really got beyond the prop; otherwise an untriggered prop could just mean
  // it was never reached.
  EXPECT_GT(truck->transform()->Position().z, prop->SpawnPosition.z + 2);
  EXPECT_FALSE(prop->HasTriggered) << "the body never touched it: only the wheel did";
}

}  // namespace
}  // namespace tc::app
