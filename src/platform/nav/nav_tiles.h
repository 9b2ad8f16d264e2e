#pragma once
// The baked form of a navigation mesh, shared by the baker, the cache file and NavMesh:
// the tile grid's placement and one Detour data blob per non-empty tile.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/nav/nav_mesh.h"

namespace tc {

struct NavTileSet {
  float origin[3] = {0, 0, 0};
  float tileWidth = 0;   // metres along x
  float tileHeight = 0;  // metres along z
  int maxTiles = 0;
  int maxPolys = 0;      // per tile
  std::vector<std::vector<unsigned char>> tiles;
};

// Recast: the input's problems as one line naming the field, or empty when it can be baked.
std::string ValidateNavInput(const NavBakeInput& input);
// Bakes every tile. False with `error` set when the bake cannot be made.
bool BakeNavTiles(const NavBakeInput& input, NavTileSet& out, std::string& error);

// Checks a Detour tile blob read from outside before Detour sees it: the header's counts must
// fit the blob, and every index inside must stay within its arrays.
bool ValidateNavTile(const unsigned char* data, size_t size, int maxPolys, std::string& why);

struct NavMeshBuilder {
  // Takes the tiles into a ready NavMesh. Null with `error` set when Detour refuses them.
  static std::unique_ptr<NavMesh> Create(const NavTileSet& tiles, const NavBakeSettings& settings,
                                         bool fromCache, std::string& error);
};

}  // namespace tc
