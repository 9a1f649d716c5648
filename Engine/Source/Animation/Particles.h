#pragma once
// Particles: a read-only particle effect loaded from a "PRTC" file through the "Particles" cache:
// option values in file order, an emitter matrix and shape, up to two images and an optional list
// of particle elements. Nothing in the engine draws them yet; the values are carried as stored.
#include "Graphics/Image/ImageCache.h"
#include "Memory/Mems.h"
#include "Misc/Shape.h"

namespace TG {

struct File;
struct Str;

struct ParticleElement {                   // stored raw
   Byte data[44] = {};
};
static_assert(sizeof(ParticleElement) == 44);

struct ParticlesFields {                   // the stored fields, in file order, by their position in the record
   Byte   option1 = 1, option2 = 1;
   Byte   option3 = 0, option4 = 0;        // select the derived mode
   Byte   option5 = 1, option6 = 0;
   Int    value7  = -1;
   Byte   option8 = 0, option9 = 0;
   Flt    value10 = 0.05f, value11 = 0, value12 = 1, value13 = 0, value14 = 1, value15 = 1;
   Flt    values16[5] = {};                // fields 16 to 20
   Vec    vector21{0, 0, 0}, vector22{0, 0, 0};
   Matrix emitterMatrix{{Vec(1, 0, 0), Vec(0, 1, 0), Vec(0, 0, 1)}, Vec(0, 0, 0)};
   Flt    value24 = 0, value25 = 0, value26 = 1, value27 = 1, value28 = 1, value29 = 1, value30 = 0;
   UShort count31 = 1, count32 = 1;
   Flt    value33 = 1;
   UInt   value34 = 0;
};

struct Particles : ParticlesFields {
   Mems<ParticleElement> elements;
   ImagePtr image, secondImage;            // by id, beside the particles file
   ImagePtr thirdImage;                    // never set by the file
   Ptr      mesh = nullptr;                // a counted "Mesh" cache element; never set by the file
   Shape    emitterShape;                  // a ball by default
   Byte     mode = 8;                      // 8, 14 or 15, from options 3 and 4

   Particles();
  ~Particles();
   Particles(const Particles &) = delete;
   Particles &operator=(const Particles &) = delete;

   Bool load (const Str &name);            // the paks, then the disk; images beside the file
   Bool load (File &f, CChar *folder);     // "PRTC" versions 0 and 1; false restores every default
   void reset();                           // elements freed, images and mesh dropped, every default back
};

} // namespace TG
