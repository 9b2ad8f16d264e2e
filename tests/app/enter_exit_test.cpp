// Getting out of the drive scene's truck and back in: the states, the entry lock and its timing
// (two entries in one frame, an exit and an entry at once, an entry while paused), and what a
// missing part does.
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/drive_scene.h"
#include "app/game_scene.h"
#include "app/headless_runner.h"
#include "app/scenes.h"
#include "app/script.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/render.h"
#include "platform/vehicle/truck_camera.h"
#include "platform/vehicle/truck_controller.h"
#include "world/enter_exit_car.h"

namespace tc::app {
namespace {

// Each test starts with the player in the truck of a freshly built drive scene. The fixture adds
// the parts that EnterExitCar works on: a walker, and a get-out spot parented to the truck so that
// it moves along with it. The references are set before the first frame, and half a second of
// frames runs before the test body begins.
struct Doors : ::testing::Test {
  Engine engine;
  TruckController* truck = nullptr;
  EnterExitCar* doors = nullptr;
  GameObject* walker = nullptr;
  GameObject* camera = nullptr;
  void SetUp() override {
    Console::SetEcho(false);
    Console::Clear();
    BuildDriveScene(engine);
    truck = engine.FindObjectOfType<TruckController>();
    ASSERT_TRUE(truck);
    // Kept as an object, since getting out switches the camera off and the tests still have to
    // look at it then.
    camera = Camera::Main()->gameObject();
    walker = engine.CreateObject("Walker");
    GameObject* spot = engine.CreateObject("GetOutSpot", truck->transform());
    spot->transform()->SetLocalPosition({-2.5f, 0, 0.5f});
    // Tilted by 20 and 10 degrees besides the 90 of heading, so that a walker who simply copied
    // the spot's rotation would fail the upright check.
    spot->transform()->SetLocalRotation(Quaternion::Euler(20, 90, 10));
    doors = truck->gameObject()->AddComponent<EnterExitCar>();
    doors->player = ObjectRef(walker);
    doors->getOutPosition = ObjectRef(spot);
    Run(0.5f);
  }
  void Run(float seconds) {
    // Adding a half rounds to the nearest frame: 1.1 s gives 66 frames even if the float product
    // falls just short of 66.
    for (int i = 0; i < static_cast<int>(seconds * 60 + 0.5f); ++i) engine.Frame(1.0f / 60);
  }
  TruckCamera* Rig() { return camera->GetComponent<TruckCamera>(); }
};

TEST_F(Doors, OutAndBackIn) {
  // The fixture never sets carCamera, so the component has found the main camera by itself.
  ASSERT_EQ(doors->carCamera.Get(), camera);
  doors->ExitPlayer();
  EXPECT_FALSE(doors->isPlayerIn);
  EXPECT_TRUE(walker->ActiveSelf());
  EXPECT_EQ(walker->transform()->Parent(), nullptr);
  Transform* spot = doors->getOutPosition.Get()->transform();
  EXPECT_LT(Vector3::Distance(walker->transform()->Position(), spot->Position()), 1e-3f);
  // Upright, facing the spot's heading.
  EXPECT_NEAR(Vector3::Dot(walker->transform()->Up(), Vector3::Up()), 1, 1e-4f);
  EXPECT_NEAR(walker->transform()->EulerAngles().y, spot->EulerAngles().y, 0.1f);
  EXPECT_FALSE(camera->ActiveSelf());
  EXPECT_FALSE(truck->CanControl());
  EXPECT_FALSE(truck->EngineRunning());

  doors->EnterPlayer();
  // All three flags are set when the call returns; no frame has run since.
  EXPECT_TRUE(doors->isPlayerIn && doors->opened && doors->temp);
  EXPECT_FALSE(walker->ActiveSelf());
  EXPECT_EQ(walker->transform()->Parent(), truck->transform());
  EXPECT_TRUE(camera->ActiveSelf());
  EXPECT_EQ(Rig()->Target(), truck);
  EXPECT_TRUE(truck->CanControl());
  EXPECT_TRUE(truck->EngineRunning());
  // 66 frames, just past the one-second lock; temp drops with it while opened stays set.
  Run(1.1f);
  EXPECT_FALSE(doors->temp) << "the lock lasts one second";
  EXPECT_TRUE(doors->opened);
}

// The cases share one truck, so each begins with an exit and ends with the lock run out, ready for
// the next.
TEST_F(Doors, EntryTiming) {
  struct Case {
    const char* what;
    bool secondEntrySameFrame, exitThenEnter, paused;
  } cases[] = {{"two entries in one frame", true, false, false},
               {"exit and enter at once", false, true, false},
               {"entering while paused", false, false, true}};
  for (const Case& c : cases) {
    doors->ExitPlayer();
    Run(0.1f);
    if (c.paused) engine.time().timeScale = 0;
    doors->EnterPlayer();
    EXPECT_TRUE(doors->isPlayerIn) << c.what << ": the first steps run within the call";
    if (c.secondEntrySameFrame) {
      // Moves the view off Chase as a marker: if it is still off Chase after the second call, that
      // call did not run the entry steps again.
      Rig()->ChangeCamera();  // a second entry would put the view back to the first mode
      doors->EnterPlayer();
      EXPECT_NE(Rig()->ViewMode(), TruckCameraMode::Chase) << c.what << ": the second entry did nothing";
    }
    if (c.exitThenEnter) {
      // No frame has run since the entry, so its lock is still on; the exit must work all the same
      // and clear both flags.
      doors->ExitPlayer();
      EXPECT_FALSE(doors->temp || doors->opened) << c.what;
      doors->EnterPlayer();
      EXPECT_TRUE(doors->isPlayerIn && doors->temp) << c.what << ": the exit lifted the lock";
    }
    if (c.paused) {
      // 120 frames, twice the lock's length, yet at time scale 0 none of it counts towards the
      // second.
      Run(2);
      EXPECT_TRUE(doors->temp) << c.what << ": no game time passes while paused";
      // Time has to flow again before the wait below, or the lock would never run out.
      engine.time().timeScale = 1;
    }
    Run(1.1f);
    EXPECT_FALSE(doors->temp) << c.what;
  }
}

TEST_F(Doors, MissingPartsAreSkippedWithOneLineEach) {
  doors->player = ObjectRef();
  doors->getOutPosition = ObjectRef();
  engine.Destroy(camera);
  Run(0.1f);
  // Each round waits 1.2 s, longer than the lock, so that the next round is not held up by it.
  // With three rounds, a message repeated on every call would push the count past two.
  for (int i = 0; i < 3; ++i) {
    doors->ExitPlayer();
    doors->EnterPlayer();
    Run(1.2f);
  }
  EXPECT_TRUE(truck->CanControl());
  int lines = 0;
  // Each matching line adds one, as the comparison's true counts as 1.
  for (const std::string& t : Console::Texts()) lines += t.find("EnterExitCar") != std::string::npos;
  EXPECT_EQ(lines, 2) << "one for the character, one for the camera";
}

}  // namespace
}  // namespace tc::app

namespace tc::app {
namespace {

// Watches the game scene's walker and door buttons every frame.
class DoorProbe : public ComponentT<DoorProbe> {
 public:
  // Static, so that the tests can read the figures after RunHeadless has returned.
  static inline bool walkerOut = false, driverShown = true, getInShown = false;
  static inline float walked = 0;
  static inline Vector3 firstOut;
  static inline bool seenOut = false;
  void Update() override {
    GameObject* w = engine().FindAnyByName("Walker");
    walkerOut = w && w->ActiveSelf();
    // Taken once, on the first frame the walker is out; walked is the straight-line distance from
    // here, not the length of the path.
    if (walkerOut && !seenOut) firstOut = w->transform()->Position(), seenOut = true;
    if (walkerOut) walked = Vector3::Distance(w->transform()->Position(), firstOut);
    if (auto* doors = engine().FindObjectOfType<EnterExitCar>())
      if (Transform* d = doors->transform()->Find("Driver")) driverShown = d->gameObject()->ActiveSelf();
    GameObject* in = engine().FindAnyByName("GetInBtn");
    // Asks for the whole hierarchy, so a button under a hidden panel does not count as shown.
    getInShown = in && in->ActiveInHierarchy();
    GameObject* out = engine().FindAnyByName("GetOutBtn");
    getOutShown = out && out->ActiveInHierarchy();
    // Latches: getOutShown tells of the latest frame only, this one of any frame since the run
    // began.
    everGetOut = everGetOut || getOutShown;
  }
  static inline bool getOutShown = false, everGetOut = false;
};

// Runs the game scene with the probe and the script; the probe's figures start afresh.
void RunWithDoorProbe(const std::string& actions, double seconds) {
  DoorProbe::walkerOut = DoorProbe::getInShown = DoorProbe::getOutShown = DoorProbe::everGetOut = false;
  // Enough to renew firstOut as well, which is overwritten at the next first sight of the walker.
  DoorProbe::seenOut = false;
  DoorProbe::walked = 0;
  Script script;
  std::string error;
  ASSERT_TRUE(ParseScriptText(actions, "test", script, error)) << error;
  RunOptions o;
  o.seconds = seconds;
  o.contentDir = ContentDirectory();
  RunHeadless(o, script, [](Engine& e) {
    RegisterScenes(e);
    e.RegisterScene(1, "GameScene", [](Engine& en) {
      BuildGameScene(en);
      en.CreateObject("DoorProbe")->AddComponent<DoorProbe>();
    });
  });
}

TEST(GameDoors, GettingOutInFreeDriveLeavesTheCabEmptyAndTheWalkerWalks) {
  Console::SetEcho(false);
  // The axis is held from 6.5 to 7.0 s and then released. The run goes on to 8 s, so the figures
  // checked are those of a walker who has had a second without input.
  RunWithDoorProbe(R"([{"at": 2.5, "action": "call", "object": "GameManager", "operation": "Play"},
      {"at": 6.0, "action": "call", "object": "Doors", "operation": "GetOut"},
      {"at": 6.5, "action": "axis", "axis": "Vertical", "value": 1},
      {"at": 7.0, "action": "axis", "axis": "Vertical", "value": 0}])",
                   8);
  EXPECT_TRUE(DoorProbe::walkerOut);
  EXPECT_FALSE(DoorProbe::driverShown) << "the driver is the player, now walking";
  // One metre in half a second asks for an average of over 2 m/s.
  EXPECT_GT(DoorProbe::walked, 1.0f) << "half a second of walking";
  EXPECT_TRUE(DoorProbe::getInShown) << "a couple of metres from the truck, GET IN shows";
}

TEST(GameDoors, OnAStuntCourseThereIsNoGettingOut) {
  Console::SetEcho(false);
  // GetOut comes at the same 6.0 s as in the free drive test, so the way the game was started
  // makes the difference. One more second leaves time for any effect to show.
  RunWithDoorProbe(R"([{"at": 2.5, "action": "call", "object": "GameManager", "operation": "GTModeLevel", "arg": 0},
      {"at": 6.0, "action": "call", "object": "Doors", "operation": "GetOut"}])",
                   7);
  EXPECT_FALSE(DoorProbe::everGetOut) << "no GET OUT button on the course";
  EXPECT_FALSE(DoorProbe::walkerOut) << "and a stray call leaves the player in the cab";
  EXPECT_TRUE(DoorProbe::driverShown);
}

}  // namespace
}  // namespace tc::app
