#pragma once
// Bone maps in the stored layouts the engine reads, written field by field: the current one (raw
// entries), the field-by-field one with a byte parent and the old one with 32-bit counts and
// offsets. Names are packed in entry order unless an entry or the map says otherwise.
#include "Misc/Base.h"

#include <cstdint>
#include <string>
#include <vector>

namespace BoneMapFx {

using Bytes = std::vector<TG::Byte>;

constexpr TG::UShort None = 0xFFFF;      // no parent; a byte field stores it as 255

enum Layout { CURRENT, FIELDS, OLD };

struct Entry {
   TG::Byte    type = 0;
   TG::SByte   typeIndex = 0;
   TG::Byte    typeSub = 0;
   TG::UShort  parent = None;
   std::string name;
   std::int64_t offset = -1;             // the stored name offset; -1: where the packed name lies
};

struct Map {
   std::vector<Entry> entries;
   std::int64_t namesSize = -1;          // the stored names size and area, cut or zero-padded; -1: the packed names
};

Bytes Names(const Map &m);               // the packed names, each with its zero
Bytes Write(Layout layout, const Map &m);

// "Root", its child "Spine" and Spine's child "Head", typed as a skeleton would type them.
Map Sample();

} // namespace BoneMapFx
