#pragma once
// The cache file of a baked navigation mesh.
//
//   header  "TCNAVMSH", format version (u32), 0 (u32), input key (u64), payload size (u64),
//           payload checksum (u64)
//   payload tile grid origin (3 f32), tile width and height (f32), max tiles and polygons (i32),
//           tile count (u32), then per tile its size (u32) and its Detour blob
//
// A file is used only when every part checks out: magic, version, key, exact size, checksum, and
// each tile's own structure. Anything else is reported as damaged and the mesh is baked again.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/nav/nav_tiles.h"

namespace tc {

constexpr uint32_t kNavCacheVersion = 1;
constexpr size_t kNavCacheHeaderSize = 40;

// FNV-1a over the bytes, the same hash the engine uses for state hashes.
uint64_t NavChecksum(const unsigned char* data, size_t size);

std::vector<unsigned char> EncodeNavCache(uint64_t key, const NavTileSet& tiles);
// False with `why` (a short reason) when the bytes are not a sound cache of `key`.
bool DecodeNavCache(const std::vector<unsigned char>& bytes, uint64_t key, NavTileSet& out, std::string& why);

// Whole-file helpers; false when the file cannot be read or written.
bool ReadNavCacheFile(const std::string& path, std::vector<unsigned char>& bytes);
// Writes beside the target and renames, so that a crash never leaves half a file under its name.
bool WriteNavCacheFile(const std::string& path, const std::vector<unsigned char>& bytes, std::string& why);

}  // namespace tc
