/*
 * Maps a group's name to the function that defines its shaders, and fills a compile group by
 * looking that name up in one table.
 */
#include "Graphics/Shader/ShaderCompilers.h"

#include "Misc/Text.h"

namespace TG {

const EngineShaderGroup EngineShaderGroups[] = {
   {"Main", DefineMainShaders},
   {"Volumetric Fog", DefineVolFogShaders},
   {"Effects 3D", DefineEffects3DShaders},
   {"Mesh Overlay", DefineMeshOverlayShaders},
   {"Water", DefineWaterShaders},
   {"Temporal", DefineTemporalShaders},
   {"GI", DefineGIShaders},
   {"Env Capture", DefineEnvCaptureShaders},
   {"Effects 2D", DefineEffects2DShaders},
};
const Int EngineShaderGroupCount = Int(sizeof(EngineShaderGroups) / sizeof(EngineShaderGroups[0]));

Bool DefineEngineShaderGroup(CChar8 *name, ShaderCompiler &group, const Str &sourceFolder, const Str &destFolder)
{
   for(const EngineShaderGroup &g : EngineShaderGroups)
   {
      if(!Equal(name, g.name, true)) continue;
      // dest is set before define runs: folder "Out" and group "GI" give "Out/GI". An unmatched
      // name leaves group untouched.
      group.dest = destFolder + "/" + g.name;
      g.define(group, sourceFolder);
      return true;
   }
   return false;
}

} // namespace TG
