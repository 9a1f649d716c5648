#include "Graphics/Shader/WaterMesh.h"

#include "File/File.h"
#include "Graphics/Shader/WaterShader.h"

#include <cstring>

namespace TG {

namespace {

// The name's count checked against the bytes left first: a name the record cut short is damage,
// where the plain fixed-count reader would keep what is there.
Bool GetWholeName(File &f, Str &name)
{
   const Long at = f.pos();
   const UInt word = f.getUInt();
   if(!f.ok()) return false;
   constexpr UInt Wide = 1u << 31;
   const Long bytes = Long(word & ~Wide) * ((word & Wide) ? 2 : 1);
   if(!f.expectLeft(bytes) || !f.setPos(at)) return false;
   f.getStrFixedCount(name);
   return f.ok();
}

} // namespace

void WaterMesh::del()
{
   base.del();
   render.del();
   material.clear();
   value = 0;
   flag  = 0;
   std::memset(params, 0, sizeof(params));
}

Bool WaterMesh::load(File &f)
{
   if(f.getVarUInt() == 0 && f.ok())
   {
      flag  = f.getByte();
      value = Int(f.getUInt());
      f.getZeroFill(params, sizeof(params));
      if(f.ok() && base.loadFile(f) && LoadMeshRenderRecord(render, f))
      {
         Str name;
         if(GetWholeName(f, name))
         {
            if(name.length()) material.require(name.data());
            else              material.clear();
            Water.linkShader();
            return true;
         }
      }
   }
   del();
   return false;
}

Bool WaterMesh::save(File &f)const
{
   f.putVarUInt(0).putByte(flag).putUInt(UInt(value));
   f.put(params, sizeof(params));
   base.saveFile(f);
   if(!f.ok() || !SaveMeshRenderRecord(render, f)) return false;
   f.putStrFixedCount(material ? WaterMaterialCache.name(material.get()) : Str());
   return f.ok();
}

} // namespace TG
