#pragma once
// Cube images: faces 0 +X, 1 -X, 2 +Y, 3 -Y, 4 +Z, 5 -Z. In a face's own frame z points out of the
// face, x to the right and y up; texel column i of a face of n texels has x = (2i + 1) / n - 1 and
// row j has y = 1 - (2j + 1) / n.
#include "Graphics/Image/Image.h"
#include "Misc/Vec.h"

namespace TG {

struct ThreadPool;

Vec CubeFaceToWorld(Int face, const Vec &local);
Vec WorldToCubeFace(Int face, const Vec &world);

extern const Byte CubeStripFaces[6];      // the face shown in each slot of a strip, left to right

// Every face of level dstMip of dst made from level srcMip of src (a memory cube), each texel the
// mean of the source texels within angle radians of its direction, weighted 1 - their angle / angle.
// Rows run on the pool when one is given. Nothing happens for block types or missing levels.
void BlurCubeMip(const Image &src, Int srcMip, Image &dst, Int dstMip, Flt angle, ThreadPool *pool);

// The blur angle of each step of a blurred chain of levels levels: level i from level i - 1.
Flt BlurCubeStepAngle(Int level, Int levels);

} // namespace TG
