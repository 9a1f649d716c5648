#pragma once
// Water materials: how a body of water looks (colours, foam, caustics, under-water density, up to
// eight procedural waves and three maps). Loaded by file name through the "Water Material" cache
// and shared by counted reference (WaterMaterialPtr).
//
// Water material files carry no magic: a variable-length version 0 to 7, then that version's
// fields. The first 56 bytes of the parameters (colour and w3..w13) are the block the water shader
// receives unchanged as "WaterMaterial"; what the words mean lies in the water shaders.
#include "File/Cache.h"
#include "Graphics/Image/ImageCache.h"
#include "Misc/Vec.h"

namespace TG {

struct File;

struct WaterMtrlParams {
   // the shader block
   Vec colour = {1, 1, 1};
   Flt w3 = 0, w4 = 0.02f, w5 = 1.0f, w6 = 0, w7 = 0.005f, w8 = 0.1f, w9 = 0.01f,
       w10 = 0.3f, w11 = 0, w12 = 0.1f, w13 = 0.06f; // w10 / w11: the default under-water density pair

   Vec  underwaterColour;                  // linear (0.329, 0.708, 1.0)
   Vec  shallowColour;                     // linear (0.45, 0.78, 0.78)
   Flt  colourDepth      = 8.0f;
   Flt  foamAmount       = 0.5f;
   Flt  foamDepth        = 1.5f;
   Flt  causticScale     = 0.25f;
   Flt  causticIntensity = 0.4f;
   Vec  foamColour       = {1, 1, 1};
   Byte waveCount        = 0;              // only 0 to 8 are used
   Flt  waveLength       = 24.0f;
   Flt  waveAmplitude    = 0.4f;
   Flt  waveSteepness    = 0.6f;
   Flt  waveDirection    = 0;              // radians
   Flt  waveSpeed        = 1.0f;
   Flt  spare            = 0;              // stored and written to files, used by nobody
   Flt  densityOverride[2] = {-1, -1};     // negative: w10 (first) or w11 (second) instead

   WaterMtrlParams();

   const Flt *shaderBlock()const { return &colour.x; } // ShaderBlockBytes from the colour on
   static constexpr Int ShaderBlockBytes = 56;
};

struct WaterMtrl : WaterMtrlParams {
   ImagePtr colourMap, normalMap, extraMap; // the water shaders' "Col", "Nrm" and "Ext"

   WaterMtrl() = default;
  ~WaterMtrl();                            // no longer the last-applied material
   WaterMtrl(const WaterMtrl &) = default;
   WaterMtrl &operator=(const WaterMtrl &) = default;

   WaterMtrl &reset();                     // defaults, maps released, no longer the last-applied material

   // Opens the file from the paks, else from the disk, and reads it with its folder; when neither
   // opens, or the file is damaged, the material is reset and false returned.
   Bool load(const Str &name);
   // Versions 0 to 7; map names resolve under folder. Any damage, or a version above 7, resets the
   // whole material and gives false.
   Bool load(File &f, CChar *folder);

   // Applied to the water shader set (linked first): nothing when it is the last-applied
   // material, else every parameter it feeds written and marked changed.
   void set()const;
};

// The material last applied to the water shaders, or null; its set-up writes it, reset and
// destruction of that material clear it.
extern const WaterMtrl *WaterMtrlApplied;

extern Cache WaterMaterialCache;           // "Water Material", emptied at exit

namespace WaterMaterialCacheType {
void create (Ptr elm);                     // a default material
void destroy(Ptr elm);                     // the three maps released
Bool load   (Ptr elm, const Str &name);    // WaterMtrl::load by name
} // namespace WaterMaterialCacheType

// One counted reference into WaterMaterialCache, or none; every change takes the new element
// before it drops the held one.
struct WaterMaterialPtr {
   WaterMaterialPtr() = default;
   WaterMaterialPtr(const WaterMaterialPtr &p);
   WaterMaterialPtr(WaterMaterialPtr &&p) noexcept;
  ~WaterMaterialPtr() { clear(); }
   WaterMaterialPtr &operator=(const WaterMaterialPtr &p); // Cache::incDecRef
   WaterMaterialPtr &operator=(WaterMaterialPtr &&p) noexcept;

   WaterMaterialPtr &clear();              // Cache::decRef of the one reference held; nothing for an empty holder
   WaterMaterialPtr &require(CChar *name, CChar *path = nullptr); // Cache::require; an empty name gives none
   WaterMaterialPtr &builtIn();            // the cache's built-in default material, counted

   Bool       is        ()const { return _elm != nullptr; }
   explicit   operator Bool()const { return is(); }
   WaterMtrl *get       ()const { return _elm; }
   WaterMtrl *operator->()const { return _elm; }
   WaterMtrl &operator* ()const { return *_elm; } // held only
   Bool operator==(const WaterMaterialPtr &p)const { return _elm == p._elm; }

protected:
   void replace(WaterMtrl *counted);       // a counted element in place of the held one

   WaterMtrl *_elm = nullptr;
};

// The process-wide water material: from start-up one reference on the cache's built-in default
// material (taken right after the cache's type is set, in the same module, so before any other
// module's start-up can ask for it), released at exit.
extern WaterMaterialPtr DefaultWaterMaterial;

} // namespace TG
