// The start-up check of the shared shader buffers: the engine writes them at these sizes.
#include "Graphics/Renderer/DisplayState.h"

#include "Application/Error.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Shader/ShaderParam.h"

#include <algorithm>

namespace TG {

ViewMatrixData ViewMatrixParams;

namespace {

constexpr Int Matrices = 256;              // object matrices a draw may carry

// The texts keep the source position they have always named, so that reports stay comparable.
[[noreturn]] void WrongSize(CChar8 *name, Int line)
{
   FatalExit(Str("Unexpected size of '") + name + "'\nFile: \"Engine\\Source\\Graphics\\Display State\"\nLine: " + line);
}

void CheckParam(const ShaderParam &p, CChar8 *name, UInt bytes, Int line)
{
   if(p.cpuSize != bytes) WrongSize(name, line);
}

void CheckBuffer(CChar8 *name, Int bytes, Int line)
{
   if(GetShaderBuffer(name)->size != bytes) WrongSize(name, line);
}

} // namespace

void SetMatrixCount(Int count)
{
   DisplayState &s = DisplayStates[0];
   if(s.matrixCount == count) return;
   s.matrixCount = count;
   for(CChar8 *name : {"ObjMatrix", "ObjMatrixPrev"})
      if(ShaderBuffer *const b = FindShaderBuffer(name); b && b->ring) b->gpuSize = std::clamp(count * 48, 0, b->size);
}

void DisplayState::checkBufferSizes()
{
   ViewMatrixParams.current  = &GetShaderParam("ViewMatrix");
   ViewMatrixParams.previous = &GetShaderParam("ViewMatrixPrev");
   CheckParam(*ViewMatrixParams.current,  "ViewMatrix",     Matrices * 48, 852);
   CheckParam(*ViewMatrixParams.previous, "ViewMatrixPrev", Matrices * 48, 853);
   CheckParam(GetShaderParam("FurVel"),   "FurVel",         Matrices * 12, 854);
   CheckBuffer("ObjMatrix",     Matrices * 48, 856);
   CheckBuffer("ObjMatrixPrev", Matrices * 48, 857);
   CheckBuffer("FurVel",        Matrices * 16, 858);
   restore();
}

} // namespace TG
