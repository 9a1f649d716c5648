#pragma once
// "SKEL" files of versions 0 to 9 written field by field from the format's version table, one
// writer per bone and slot record layout. Fields a version does not store are left out of its file.
#include "Misc/Shape.h"

#include <array>
#include <string>
#include <vector>

namespace SkelFx {

using Bytes = std::vector<TG::Byte>;

constexpr TG::UShort None = 0xFFFF;      // no bone; a byte field stores it as 255

struct Bone {
   TG::Vec     dir{0, 0, 1}, perp{0, 1, 0}, pos{0, 0, 0};
   std::string name;                     // raw fields take the bytes as given, cut to the field
   TG::Byte    type = 0, typeIndex = 0, typeSub = 0;
   TG::UShort  parent = None;
   TG::UShort  firstChild = 0;
   TG::Byte    childrenCount = 0, flags = 0;
   float       length = 0.3f, width = 0.2f;
   TG::Vec     offset{0, 0, 0};
   TG::Capsule shape{0.06f, 0.3f, TG::Vec(0, 0, 0.5f), TG::Vec(0, 1, 0)};
};

struct Slot {
   TG::Vec     dir{0, 0, 1}, perp{0, 1, 0}, pos{0, 0, 0};
   std::string name;
   TG::UShort  bone = None, secondBone = None; // versions before 7 store bone alone
};

struct MatrixRecord {
   TG::Matrix                  matrix{};
   std::array<TG::Byte, 32>    extra{};
};

struct Skel {
   std::vector<Bone>         bones;
   std::vector<Slot>         slots;
   std::vector<MatrixRecord> matrices;   // version 9
};

Bytes Write(TG::UInt version, const Skel &s);

// A root "Spine" with a "Neck" at its end and a "LeftUpperArm" beside it, their child ranges and
// types filled in, one slot on the neck and one matrix record: what every version can show.
Skel Sample();

} // namespace SkelFx
