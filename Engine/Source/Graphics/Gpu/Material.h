#pragma once
// Material: the engine's surface description, loaded from "MTRL" files through the "Material" cache
// and shared by counted reference. Its stored part is the parameter block P0..P17 (the first 72
// bytes, kept raw in files), three setting bytes, the extension word and floats, and five textures;
// validate() derives from it what the renderer sorts by and uploads.
//
// What the parameters mean to the default shaders (the accessors below), settled from how older
// files are converted and from the derived block: P4..P6 emissive colour, P7 emissive intensity,
// P8/P9 the slot-2 low pair (offset applied with the slot-2 texture, base) and P10/P11 its high
// pair, P13/P14/P15 the strengths of slots 1, 2 and 3 (each only with its texture), P17 the texture
// coordinate scale; B0 culling, B1 keep detail on lower mesh levels, B2 the technique; class B is
// the alpha-test class.
#include "Graphics/Image/ImageCache.h"

#include <atomic>

namespace TG {

struct File;

struct Material {
   // stored
   Flt      param[18] = {1, 1, 1, 1, 0, 0, 0, 0, 0, 1.0f, 0.96f, 0.04f, 0, 0, 0, 0.3f, 4.0f, 1.0f}; // P0..P17: P0..P3 linear colour and alpha
   ImagePtr texture[5];                    // T0..T4: colour, slot 1, slot 2, detail, emissive
   Byte     cull      = 1;                 // B0
   Byte     b1        = 0;                 // B1: keep detail on lower mesh levels
   Byte     technique = 0;                 // B2: 0 to 18 are known
   UInt     extWord   = 0;                 // W
   Flt      ext[9]    = {0.8f, 0.2f, 0.34f, 0.1f, 0.25f, 0.5f, 0.5f, 1.0f, 0.5f}; // E0..E8

   // derived by validate
   mutable Byte   classA    = 0;
   mutable Byte   classB    = 0;           // the alpha-test class
   mutable Byte   flags     = 0;           // MATERIAL_FLAG
   mutable UShort word0     = 0;           // always 0
   mutable Byte   byte0     = 0;           // always 0
   mutable Byte   alphaByte = 0;           // P12 scaled to 0..255
   mutable Flt    derived[17] = {};        // G0..G16: the block the renderer uploads

   // the renderer's
   ULong rendererValue0 = 0;               // 0: nothing of the renderer's yet (noRendererValue)
   ULong rendererValue1 = ~0ull;
   UInt  rendererValue2 = 0;
   UInt  rendererValue3 = 0;

   // the cache's: held only by materials of the "Material" cache, freed with the element
   Byte *extra      = nullptr;
   UInt  extraCount = 0;

   Material() = default;
  ~Material();
   Material(const Material &m);            // copy()
   Material &operator=(const Material &m); // copy()

   void validate       ()const;            // the derived fields again; raises MaterialChanges with a device
   void reset          ();                 // MaterialDefault's fields, textures counted, then validate
   void copy           (const Material &m);// every field but the extra array, textures counted; no validation
   void del            ();                 // out of the multi-material registry, the textures released
   Bool noRendererValue()const { return rendererValue0 == 0; }
   Bool load           (File &f, CChar *folder); // the rest of a "MTRL" file after its magic; false leaves MaterialDefault's values

   // what the default shaders read, on the stored fields
   const Flt *emissiveColor    ()const { return &param[4]; } // three floats
   Flt        emissiveIntensity()const { return param[7]; }
   Flt        slot1Strength    ()const { return param[13]; }
   Flt        slot2Strength    ()const { return param[14]; }
   Flt        slot3Strength    ()const { return param[15]; }
   Flt        slot2LowOffset   ()const { return param[8]; }
   Flt        slot2LowBase     ()const { return param[9]; }
   Flt        slot2HighOffset  ()const { return param[10]; }
   Flt        slot2HighBase    ()const { return param[11]; }
   Flt        scale            ()const { return param[17]; }
   Bool       keepDetail       ()const { return b1 != 0; }
   Bool       alphaTest        ()const;            // techniques 1, 3, 4, 9 to 13, 15 and 17: class B
   Bool       nonDeferredTechnique()const;         // techniques 5 to 11 and 14
};

enum MATERIAL_FLAG : Byte {
   MATERIAL_ALPHA_TESTED = 0x1,            // an alpha byte, or an emissive intensity above 1/512
   MATERIAL_TECHNIQUE_16 = 0x2,
   MATERIAL_TECHNIQUE_2  = 0x4,
};

extern Material MaterialDefault;           // the defaults, validated; failed loads become it
extern Material MaterialDefaultNoCull;     // its copy for two-sided drawing
extern std::atomic<ULong> MaterialChanges; // validations with a device
using MaterialChangedFunc = void (*)(const Material &material);
extern MaterialChangedFunc MaterialChanged; // a "Material" cache element was changed in place; set and read under that cache's lock

} // namespace TG
