#pragma once
// A colour transform from the content's colour space (the engine's own sRGB or Display P3
// profile) to the monitor's ICC profile, through Little CMS. Monitor profiles come from outside:
// every byte is checked by the library's parser before anything is built from it.
#include "Misc/Base.h"

namespace TG {

struct ColorTransform {
   Ptr monitor = nullptr, source = nullptr, transform = nullptr; // the library's handles

   ColorTransform() = default;
   ColorTransform(const ColorTransform &) = delete;
   ColorTransform &operator=(const ColorTransform &) = delete;
  ~ColorTransform() { del(); }

   // kind 1: content in sRGB, 2: in Display P3. False for an unreadable profile or no transform.
   Bool create(Byte kind, const Byte *monitorProfile, Int size);
   Bool createFrom(const Byte *sourceProfile, Int sourceSize, const Byte *monitorProfile, Int monitorSize); // both profiles given
   void translate(const UShort *rgb, UShort *out, Int colors)const; // 16-bit RGB triples
   void del();                             // the transform first, then both profiles
};

CChar8 *ColorProfileFile(Byte kind);       // "Color/sRGB.icc", "Color/DisplayP3.icc"; null for another kind
UShort  ColorLUTInput(Int step);           // the colour table's grid input of a step 0..63: step / 63 in 16 bits, rounded

} // namespace TG
