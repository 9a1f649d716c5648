#pragma once
// The immediate-mode vertex buffer as the shader draw functions use it. Until the buffer itself
// exists it keeps what one begin-to-end holds, so that callers can be checked.
#include "Misc/Base.h"
#include "Misc/Vec.h"

#include <vector>

namespace TG {

struct Shader;

struct VIVertex { Vec2 pos, uv; };

struct VIClass {
   const Shader         *shaderUsed = nullptr;
   Int                   type = 0, flags = 0;
   std::vector<VIVertex> vertices;         // since the last setType
   Int                   ends = 0;         // ends since construction

   void shader (const Shader *s) { shaderUsed = s; }
   void setType(Int vtxType, Int vtxFlags) { type = vtxType; flags = vtxFlags; vertices.clear(); }
   void addVtx (const Vec2 &pos)                 { vertices.push_back({pos, {0, 0}}); }
   void addVtx (const Vec2 &pos, const Vec2 &uv) { vertices.push_back({pos, uv}); }
   void end    () { ends++; }
};
inline VIClass VI;

constexpr Int VI_2D_FLAT = 1;              // 2-D position, 8 bytes
constexpr Int VI_2D_TEX  = 3;              // 2-D position and texture coordinate
constexpr Int VI_QUAD_IND = 2;             // the flags the shader draws pass

} // namespace TG
