#pragma once
// Locked memory images for the pixel tests, and the sRGB tables every process of them needs.
#include <gtest/gtest.h>

#include "Graphics/Image/Image.h"
#include "Graphics/SRGBTables.h"
#include "Misc/Vec.h"

#include <cmath>
#include <cstring>
#include <ostream>

namespace TG {

// A single-mip memory image of the given type, zero-filled and locked (memory images always are).
inline void MakeLocked(Image &image, const Int w, const Int h, const IMAGE_TYPE type, const Int d = 1)
{
   ASSERT_TRUE(image.create(w, h, d, type, IMAGE_MEMORY, 1, false)) << Int(type);
   ASSERT_TRUE(image.lock(LOCK_READ_WRITE));
   std::memset(image.memory, 0, image.memSize());
}

inline std::ostream &operator<<(std::ostream &o, const Vec4 &v)
{
   return o << '(' << v.x << ", " << v.y << ", " << v.z << ", " << v.w << ')';
}

inline bool Near(const Vec4 &a, const Vec4 &b, const Flt eps)
{
   return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps && std::fabs(a.w - b.w) <= eps;
}

} // namespace TG
