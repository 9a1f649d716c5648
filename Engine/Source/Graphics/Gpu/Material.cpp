/*
 * Keeps what the renderer needs from a material in step with its stored fields. validate computes
 * the classes, flags and upload block; copy carries them over without computing, and reset copies
 * the default and then validates. After a stored field changes, validate must run before the
 * derived ones are right again. The registry, the two defaults and the setup object that validates
 * them are globals built in the order they stand in, which must be kept.
 */
#include "Graphics/Gpu/Material.h"

#include "Graphics/Display/Device.h"
#include "Graphics/Gpu/MaterialCache.h"
#include "Graphics/Renderer/Renderer.h"
#include "Memory/Mem.h"

namespace TG {

// Built before the default materials and destroyed after them: del looks into it.
MultiMaterialRegistry MultiMaterialMap;

Material MaterialDefault;
Material MaterialDefaultNoCull;
std::atomic<ULong> MaterialChanges{0};
MaterialChangedFunc MaterialChanged = nullptr;

namespace {

constexpr Flt EmissiveThreshold = 1.0f / 512;

// Both defaults are validated before the program's entry.
struct MaterialDefaultsSetup {
   MaterialDefaultsSetup()
   {
      MaterialDefault.validate();
      MaterialDefaultNoCull.validate();
   }
} const Setup;

// Rounds to the nearest step and clamps: 0.5 gives 127.5 + 0.5 = 128, -1 gives 0 and 1 gives 255.
Byte AlphaByte(const Flt p12)
{
   const Flt scaled = p12 * 255 + 0.5f;
   if(!(scaled > 0)) return 0;             // NaN too
   return scaled >= 255 ? 255 : Byte(Int(scaled));
}

} // namespace

Material::~Material() { del(); }

Material::Material(const Material &m) { copy(m); }

Material &Material::operator=(const Material &m)
{
   copy(m);
   return *this;
}

Bool Material::nonDeferredTechnique()const { return (technique >= 5 && technique <= 11) || technique == 14; }

Bool Material::alphaTest()const
{
   switch(technique)
   {
      case 1: case 3: case 4: case 9: case 10: case 11: case 12: case 13: case 15: case 17: return true;
      default: return false;
   }
}

void Material::validate()const
{
   for(const Material *&current : Renderer.currentMaterials)
      if(current == this) current = nullptr; // the next draw sends this material's data again

   const Byte t = technique;
   classA    = t <= 18 && !(t >= 5 && t <= 8);
   classB    = alphaTest();
   alphaByte = AlphaByte(param[12]);
   word0     = 0;
   byte0     = 0;
   // The flag follows P12 and P7 alone; the technique's alpha-test class does not set it.
   flags     = (alphaByte || param[7] > EmissiveThreshold) ? MATERIAL_ALPHA_TESTED : 0;
   if(t == 16) flags |= MATERIAL_TECHNIQUE_16;
   else if(t == 2) flags |= MATERIAL_TECHNIQUE_2;

   Flt *const g = derived;
   for(Int i = 0; i < 4; i++) g[i] = param[i];
   // Without a slot-2 texture P12 moves from G6 to G9, and G4, G5 and G11 become 0.
   const Bool slot2 = texture[2].is();
   g[4]  = slot2 ? param[10] : 0;
   g[5]  = slot2 ? param[8]  : 0;
   g[6]  = slot2 ? param[12] : 0;
   g[9]  = slot2 ? 0 : param[12];
   g[11] = slot2 ? param[14] : 0;
   g[7]  = param[11];
   g[8]  = param[9];
   g[10] = texture[1].is() ? param[13] : 0;
   const Bool detail = texture[3].is();
   // A P15 of 0.3 gives 0.6, -0.3 and 0.7; without the detail texture the three are 0, 0 and 1.
   g[12] = detail ? 2 * param[15] : 0;
   g[13] = detail ? -param[15] : 0;
   g[14] = detail ? 1 - param[15] : 1;
   g[15] = param[17];
   g[16] = param[16];

   if(VkLogicalDevice) MaterialChanges.fetch_add(1, std::memory_order_relaxed);
}

void Material::copy(const Material &m)
{
   if(this == &m) return;
   for(Int i = 0; i < 18; i++) param[i] = m.param[i];
   for(Int i = 0; i < 5; i++) texture[i] = m.texture[i];
   cull      = m.cull;
   b1        = m.b1;
   technique = m.technique;
   extWord   = m.extWord;
   for(Int i = 0; i < 9; i++) ext[i] = m.ext[i];
   classA    = m.classA;
   classB    = m.classB;
   flags     = m.flags;
   word0     = m.word0;
   byte0     = m.byte0;
   alphaByte = m.alphaByte;
   for(Int i = 0; i < 17; i++) derived[i] = m.derived[i];
   rendererValue0 = m.rendererValue0;
   rendererValue1 = m.rendererValue1;
   rendererValue2 = m.rendererValue2;
   rendererValue3 = m.rendererValue3;
   // The extra array stays: it belongs to the cache element that owns it.
}

void Material::reset()
{
   copy(MaterialDefault);
   validate();
}

// The registry knows materials by address, so a record left behind could match a later material
// placed at the same address.
void Material::del()
{
   MultiMaterialMap.forget(this);
   for(ImagePtr &t : texture) t.clear();
}

} // namespace TG
