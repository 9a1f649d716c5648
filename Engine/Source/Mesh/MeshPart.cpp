// Mesh parts and their variations: construction, release, copies and component removal.
#include "Mesh/Mesh.h"

#include "File/File.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Gpu/Material.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Shader/DefaultShaders.h"
#include "Misc/Number.h"
#include "Platform/Platform.h"

#include <cstdint>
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
   // The renderer's own position shaders draw with a default material: the one without culling for
   // a material that draws both sides. A null slot is nobody's shader.
   const Shader *const position = shaders[9];
   if(position && (position == Renderer.defaultShaders[0].position || position == Renderer.defaultShaders[1].position))
      drawMaterial = material.is() && !material->cull ? &MaterialDefaultNoCull : &MaterialDefault;
   else drawMaterial = material.is() ? material.get() : &MaterialDefault;
}

namespace {

// The key of the materials, layout, level and mode turned into a variation's eleven shaders (slot 9 the
// position shader) and the shared blend-light set, kept as its second result.
void SelectShaders(MeshPart::Variation &v, const Material *const (&materials)[5], ULong components, Int level, Int mode)
{
   DefaultShaders key;
   key.init(materials, components, level, Byte(mode));
   DefaultShaderSet set;
   const BlendLightSet *blendLight = nullptr;
   key.set(&set, &blendLight);
   Shader *const chosen[11] = {set.deferred, set.deferredReduced, set.deferredSecond, set.overlay, set.emissive, set.setColor,
                               set.behind, set.fur, set.blend, set.position, set.positionPrev};
   for(Int i = 0; i < 11; i++) v.shaders[i] = chosen[i];
   v.shaderData = ULong(reinterpret_cast<uintptr_t>(blendLight));
}

} // namespace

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
   if(text) std::memcpy(name, text, strnlen(text, sizeof(name) - 1));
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

namespace {

// One buffer of the source into a new one of the same sizes and kind, its bytes read through a lock
// when the source holds any; false when that lock or the creation fails.
template<typename Buffer, typename Create> Bool CopyBuffer(const Buffer &from, Bool hasData, Create create)
{
   Buffer &source = const_cast<Buffer &>(from);    // a read lock changes nothing
   if(!hasData || (!source.gpu() && !source.cpuData())) return create(nullptr);
   const Byte *const data = source.lock(BUF_LOCK_READ);
   if(!data) return false;
   const Bool done = create(data);
   source.unlock();
   return done;
}

} // namespace

Bool MeshPart::copyRender(const MeshRender &from)
{
   render.del();
   const Bool vbDone = CopyBuffer(from.vb, from.vb.vtxs() > 0, [&](CPtr data) {
      return render.vb.create(from.vb.vtxSize(), from.vb.vtxs(), from.vb.dynamic(), data);
   });
   if(!vbDone) { render.vb.del(); return false; }
   const Bool ibDone = CopyBuffer(from.ib, from.ib.inds() > 0, [&](CPtr data) {
      return render.ib.create(from.ib.inds(), from.ib.bit16(), from.ib.dynamic(), data);
   });
   if(!ibDone) { render.ib.del(); return false; }

   render.compression = from.compression;
   render.triCount    = from.triCount;
   render.components  = from.components;
   // The payload's draw data; its quantised and skinning words, vectors, name and file positions are
   // the loader's and stay behind.
   render.meshlets         = from.meshlets;
   render.meshletVertices  = from.meshletVertices;
   render.meshletTriangles = from.meshletTriangles;
   render.meshletBones     = from.meshletBones;
   render.lodGroups        = from.lodGroups;
   render.groupMembers     = from.groupMembers;
   render.lodLevels        = from.lodLevels;
   render.skinned          = from.skinned;
   if(render.hasMeshlets()) {
      // A new payload: the next validation checks it again.
      render.snapshotBuffers();
      if(!++render.generation) render.generation = 1;
      render.validatedGeneration = 0;
      render.meshletsValid       = 0;
      render.boneCount           = 0;
   }
   render.vtxFormat = from.vtxFormat;
   return true;
}

MeshPart &MeshPart::copy(const MeshPart &source)
{
   if(this == &source) return *this;
   del();
   copyProperties(source, true);
   geometry.copy(source.geometry, COMPONENTS_ALL);
   if(!copyRender(source.render)) {
      // Built again from the copied geometry in the source's form; both position bits together would
      // ask create to choose, so they are both dropped. A failure here leaves the render empty.
      Byte c = source.render.compression;
      if((c & 0x21) == 0x21) c = Byte(c & ~0x21);
      render.create(geometry, c);
      setShader(0);
   }
   return *this;
}

MeshPart &MeshPart::exclude(ULong mask)
{
   if(!(mask & (geometry.components() | render.components))) return *this;
   const Bool renderHasData = render.vb.vtxs() > 0 || render.triCount > 0;
   // A part that dropped its geometry gets it back from the render for the rebuild, and drops it again.
   const Bool readBack = !geometry.vtxs() && !geometry.edges() && !geometry.tris() && !geometry.quads() && renderHasData;
   if(readBack) geometry.createFromRender(render, COMPONENTS_ALL);
   geometry.exclude(mask);
   if(renderHasData) {
      render.create(geometry, COMPRESS_NORMAL | COMPRESS_TAN_BIN);
      setShader(0);
   }
   if(readBack) geometry.del();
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
   if(VkLogicalDevice) {
      const Material *const materials[5] = {v.material.get()};
      SelectShaders(v, materials, render.components, v.lod, shaderMode());
   }
   v.updateDrawMaterial();
}

void MeshPart::setShader(Int level)
{
   if(!VkLogicalDevice) return;
   resolveMaterial(variation);
   const Material *const own[5] = {variation.material.get(), extraMaterials[0].get(), extraMaterials[1].get(),
                                   extraMaterials[2].get(), extraMaterials[3].get()};
   SelectShaders(variation, own, render.components, level, shaderMode());
   variation.updateDrawMaterial();
   for(Int i = variations.elms() - 1; i >= 0; i--) {
      Variation &v = variations[i];
      if(v.lazyId.is()) { v.lod = Byte(level < 0 ? 0 : level > 255 ? 255 : level); continue; } // resolved later at this level
      const Material *const materials[5] = {v.material.get()};
      SelectShaders(v, materials, render.components, level, shaderMode());
      v.updateDrawMaterial();
   }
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
