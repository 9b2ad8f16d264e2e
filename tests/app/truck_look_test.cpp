// The look of the player's truck as it drives: the driver in the cab steering with the truck,
// hands on the rim, and the axles and shocks following the wheels.
#include <gtest/gtest.h>

#include "app/drive_scene.h"
#include "app/truck_look.h"
#include "platform/anim/animator.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/render.h"
#include "platform/vehicle/truck_controller.h"
#include "world/car_driver_handler.h"

namespace tc::app {
namespace {

// Each test gets a freshly built drive scene, steps it in fixed sixtieths of a second, and then
// measures parts found by name beneath the truck. Input is set on the engine first and only shows
// in the parts once Run has stepped some frames. SetUp stores whatever truck the search returns,
// so a test asserts it before calling Part, which goes through that pointer.
struct DrivenTruck : ::testing::Test {
  Engine engine;
  TruckController* truck = nullptr;
  void SetUp() override {
    Console::SetEcho(false);
    Console::Clear();
    BuildDriveScene(engine);
    truck = engine.FindObjectOfType<TruckController>();
  }
  void Run(float seconds) {
    // The added half rounds to the nearest frame: Run(1.5f) gives 90.5, cut to 90. Without it, a
    // product just under a whole number would lose a frame.
    for (int i = 0; i < static_cast<int>(seconds * 60 + 0.5f); ++i) engine.Frame(1.0f / 60);
  }
  Transform* Part(const char* name) { return truck->transform()->Find(name); }
};

TEST_F(DrivenTruck, TheDriverSteersWithTheTruckHandsOnTheRim) {
  ASSERT_TRUE(truck);
  Transform* driver = Part("Driver");
  Transform* wheel = Part("SteeringWheel");
  ASSERT_TRUE(driver && wheel);
  auto* handler = driver->gameObject()->GetComponent<CarDriverHandler>();
  ASSERT_TRUE(handler);
  Run(1);
  EXPECT_EQ(handler->Controller(), truck) << "the copy steers with its own truck, not the template's";
  // Taken by value after the first second, so both later angles are measured from the pose the
  // wheel had before any steering.
  const Quaternion rest = wheel->LocalRotation();
  engine.input().SetAxis("Horizontal", 1);
  Run(1);
  EXPECT_GT(truck->SteerInput(), 0.5f);
  EXPECT_GT(Quaternion::Angle(wheel->LocalRotation(), rest), 15) << "the wheel turns with the steering";
  engine.input().SetAxis("Horizontal", 0);
  Run(2);
  EXPECT_LT(Quaternion::Angle(wheel->LocalRotation(), rest), 1) << "and comes back when it is let go";

  // The hands on the rim targets, the figure inside the truck's body.
  auto* anim = driver->gameObject()->GetComponent<Animator>();
  // The targets are children of the steering wheel, so they move as it turns and the hands must
  // reach them wherever it now stands.
  for (auto [goal, target] : {std::pair{AvatarIKGoal::LeftHand, "LeftHandTarget"}, std::pair{AvatarIKGoal::RightHand, "RightHandTarget"}}) {
    Transform* hand = anim->GetLimb(goal).end;
    Transform* t = wheel->Find(target);
    ASSERT_TRUE(hand && t);
    EXPECT_LT(Vector3::Distance(hand->Position(), t->Position()), 0.01f) << target;
  }
  Bounds body = truck->gameObject()->GetComponent<MeshRenderer>()->WorldBounds();
  Transform* head = driver->Find("Hips")->Find("Spine")->Find("Head");
  const Vector3 h = head->Position(), lo = body.Min(), hi = body.Max();
  EXPECT_TRUE(h.x > lo.x && h.x < hi.x && h.y > lo.y && h.y < hi.y && h.z > lo.z && h.z < hi.z) << "the driver's head is in the cab";
}

TEST_F(DrivenTruck, AxlesAndShocksFollowTheWheels) {
  ASSERT_TRUE(truck);
  Run(1.5f);
  Transform* axle = Part("AxleFront");
  Transform* shock = Part("ShockFL");
  Transform* fl = Part("WheelFL");
  Transform* fr = Part("WheelFR");
  auto* look = truck->gameObject()->GetComponent<TruckSuspensionLook>();
  ASSERT_TRUE(axle && shock && fl && fr && look);
  auto check = [&](const char* when) {
    // The direction runs from left to right, so an axle mounted the wrong way round would give a
    // dot product near -1 and fail, even though its line is right.
    const Vector3 mid = (fl->Position() + fr->Position()) * 0.5f, across = (fr->Position() - fl->Position()).Normalized();
    EXPECT_LT(Vector3::Distance(axle->Position(), mid), 0.01f) << when;
    EXPECT_GT(Vector3::Dot(axle->Right(), across), 0.999f) << when;
  };
  check("standing");
  const float shockBefore = shock->LocalScale().y;
  // The left front wheel pushed up into its arch: the axle tilts with it, the shock shortens.
  fl->SetPosition(fl->Position() + truck->transform()->Up() * 0.3f);
  // Calls the look's own update directly, so the check sees its answer to the moved wheel with no
  // engine frame in between.
  look->LateUpdate();
  check("one wheel up");
  EXPECT_LT(shock->LocalScale().y, shockBefore - 0.1f);
}

}  // namespace
}  // namespace tc::app
