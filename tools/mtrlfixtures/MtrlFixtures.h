#pragma once
// Writers of "MTRL" material files of versions 0 to 18 (and any later number, with the newest
// body) from the values each version stores, in the order and the string coding its version lays
// down, and a tiny IMG texture for them to name.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace TG::MtrlFixtures {

using Bytes = std::vector<std::uint8_t>;

enum class Coding { C80, S8, S32, SLV, SV };

struct Fields {
   std::uint8_t b0 = 1, b1 = 0, b2 = 0;    // versions 0 to 13 store no b1; version 0 stores its older technique byte in b2
   std::array<float, 18> p{};              // P0..P17; each version writes those it stores
   float x = 0, y = 0, z = 0;              // the older versions' converted floats
   std::vector<std::u16string> names;      // in file order, ignored ones included; missing ones are written empty
   std::string s8Tail;                     // versions 5 and 6: the ignored S8 string at the end
   std::uint32_t w = 0;
   std::array<float, 9> e{};
   bool wide = false;                      // S32, SLV and SV names as UTF-16 units
};

Bytes Write(std::uint32_t version, const Fields &fields); // "MTRL", the version, its body
Bytes Name (Coding coding, const std::u16string &name, bool wide = false); // one name in that coding
int   NameCount(std::uint32_t version);    // the names a version stores
Coding NameCoding(std::uint32_t version);
Bytes Texture(int width = 2);              // an IMG file of width x 1 8-bit pixels

} // namespace TG::MtrlFixtures
