// Decals and mesh overlays: their stored records, their readers and the choice of their shaders.
#include "Game/Decals.h"

#include "Application/Error.h"
#include "File/File.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"

#include <cstring>

namespace TG {

// Shared by all decals and filled on demand by Decal::setShaders; a null slot was not fetched yet
// or gave no shader.
Shader      *DecalShaders[DecalShaderSlots] = {};
ShaderParam *DecalParams = nullptr, *DecalAnim = nullptr, *DecalAngle = nullptr;

namespace {

constexpr Int MatrixBytes = 48;
// Both records store their matrix as raw memory, so another size would change the stored form; the
// build stops instead.
static_assert(sizeof(Matrix) == MatrixBytes && sizeof(Vec4) == 16);

// A missing parameter ends the program with its name in the message, so setShaders uses the result
// untested.
ShaderParam *RequireDecalParam(CChar8 *name)
{
   ShaderParam *const p = FindShaderParam(name);
   if(!p)
   {
      Str text("Shader Param \"");
      text += name;
      text += "\" not found.";
      FatalExit(text);
   }
   return p;
}

ShaderFile *ShaderFileNamed(CChar *name) { return static_cast<ShaderFile *>(ShaderFileCache.get(name, nullptr, false)); }

Bool HasTexture(const Material &m, Int slot) { return m.texture[slot].is(); }

} // namespace

// ---- Decal -----------------------------------------------------------------------------------------

Decal::Decal() { matrix.identity(); matrix.pos = Vec{0, 0, 0}; }

void Decal::reset()
{
   *this = Decal();
}

// Only version 0 is read. setShaders depends on the material, so it runs last and only when every
// read succeeded; a failure leaves a default decal, not a half-read one.
Bool Decal::load(File &f)
{
   if(f.getVarUInt() == 0 && f.ok())
   {
      flags = f.getByte();
      f.getZeroFill(&color, sizeof(color));
      f.getZeroFill(&matrix, MatrixBytes);
      material.setById(f.getID16());
      if(f.ok())
      {
         setShaders();
         return true;
      }
   }
   reset();
   return false;
}

// The order must match load. Nothing is returned, so a caller has to learn of a failed write from
// f.
void Decal::save(File &f)const
{
   f.putByte(0).putByte(flags);
   f.put(&color, sizeof(color));
   f.put(&matrix, MatrixBytes);
   f.putID16(material ? Materials.id(material.get()) : UID{});
}

// Picks a shader for each pass, n and j from the textures the material has now, so it must run
// again when those change. Without a material or its texture 0 every entry becomes null.
void Decal::setShaders()
{
   const Material *const m = material.get();
   for(Int pass = 2; pass >= 0; pass--)
   for(Int n = 1; n >= 0; n--)
   for(Int j = 1; j >= 0; j--)
   {
      Shader *&out = shaders[pass][n][j];
      if(!m || !HasTexture(*m, 0)) { out = nullptr; continue; }
      const Bool third  = pass == 0 && HasTexture(*m, 2);
      const Bool normal = pass == 0 && HasTexture(*m, 1);
      const Int  k = third ? 1 : 0, e = third ? 2 : 1;
      const Int  d = normal ? 2 : 0;
      const Char8 c = normal ? '1' : '0';
      const Int  jj = pass == 1 ? j : 0;
      // Pass 0 with n 1 and textures 1 and 2 present gives slot 0 + 4 + 8 + 2 + 0 = 14 and the
      // name Decal01210. Only pass 1 tells j apart; in the other passes both values share a slot.
      Shader *&slot = DecalShaders[pass * 16 + k * 4 + n * 8 + d + jj];
      if(!slot)
      {
         Str8 name("Decal");
         const Char8 digits[] = {Char8('0' + pass), Char8('0' + n), Char8('0' + e), c, Char8('0' + jj), 0};
         name += digits;
         // When the file cannot be had the slot stays null, and the next call that needs it tries
         // again.
         if(ShaderFile *const file = ShaderFileNamed(u"Effects 3D")) slot = file->get(name);
         DecalParams = RequireDecalParam("DecalParams");
         DecalAnim   = RequireDecalParam("DecalAnim");
         DecalAngle  = RequireDecalParam("DecalAngle");
      }
      out = slot;
   }
}

// ---- MeshOverlay -----------------------------------------------------------------------------------

namespace {
constexpr Int OverlayHeadBytes = 36 + MatrixBytes; // params and matrix as stored
}

MeshOverlay::MeshOverlay() { matrix.identity(); matrix.pos = Vec{0, 0, 0}; }

void MeshOverlay::del()
{
   parts.del();
   material.clear();
   std::memset(params, 0, sizeof(params));
   matrix.identity();
   matrix.pos = Vec{0, 0, 0};
   shader = nullptr;
}

Bool MeshOverlay::load(File &f)
{
   del();
   if(f.getVarUInt() == 0 && f.ok())
   {
      // With 100 bytes left after the count, (100 - 84 - 1) / 5 admits at most 3 parts.
      const UInt count = f.getUInt();
      // Each part takes its 4-byte tag and at least one byte of render; a count that cannot be
      // true sizes nothing.
      if(f.ok() && (count == 0 || (Long(count) <= (f.left() - OverlayHeadBytes - 1) / 5)))
      {
         parts.setNum(Int(count));
         // An overlay without parts is stored as version and count alone, so nothing more is read
         // and the shader stays null from del.
         if(count)
         {
            f.getZeroFill(params, sizeof(params));
            f.getZeroFill(&matrix, MatrixBytes);
            material.setById(f.getID16());
            for(Int i = 0; i < parts.elms(); i++)
            {
               parts[i].tag = Int(f.getUInt());
               // One failing part drops the whole overlay, so a partly read list is never kept.
               if(!parts[i].render.load(f)) { del(); return false; }
            }
            setShader();
         }
         if(f.ok()) return true;
      }
   }
   del();
   return false;
}

Bool MeshOverlay::save(File &f)const
{
   f.putByte(0).putUInt(UInt(parts.elms()));
   if(!parts.elms()) return f.ok();
   f.put(params, sizeof(params));
   f.put(&matrix, MatrixBytes);
   f.putID16(material ? Materials.id(material.get()) : UID{});
   for(Int i = 0; i < parts.elms(); i++)
   {
      f.putUInt(UInt(parts[i].tag));
      if(!parts[i].render.save(f)) return false;
   }
   return f.ok();
}

// Needs the parts and the material in place, hence its position at the end of load. D.bumpMode is
// read at the moment of the call, so a later change shows only after another one.
void MeshOverlay::setShader()
{
   shader = nullptr;
   const Material *const m = material.get();
   if(!parts.elms() || !m || !HasTexture(*m, 0)) return;
   // P13 is the strength the normal map is applied with.
   const Bool bump  = D.bumpMode > 0 && m->param[13] > 1.0f / 512 && HasTexture(*m, 1);
   // A normal map in use together with texture 2 gives the name 012; texture 0 alone gives 001.
   const Char8 name[] = {'0', bump ? '1' : '0', HasTexture(*m, 2) ? '2' : '1', 0};
   if(ShaderFile *const file = ShaderFileNamed(u"Mesh Overlay")) shader = file->get(Str8(name));
}

namespace Game {

void WorldDecals::clear() {}

} // namespace Game
} // namespace TG
