#pragma once
// Small routines other subsystems call: the jittered projection upload, the material texture-index
// parameters, a solid-colour rectangle through VI, and a mesh's index array at its smallest width.
#include "Misc/Base.h"

namespace TG {

struct File;
struct Matrix4;
struct Rect;
struct ShaderParam;
struct Vec4;

void SetProjMatrixJittered(const Matrix4 &proj, const Matrix4 &projPrev); // "ProjMatrix" and "ProjMatrixPrev", moved by the renderer's jitter when it is on
void DrawColorRect        (const Vec4 &color, const Rect *screenRect = nullptr); // "Color[0]" with "Draw2D"; null: the whole target
Bool PackIndexData        (File &f, const Int *indices, Int count, Int vtxs); // width in bits, then each index's low bytes; the file's state

struct MtrlTexIdxParams {                  // the main shader's material texture-index parameters
   ShaderParam *mtrlTexIdx  = nullptr;
   ShaderParam *mtrlTexIdx2 = nullptr;     // required once "MtrlTexIdx" exists

   Bool findMtrlTexIdx();                  // whether "MtrlTexIdx" exists; kept once found, looked up again while missing
};
extern MtrlTexIdxParams MtrlTexIdx;

} // namespace TG
