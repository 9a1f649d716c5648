#pragma once
// The default material shaders: a mesh part without shaders of its own draws with techniques
// chosen from its materials, vertex layout, mesh level and the display's quality settings. init
// condenses those inputs into a small key; set turns the key into technique names of the
// "Deferred", "Overlay", "Emissive", "Set Color", "Behind", "Fur", "Blend" and "Position" files.
#include "Memory/Map.h"
#include "Misc/Base.h"

namespace TG {

struct Material;
struct Shader;

struct DefaultShaderSet {                  // null where the purpose does not apply
   Shader *deferred = nullptr, *deferredReduced = nullptr, *deferredSecond = nullptr, *overlay = nullptr, *emissive = nullptr,
          *setColor = nullptr, *behind = nullptr, *fur = nullptr, *blend = nullptr, *position = nullptr,
          *positionPrev = nullptr, *unused = nullptr;
};

struct BlendLightKey { Byte bytes[11] = {}; }; // compared byte by byte
struct BlendLightSet { Shader *shader[7] = {}; }; // unshadowed, then six shadowed techniques of "Blend Light"

struct DefaultShaders {                    // the selection key
   Byte valid = 0, detail = 0, range = 0, multiBlend = 0, scaled = 0, texCoords = 0, normals = 0, vtxBit9 = 0, vtxBit13 = 0,
        fur = 0, groupA = 0, groupB = 0, technique18 = 0, techFlag = 0, noDeferred = 0, blend = 0, groupC = 0,
        vtxBits11and12 = 0, quality = 0, technique16 = 0;
   Byte materials     = 0;                 // 1 to 5
   Byte mode          = 0;                 // 0 to 2
   Byte alphaClass    = 0;                 // 2 for techniques 15 and 17, 1 for other alpha-tested ones with a texture
   Byte textureLevel  = 0;                 // 0 no slot-0 texture, 1 slot 0, 2 slots 0 and 2
   Byte surfaceLevel  = 0;                 // MaterialSurfaceLevel: 0, 1, 2, 4 to 7
   Byte emissiveLevel = 0;                 // 0 none, 1 emissive colour, 2 emissive texture
   Byte effect        = 0;                 // the technique's special effect class, 0 for none

   void init(const Material *const materials[5], ULong vertexMask, Int lod, Byte mode);
   void set (DefaultShaderSet *set, const BlendLightSet **blendLight)const;

   Shader *deferred(Bool reduced, Bool second)const;
   Shader *setColor()const;
   Shader *behind  ()const;
   Shader *furShader()const;               // the "Fur" purpose
   Shader *blendShader()const;             // the "Blend" purpose
   Shader *position(Bool previous)const;
   Shader *overlay ()const;
   Shader *emissive()const;

   BlendLightKey blendLightKey()const;
};

Int  MaterialSurfaceLevel(const Material &material, ULong vertexMask); // 0 to 7
Bool MaterialTechFlag    (const Material &material);                 // technique 1 or 3 to 15 or 17

Int CompareBlendLightKey(const BlendLightKey &a, const BlendLightKey &b);

struct BlendLightMap : LockedMap<BlendLightKey, BlendLightSet, CompareBlendLightKey> { // shared by every part with the same key
   BlendLightMap();
   static Bool create(BlendLightSet &set, const BlendLightKey &key, Ptr user); // always true: a missing technique stays null
};
extern BlendLightMap BlendLightShaders;

} // namespace TG
