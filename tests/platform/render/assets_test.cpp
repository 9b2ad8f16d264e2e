// Meshes, textures, material arrays, lights and quality levels.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/render.h"

namespace tc {
namespace {

// Checks how render assets are built, refused and applied. The mesh and texture tests work on bare
// values, while the renderer, light, quality and sky tests each build their own Engine, so nothing
// carries over between them. Refusals are checked twice where a message matters: by the returned
// value and by the text logged to the shared Console. The fixture clears that Console before each
// test, so a matched message was logged by the test that looks for it.
class Assets : public ::testing::Test {
 protected:
  void SetUp() override {
    Console::SetEcho(false);
    Console::Clear();
  }
};

TEST_F(Assets, BoxAndCylinderHaveOutwardFacesAndTheirSize) {
  auto box = Mesh::Box({2, 4, 6});
  // Box takes full sizes and the bounds hold half sizes: 2, 4, 6 gives 1, 2, 3.
  EXPECT_EQ(box->LocalBounds().extents, Vector3(1, 2, 3));
  auto wheel = Mesh::Cylinder(0.8f, 0.5f, 12);
  // The width 0.5 is halved to 0.25, while the radius 0.8 is already a half size.
  EXPECT_NEAR(wheel->LocalBounds().extents.x, 0.25f, 1e-5f);  // the axle runs along x
  EXPECT_NEAR(wheel->LocalBounds().extents.y, 0.8f, 1e-5f);
  for (const auto& mesh : {box, wheel, Mesh::Sphere(1, 8), Mesh::Plane(3, 3)}) {
    SCOPED_TRACE(mesh->name);
    // Asserted, not expected: with indices left over, the loop below would read past the end.
    ASSERT_EQ(mesh->indices.size() % 3, 0u);
    // Each face's winding normal points away from the centre (so back faces can be culled).
    for (size_t i = 0; i < mesh->indices.size(); i += 3) {
      Vector3 a = mesh->vertices[mesh->indices[i]], b = mesh->vertices[mesh->indices[i + 1]],
              c = mesh->vertices[mesh->indices[i + 2]];
      Vector3 n = Vector3::Cross(b - a, c - a);
      if (n.SqrMagnitude() < 1e-12f) continue;  // degenerate sphere pole triangles
      Vector3 centroid = (a + b + c) / 3.0f;
      // The centroid can stand in for the outward direction because these shapes are convex around
      // the origin. A face in a plane through the origin gives 0, so the bound admits zero and a
      // little rounding error.
      EXPECT_GE(Vector3::Dot(n, centroid), -1e-5f) << "triangle " << i / 3;
    }
  }
}

TEST_F(Assets, TrianglesFromContentDropBadIndices) {
  // In the order 0, 1, 2 the normal is (0,0,1) × (1,0,0) = (0,1,0). Swapping two corners would
  // turn it down.
  std::vector<Vector3> v{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
  // Index 7 is out of range for three vertices, so its whole triangle goes and three of the six
  // indices stay.
  auto m = Mesh::FromTriangles(v, {0, 1, 2, 0, 1, 7});
  EXPECT_EQ(m->indices.size(), 3u);
  EXPECT_TRUE(Console::Contains("1 triangle(s)"));
  // Flat normals from the winding: this triangle faces up.
  EXPECT_NEAR(m->normals[0].y, 1.0f, 1e-5f);
  // With every triangle dropped the result is still a mesh, not null.
  auto empty = Mesh::FromTriangles(v, {5, 6, 7});
  EXPECT_TRUE(empty->indices.empty());
}

std::vector<uint8_t> EncodePng(int w, int h, const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> out;
  // The writer takes a plain function pointer, so the lambda captures nothing and reaches the
  // output through ctx. It appends, so the result is right however many pieces arrive.
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* o = static_cast<std::vector<uint8_t>*>(ctx);
        o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &out, w, h, 4, rgba.data(), w * 4);
  return out;
}

TEST_F(Assets, TexturesDecodeImagesAndRefuseGarbage) {
  std::vector<uint8_t> px{255, 0, 0, 255, 0, 255, 0, 128};
  auto png = EncodePng(2, 1, px);
  auto t = Texture::Decode("banner", png);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Width(), 2);
  EXPECT_EQ(t->Height(), 1);
  // PNG is lossless, so the bytes must match exactly, the half-transparent alpha included.
  EXPECT_EQ(t->Pixels(), px);
  EXPECT_NEAR(t->GetPixel(1, 0).a, 128 / 255.0f, 1e-6f);

  const char junk[] = "<html>not found</html>";
  EXPECT_FALSE(Texture::Decode("junk", reinterpret_cast<const uint8_t*>(junk), sizeof junk));
  EXPECT_FALSE(Texture::Decode("empty", nullptr, 0));
  EXPECT_TRUE(Console::Contains("not an image"));
}

TEST_F(Assets, HugeImagesAreRefusedBeforeDecoding) {
  // A valid PNG whose header claims 40000 × 1 pixels: refused from the header alone.
  auto png = EncodePng(1, 1, {1, 2, 3, 4});
  ASSERT_GT(png.size(), 24u);
  uint32_t w = 40000;
  // The width is a big-endian number at bytes 16 to 19, after the 8-byte signature and the chunk's
  // length and type. 40000 is 0x9C40, so the bytes become 0, 0, 0x9C, 0x40.
  png[16] = static_cast<uint8_t>(w >> 24), png[17] = static_cast<uint8_t>(w >> 16);
  png[18] = static_cast<uint8_t>(w >> 8), png[19] = static_cast<uint8_t>(w);
  EXPECT_FALSE(Texture::Decode("bomb", png));
  EXPECT_TRUE(Console::Contains("too large"));
  // 4 × 4 RGBA pixels need 64 bytes, so 10 are refused.
  EXPECT_FALSE(Texture::FromRGBA("short", 4, 4, std::vector<uint8_t>(10)));
}

TEST_F(Assets, MaterialArraysSwapAndRestore) {
  Engine e;
  GameObject* car = e.CreateObject("car");
  auto paint = Material::Create("paint", {0.8f, 0.1f, 0.1f});
  auto glass = Material::Create("glass", {0.2f, 0.3f, 0.4f, 0.5f});
  auto burnt = Material::Create("burnt", {0.1f, 0.1f, 0.1f});
  auto* r = car->AddComponent<MeshRenderer>(Mesh::Box({2, 1, 4}));
  r->SetMaterials({paint, glass});

  // Save, burn every slot, then restore the saved array.
  std::vector<std::shared_ptr<Material>> saved = r->Materials();
  r->SetMaterials(std::vector<std::shared_ptr<Material>>(r->Materials().size(), burnt));
  ASSERT_EQ(r->Materials().size(), 2u);
  EXPECT_EQ(r->Materials()[0], burnt);
  EXPECT_EQ(r->Materials()[1], burnt);
  EXPECT_EQ(saved[0], paint);  // the saved list is a copy, untouched by the swap
  r->SetMaterials(saved);
  EXPECT_EQ(r->Materials()[1], glass);

  // Slot 3 of a two-slot array makes four slots, and the skipped slot 2 stays null.
  r->SetMaterial(3, burnt);  // grows the array
  EXPECT_EQ(r->Materials().size(), 4u);
  EXPECT_EQ(r->Materials()[2], nullptr);

  // A template copy shares the materials but owns its array.
  GameObject* tpl = e.CreateTemplate("tpl");
  tpl->AddComponent<MeshRenderer>(Mesh::Box({1, 1, 1}), paint);
  GameObject* copy = e.Instantiate(tpl, {}, Quaternion::Identity());
  copy->GetComponent<MeshRenderer>()->SetMaterial(0, burnt);
  EXPECT_EQ(tpl->GetComponent<MeshRenderer>()->GetMaterial(), paint);
}

TEST_F(Assets, LightsSwitchAndTheSunIsTheFirstLitDirectional) {
  Engine e;
  RenderSystem& rs = RenderSystem::Install(e);
  GameObject* lamp = e.CreateObject("lamp");
  auto* point = lamp->AddComponent<Light>(LightType::Point, Color{1, 0.5f, 0});
  // A point light does not count as the sun, even when it is the only light.
  EXPECT_EQ(rs.Sun(), nullptr);
  auto* sun = e.CreateObject("sun")->AddComponent<Light>(LightType::Directional);
  EXPECT_EQ(rs.Sun(), sun);
  sun->SetEnabled(false);
  EXPECT_FALSE(sun->IsOn());
  EXPECT_EQ(rs.Sun(), nullptr);
  lamp->SetActive(false);
  EXPECT_FALSE(point->IsOn());
  // Lights() still counts both, although one is disabled and the other's object is inactive.
  EXPECT_EQ(rs.Lights().size(), 2u);
  e.Destroy(lamp);
  // The count is read after a full frame, so the test does not depend on Destroy acting at once.
  e.Frame(0.02f);
  EXPECT_EQ(rs.Lights().size(), 1u);
}

TEST_F(Assets, QualityLevelsApplyTheirPresetAndClamp) {
  Engine e;
  RenderSystem& rs = RenderSystem::Install(e);
  EXPECT_EQ(rs.QualityLevel(), 4);
  float last = 0;
  for (int level = 1; level <= 4; ++level) {
    rs.SetQualityLevel(level);
    EXPECT_EQ(rs.QualityLevel(), level);
    EXPECT_GT(rs.Quality().drawDistanceScale, last);  // each level draws farther than the last
    last = rs.Quality().drawDistanceScale;
  }
  // This must come before the out-of-range calls below, since logged lines stay until the console
  // is cleared.
  EXPECT_FALSE(Console::Contains("does not exist"));
  rs.SetQualityLevel(0);
  EXPECT_EQ(rs.QualityLevel(), 1);
  rs.SetQualityLevel(9);
  EXPECT_EQ(rs.QualityLevel(), 4);
  // The message names the level asked for, not the 4 it was clamped to.
  EXPECT_TRUE(Console::Contains("Quality level 9 does not exist"));
}

TEST_F(Assets, EachSceneStartsWithTheDefaultSky) {
  Engine e;
  RenderSystem& rs = RenderSystem::Install(e);
  // Copied before a scene loads, as later steps change the colour.
  const Color defaultSky = rs.SkyColor();
  auto stuntSky = Material::Create("stuntSkyBox", {0.9f, 0.4f, 0.1f});
  e.RegisterScene(0, "GameScene", [&](Engine&) { rs.SetSkyColor({0.1f, 0.2f, 0.3f}); });
  e.RegisterScene(1, "Empty", [](Engine&) {});
  e.LoadScene(0);
  EXPECT_EQ(rs.SkyColor(), Color(0.1f, 0.2f, 0.3f));
  rs.SetSkyMaterial(stuntSky);  // a stunt level starts
  e.LoadScene(0);               // home: the scene is built again
  EXPECT_EQ(rs.SkyMaterial(), nullptr);
  EXPECT_EQ(rs.SkyColor(), Color(0.1f, 0.2f, 0.3f));
  // This scene sets no sky of its own, so the default can only come from the reset on loading.
  e.LoadScene(1);
  EXPECT_EQ(rs.SkyColor(), defaultSky);
}

}  // namespace
}  // namespace tc
