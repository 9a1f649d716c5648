#pragma once
// "PRTC" files written field by field from the record's table, with the stored emitter shape and
// the two image ids; version 0 holds the header alone.
#include "Misc/Base.h"

#include <array>
#include <cstdint>
#include <vector>

namespace PrtcFx {

using Bytes = std::vector<TG::Byte>;
using Id    = std::array<TG::Byte, 16>;

struct Fields {                          // fields 1 to 34 in file order, at their defaults
   std::array<TG::Byte, 6> options{1, 1, 0, 0, 1, 0};         // fields 1 to 6
   std::int32_t            value7 = -1;
   std::array<TG::Byte, 2> options8{0, 0};                    // fields 8 and 9
   std::array<float, 11>   values10{0.05f, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0}; // fields 10 to 20
   std::array<float, 6>    vectors21{};                       // fields 21 and 22
   std::array<float, 12>   matrix{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}; // field 23: x, y, z, pos
   std::array<float, 7>    values24{0, 0, 1, 1, 1, 1, 0};     // fields 24 to 30
   std::uint16_t           count31 = 1, count32 = 1;
   float                   value33 = 1;
   std::uint32_t           value34 = 0;
};

Bytes Shape(TG::Byte type, const std::vector<float> &payload); // the stored shape: version, type, floats

struct Prtc {
   TG::UInt             version = 1;
   Fields               fields;
   TG::Byte             elementsStored = 0;
   TG::UInt             count = 0;
   std::vector<TG::Byte> elements;       // written after the count as given (count * 44 when stored)
   Id                   image{}, secondImage{};
   Bytes                shape = Shape(7, {0.5f, 1, 2, 3}); // version 0, a ball: radius, then centre
};

Bytes Write(const Prtc &p);
Fields Sample();                         // no field at its default, each one different

} // namespace PrtcFx
