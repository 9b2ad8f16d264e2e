// The camera rig: where each view puts the camera, following on and off, the third-person
// height, and wall-clip protection.
#include "truck_fixture.h"

using namespace tc;
using namespace tc::test;

namespace {

struct CameraWorld : TruckWorld {
  CameraWorld() {
    truck = SpawnSettled(Quaternion::Euler(0, 90, 0));  // nose towards +x
    cameraObject = engine.CreateObject("Main Camera");
    camera = cameraObject->AddComponent<TruckCamera>();
    camera->SetTarget(truck);
  }
  Vector3 CameraPos() const { return cameraObject->transform()->Position(); }
  Vector3 TruckPos() const { return truck->transform()->Position(); }
  // How squarely the camera looks at the truck (1: dead centre).
  float LooksAtTruck() const {
    return Vector3::Dot(cameraObject->transform()->Forward(), (TruckPos() - CameraPos()).Normalized());
  }

  TruckController* truck = nullptr;
  GameObject* cameraObject = nullptr;
  TruckCamera* camera = nullptr;
};

}  // namespace

TEST(TruckCameraViews, ChaseFarChaseAndHoodInTurn) {
  CameraWorld w;
  ASSERT_EQ(w.camera->ViewMode(), TruckCameraMode::Chase);
  w.Step();
  Vector3 offset = w.CameraPos() - w.TruckPos();
  // Behind the truck (it faces +x), at the third-person height, looking at it.
  EXPECT_NEAR(offset.x, -w.camera->chaseDistance, 0.05f);
  EXPECT_NEAR(offset.z, 0, 0.05f);
  EXPECT_NEAR(offset.y, w.camera->ThirdPersonHeight(), 0.05f);
  EXPECT_GT(w.LooksAtTruck(), 0.98f);
  float chaseDistance = offset.Magnitude();

  w.camera->ChangeCamera();
  EXPECT_EQ(w.camera->ViewMode(), TruckCameraMode::FarChase);
  w.Step();
  offset = w.CameraPos() - w.TruckPos();
  EXPECT_GT(offset.Magnitude(), chaseDistance * 1.5f);
  EXPECT_GT(offset.y, w.camera->ThirdPersonHeight() * 1.5f);
  EXPECT_LT(offset.x, 0);
  EXPECT_GT(w.LooksAtTruck(), 0.98f);

  ASSERT_TRUE(w.camera->CallOperation("ChangeCamera", {}));
  EXPECT_EQ(w.camera->ViewMode(), TruckCameraMode::Hood);
  w.Step();
  // On the bonnet, looking where the truck looks.
  Vector3 local = w.truck->transform()->InverseTransformPoint(w.CameraPos());
  const Vector3& size = w.truck->Settings().bodySize;
  EXPECT_GT(local.y, size.y * 0.5f);
  EXPECT_LT(local.y, size.y * 0.5f + 1);
  EXPECT_GT(local.z, 0);
  EXPECT_LT(local.z, size.z * 0.5f);
  EXPECT_GT(Vector3::Dot(w.cameraObject->transform()->Forward(), w.truck->transform()->Forward()), 0.999f);

  w.camera->ChangeCamera();
  EXPECT_EQ(w.camera->ViewMode(), TruckCameraMode::Chase);
  w.Step();
  EXPECT_NEAR((w.CameraPos() - w.TruckPos()).Magnitude(), chaseDistance, 0.05f);  // straight back behind

  w.camera->ChangeCamera();
  w.camera->ResetViewMode();
  EXPECT_EQ(w.camera->ViewMode(), TruckCameraMode::Chase);
}

TEST(TruckCameraViews, ChaseViewSwingsRoundBehindATurningTruck) {
  CameraWorld w;
  w.truck->SetInput(Throttle(0.7f, 1));
  w.Run(4);
  w.truck->SetInput(Brake(1));
  w.Run(1.5f);
  w.truck->SetInput({});
  w.Run(3);  // standing: the camera settles behind it again
  Vector3 behind = -w.truck->transform()->Forward();
  behind.y = 0;
  Vector3 offset = w.CameraPos() - w.TruckPos();
  offset.y = 0;
  EXPECT_GT(Vector3::Dot(offset.Normalized(), behind.Normalized()), 0.97f);
  EXPECT_GT(w.LooksAtTruck(), 0.97f);
}

TEST(TruckCameraViews, ThirdPersonHeightAboveOrBelowTheTruck) {
  for (float height : {1.7f, 4.0f, -1.7f}) {
    SCOPED_TRACE(height);
    CameraWorld w;
    w.camera->SetThirdPersonHeight(height);
    w.Run(3);
    EXPECT_NEAR(w.CameraPos().y - w.TruckPos().y, height, 0.05f);
    EXPECT_GT(w.LooksAtTruck(), 0.97f);
  }
}

TEST(TruckCameraFollowing, StopsAndResumes) {
  CameraWorld w;
  w.Step();
  ASSERT_TRUE(w.camera->CallOperation("SetFollowing", false));
  EXPECT_FALSE(w.camera->Following());
  Vector3 parked = w.CameraPos();
  w.truck->SetInput(Throttle(1));
  w.Run(2);
  EXPECT_EQ(w.CameraPos(), parked);
  EXPECT_GT(Vector3::Distance(w.TruckPos(), parked), 12);

  w.camera->SetFollowing(true);
  w.truck->SetInput(Brake(1));
  w.Run(4);
  EXPECT_LT(Vector3::Distance(w.TruckPos(), w.CameraPos()), w.camera->chaseDistance * 1.2f);

  // A removed truck leaves the camera where it was.
  TruckController::Remove(w.truck->gameObject());
  w.Step();
  EXPECT_EQ(w.camera->Target(), nullptr);
  Vector3 left = w.CameraPos();
  w.Run(0.5f);
  EXPECT_EQ(w.CameraPos(), left);
}

TEST(TruckCameraWallClip, PullsTheCameraInFrontOfAWall) {
  struct Case {
    const char* what;
    const char* layer;
    bool protection;
    bool pulledIn;
  };
  const Case cases[] = {
      {"wall, protection on", "Building", true, true},
      {"wall, protection off", "Building", false, false},
      {"traffic car does not count as a wall", "Traffic", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CameraWorld w;
    // A wall 4 m behind the truck, between it and the chase camera (9 m back).
    w.AddBox("Wall", w.TruckPos() + Vector3(-4, 0, 0), {0.5f, 8, 12}, Quaternion::Identity(), c.layer);
    w.camera->SetWallClipProtection(c.protection);
    w.Run(0.5f);
    float distance = Vector3::Distance(w.CameraPos(), w.TruckPos());
    EXPECT_EQ(w.camera->WallClipped(), c.pulledIn);
    if (c.pulledIn) {
      EXPECT_LT(distance, 4.0f);
      EXPECT_GT(distance, 2.5f);
      // Nothing blocks the view of the truck any more.
      Vector3 focus = w.TruckPos() + Vector3(0, w.camera->lookHeight, 0);
      Vector3 toCamera = w.CameraPos() - focus;
      EXPECT_FALSE(w.physics->Raycast(focus, toCamera, toCamera.Magnitude(), w.camera->WallClipMask()));
      EXPECT_GT(w.LooksAtTruck(), 0.95f);
    } else {
      EXPECT_GT(distance, w.camera->chaseDistance - 0.1f);
    }
  }
}

TEST(TruckCameraWallClip, SwitchedByName) {
  CameraWorld w;
  ASSERT_TRUE(w.camera->CallOperation("SetWallClipProtection", true));
  EXPECT_TRUE(w.camera->WallClipProtection());
  ASSERT_TRUE(w.camera->CallOperation("SetWallClipProtection", false));
  EXPECT_FALSE(w.camera->WallClipProtection());
  EXPECT_FALSE(w.camera->CallOperation("Zoom", {}));
}

// Backing up to a wall: the wall is closer behind the truck than its own tail, and the camera
// must still never be inside the truck (whose inside is all the picture would show).
TEST(TruckCameraWallClip, AWallRightBehindTheTruckNeverPutsTheCameraInsideIt) {
  for (float gap : {0.2f, 1.0f, 2.5f}) {
    SCOPED_TRACE(testing::Message() << "wall " << gap << " m behind the tail");
    CameraWorld w;
    w.camera->SetWallClipProtection(true);
    const Vector3& size = w.truck->Settings().bodySize;
    // The truck's nose points to +x: its tail is at -x.
    w.AddBox("Wall", w.TruckPos() + Vector3(-size.z * 0.5f - gap - 0.25f, 0, 0), {0.5f, 12, 20});
    for (int i = 0; i < 40; ++i) {
      w.Step();
      Vector3 local = w.truck->transform()->InverseTransformPoint(w.CameraPos());
      const bool inside = std::fabs(local.x) < size.x * 0.5f + 0.2f && std::fabs(local.z) < size.z * 0.5f + 0.2f &&
                          local.y < size.y * 1.3f + 0.2f && local.y > -size.y;
      ASSERT_FALSE(inside) << "camera at " << local.x << ", " << local.y << ", " << local.z << " in the truck's frame";
    }
    EXPECT_TRUE(w.camera->WallClipped());
    EXPECT_GT(w.LooksAtTruck(), 0.9f);
  }
}

// A traffic car between the truck and the camera is looked past, but one the camera would sit
// inside brings the camera in front of it.
TEST(TruckCameraWallClip, TheCameraIsNeverInsideATrafficCar) {
  CameraWorld w;
  w.camera->SetWallClipProtection(true);
  w.Run(0.2f);
  const Vector3 chase = w.CameraPos();
  // A car-sized box around the chase camera's place.
  w.AddBox("Car", chase - Vector3(0, 1.0f, 0), {2.0f, 2.5f, 4.5f}, Quaternion::Identity(), "Traffic");
  w.Run(0.2f);
  Vector3 d = w.CameraPos() - (chase - Vector3(0, 1.0f, 0));
  EXPECT_FALSE(std::fabs(d.x) < 1.0f && std::fabs(d.y) < 1.25f && std::fabs(d.z) < 2.25f)
      << "camera inside the car at " << d.x << ", " << d.y << ", " << d.z;
  EXPECT_TRUE(w.camera->WallClipped());
  EXPECT_GT(w.LooksAtTruck(), 0.9f);
}
