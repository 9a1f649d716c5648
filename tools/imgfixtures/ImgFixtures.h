#pragma once
// Writers of the image files the engine reads but no longer writes: "IMG" versions 0 and 1 and
// "GFX" versions 0 to 4, from their header fields and the pixel bytes as the version lays them out.
#include <cstdint>
#include <vector>

namespace TG::ImgFixtures {

using Bytes = std::vector<std::uint8_t>;

struct Header {
   std::int32_t width = 1, height = 1, depth = 1;
   std::uint8_t type = 0;                  // the version's own type number
   std::uint8_t mode = 0;                  // the version's own mode byte
   std::uint8_t mips = 1;
};

Bytes IMG(std::uint32_t version, const Header &header, const Bytes &data); // "IMG", the version, the 15-byte header, data
Bytes GFX(std::uint32_t version, const Header &header, const Bytes &data); // "GFX", the version, that version's header, data

} // namespace TG::ImgFixtures
