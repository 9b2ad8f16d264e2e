// The bake cache: reused on the next start-up, keyed by its input, and never trusted when damaged.
#include <DetourNavMesh.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "nav_fixtures.h"
#include "platform/core/log.h"
#include "platform/nav/nav_cache.h"

namespace tc {
namespace {

using navtest::AddRect;
using navtest::TempDir;

// Checks that a mesh baked once can be loaded again from disk, using real files in a temporary
// folder. The usual path is to bake a small crossroads so that its file exists, change the input,
// the file or the folder, and call BakeOrLoad again. LoadedFromCache then tells which way the mesh
// came, a sample path tells whether it still answers alike, and the console texts tell what was
// reported. Tests that damage a file clear the console after the first bake, so their counts cover
// the second call alone.
NavBakeInput SmallTown() {
  NavBakeInput in;
  in.settings = navtest::FineSettings(0.5f);
  in.settings.cellSize = 0.5f;
  AddRect(in, -30, -4, 30, 4);
  AddRect(in, -4, -30, 4, 30);
  in.obstacles.push_back({{15, 1, 0}, {2, 2, 2}, Quaternion::Euler(0, 30, 0)});
  return in;
}

// A file that is missing or cannot be opened gives an empty vector, not an error, so two missing
// files would compare equal.
std::vector<unsigned char> ReadAll(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Truncating matters when the new content is shorter, because the old tail would otherwise stay.
// The stream closes on return, so the bytes are in place before the next BakeOrLoad reads them.
void WriteAll(const std::filesystem::path& p, const std::vector<unsigned char>& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Counts console lines, not occurrences: a line holding the needle twice adds one.
int CountLines(const std::string& needle) {
  int n = 0;
  for (const std::string& t : Console::Texts()) n += t.find(needle) != std::string::npos;
  return n;
}

// Leads from the western arm to the northern one, so the route has to turn at the crossing. The
// status uses EXPECT because ASSERT needs a function returning void; on failure the corners are
// still returned and compared.
std::vector<Vector3> SomePath(NavMesh& mesh) {
  NavPath path;
  EXPECT_EQ(mesh.CalculatePath({-28, 0, 2}, {2, 0, 28}, path), NavPathStatus::Complete);
  return path.corners;
}

class NavCache : public ::testing::Test {
 protected:
  void SetUp() override {
    Console::SetEcho(false);
    Console::Clear();
  }
  TempDir dir_;
  NavBakeInput input_ = SmallTown();
  // Worked out from input_ on each call, so a test that wants a different input changes a copy and
  // keeps this path pointing at the original file.
  std::filesystem::path File() const { return dir_.Path() / NavMesh::CacheFileName(input_); }
};

TEST_F(NavCache, SecondStartUpLoadsInsteadOfBaking) {
  auto baked = NavMesh::BakeOrLoad(input_, dir_.Str());
  ASSERT_NE(baked, nullptr);
  EXPECT_FALSE(baked->LoadedFromCache());
  ASSERT_TRUE(std::filesystem::exists(File()));
  // Read before the second call, so that a rewrite during loading would show up as a difference.
  const auto bytes = ReadAll(File());

  auto loaded = NavMesh::BakeOrLoad(input_, dir_.Str());
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->LoadedFromCache());
  EXPECT_EQ(loaded->TileCount(), baked->TileCount());
  EXPECT_EQ(loaded->PolygonCount(), baked->PolygonCount());
  EXPECT_EQ(SomePath(*loaded), SomePath(*baked)) << "the loaded mesh answers like the baked one";
  EXPECT_EQ(ReadAll(File()), bytes) << "loading leaves the file alone";
  // The messages about the cache start with these words, so zero matches means that neither the
  // write nor the load complained.
  EXPECT_EQ(CountLines("Navigation cache"), 0);
}

TEST_F(NavCache, KeyFollowsWhatShapesTheMesh) {
  const std::string name = NavMesh::CacheFileName(input_);
  // Fixes the length alone: 8 characters of prefix, 16 for the 64-bit key and 4 for the extension
  // make 28.
  EXPECT_EQ(name.size(), std::string("navmesh-0123456789abcdef.bin").size());
  struct Change {
    const char* what;
    void (*apply)(NavBakeInput&);
    bool changesKey;
  };
  // Each entry changes one thing, so a failure names the input that the key missed or wrongly
  // included. Swapping two indices keeps the same vertices but turns the triangle's winding, and
  // that counts as a change too. Thread count and progress delay must not count, or the same town
  // would be baked again on a machine set up differently.
  const Change changes[] = {
      {"agent radius", [](NavBakeInput& in) { in.settings.agentRadius += 0.25f; }, true},
      {"tile size", [](NavBakeInput& in) { in.settings.tileSize = 32; }, true},
      {"a vertex", [](NavBakeInput& in) { in.vertices[0].x -= 1; }, true},
      {"triangle order", [](NavBakeInput& in) { std::swap(in.indices[0], in.indices[1]); }, true},
      {"an obstacle", [](NavBakeInput& in) { in.obstacles[0].size.y = 3; }, true},
      {"blocking geometry", [](NavBakeInput& in) {
         in.blockingVertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
         in.blockingIndices = {0, 1, 2};
       }, true},
      {"thread count", [](NavBakeInput& in) { in.threads = 3; }, false},
      {"progress delay", [](NavBakeInput& in) { in.progressAfterSeconds = 5; }, false},
  };
  for (const Change& c : changes) {
    // A fresh copy for each entry keeps the changes from adding up.
    NavBakeInput changed = input_;
    c.apply(changed);
    EXPECT_EQ(NavMesh::CacheFileName(changed) != name, c.changesKey) << c.what;
  }
}

TEST_F(NavCache, ChangedInputBakesAgainBesideTheOldFile) {
  ASSERT_NE(NavMesh::BakeOrLoad(input_, dir_.Str()), nullptr);
  NavBakeInput wider = input_;
  // Continues the eastern arm from x = 30 to x = 60. The point sampled below at x = 50 lies 20 m
  // beyond the old town, so a mesh loaded from the old file could not find it within 1 m.
  AddRect(wider, 30, -4, 60, 4);
  auto mesh = NavMesh::BakeOrLoad(wider, dir_.Str());
  ASSERT_NE(mesh, nullptr);
  EXPECT_FALSE(mesh->LoadedFromCache());
  Vector3 out;
  EXPECT_TRUE(mesh->SamplePosition({50, 0, 0}, 1, out)) << "the new road is there";
  EXPECT_TRUE(std::filesystem::exists(File()));
  EXPECT_TRUE(std::filesystem::exists(dir_.Path() / NavMesh::CacheFileName(wider)));
}

struct Damage {
  const char* name;
  // Edits the whole file's bytes in place and may also change their number.
  void (*apply)(std::vector<unsigned char>&);
};

class DamagedCache : public NavCache, public ::testing::WithParamInterface<Damage> {};

// Runs three start-ups: one to write a good file, one that meets the damaged file, and one that
// must load the replacement. Comparing the rewritten file with the original byte for byte also
// requires that baking the same input twice gives identical output.
TEST_P(DamagedCache, IsReportedOnceAndBakedAgain) {
  auto good = NavMesh::BakeOrLoad(input_, dir_.Str());
  ASSERT_NE(good, nullptr);
  const auto original = ReadAll(File());
  auto bytes = original;
  GetParam().apply(bytes);
  // Guards against a damage function that changes nothing, which would make the next call load
  // normally.
  ASSERT_NE(bytes, original);
  WriteAll(File(), bytes);
  Console::Clear();

  auto rebuilt = NavMesh::BakeOrLoad(input_, dir_.Str());
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_FALSE(rebuilt->LoadedFromCache());
  EXPECT_EQ(CountLines("is damaged"), 1);
  EXPECT_EQ(Console::Texts().size(), 1u) << "one line, no more";
  EXPECT_EQ(SomePath(*rebuilt), SomePath(*good));
  EXPECT_EQ(ReadAll(File()), original) << "the file is written afresh";

  auto next = NavMesh::BakeOrLoad(input_, dir_.Str());
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next->LoadedFromCache());
}

// Offsets into the file: a 40-byte header, then the payload.
constexpr size_t kPayload = kNavCacheHeaderSize;

// The flips use XOR with a non-zero value, so the byte differs whatever it held. The first case
// hits the middle of the payload: in a file of 1040 bytes that is 40 + 1000 / 2 = 540. The names
// become part of the test names, where GoogleTest accepts letters, digits and underscores, and
// must differ from each other.
INSTANTIATE_TEST_SUITE_P(
    Nav, DamagedCache,
    ::testing::Values(
        Damage{"FlippedPayloadByte", [](std::vector<unsigned char>& b) { b[kPayload + (b.size() - kPayload) / 2] ^= 0x40; }},
        Damage{"FlippedLastByte", [](std::vector<unsigned char>& b) { b.back() ^= 1; }},
        Damage{"FlippedMagic", [](std::vector<unsigned char>& b) { b[0] ^= 0xff; }},
        Damage{"OtherVersion", [](std::vector<unsigned char>& b) { b[8] += 1; }},
        Damage{"OtherKey", [](std::vector<unsigned char>& b) { b[16] ^= 0x10; }},
        Damage{"FlippedChecksum", [](std::vector<unsigned char>& b) { b[32] ^= 0x01; }},
        Damage{"TruncatedToHalf", [](std::vector<unsigned char>& b) { b.resize(b.size() / 2); }},
        Damage{"TruncatedInsideHeader", [](std::vector<unsigned char>& b) { b.resize(10); }},
        Damage{"Empty", [](std::vector<unsigned char>& b) { b.clear(); }},
        Damage{"TrailingGarbage", [](std::vector<unsigned char>& b) { b.insert(b.end(), 7, 0xab); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A file whose checksum is right but whose tiles are not: what a hand-made or buggy file could be.
// Detour would trust these tiles and read outside them, so they must be caught before it sees them.
struct TileTamper {
  const char* name;
  // Receives one decoded tile, before it is encoded again with a matching checksum.
  void (*apply)(std::vector<unsigned char>& tile);
};

class TamperedTile : public NavCache, public ::testing::WithParamInterface<TileTamper> {};

// Gives a view into the vector's own bytes, so writes through it change the tile. The pointer is
// void once the vector is resized, and the tile must be at least one header long.
dtMeshHeader* HeaderOf(std::vector<unsigned char>& tile) { return reinterpret_cast<dtMeshHeader*>(tile.data()); }
// Rounds up to a multiple of four: 13 becomes 16, and 16 stays 16.
int Align4(int n) { return (n + 3) & ~3; }
// Polygons follow the header and the vertices, which take 12 bytes each for three floats; ten
// vertices put them 120 bytes after the padded header. The position depends on vertCount, so call
// this while that count is still the true one.
dtPoly* PolysOf(std::vector<unsigned char>& tile) {
  const dtMeshHeader* h = HeaderOf(tile);
  return reinterpret_cast<dtPoly*>(tile.data() + Align4(sizeof(dtMeshHeader)) + Align4(12 * h->vertCount));
}

TEST_P(TamperedTile, IsRefusedAndBakedAgain) {
  auto good = NavMesh::BakeOrLoad(input_, dir_.Str());
  ASSERT_NE(good, nullptr);
  const uint64_t key = NavMesh::InputKey(input_);
  NavTileSet tiles;
  std::string why;
  ASSERT_TRUE(DecodeNavCache(ReadAll(File()), key, tiles, why)) << why;
  GetParam().apply(tiles.tiles[0]);
  WriteAll(File(), EncodeNavCache(key, tiles));  // a sound checksum over unsound tiles

  Console::Clear();
  auto rebuilt = NavMesh::BakeOrLoad(input_, dir_.Str());
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_FALSE(rebuilt->LoadedFromCache());
  EXPECT_EQ(CountLines("is damaged"), 1);
  EXPECT_EQ(SomePath(*rebuilt), SomePath(*good));
}

// The first four cases spoil the header, the next three the first polygon, and the last the tile's
// length. Detour marks edges on a tile's border with the bit 0x8000, so 0x7fff reads as a
// neighbour inside the same tile, far past its polygons. Nine corners exceed Detour's limit of six
// per polygon.
INSTANTIATE_TEST_SUITE_P(
    Nav, TamperedTile,
    ::testing::Values(
        TileTamper{"PolygonCountTooHigh", [](std::vector<unsigned char>& t) { HeaderOf(t)->polyCount += 1; }},
        TileTamper{"NegativeVertexCount", [](std::vector<unsigned char>& t) { HeaderOf(t)->vertCount = -5; }},
        TileTamper{"NoLinks", [](std::vector<unsigned char>& t) { HeaderOf(t)->maxLinkCount = 0; }},
        TileTamper{"OtherDetourVersion", [](std::vector<unsigned char>& t) { HeaderOf(t)->version += 1; }},
        TileTamper{"VertexIndexOutside", [](std::vector<unsigned char>& t) { PolysOf(t)[0].verts[1] = 0xfff0; }},
        TileTamper{"NeighbourOutside", [](std::vector<unsigned char>& t) { PolysOf(t)[0].neis[0] = 0x7fff; }},
        TileTamper{"TooManyCorners", [](std::vector<unsigned char>& t) { PolysOf(t)[0].vertCount = 9; }},
        TileTamper{"TileShortened", [](std::vector<unsigned char>& t) { t.erase(t.end() - 4, t.end()); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NavCache, TwoTilesAtOnePlaceAreRefused) {
  ASSERT_NE(NavMesh::BakeOrLoad(input_, dir_.Str()), nullptr);
  const uint64_t key = NavMesh::InputKey(input_);
  NavTileSet tiles;
  std::string why;
  ASSERT_TRUE(DecodeNavCache(ReadAll(File()), key, tiles, why)) << why;
  // Tiles are 64 cells of 0.5 m, so 32 m wide, and the 60 m town needs more than one.
  ASSERT_GE(tiles.tiles.size(), 2u);
  // Both copies are sound taken singly; the fault shows when their places in the grid are
  // compared.
  tiles.tiles[1] = tiles.tiles[0];
  WriteAll(File(), EncodeNavCache(key, tiles));
  Console::Clear();
  auto mesh = NavMesh::BakeOrLoad(input_, dir_.Str());
  ASSERT_NE(mesh, nullptr);
  EXPECT_FALSE(mesh->LoadedFromCache());
  EXPECT_EQ(CountLines("is damaged"), 1);
}

TEST_F(NavCache, UnwritableFolderStillGivesAMesh) {
  // An ordinary file stands where the folder should be. This makes writing fail even for a user
  // whom folder permissions would not stop.
  const auto blocker = dir_.Path() / "not-a-folder";
  WriteAll(blocker, {1, 2, 3});
  auto mesh = NavMesh::BakeOrLoad(input_, blocker.string());
  ASSERT_NE(mesh, nullptr);
  EXPECT_FALSE(mesh->LoadedFromCache());
  EXPECT_EQ(CountLines("Navigation cache not written"), 1);
}

TEST_F(NavCache, BakeIsTheSameOnAnyNumberOfThreads) {
  // The thread count is not part of the key, so both inputs share one file name. In a single
  // folder the second call would load the first one's file and the comparison would prove nothing.
  const auto second = dir_.Path() / "second";
  NavBakeInput one = input_, many = input_;
  one.threads = 1;
  many.threads = 4;
  one.settings.tileSize = many.settings.tileSize = 16;  // many small tiles to share out
  ASSERT_NE(NavMesh::BakeOrLoad(one, dir_.Str()), nullptr);
  ASSERT_NE(NavMesh::BakeOrLoad(many, second.string()), nullptr);
  const auto a = ReadAll(dir_.Path() / NavMesh::CacheFileName(one));
  const auto b = ReadAll(second / NavMesh::CacheFileName(many));
  // Without this, two files that were not written would both read as empty and pass as equal.
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
}

TEST(NavCacheFolder, DefaultFolderFollowsTheDataFolder) {
  struct Env {
    const char* data;
    const char* xdg;
    const char* home;
    const char* expect;
  };
  // The variables are tried from left to right. The data folder gets navcache directly, while the
  // other two add the program's own folder first. An empty value counts as unset, as the last case
  // shows.
  const Env cases[] = {
      {"/d", "/x", "/h", "/d/navcache"},
      {nullptr, "/x", "/h", "/x/truckcity/navcache"},
      {nullptr, nullptr, "/h", "/h/.local/share/truckcity/navcache"},
      {"", "", "/h", "/h/.local/share/truckcity/navcache"},
  };
  // Copies the value, because the pointer from getenv may go stale at the next setenv. An empty
  // optional keeps "unset" apart from "set to nothing" for the restore at the end.
  auto saved = [](const char* n) -> std::optional<std::string> {
    const char* v = std::getenv(n);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const auto d = saved("TRUCKCITY_DATA_DIR"), x = saved("XDG_DATA_HOME"), h = saved("HOME");
  // Null removes the variable; the 1 lets setenv overwrite an existing value.
  auto set = [](const char* n, const char* v) { v ? ::setenv(n, v, 1) : ::unsetenv(n); };
  for (const Env& e : cases) {
    set("TRUCKCITY_DATA_DIR", e.data);
    set("XDG_DATA_HOME", e.xdg);
    set("HOME", e.home);
    EXPECT_EQ(NavMesh::DefaultCacheDir(), e.expect);
  }
  // Without a folder of its own the bake goes to the data folder's cache.
  TempDir data;
  set("TRUCKCITY_DATA_DIR", data.Str().c_str());
  const NavBakeInput in = SmallTown();
  ASSERT_NE(NavMesh::BakeOrLoad(in), nullptr);
  EXPECT_TRUE(std::filesystem::exists(data.Path() / "navcache" / NavMesh::CacheFileName(in)));

  set("TRUCKCITY_DATA_DIR", d ? d->c_str() : nullptr);
  set("XDG_DATA_HOME", x ? x->c_str() : nullptr);
  set("HOME", h ? h->c_str() : nullptr);
}

}  // namespace
}  // namespace tc
