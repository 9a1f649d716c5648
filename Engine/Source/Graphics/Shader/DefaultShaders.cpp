/*
 * Reduces a part's materials, up to five, and its vertex mask to a few small levels and flags,
 * then spells these into technique names and fetches the shaders from the file cache. init has to
 * run first; until it succeeds, the selectors return null. Its steps depend on their order, as
 * later ones cap or clear what earlier ones chose. set collects the results for a part, and takes
 * the blend-light shaders from a locked map whose key is built from the same values.
 */
#include "Graphics/Shader/DefaultShaders.h"

#include "Graphics/Display/Display.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Misc/RenderData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TG {

BlendLightMap BlendLightShaders;

namespace {

constexpr Flt StrengthEpsilon = 1.0f / 512;

Bool Bit(ULong mask, Int bit) { return (mask >> bit) & 1; }

// Slot 2 counts only on top of slot 0; alone it gives level 0.
Byte TextureLevel(const Material &m) { return m.texture[0] ? (m.texture[2] ? 2 : 1) : 0; }

Bool Detail(const Material &m) { return m.texture[3] && m.slot3Strength() > StrengthEpsilon; }

Bool Range(const Material &m)
{
   const Bool slot2 = m.texture[2].is();
   // The slot 2 offsets can only widen the span: the high one counts when positive, the low one
   // when negative. With a high base of -1 and a low base of 0 the span is 0 and the result false;
   // a high offset of 0.5 makes it 0.5 and the result true.
   const Flt high = m.slot2HighBase() + (slot2 && m.slot2HighOffset() > 0 ? m.slot2HighOffset() : 0);
   const Flt low  = m.slot2LowBase()  + (slot2 && m.slot2LowOffset()  < 0 ? m.slot2LowOffset()  : 0);
   return high + 1 - low > StrengthEpsilon;
}

Byte EmissiveLevel(const Material &m)
{
   const Flt brightest = std::max({m.emissiveColor()[0], m.emissiveColor()[1], m.emissiveColor()[2]});
   if(brightest > 0.000151171f || m.emissiveIntensity() > StrengthEpsilon) return m.texture[4] ? 2 : 1;
   return 0;
}

Bool OneOf(Int t, std::initializer_list<Int> set) { return std::find(set.begin(), set.end(), t) != set.end(); }

// The file through the "Shader" cache, uncounted, then the technique; null for no file.
Shader *Technique(const char16_t *file, const Str8 &name)
{
   ShaderFile *const shader = static_cast<ShaderFile *>(ShaderFileCache.require(file, nullptr, false));
   return shader ? shader->get(name) : nullptr;
}

Int Limit2(Int level) { return std::min(level, 2); }

} // namespace

Bool MaterialTechFlag(const Material &m) { return m.technique == 1 || (m.technique >= 3 && m.technique <= 15) || m.technique == 17; }

// Level 0 means mask bit 1 is clear, 1 a plain surface, 2 one using slot 1, and 4 to 7 one that
// also uses slot 2. The higher levels are tested first, so a strong enough slot 2 wins even when
// slot 1's strength is negligible.
Int MaterialSurfaceLevel(const Material &m, ULong mask)
{
   if(!Bit(mask, 1)) return 0;
   if(!Bit(mask, 2) || !Bit(mask, 5) || D.surfaceMode == 0 || !m.texture[1]) return 1;
   if((D.surfaceMode == 2 || D.surfaceMode == 3) && m.slot2Strength() > 0.0001220703125f && m.texture[2])
   {
      if(D.surfaceMode == 3) return 7;
      // A strength of 0.01 gives ceil(1.33) + 2 = 4, 0.02 gives 5 and 0.025 gives 6; the clamp
      // holds smaller and larger strengths to the same range.
      return std::clamp(Int(std::ceil(m.slot2Strength() * 133.33334f)) + 2, 4, 6);
   }
   return m.slot1Strength() > StrengthEpsilon ? 2 : 1;
}

void DefaultShaders::init(const Material *const list[5], ULong mask, Int lod, Byte partMode)
{
   *this = DefaultShaders();
   if(!mask) return;
   const Material *first = list[0];
   if(!first)
   {
      // Returning here leaves valid at 0, as an empty mask does, so no shader is selected.
      if(!D.defaultMaterialFallback) return;
      first = &MaterialDefault;
   }
   if(partMode)
   {
      // The mask is completed before texCoords and the surface levels are read from it.
      if(Bit(mask, 0)) mask |= 1ull << 5;
      if(Bit(mask, 1)) mask |= 1ull << 2;
   }
   valid = 1;
   materials = 1;
   mode = partMode;
   texCoords = Bit(mask, 5);
   normals   = Bit(mask, 1);
   vtxBit9   = Bit(mask, 9);
   vtxBit13  = Bit(mask, 13);

   textureLevel  = TextureLevel(*first);
   surfaceLevel  = Byte(MaterialSurfaceLevel(*first, mask));
   detail        = Detail(*first);
   range         = Range(*first);
   emissiveLevel = EmissiveLevel(*first);
   // A part whose first entry is missing takes the default material alone.
   for(Int i = 1; list[0] && i < 5 && list[i]; i++)
   {
      // One shader serves all the materials, so it takes the highest level and the union of the
      // flags. The list ends at its first null: an entry after a gap is ignored.
      const Material &m = *list[i];
      textureLevel  = std::max(textureLevel, TextureLevel(m));
      surfaceLevel  = std::max(surfaceLevel, Byte(MaterialSurfaceLevel(m, mask)));
      emissiveLevel = std::max(emissiveLevel, EmissiveLevel(m));
      detail |= Detail(m);
      range  |= Range(m);
      materials++;
   }

   if(D.detailMode == 0 || (D.detailMode == 1 && materials > 1)) detail = 0;
   if(!D.lodKeepDetail && !first->keepDetail() && lod > 0) detail = 0;
   // Levels above 2 survive only at the nearest detail level with both texture slots present; a
   // level of 5 at lod 1 becomes 2.
   if(!(lod <= 0 && textureLevel == 2)) surfaceLevel = Byte(Limit2(surfaceLevel));
   if(!texCoords)
   {
      textureLevel = 0;
      detail = 0;
      emissiveLevel = std::min<Byte>(emissiveLevel, 1);
   }
   if(!normals) range = 0;
   if(materials > 1)
   {
      // Runs after the texCoords step, so a part with several materials has a texture level of at
      // least 1 even without texture coordinates.
      textureLevel = std::max<Byte>(textureLevel, 1);
      emissiveLevel = 0;
   }
   else if(mode) emissiveLevel = 0;

   // Technique-specific features need exactly one material and no part mode; otherwise the first
   // material's technique would decide for the whole part.
   const Bool single = materials == 1 && mode == 0;
   const Int  t = first->technique;
   // Set ahead of the groups below, which exclude it.
   vtxBits11and12 = Bit(mask, 11) && Bit(mask, 12) && single;
   fur         = normals && texCoords && single && t == 2;
   groupA      = normals && !vtxBits11and12 && single && textureLevel >= 1 && OneOf(t, {3, 7, 10, 12});
   groupB      = normals && Bit(mask, 4) && !vtxBits11and12 && single && textureLevel >= 1 && OneOf(t, {4, 8, 11, 13, 17})
                 && D.groupBEnabled;
   technique18 = normals && !vtxBits11and12 && single && t == 18;
   techFlag    = single && textureLevel >= 1 && MaterialTechFlag(*first);
   // 0 is no alpha test, 1 a textured one, and 2 is kept for techniques 15 and 17 whatever the
   // texture level.
   alphaClass  = single && first->alphaTest() ? (OneOf(t, {15, 17}) ? 2 : (textureLevel ? 1 : 0)) : 0;
   noDeferred  = single && ((t >= 5 && t <= 11) || t == 14);
   blend       = single && (t == 5 || t == 14);
   groupC      = single && t >= 6 && t <= 11;
   multiBlend  = groupC ? 0 : (materials > 1 && textureLevel == 2 && D.multiBlendEnabled);
   quality     = normals && surfaceLevel >= 2 && lod <= 0 && D.shaderModel >= 10 && D.qualityA && (!mode || D.qualityB);
   const Int bit4 = Bit(mask, 4);
   // Group A yields 1 to 4: technique 7 with mask bit 4 gives 3, technique 12 without it gives 2.
   // Group B yields 5 to 8, and 0 means no effect.
   if(groupA)           effect = Byte(OneOf(t, {3, 7, 10}) ? 1 + 2 * bit4 : 2 + 2 * bit4);
   else if(groupB)      effect = Byte(t == 13 ? (vtxBit13 ? 7 : 5) : (vtxBit13 ? 8 : 6));
   else if(technique18) effect = 10;
   else                 effect = 0;
   technique16 = t == 16 && normals && single;
   // A single material in no part mode needs this only when its scale differs from 1 by more than
   // the tolerance.
   scaled      = textureLevel && !vtxBits11and12 && alphaClass == 0
                 && (mode || materials > 1 || (texCoords && std::fabs(first->scale() - 1) > 1.0f / 32768));

   // Level 0 occurs only without normals. Clearing the other choices lets such parts share the
   // plain techniques.
   if(surfaceLevel == 0)
   {
      alphaClass = textureLevel = multiBlend = scaled = detail = effect = 0;
      emissiveLevel = std::min<Byte>(emissiveLevel, 1);
   }
   if(effect)
   {
      // Effect techniques are selected without quality, detail or scaling and with a surface level
      // of 2 at most, so the names below never combine them.
      quality = detail = scaled = 0;
      surfaceLevel = Byte(Limit2(surfaceLevel));
   }
   if(technique16)
   {
      detail = scaled = 0;
      surfaceLevel = Byte(Limit2(surfaceLevel));
   }
}

Shader *DefaultShaders::deferred(Bool reduced, Bool second)const
{
   if(!valid || noDeferred) return nullptr;
   // The second variant exists only for a single material with a surface level and no part mode.
   if(second && (surfaceLevel == 0 || materials != 1 || mode != 0)) return nullptr;
   const Bool full = D.deferredVariant > 1 && !reduced;
   const Int  useDetail  = reduced ? 0 : detail;
   const Int  useQuality = reduced ? 0 : quality;
   const Int  level      = reduced ? Limit2(surfaceLevel) : surfaceLevel;
   const Int  extras     = reduced ? 0 : D.needsDeferredExtras();
   // Technique 16 passes 9 in the effect's place. It belongs to none of the effect groups and no
   // effect is numbered 9, so the two cannot collide.
   const Str8 name = ShaderDefaultName(vtxBits11and12, materials, textureLevel, level, alphaClass, useDetail, vtxBit9, multiBlend,
                                       scaled, mode, technique16 ? 9 : effect, second, full && (alphaClass || second), useQuality,
                                       extras, vtxBits11and12 ? 0 : -1);
   return Technique(u"Deferred", name);
}

Shader *DefaultShaders::overlay()const
{
   if(!valid || effect) return nullptr;
   return Technique(u"Overlay", TechniqueName("", vtxBits11and12, quality));
}

Shader *DefaultShaders::emissive()const
{
   if(!valid || noDeferred || !emissiveLevel) return nullptr;
   // The name counts from 0: level 1 becomes 0 and level 2, with a texture, becomes 1. Level 0 has
   // already returned null.
   return Technique(u"Emissive", TechniqueName("", vtxBits11and12, vtxBit9, emissiveLevel - 1, effect, quality));
}

Shader *DefaultShaders::setColor()const
{
   if(!valid || noDeferred || effect) return nullptr;
   return Technique(u"Set Color", TechniqueName("", vtxBits11and12, vtxBit9, alphaClass, quality));
}

Shader *DefaultShaders::behind()const
{
   if(!valid || effect || !surfaceLevel) return nullptr;
   const Bool f = noDeferred || alphaClass == 2;
   // Vertex bit 9 enters the name only together with f, so parts that differ in that bit alone
   // share one technique otherwise.
   return Technique(u"Behind", TechniqueName("", vtxBits11and12, vtxBit9 && f, Limit2(surfaceLevel), alphaClass == 1, f));
}

Shader *DefaultShaders::furShader()const
{
   if(!valid || !fur) return nullptr;
   return Technique(u"Fur", TechniqueName("Soft", vtxBits11and12, vtxBit13, textureLevel != 0));
}

Shader *DefaultShaders::blendShader()const
{
   if(!valid || !blend) return nullptr;
   return Technique(u"Blend", TechniqueName("", vtxBits11and12, vtxBit9, textureLevel, Limit2(surfaceLevel), range, emissiveLevel > 1));
}

Shader *DefaultShaders::position(Bool previous)const
{
   // Materials kept out of the deferred pass get a position shader only when alpha tested, and the
   // previous-position variant exists only for groups A and B.
   if(!valid || (noDeferred && alphaClass == 0) || (previous && !groupA && !groupB)) return nullptr;
   return Technique(u"Position", TechniqueName("", vtxBits11and12, vtxBit9, textureLevel && alphaClass, alphaClass, alphaClass && groupC,
                                               effect, previous, quality, quality && surfaceLevel >= 4));
}

BlendLightKey DefaultShaders::blendLightKey()const
{
   // The order matters beyond the comparison: BlendLightMap::create writes the bytes into the
   // technique name in this sequence, so it has to match the names in the shader file.
   const Byte bytes[11] = {vtxBits11and12, vtxBit9, textureLevel, Byte(Limit2(surfaceLevel)), alphaClass == 1, techFlag, range,
                           emissiveLevel > 1, scaled, effect, surfaceLevel != 0};
   BlendLightKey key;
   std::memcpy(key.bytes, bytes, sizeof(bytes));
   return key;
}

void DefaultShaders::set(DefaultShaderSet *out, const BlendLightSet **blendLight)const
{
   // Either output pointer may be null and is then skipped. Entries for unsuitable parts are
   // stored as null, so stale shaders do not remain in the caller's set.
   if(out)
   {
      out->unused          = nullptr;
      out->deferred        = deferred(false, false);
      out->deferredReduced = deferred(true, false);
      out->deferredSecond  = deferred(false, true);
      out->overlay         = overlay();
      out->emissive        = emissive();
      out->setColor        = setColor();
      out->behind          = behind();
      out->fur             = furShader();
      out->position        = position(false);
      out->positionPrev    = position(true);
      out->blend           = blendShader();
   }
   if(!blendLight) return;
   *blendLight = valid && normals && materials == 1 ? BlendLightShaders.lockedGet(blendLightKey()) : nullptr;
}

Int CompareBlendLightKey(const BlendLightKey &a, const BlendLightKey &b) { return std::memcmp(a.bytes, b.bytes, sizeof(a.bytes)); }

BlendLightMap::BlendLightMap() : LockedMap(&BlendLightMap::create) {}

// Builds the set for one key. Index 0 is the variant without shadows and 1 to 6 go into the name
// as a number. The function succeeds even when a technique is missing, so a stored set can hold
// null shaders.
Bool BlendLightMap::create(BlendLightSet &set, const BlendLightKey &key, Ptr)
{
   Str8 base;
   for(const Byte b : key.bytes) base += Int(b);
   // Fetched first because, with shadow maps off, the loop below puts this shader in the other six
   // places. That choice is made when the set is built.
   set.shader[0] = Technique(u"Blend Light", TechniqueName(base.data(), 0, 0));
   for(Int n = 6; n >= 1; n--)
      set.shader[n] = Renderer.shadowMap ? Technique(u"Blend Light", TechniqueName(base.data(), n, 0)) : set.shader[0];
   return true;
}

} // namespace TG
