// Decoding images from the web, with the checks that come before the decoder.
#include "platform/web/web_image.h"

#include <stb/stb_image.h>

#include <climits>

namespace tc {

bool HasImageSignature(const std::vector<uint8_t>& b) {
  static const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // Sizes are tested first, so short or empty input is never read past its end.
  if (b.size() >= 8 && std::equal(png, png + 8, b.begin())) return true;
  return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

std::shared_ptr<Texture> DecodeWebImage(const std::string& name, const std::vector<uint8_t>& bytes, std::string& why,
                                        int maxSide) {
  if (!HasImageSignature(bytes)) {
    why = "not a PNG or JPEG file";
    return nullptr;
  }
  // The stb call takes its length as an int, and a larger size would not survive the cast.
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    why = "too large";
    return nullptr;
  }
  int w = 0, h = 0, comp = 0;
  // Reads only the header, so the dimensions are known before memory is spent on pixels.
  if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp)) {
    why = "unreadable image header";
    return nullptr;
  }
  // Each side is tested alone: 2048x2048 passes by default, 2049x10 does not.
  if (w <= 0 || h <= 0 || w > maxSide || h > maxSide) {
    why = "image of " + std::to_string(w) + "x" + std::to_string(h) + " is larger than " + std::to_string(maxSide) +
          " a side";
    return nullptr;
  }
  auto t = Texture::Decode(name, bytes);
  // On success the caller's reason text is left as it was.
  if (!t) why = "cannot decode";
  return t;
}

}  // namespace tc
