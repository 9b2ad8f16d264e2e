#pragma once
// Images that came from the web: the signature and the header are checked before anything is
// decoded, and the size of each side is capped.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/render/texture.h"

namespace tc {

constexpr int kWebImageMaxSide = 2048;

// True when the bytes start like a PNG or a JPEG file.
bool HasImageSignature(const std::vector<uint8_t>& bytes);
// Null (and the reason) when the bytes are not a PNG or JPEG of at most maxSide a side.
std::shared_ptr<Texture> DecodeWebImage(const std::string& name, const std::vector<uint8_t>& bytes,
                                        std::string& why, int maxSide = kWebImageMaxSide);

}  // namespace tc
