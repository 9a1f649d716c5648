#pragma once
// Writers of "ENV\0" environment files from their fields, in any format version with any version
// of each block, and the offsets of the blocks in what was written, so that a test can cut or
// damage a file where it means to. Versions a reader does not know are written with the body of
// the newest known one.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace TG::EnvFixtures {

using Bytes = std::vector<std::uint8_t>;
using V2 = std::array<float, 2>;
using V3 = std::array<float, 3>;
using V4 = std::array<float, 4>;

struct Layer {
   float scale; V2 velocity; V4 colour; std::string image;
   bool operator==(const Layer &)const = default;
};

struct Values {                            // every stored field, in file order within its block
   // Ambient
   std::uint8_t ambientOn; V3 ambientColour, nightShade;
   // Clouds
   std::uint8_t cloudsOn; float cloudsValue; std::array<Layer, 4> layers;
   // Fog
   std::uint8_t fogOn, fogSecond; float fogDensity; V3 fogColour;
   // Sky
   std::uint8_t skyOn, skySecond; float skyA, skyB, skyC; V4 skyColour1, skyColour2;
   std::array<float, 9> orientation; std::string skyImage1, skyImage2;
   // Atmosphere
   std::uint8_t atmosphereOn;
   std::array<float, 18> atmosphereFloats;  // fields 2 to 17
   V3 rayleigh, ozone, albedo, field21, field22, field23;
   std::array<std::int32_t, 4> sizes;       // the two sizes, then fields 25 and 26
   // Sun
   std::uint8_t sunOn, sunSecond; std::array<float, 3> sunValues; V3 sunDirection, sunColour, sunColour2;
   V4 sunImageColour; std::string sunImage;   // sun version 0
   std::array<std::uint8_t, 16> sunId;        // sun version 1
   // Extra
   std::array<std::uint8_t, 8> extraBytes; std::array<float, 19> extraFloats;

   bool operator==(const Values &)const = default;
};

struct Versions {
   std::uint32_t format = 2;
   std::uint32_t ambient = 1, obsolete = 3, clouds = 0, fog = 0, sky = 1, atmosphere = 1, sun = 0, extra = 0;
};

struct Offsets { std::size_t ambient, obsolete, clouds, fog, sky, sun, extra, end; }; // where each block's version begins

Values Sample();                           // a value of its own in every field, none of them a default
Bytes  Write(const Values &values, const Versions &versions, Offsets *offsets = nullptr);
Bytes  FixedCount(const std::string &text); // the count (bytes), then the text
Bytes  FixedCountWide(const std::u16string &text); // the count with its top bit, then UTF-16 units

} // namespace TG::EnvFixtures
