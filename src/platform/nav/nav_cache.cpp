/*
 * Turns a set of baked tiles into one byte buffer and back, and moves such buffers to and from
 * disk. Encoding builds the payload first, because the header in front of it carries the payload's
 * size and checksum. Decoding goes from cheap tests to costly ones: header fields, total size,
 * checksum, tile grid, then the inner structure of each tile. The result is handed over only when
 * they have passed. The disk helpers know nothing of the format, so a caller reads and then
 * decodes, or encodes and then writes.
 */
#include "platform/nav/nav_cache.h"

#include <DetourNavMesh.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/core/engine.h"

namespace tc {
namespace {

constexpr char kMagic[8] = {'T', 'C', 'N', 'A', 'V', 'M', 'S', 'H'};
// Larger files are not read at all: no city comes near this.
constexpr uint64_t kMaxFileSize = 1ull << 30;

// Appends values as their raw bytes in the machine's own byte order. The width written is that of
// the argument's type, so callers cast to fixed-width types to keep the layout in step with
// Reader.
class Writer {
 public:
  explicit Writer(std::vector<unsigned char>& out) : out_(out) {}
  template <class T>
  void Put(const T& v) {
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    out_.insert(out_.end(), p, p + sizeof v);
  }
  void Bytes(const std::vector<unsigned char>& b) { out_.insert(out_.end(), b.begin(), b.end()); }

 private:
  std::vector<unsigned char>& out_;
};

// A cursor over bytes it does not own. A read that would pass the end returns false, moves nothing
// and leaves its output as it was.
class Reader {
 public:
  Reader(const unsigned char* data, size_t size) : p_(data), left_(size) {}
  template <class T>
  bool Get(T& v) {
    if (left_ < sizeof v) return false;
    std::memcpy(&v, p_, sizeof v);
    p_ += sizeof v;
    left_ -= sizeof v;
    return true;
  }
  bool Bytes(size_t n, std::vector<unsigned char>& out) {
    if (left_ < n) return false;
    out.assign(p_, p_ + n);
    p_ += n;
    left_ -= n;
    return true;
  }
  size_t Left() const { return left_; }

 private:
  const unsigned char* p_;
  size_t left_;
};

// Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8. It takes a long long so that the
// products passed in are not cut short first.
int Align4(long long n) { return static_cast<int>((n + 3) & ~3ll); }

}  // namespace

uint64_t NavChecksum(const unsigned char* data, size_t size) {
  StateHasher h;
  h.Add(data, size);
  return h.Value();
}

std::vector<unsigned char> EncodeNavCache(uint64_t key, const NavTileSet& tiles) {
  std::vector<unsigned char> payload;
  Writer p(payload);
  for (float v : tiles.origin) p.Put(v);
  p.Put(tiles.tileWidth);
  p.Put(tiles.tileHeight);
  p.Put(static_cast<int32_t>(tiles.maxTiles));
  p.Put(static_cast<int32_t>(tiles.maxPolys));
  p.Put(static_cast<uint32_t>(tiles.tiles.size()));
  for (const auto& t : tiles.tiles) {
    p.Put(static_cast<uint32_t>(t.size()));
    p.Bytes(t);
  }

  std::vector<unsigned char> file;
  file.reserve(kNavCacheHeaderSize + payload.size());
  Writer w(file);
  for (char c : kMagic) w.Put(c);
  w.Put(kNavCacheVersion);
  // Fills the header up to kNavCacheHeaderSize: 8 + 4 + 4 + 8 + 8 + 8 = 40 bytes.
  w.Put(uint32_t{0});
  w.Put(key);
  w.Put(static_cast<uint64_t>(payload.size()));
  w.Put(NavChecksum(payload.data(), payload.size()));
  w.Bytes(payload);
  return file;
}

bool DecodeNavCache(const std::vector<unsigned char>& bytes, uint64_t key, NavTileSet& out, std::string& why) {
  Reader r(bytes.data(), bytes.size());
  char magic[8];
  uint32_t version = 0, reserved = 0;
  uint64_t fileKey = 0, payloadSize = 0, checksum = 0;
  // The results can be ignored because the size test below returns before a partly filled magic is
  // looked at. Past that test the other header reads cannot fail either.
  for (char& c : magic) r.Get(c);
  if (bytes.size() < kNavCacheHeaderSize) {
    why = "shorter than its header";
    return false;
  }
  if (std::memcmp(magic, kMagic, sizeof magic) != 0) {
    why = "not a navigation cache file";
    return false;
  }
  r.Get(version);
  r.Get(reserved);
  r.Get(fileKey);
  r.Get(payloadSize);
  r.Get(checksum);
  if (version != kNavCacheVersion) {
    why = "format version " + std::to_string(version) + ", expected " + std::to_string(kNavCacheVersion);
    return false;
  }
  if (fileKey != key) {
    why = "baked from other input";
    return false;
  }
  // The reader now stands at the end of the header, so what is left must be exactly the payload.
  if (payloadSize != r.Left()) {
    why = payloadSize > r.Left() ? "truncated" : "has bytes past its end";
    return false;
  }
  const unsigned char* payload = bytes.data() + kNavCacheHeaderSize;
  if (NavChecksum(payload, r.Left()) != checksum) {
    why = "checksum mismatch";
    return false;
  }

  // Decoding fills a local set, so the caller's `out` stays unchanged on failure.
  NavTileSet set;
  int32_t maxTiles = 0, maxPolys = 0;
  uint32_t count = 0;
  bool ok = true;
  for (float& v : set.origin) ok = ok && r.Get(v);
  ok = ok && r.Get(set.tileWidth) && r.Get(set.tileHeight) && r.Get(maxTiles) && r.Get(maxPolys) && r.Get(count);
  if (!ok) {
    why = "payload too short";
    return false;
  }
  // The smallest b with 2^b >= n, which is the bits needed to number n things: 1 gives 0, 5 gives
  // 3, 1024 gives 10.
  auto bits = [](int32_t n) {
    int b = 0;
    while (b < 31 && (int64_t{1} << b) < n) ++b;
    return b;
  };
  // Detour packs tile index, polygon index and a salt of at least 10 bits into a 32-bit reference,
  // which leaves 22 for the two indices. 128 tiles (7) with 16384 polygons (14) fit; 512 tiles (9)
  // with the same polygons do not. Comparisons of the form !(x > 0) also reject NaN.
  if (!std::isfinite(set.origin[0]) || !std::isfinite(set.origin[1]) || !std::isfinite(set.origin[2]) ||
      !(set.tileWidth > 0) || !(set.tileHeight > 0) || !std::isfinite(set.tileWidth) ||
      !std::isfinite(set.tileHeight) || maxTiles < 1 || maxPolys < 1 || bits(maxTiles) + bits(maxPolys) > 22 ||
      count == 0 || count > static_cast<uint32_t>(maxTiles)) {
    why = "bad tile grid";
    return false;
  }
  set.maxTiles = maxTiles;
  set.maxPolys = maxPolys;
  // The count is bounded by maxTiles, itself at most 2^22 after the bit test, so a damaged count
  // cannot ask for an arbitrary amount of memory.
  set.tiles.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t size = 0;
    if (!r.Get(size) || !r.Bytes(size, set.tiles[i])) {
      why = "tile " + std::to_string(i) + " runs past the end";
      return false;
    }
    std::string tileWhy;
    if (!ValidateNavTile(set.tiles[i].data(), set.tiles[i].size(), set.maxPolys, tileWhy)) {
      why = "tile " + std::to_string(i) + ": " + tileWhy;
      return false;
    }
  }
  if (r.Left() != 0) {
    why = "has bytes past its last tile";
    return false;
  }
  out = std::move(set);
  return true;
}

bool ValidateNavTile(const unsigned char* data, size_t size, int maxPolys, std::string& why) {
  if (size < sizeof(dtMeshHeader)) {
    why = "shorter than a tile header";
    return false;
  }
  dtMeshHeader h;
  // Copied out so that reading the fields does not depend on how the blob is aligned.
  std::memcpy(&h, data, sizeof h);
  if (h.magic != DT_NAVMESH_MAGIC || h.version != DT_NAVMESH_VERSION) {
    why = "not a tile of this Detour version";
    return false;
  }
  // We bake neither layers nor off-mesh links; counts far beyond a tile's worth are damage.
  constexpr int kMaxCount = 1 << 22;
  // Bounding the counts first keeps the section sizes computed below within int.
  const int counts[] = {h.polyCount, h.vertCount, h.maxLinkCount, h.detailMeshCount,
                        h.detailVertCount, h.detailTriCount, h.bvNodeCount};
  for (int c : counts)
    if (c < 0 || c > kMaxCount) {
      why = "bad counts";
      return false;
    }
  // Polygons name their vertices with 16-bit indices, hence the 0xffff limit. There must be one
  // detail mesh per polygon because both arrays are read with the same index further down.
  if (h.layer != 0 || h.offMeshConCount != 0 || h.polyCount < 1 || h.polyCount > maxPolys || h.vertCount < 3 ||
      h.vertCount > 0xffff || h.maxLinkCount < 1 || h.detailMeshCount != h.polyCount) {
    why = "bad counts";
    return false;
  }
  for (int k = 0; k < 3; ++k)
    if (!std::isfinite(h.bmin[k]) || !std::isfinite(h.bmax[k])) {
      why = "bad bounds";
      return false;
    }
  if (!std::isfinite(h.bvQuantFactor) || !std::isfinite(h.walkableClimb)) {
    why = "bad bounds";
    return false;
  }

  // The sections and their order are those of a Detour tile blob, each padded to four bytes. Three
  // vertices take 3 * 3 * 4 = 36 bytes.
  const int headerSize = Align4(sizeof(dtMeshHeader));
  const int vertsSize = Align4(static_cast<long long>(sizeof(float)) * 3 * h.vertCount);
  const int polysSize = Align4(static_cast<long long>(sizeof(dtPoly)) * h.polyCount);
  const int linksSize = Align4(static_cast<long long>(sizeof(dtLink)) * h.maxLinkCount);
  const int detailMeshesSize = Align4(static_cast<long long>(sizeof(dtPolyDetail)) * h.detailMeshCount);
  const int detailVertsSize = Align4(static_cast<long long>(sizeof(float)) * 3 * h.detailVertCount);
  const int detailTrisSize = Align4(4ll * h.detailTriCount);
  const int bvSize = Align4(static_cast<long long>(sizeof(dtBVNode)) * h.bvNodeCount);
  const long long need = static_cast<long long>(headerSize) + vertsSize + polysSize + linksSize + detailMeshesSize +
                         detailVertsSize + detailTrisSize + bvSize;
  if (static_cast<long long>(size) != need) {
    why = "size does not match its header";
    return false;
  }

  // Pointers into the sections are formed only now that the total size is known to match. The
  // order of these steps must mirror the sizes above. Links are stepped over unread, since Detour
  // builds them itself when the tile is added.
  const unsigned char* p = data + headerSize;
  const auto* verts = reinterpret_cast<const float*>(p);
  p += vertsSize;
  const auto* polys = reinterpret_cast<const dtPoly*>(p);
  p += polysSize + linksSize;
  const auto* details = reinterpret_cast<const dtPolyDetail*>(p);
  p += detailMeshesSize;
  const auto* detailVerts = reinterpret_cast<const float*>(p);
  p += detailVertsSize;
  const auto* detailTris = p;
  p += detailTrisSize;
  const auto* bv = reinterpret_cast<const dtBVNode*>(p);

  for (int i = 0; i < h.vertCount * 3; ++i)
    if (!std::isfinite(verts[i])) {
      why = "bad vertex";
      return false;
    }
  for (int i = 0; i < h.detailVertCount * 3; ++i)
    if (!std::isfinite(detailVerts[i])) {
      why = "bad detail vertex";
      return false;
    }
  for (int i = 0; i < h.polyCount; ++i) {
    const dtPoly& poly = polys[i];
    if (poly.vertCount < 3 || poly.vertCount > DT_VERTS_PER_POLYGON || poly.getType() != DT_POLYTYPE_GROUND) {
      why = "bad polygon " + std::to_string(i);
      return false;
    }
    // A neighbour value is a polygon index plus one, with 0 for a border, so a value equal to
    // polyCount is still valid. With DT_EXT_LINK set it describes a tile side instead and is not
    // an index.
    for (int j = 0; j < poly.vertCount; ++j) {
      const unsigned short nei = poly.neis[j];
      if (poly.verts[j] >= h.vertCount || (!(nei & DT_EXT_LINK) && nei > h.polyCount)) {
        why = "bad polygon " + std::to_string(i);
        return false;
      }
    }
    const dtPolyDetail& d = details[i];
    if (static_cast<long long>(d.vertBase) + d.vertCount > h.detailVertCount ||
        static_cast<long long>(d.triBase) + d.triCount > h.detailTriCount) {
      why = "bad detail mesh " + std::to_string(i);
      return false;
    }
    // Each triangle has four bytes: three corner indices and a flag byte. Indices below
    // poly.vertCount mean the polygon's own corners and the rest its extra detail vertices, so 4
    // corners and 2 extras allow 0 to 5.
    for (int t = 0; t < d.triCount; ++t)
      for (int k = 0; k < 3; ++k)
        if (detailTris[(d.triBase + t) * 4 + k] >= poly.vertCount + d.vertCount) {
          why = "bad detail mesh " + std::to_string(i);
          return false;
        }
  }
  for (int i = 0; i < h.bvNodeCount; ++i) {
    const int idx = bv[i].i;
    // A leaf names a polygon; a negative value skips that many nodes forward.
    if ((idx >= 0 && idx >= h.polyCount) || (idx < 0 && -static_cast<long long>(idx) > h.bvNodeCount - i)) {
      why = "bad bounding-volume tree";
      return false;
    }
  }
  return true;
}

bool ReadNavCacheFile(const std::string& path, std::vector<unsigned char>& bytes) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxFileSize) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.resize(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // If fewer bytes arrive than the size promised, the buffer shrinks to what was read, and the
  // size tests in DecodeNavCache then see the real length.
  if (static_cast<size_t>(in.gcount()) != bytes.size()) bytes.resize(static_cast<size_t>(in.gcount()));
  return true;
}

bool WriteNavCacheFile(const std::string& path, const std::vector<unsigned char>& bytes, std::string& why) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target(path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  if (ec) {
    why = "cannot make folder " + target.parent_path().string() + ": " + ec.message();
    return false;
  }
  // The process id keeps two processes baking the same input from writing into one temporary file.
  const std::string tmp = path + ".tmp" + std::to_string(static_cast<long>(::getpid()));
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the test brings errors in buffered data to light while the target is still
    // untouched. The enclosing block then closes the stream before the rename.
    out.flush();
    if (!out) {
      why = "cannot write " + tmp;
      out.close();
      fs::remove(tmp, ec);
      return false;
    }
  }
  fs::rename(tmp, target, ec);
  if (ec) {
    // The message is built before the removal, which overwrites `ec`.
    why = "cannot rename " + tmp + ": " + ec.message();
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

}  // namespace tc
