#pragma once
// Writers of water material files (no magic: the variable-length version, then its fields) of
// versions 0 to 7 from the values each version stores, and a tiny IMG map for them to name.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace TG::WaterFixtures {

using Bytes = std::vector<std::uint8_t>;

struct Fields {                            // no default anywhere: every field its own value
   std::array<float, 3>  colour{0.11f, 0.12f, 0.13f};
   std::array<float, 11> w{};              // w3..w13
   std::array<float, 3>  underwater{0.21f, 0.22f, 0.23f};
   std::array<float, 3>  shallow{0.31f, 0.32f, 0.33f};
   float colourDepth = 2.5f;
   std::array<float, 3>  foam{0.41f, 0.42f, 0.43f};
   float foamAmount = 0.7f, foamDepth = 2.25f, causticScale = 0.125f, causticIntensity = 0.875f;
   std::uint8_t waveCount = 5;
   float waveLength = 12.5f, waveAmplitude = 0.3f, waveSteepness = 0.45f, waveDirection = 1.5f;
   float spare = 9.5f, waveSpeed = 2.75f;
   std::array<float, 2> densityOverride{0.65f, 0.35f};
   float x = 0.25f;                        // version 1: stored in place of w3, read as w3 = 1 - x
   std::array<std::u16string, 3> names{u"c.img", u"n.img", u"e.img"}; // colour, normal, extra
   bool wide = false;                      // names as UTF-16 units

   Fields() { for(int i = 0; i < 11; i++) w[size_t(i)] = 0.5f + 0.25f * float(i); }
};

Bytes Write(std::uint32_t version, const Fields &fields); // the version, its body
Bytes Name     (const std::u16string &name, bool wide = false); // the File string coding (signed length)
Bytes FixedName(const std::u16string &name, bool wide = false); // a u32 count, bit 31 for UTF-16
Bytes Map(int width = 2);                 // an IMG file of width x 1 8-bit pixels

// Byte offsets of version 7's fields, for damaging a file at a known place.
constexpr int V7BlockEnd = 1 + 56;         // after the version byte and the shader block
constexpr int V7NamesAt  = 1 + 56 + 12 + 12 + 4 + 12 + 4 * 4 + 1 + 4 * 4 + 4 * 4; // the first name

} // namespace TG::WaterFixtures
