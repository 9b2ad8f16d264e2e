// Queries run every frame for every vehicle finding its way back: once warm they must not allocate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "nav_fixtures.h"
#include "platform/core/log.h"

namespace {
thread_local bool counting = false;
thread_local long allocations = 0;
}  // namespace

// Counts the allocations of this test program's thread while `counting` is set. The replaced
// operators pair malloc with free, which GCC cannot see through.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  if (counting) ++allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace tc {
namespace {

TEST(NavQueries, DoNotAllocateOnceWarm) {
  Console::SetEcho(false);
  NavBakeInput in;
  in.settings = navtest::FineSettings(0.5f);
  in.settings.cellSize = 0.5f;
  navtest::AddRect(in, -40, -5, 40, 5);
  navtest::AddRect(in, -5, -40, 5, 40);
  navtest::AddRect(in, 60, -5, 80, 5);  // an island, for partial paths
  auto mesh = NavMesh::Bake(in);
  ASSERT_NE(mesh, nullptr);

  NavPath path;
  NavEdgeHit hit;
  Vector3 out;
  auto queries = [&] {
    int ok = 0;
    ok += mesh->CalculatePath({-35, 0, 0}, {0, 0, 35}, path) == NavPathStatus::Complete;
    ok += mesh->CalculatePath({-35, 0, 0}, {70, 0, 0}, path) == NavPathStatus::Partial;
    ok += mesh->CalculatePath({-35, 0, 30}, {0, 0, 0}, path) == NavPathStatus::Invalid;
    ok += mesh->SamplePosition({20, 3, 8}, 100, out);
    ok += mesh->FindClosestEdge({10, 0, 1}, hit);
    return ok;
  };
  ASSERT_EQ(queries(), 5);  // warm: the path object has grown

  counting = true;  // the counter itself works
  allocations = 0;
  std::vector<int> probe(3);
  counting = false;
  ASSERT_EQ(allocations, 1);
  counting = true;
  allocations = 0;
  int ok = 0;
  for (int i = 0; i < 20; ++i) ok += queries();
  counting = false;
  EXPECT_EQ(ok, 100);
  EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace tc
