// Mesh parts and their variations: construction, release, copies and component removal.
#include "Mesh/Mesh.h"

#include "File/File.h"
#include "Graphics/Gpu/Material.h"
#include "Misc/Number.h"
#include "Platform/Platform.h"

#include <cstring>

namespace TG {

// ---- MeshPart::Variation -----------------------------------------------------------------------------

MeshPart::Variation::Variation() : drawMaterial(&MaterialDefault) {}

MeshPart::Variation::~Variation()
{
   lazyFolder.del();
   material.clear();
}

void MeshPart::Variation::reset()
{
   material.clear();
   slot         = -1;
   drawMaterial = &MaterialDefault;
   for(Shader *&s : shaders) s = nullptr;
   lazyId       = UID{};
   lazyFolder.del();
   lod          = 0;
   shaderData   = 0;
}

void MeshPart::Variation::copy(const Variation &source)
{
   if(this == &source) return;
   slot         = source.slot;
   material     = source.material;
   drawMaterial = source.drawMaterial;
   for(Int i = 0; i < 11; i++) shaders[i] = source.shaders[i];
   lazyId       = source.lazyId;
   lazyFolder   = source.lazyFolder;
   lod          = source.lod;
   shaderData   = source.shaderData;
}

void MeshPart::Variation::updateDrawMaterial()
{
   drawMaterial = material.is() ? material.get() : &MaterialDefault;
}

// ---- MeshPart ----------------------------------------------------------------------------------------

MeshPart::~MeshPart()
{
   del();
}

Bool MeshPart::holdsMaterial()const
{
   if(variation.material.is() || extraMaterials[0].is()) return true;
   for(Int i = 0; i < variations.elms(); i++) if(variations[i].material.is()) return true;
   return false;
}

void MeshPart::releaseMaterials()
{
   variation.material.clear();
   variation.updateDrawMaterial();
   for(Int i = variations.elms() - 1; i >= 0; i--) {
      variations[i].material.clear();
      variations[i].updateDrawMaterial();
   }
   for(Int i = 3; i >= 0; i--) extraMaterials[i].clear();
}

void MeshPart::setName(CChar8 *text)
{
   std::memset(name, 0, sizeof(name));
   if(text) std::strncpy(name, text, sizeof(name) - 1);
}

MeshPart &MeshPart::del()
{
   geometry.del();
   render.del();
   variation.reset();
   variations.del();
   for(Int i = 3; i >= 0; i--) extraMaterials[i].clear();
   std::memset(name, 0, sizeof(name));
   flags         = 0;
   drawMask      = 1;
   drawGroupId   = 0;
   multiMaterial = nullptr;
   return *this;
}

MeshPart &MeshPart::copyProperties(const MeshPart &source, Bool keepShaders)
{
   if(this == &source) return *this;
   setName(source.name);
   drawMask      = source.drawMask;
   drawGroupId   = source.drawGroupId;
   flags         = source.flags;
   multiMaterial = source.multiMaterial;
   for(Int i = 3; i >= 0; i--) if(!(extraMaterials[i] == source.extraMaterials[i])) extraMaterials[i] = source.extraMaterials[i];
   variation.copy(source.variation);
   variation.slot = -1;
   variations.setNum(source.variations.elms());
   for(Int i = 0; i < variations.elms(); i++) {
      variations[i].copy(source.variations[i]);
      variations[i].slot = -1;
   }
   if(!keepShaders) {
      auto clearShaders = [](Variation &v) {
         v.slot         = -1;
         for(Shader *&s : v.shaders) s = nullptr;
         v.drawMaterial = &MaterialDefault;
         v.shaderData   = 0;
      };
      clearShaders(variation);
      for(Int i = 0; i < variations.elms(); i++) clearShaders(variations[i]);
   }
   return *this;
}

MeshPart &MeshPart::copy(const MeshPart &source)
{
   if(this == &source) return *this;
   del();
   copyProperties(source, true);
   geometry.copy(source.geometry, COMPONENTS_ALL);
   // The render is rebuilt from the copied geometry in the source's form; a source holding both
   // 0x01 and 0x20 loses both, as the rebuild cannot honour them together.
   if(source.render.vb.vtxs() > 0 && geometry.vtxs() > 0) {
      Byte c = source.render.compression;
      if((c & 0x21) == 0x21) c = Byte(c & ~0x21);
      render.create(geometry, c);
   }
   return *this;
}

MeshPart &MeshPart::exclude(ULong mask)
{
   if(!(mask & (geometry.components() | render.components))) return *this;
   const Bool renderHasData = render.vb.vtxs() > 0 || render.triCount > 0;
   // Reading the geometry back from the render is not available yet: a part holding only its render
   // keeps it as it is rather than lose it.
   if(!geometry.vtxs() && !geometry.tris() && !geometry.quads() && !geometry.edges() && renderHasData) return *this;
   geometry.exclude(mask);
   if(renderHasData) render.create(geometry, COMPRESS_NORMAL | COMPRESS_TAN_BIN);
   return *this;
}

// ---- materials ---------------------------------------------------------------------------------------

Bool LazyVariations()
{
   // Function-local static: one thread reads the environment, the others wait for its value.
   static const Bool on = [] {
      CChar8 *const text = Platform::GetEnv("TG_LAZY_VARIATIONS");
      return !text || TextToInt(text) != 0;
   }();
   return on;
}

Bool MeshPart::loadMaterialId(Variation &v, File &f, CChar *folder)
{
   const UID id = f.getID16();
   if(LazyVariations() && id.is()) {
      v.lazyId = id;
      v.lazyFolder = folder ? folder : u"";
      v.material.clear();
   } else {
      v.lazyId = UID{};
      v.material.require(id, folder);
      v.updateDrawMaterial();
   }
   return f.ok();
}

void MeshPart::resolveMaterial(Variation &v)
{
   if(!v.lazyId.is()) return;
   const UID id = v.lazyId;
   v.lazyId = UID{};
   v.material.require(id, v.lazyFolder.length() ? v.lazyFolder.data() : nullptr);
   v.lazyFolder.del();
   v.updateDrawMaterial();
}

void MeshPart::setMultiMaterial()
{
   if(!extraMaterials[0].is()) { multiMaterial = nullptr; return; }
   resolveMaterial(variation);
   if(!variation.material.is()) { multiMaterial = nullptr; return; }
   MultiMaterialKey key{{variation.material.get(), extraMaterials[0].get(), extraMaterials[1].get(),
                         extraMaterials[2].get(), extraMaterials[3].get()}};
   multiMaterial = MultiMaterialMap.lockedGet(key);
}

template<> Bool Mems<MeshPart::Variation>::load(File &f, CChar *folder)
{
   const UInt n = f.getVarUInt();
   // Every stored id takes at least its length byte: a count past the bytes left is damage, not a size.
   if(!f.ok() || Long(n) > f.left()) { del(); return false; }
   setNum(Int(n));
   for(Int i = 0; i < elms(); i++)
      if(!MeshPart::loadMaterialId(_data[i], f, folder)) { del(); return false; }
   return f.ok();
}

} // namespace TG
