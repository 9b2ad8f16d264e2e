// The visibility pass in headless runs: frustum, far plane, per-layer distances, culling mask,
// quality, and the notifications an object gets when the first camera sees it or the last one
// stops.
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/render.h"

namespace tc {
namespace {

// Builds small scenes, runs frames and checks which renderers the visibility pass marks as seen.
// The counter component sits on the same object as a renderer and records the two notifications,
// so a test can tell a change of state from a state that merely lasts. Scene supplies the engine,
// the render service and a main camera at the origin. Visibility is brought up to date by a frame,
// so tests move or switch something, call Frame, and only then look.
class VisibilityCounter : public ComponentT<VisibilityCounter> {
 public:
  int visible = 0, invisible = 0;
  void OnBecameVisible() override { ++visible; }
  void OnBecameInvisible() override { ++invisible; }
};

// The engine comes first because the render service is installed into it during member
// initialisation. Both exist by the time the constructor body creates the camera.
struct Scene {
  Engine engine;
  RenderSystem& rs = RenderSystem::Install(engine);
  Camera* camera = nullptr;

  Scene() {
    Console::SetEcho(false);
    GameObject* cam = engine.CreateObject("Camera");
    // The tag makes Camera::Main choose this camera over untagged ones.
    cam->SetTag(Camera::kMainCameraTag);
    camera = cam->AddComponent<Camera>();  // at the origin looking along +z, 60° high, 16:9
    camera->SetFarClipPlane(500);
  }
  // The box is centred on the given point, so its faces lie half of size away from it; the edge
  // cases below depend on that half unit.
  GameObject* Box(const std::string& name, Vector3 at, int layer = 0, float size = 1) {
    GameObject* o = engine.CreateObject(name);
    o->SetLayer(layer);
    o->transform()->SetPosition(at);
    o->AddComponent<MeshRenderer>(Mesh::Box({size, size, size}), Material::Create("grey", {0.5f, 0.5f, 0.5f}));
    o->AddComponent<VisibilityCounter>();
    return o;
  }
  void Frame() { engine.Frame(0.02f); }
};

struct PlaceCase {
  const char* what;
  Vector3 position;
  bool visible;
};

// At depth z the view reaches z * tan(30°) * 16/9, about 1.026 z, to each side. A unit box at
// depth 20 has its far face at 20.5, where the edge is at about 21.04. Centred at x = 20.8 its
// left side is at 20.3 and still inside; at 22 it is at 21.5 and outside.
TEST(Visibility, FrustumDecidesWhatTheCameraSees) {
  const PlaceCase cases[] = {
      {"straight ahead", {0, 0, 20}, true},
      {"behind the camera", {0, 0, -20}, false},
      {"far to the right, outside the field of view", {60, 0, 20}, false},
      {"just inside the right edge", {20.8f, 0, 20}, true},
      {"just outside the right edge", {22, 0, 20}, false},
      {"above the top edge", {0, 20, 20}, false},
      {"beyond the far plane", {0, 0, 520}, false},
      {"straddling the near plane", {0, 0, 0.2f}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new scene for each row starts the counters at zero.
    Scene s;
    GameObject* o = s.Box("box", c.position);
    s.Frame();
    EXPECT_EQ(o->GetComponent<MeshRenderer>()->IsVisible(), c.visible);
    EXPECT_EQ(o->GetComponent<VisibilityCounter>()->visible, c.visible ? 1 : 0);
  }
}

TEST(Visibility, NotificationsFireOnChangesOnly) {
  Scene s;
  GameObject* o = s.Box("prop", {0, 0, 10});
  auto* n = o->GetComponent<VisibilityCounter>();
  // Five frames in view must give a single call, not five.
  for (int i = 0; i < 5; ++i) s.Frame();
  EXPECT_EQ(n->visible, 1);
  EXPECT_EQ(n->invisible, 0);

  o->transform()->SetPosition({0, 0, -10});  // behind the camera
  s.Frame();
  s.Frame();
  EXPECT_EQ(n->invisible, 1);
  EXPECT_FALSE(o->GetComponent<MeshRenderer>()->IsVisible());

  o->transform()->SetPosition({0, 0, 10});
  s.Frame();
  EXPECT_EQ(n->visible, 2);

  // Switching the renderer off or deactivating the object counts as leaving the view.
  o->GetComponent<MeshRenderer>()->SetEnabled(false);
  s.Frame();
  EXPECT_EQ(n->invisible, 2);
  o->GetComponent<MeshRenderer>()->SetEnabled(true);
  s.Frame();
  EXPECT_EQ(n->visible, 3);
  o->SetActive(false);
  s.Frame();
  // The counter belongs to the object just deactivated, and must still be told that it left the
  // view.
  EXPECT_EQ(n->invisible, 3);
}

// A renderer starts out as not visible, so staying out of view is no change and sends nothing.
TEST(Visibility, NeverSeenGetsNoInvisibleCall) {
  Scene s;
  GameObject* o = s.Box("hidden", {0, 0, -30});
  for (int i = 0; i < 3; ++i) s.Frame();
  EXPECT_EQ(o->GetComponent<VisibilityCounter>()->visible, 0);
  EXPECT_EQ(o->GetComponent<VisibilityCounter>()->invisible, 0);
}

TEST(Visibility, VisibleWhileAnyCameraSeesIt) {
  Scene s;
  GameObject* second = s.engine.CreateObject("RearCamera");
  second->transform()->SetRotation(Quaternion::Euler(0, 180, 0));  // looking along -z
  second->AddComponent<Camera>();
  GameObject* o = s.Box("box", {0, 0, 10});
  auto* n = o->GetComponent<VisibilityCounter>();
  s.Frame();
  // Both moves fall between two frames. The pass compares the result over all cameras, so passing
  // from one to the other is no change.
  o->transform()->SetPosition({0, 0, -10});  // leaves the front camera, enters the rear one
  s.Frame();
  EXPECT_EQ(n->visible, 1);
  EXPECT_EQ(n->invisible, 0);
  second->SetActive(false);  // the last camera that saw it goes away
  s.Frame();
  EXPECT_EQ(n->invisible, 1);
}

// One row of the distance table; objectDistance is measured to the near face of the box, not to
// its centre.
struct LayerCase {
  const char* what;
  float layerDistance;  // for layer 12
  float objectDistance;
  int quality;
  bool visible;
};

// Limits are scaled by quality before the comparison. With 60 halved to 30 at level 1, a box at 40
// is hidden and one at 25 is seen.
TEST(Visibility, PerLayerDistancesAndQuality) {
  const LayerCase cases[] = {
      {"no limit: up to the far plane", 0, 300, 4, true},
      {"inside the layer's limit", 60, 40, 4, true},
      {"beyond the layer's limit", 30, 40, 4, false},
      {"a negative limit counts as none", -5, 300, 4, true},
      {"low quality halves the limit", 60, 40, 1, false},
      {"low quality, still near enough", 60, 25, 1, true},
      {"a limit beyond the far plane is cut by it", 1000, 520, 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s;
    s.rs.SetQualityLevel(c.quality);
    // Indexed by layer number. The other 31 entries stay 0, which means no limit of their own.
    std::array<float, 32> d{};
    d[12] = c.layerDistance;
    s.camera->SetLayerCullDistances(d);
    // The box's near face is at objectDistance.
    GameObject* prop = s.Box("prop", {0, 0, c.objectDistance + 0.5f}, 12);
    // Same place, different layer: if this one vanished along with the prop, the limit would have
    // leaked out of layer 12.
    GameObject* other = s.Box("other", {0, 0.0f, c.objectDistance + 0.5f}, 0);
    s.Frame();
    EXPECT_EQ(prop->GetComponent<MeshRenderer>()->IsVisible(), c.visible);
    // Other layers keep the far plane (scaled by quality).
    bool otherVisible = c.objectDistance <= 500 * QualityPreset(c.quality).drawDistanceScale;
    // The expected value comes from the preset's own scale, so this check follows a change to the
    // presets.
    EXPECT_EQ(other->GetComponent<MeshRenderer>()->IsVisible(), otherVisible);
  }
}

TEST(Visibility, CullingMaskHidesLayers) {
  Scene s;
  // Every layer bit except 5. Both boxes are well inside the frustum, so the mask alone decides.
  s.camera->SetCullingMask(kAllLayers & ~MaskOf(5));
  GameObject* ui = s.Box("onHiddenLayer", {0, 0, 10}, 5);
  GameObject* world = s.Box("onDefault", {1, 0, 10}, 0);
  s.Frame();
  EXPECT_FALSE(ui->GetComponent<MeshRenderer>()->IsVisible());
  EXPECT_TRUE(world->GetComponent<MeshRenderer>()->IsVisible());
}

TEST(Visibility, NoCameraSeesNothing) {
  Engine e;
  RenderSystem::Install(e);
  GameObject* o = e.CreateObject("box");
  auto* r = o->AddComponent<MeshRenderer>(Mesh::Box({1, 1, 1}));
  e.Frame(0.02f);
  EXPECT_FALSE(r->IsVisible());
  EXPECT_EQ(RenderSystem::Of(e)->VisibleCount(), 0);
}

// A handler that destroys or creates renderers while being notified must not upset the pass.
class SpawnOnVisible : public ComponentT<SpawnOnVisible> {
 public:
  // The spawned object has a renderer but no SpawnOnVisible, so the chain ends after one
  // generation. The handler's own object is destroyed while its callback is still running.
  void OnBecameVisible() override {
    GameObject* o = engine().CreateObject("spawned");
    o->transform()->SetPosition({0, 0, 12});
    o->AddComponent<MeshRenderer>(Mesh::Box({1, 1, 1}));
    engine().Destroy(gameObject());
  }
};

TEST(Visibility, HandlersMayAddAndRemoveRenderers) {
  Scene s;
  for (int i = 0; i < 3; ++i) s.Box("b" + std::to_string(i), {static_cast<float>(i), 0, 10})->AddComponent<SpawnOnVisible>();
  s.Frame();
  EXPECT_EQ(s.rs.Renderers().size(), 3u);  // three destroyed at the end of the frame, three spawned
  s.Frame();
  // The spawned boxes all stand on the same spot and still count as three: one box hiding another
  // plays no part in the pass.
  EXPECT_EQ(s.rs.VisibleCount(), 3);
}

TEST(Visibility, TemplatesAreNotDrawnTheirCopiesAre) {
  Scene s;
  GameObject* tpl = s.engine.CreateTemplate("car");
  tpl->AddComponent<MeshRenderer>(Mesh::Box({2, 1, 4}));
  tpl->AddComponent<VisibilityCounter>();
  s.Frame();
  // A template's renderer is not even listed, so it can be neither drawn nor notified.
  EXPECT_TRUE(s.rs.Renderers().empty());
  GameObject* copy = s.engine.Instantiate(tpl, {0, 0, 15}, Quaternion::Identity());
  s.Frame();
  EXPECT_EQ(s.rs.Renderers().size(), 1u);
  EXPECT_EQ(copy->GetComponent<VisibilityCounter>()->visible, 1);
  EXPECT_EQ(tpl->GetComponent<VisibilityCounter>()->visible, 0);
  s.engine.Destroy(copy);
  // The destroyed copy leaves the list once a frame has run.
  s.Frame();
  EXPECT_TRUE(s.rs.Renderers().empty());
}

TEST(Visibility, ServiceInstalledLatePicksUpExistingRenderers) {
  Engine e;
  Console::SetEcho(false);
  e.CreateObject("cam")->AddComponent<Camera>();
  GameObject* o = e.CreateObject("box");
  o->transform()->SetPosition({0, 0, 5});
  auto* r = o->AddComponent<MeshRenderer>(Mesh::Box({1, 1, 1}));
  // Install comes after the camera and the renderer here, so it has to find components that
  // already exist rather than rely on their being added later.
  RenderSystem::Install(e);
  e.Frame(0.02f);
  EXPECT_TRUE(r->IsVisible());
}

TEST(Visibility, RotatedAndScaledBoundsFollowTheObject) {
  Scene s;
  GameObject* o = s.Box("beam", {0, 0, 10});
  o->transform()->SetLocalScale({20, 1, 1});
  o->transform()->SetRotation(Quaternion::Euler(0, 90, 0));  // the long side now runs along z
  // Read without running a frame, so the bounds must follow the current transform. The local x
  // size of 20 turns onto z, giving half-extents of 10 along z and 0.5 along x.
  Bounds b = o->GetComponent<MeshRenderer>()->WorldBounds();
  EXPECT_NEAR(b.extents.x, 0.5f, 1e-4f);
  EXPECT_NEAR(b.extents.z, 10.0f, 1e-4f);
  EXPECT_NEAR(b.center.z, 10.0f, 1e-4f);
}

TEST(Camera, ViewportPointsAndMain) {
  Scene s;
  Vector3 centre = s.camera->WorldToViewportPoint({0, 0, 10});
  EXPECT_NEAR(centre.x, 0.5f, 1e-5f);
  EXPECT_NEAR(centre.y, 0.5f, 1e-5f);
  // The z of a viewport point is the depth in world units, not a value from 0 to 1.
  EXPECT_NEAR(centre.z, 10.0f, 1e-5f);
  Vector3 rightUp = s.camera->WorldToViewportPoint({1, 1, 10});
  EXPECT_GT(rightUp.x, 0.5f);
  EXPECT_GT(rightUp.y, 0.5f);

  GameObject* other = s.engine.CreateObject("Other");
  other->AddComponent<Camera>();
  EXPECT_EQ(Camera::Main(), s.camera);  // the tagged one wins
  s.camera->gameObject()->SetActive(false);
  // With the tagged camera inactive, Main falls back to an active camera without the tag.
  EXPECT_EQ(Camera::Main(), other->GetComponent<Camera>());
}

TEST(Camera, AspectFollowsTheScreen) {
  Scene s;
  s.rs.SetScreenSize(2340, 1080);  // a phone held sideways
  EXPECT_NEAR(s.camera->Aspect(), 2340.0f / 1080.0f, 1e-5f);
  // A wider screen sees farther to the side at the same vertical field of view.
  GameObject* o = s.Box("side", {23, 0, 20});
  s.Frame();
  // The box's left side is at 22.5 and its far face at depth 20.5. At 2340 x 1080 the view reaches
  // about 25.6 to the side there, but only about 15.8 at 1024 x 768.
  EXPECT_TRUE(o->GetComponent<MeshRenderer>()->IsVisible());
  s.rs.SetScreenSize(1024, 768);
  s.Frame();
  EXPECT_FALSE(o->GetComponent<MeshRenderer>()->IsVisible());
}

}  // namespace
}  // namespace tc
