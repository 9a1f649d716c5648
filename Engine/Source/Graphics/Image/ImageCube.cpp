// Cube images meeting flat ones, and the cone-blurred mip chain of environment cubes.
#include "Graphics/Image/ImageCube.h"

#include "Graphics/Image/ImageCopyInternal.h"
#include "Graphics/Image/ImageThreads.h"
#include "Graphics/Pixel/ImageCopy.h"
#include "Graphics/Pixel/PixelAccess.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace TG {

// Slots 0 to 5 show -X, +Z, +X, -Z, -Y and +Y. cubeToStrip writes and CopyFlatToCube reads strips
// through this one table, so a changed order affects both directions and strips already saved.
const Byte CubeStripFaces[6] = {1, 4, 0, 5, 3, 2};

namespace {

constexpr Flt Pi               = 3.14159265358979f;
constexpr Flt FaceCornerAngle  = 0.9553166f;  // between a face's centre and its corners
// Just below Pi / 2, because the sine behind sin2 falls again past a quarter turn.
constexpr Flt WholeFaceAngle   = 1.5707659f;  // from here on every row and column counts as reachable
// Lies between a six-face strip and ordinary pictures: 1536 x 256 has ratio 6 and is cut into
// faces, 512 x 256 has ratio 2 and goes whole onto every face.
constexpr Flt StripAspect      = 3.6666667f;  // a flat image wider than this many heights is a strip

const Vec FaceCentres[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

// Centre of texel i on an axis from -1 to 1: for n = 4 the values are -0.75, -0.25, 0.25 and 0.75.
Flt FaceCoord(const Int i, const Int n) { return Flt(2 * i + 1) / Flt(n) - 1; }

Vec Normalized(Vec v) { v.normalize(); return v; }

// The context shared by all rows of one destination face. BlurCubeMip changes it only between
// faces and rows only read it, each writing its own line of dstData, so rows can run at the same
// time.
struct CubeMipBlur {
   const Image *src;
   Int   srcMip, u, v;                     // source and destination face sizes
   UInt  srcPitch;
   const Byte *srcFaces[6];                // the source level's faces, read without a lock
   Byte *dstData;                          // the locked destination face
   UInt  dstPitch;
   IMAGE_TYPE dstType, dstHwType;
   Int   face;                             // being written
   // cosReach belongs to angle plus FaceCornerAngle; sin2 is the squared sine of angle, or FLT_MAX
   // when axisRange must not narrow anything.
   Flt   angle, cosAngle, cosReach, sin2;
   Bool  single;                           // one channel summed instead of four

   const Byte *texel(const Int f, const Int x, const Int y)const { return srcFaces[f] + size_t(y) * srcPitch + size_t(x) * src->bytePP; }

   Vec4 value(const Int f, const Int x, const Int y)const
   {
      // In the single case the value fills x, y and z, but row writes back only x.
      if(single) {
         const Flt s = GetPixelF(texel(f, x, y), *src, true, x, y, 0);
         return Vec4(s, s, s, 1);
      }
      Vec4 out;
      GetPixelVec4(out, texel(f, x, y), *src, true, x, y, 0);
      return out;
   }

   // The texel range [lo, hi] along one axis of a face that the cone around dir (in the face's frame)
   // can touch; along is dir's component on that axis. False when the cone misses the face along it.
   // reaches is set when the range had to be cut at the face's edge.
   Bool axisRange(const Flt along, const Flt z, const Bool down, Int &lo, Int &hi, Bool &reaches)const
   {
      // Looks at the cone in the plane of this axis and z, where dir's shadow has length
      // sqrt(len2). The cone's shadow there is a wedge of half-angle asin(sin(angle) / length)
      // around theta. If sin2 is not below len2, the shadow surrounds the origin, every position
      // is possible and the limits stay infinite.
      const Flt len2 = along * along + z * z;
      Flt tLo = -FLT_MAX, tHi = FLT_MAX;   // tangent-plane positions on the face plane z = 1
      if(sin2 < len2) {
         const Flt theta = std::atan2(along, z);
         const Flt phi   = std::asin(std::min(1.0f, std::sqrt(sin2 / len2)));
         const Flt a = theta - phi, b = theta + phi;
         // The whole wedge lies at or beyond a right angle from z, so it never meets the plane z =
         // 1.
         if(a >= Pi / 2 || b <= -Pi / 2) return false;
         // A side of the wedge at 90 degrees or more has no crossing with the plane, and its
         // tangent would come out with the wrong sign, so that limit stays infinite.
         if(a > -Pi / 2) tLo = std::tan(a);
         if(b <  Pi / 2) tHi = std::tan(b);
      }
      // position t lies at texel (t + 1) u / 2 - 1 / 2; rows count downwards
      const Flt first = down ? (1 - tHi) * u * 0.5f - 0.5f : (tLo + 1) * u * 0.5f - 0.5f;
      // For dir straight along z, angle 0.1 and u = 64, the tangents are about -0.1 and 0.1, first
      // is 28.3 and last is 34.7, which gives texels 29 to 34.
      const Flt last  = down ? (1 - tLo) * u * 0.5f - 0.5f : (tHi + 1) * u * 0.5f - 0.5f;
      // The comparisons come before the casts because infinite limits do not fit an Int. A range
      // wholly off the face ends as lo = u or hi = -1, so lo > hi reports it empty.
      lo = first <= 0 ? 0 : first >= Flt(u) ? u : Int(std::ceil(first));
      hi = last >= Flt(u - 1) ? u - 1 : last < 0 ? -1 : Int(std::floor(last));
      if(first < 0 || last > Flt(u - 1)) reaches = true;
      return lo <= hi;
   }

   // Adds the cone's texels of face f around dir (in f's frame); whether the cone reaches past f.
   Bool gather(const Int f, const Vec &dir, Vec4 &sum, Flt &weights)const
   {
      // A true result makes row look at the other faces: either the range was cut at an edge or
      // the cone misses this face altogether.
      Bool reaches = false;
      Int x0 = 0, x1 = -1, y0 = 0, y1 = -1;     // an empty range where axisRange gives none
      const Bool acrossX = axisRange(dir.x, dir.z, false, x0, x1, reaches);
      const Bool acrossY = axisRange(dir.y, dir.z, true, y0, y1, reaches); // both bounds, for reaches
      if(!acrossX || !acrossY) return true;
      for(Int y = y0; y <= y1; y++) {
         const Flt sy = -FaceCoord(y, u);
         for(Int x = x0; x <= x1; x++) {
            const Vec s = Normalized(Vec(FaceCoord(x, u), sy, 1));
            const Flt c = Dot(s, dir);
            // The ranges form a rectangle around the cone's footprint, so texels in its corners
            // still have to be rejected by their true angle.
            if(c <= cosAngle) continue;
            // Rounding can push the dot product of two unit vectors slightly past 1, where acos
            // would return NaN and spoil the whole sum.
            const Flt between = c >= 1 ? 0 : c <= -1 ? Pi : std::acos(c);
            const Flt weight  = 1 - between / angle;
            const Vec4 p = value(f, x, y);
            sum.x += p.x * weight; sum.y += p.y * weight; sum.z += p.z * weight; sum.w += p.w * weight;
            weights += weight;
         }
      }
      return reaches;
   }

   // Bilinear sample of face f at texel position (x, y), edges clamped.
   Vec4 bilinear(const Int f, const Flt x, const Flt y)const
   {
      // Clamping first keeps the casts in range and both neighbours on the face; with u = 1 all
      // four samples are the same texel.
      const Flt cx = std::clamp(x, 0.0f, Flt(u - 1)), cy = std::clamp(y, 0.0f, Flt(u - 1));
      const Int x0 = Int(cx), y0 = Int(cy), x1 = std::min(x0 + 1, u - 1), y1 = std::min(y0 + 1, u - 1);
      const Flt fx = cx - x0, fy = cy - y0;
      const Vec4 a = value(f, x0, y0), b = value(f, x1, y0), c = value(f, x0, y1), d = value(f, x1, y1);
      const auto mix = [fx, fy](const Flt p, const Flt q, const Flt r, const Flt s) { return (p * (1 - fx) + q * fx) * (1 - fy) + (r * (1 - fx) + s * fx) * fy; };
      return Vec4(mix(a.x, b.x, c.x, d.x), mix(a.y, b.y, c.y, d.y), mix(a.z, b.z, c.z, d.z), mix(a.w, b.w, c.w, d.w));
   }

   // Gathers from the face being written first and turns to the other five only if the cone leaves
   // it. All faces add to the same sum and weights, so a texel near an edge blends across it
   // without a seam step of its own.
   void row(const Int j)const
   {
      const Flt y = 1 - Flt(2 * j + 1) / Flt(v);
      for(Int i = 0; i < v; i++) {
         const Flt x = FaceCoord(i, v);
         const Vec dir = Normalized(Vec(x, y, 1));
         Vec4 sum(0, 0, 0, 0);
         Flt  weights = 0;
         if(gather(face, dir, sum, weights)) {
            const Vec world = CubeFaceToWorld(face, dir);
            for(Int f = 0; f < 6; f++)
               if(f != face && Dot(world, FaceCentres[f]) > cosReach) gather(f, WorldToCubeFace(f, world), sum, weights);
         }
         Vec4 result;
         // Dividing by the weights actually gathered makes the result a mean however many texels
         // were hit. The weights stay zero when no texel centre falls inside the cone.
         if(weights > 0) result = Vec4(sum.x / weights, sum.y / weights, sum.z / weights, sum.w / weights);
         else            result = bilinear(face, x * u * 0.5f + u * 0.5f - 0.5f, u * 0.5f - 0.5f - y * u * 0.5f); // a cone inside one texel
         Byte *out = dstData + size_t(j) * dstPitch + size_t(i) * ImageTypeInfos[dstHwType].bytePP;
         if(single) SetPixelF(out, dstHwType, result.x);
         else       SetPixelVec4(out, dstType, dstHwType, result);
      }
   }
};

// Fits row to the callback form of the pool; the last argument is not needed.
void BlurRow(const Int row, const Ptr context, Int) { static_cast<const CubeMipBlur *>(context)->row(row); }

} // namespace

// Face 4 is the identity and takes the default branch. For face 0 the local centre (0, 0, 1)
// becomes (1, 0, 0), matching FaceCentres.
Vec CubeFaceToWorld(const Int face, const Vec &l)
{
   switch(face) {
      case 0:  return Vec( l.z, l.y, -l.x);
      case 1:  return Vec(-l.z, l.y,  l.x);
      case 2:  return Vec( l.x, l.z, -l.y);
      case 3:  return Vec( l.x, -l.z, l.y);
      case 5:  return Vec(-l.x, l.y, -l.z);
      default: return l;
   }
}

// The exact inverse of CubeFaceToWorld, face by face; a sign changed in one must be changed in the
// other, or gather reads the wrong texels.
Vec WorldToCubeFace(const Int face, const Vec &w)
{
   switch(face) {
      case 0:  return Vec(-w.z, w.y,  w.x);
      case 1:  return Vec( w.z, w.y, -w.x);
      case 2:  return Vec( w.x, -w.z, w.y);
      case 3:  return Vec( w.x, w.z, -w.y);
      case 5:  return Vec(-w.x, w.y, -w.z);
      default: return w;
   }
}

Flt BlurCubeStepAngle(const Int level, const Int levels)
{
   // The blur wanted at a level grows with the square of its position, up to Pi at the last. A
   // step subtracts half the previous level's angle because its source is already blurred: with 5
   // levels, level 1 uses 0.196 and level 2 uses 0.785 - 0.098 = 0.687. Needs levels above 1, as
   // it divides by levels - 1.
   const auto angle = [levels](const Int i) { const Flt t = Flt(i) / Flt(levels - 1); return Pi * t * t; };
   return angle(level) - angle(level - 1) / 2;
}

void BlurCubeMip(const Image &src, const Int srcMip, Image &dst, const Int dstMip, const Flt angle, ThreadPool *pool)
{
   // The source is read through plain pointers without a lock, hence the demand for a memory cube.
   // src and dst may be the same image with different levels, as in BlurCubeChain.
   if(src.mode != IMAGE_MEMORY_CUBE || !IsCubeMode(dst.mode) || srcMip < 0 || srcMip >= src.mips || dstMip < 0 || dstMip >= dst.mips) return;
   // Written as a negation so that a NaN angle is refused too.
   if(IsBlock(src.hwType) || IsBlock(dst.hwType) || !(angle > 0)) return;
   CubeMipBlur blur{};
   blur.src      = &src;
   blur.srcMip   = srcMip;
   blur.u        = AtLeast1(src.w >> srcMip);
   blur.v        = AtLeast1(dst.w >> dstMip);
   blur.srcPitch = UInt(ImagePitch(src.hwW, src.hwH, srcMip, src.hwType));
   for(Int f = 0; f < 6; f++) blur.srcFaces[f] = src.pixelData(srcMip, f);
   blur.dstType   = dst.type;
   blur.dstHwType = dst.hwType;
   blur.angle     = angle;
   blur.cosAngle  = std::cos(angle);
   blur.cosReach  = std::cos(angle + FaceCornerAngle);
   blur.sin2      = angle >= WholeFaceAngle ? FLT_MAX : std::sin(angle) * std::sin(angle);
   blur.single    = ImageTypeInfos[src.hwType].channels < 2 && src.type == dst.type;
   for(Int face = 0; face < 6; face++) {
      if(!dst.lock(LOCK_WRITE, dstMip, face)) continue;
      blur.face     = face;
      blur.dstData  = dst.lockData;        // captured: the rows never read the lock fields
      blur.dstPitch = dst.pitch;
      // The unlock below relies on process returning only after all rows are written.
      if(pool) pool->process(blur.v, BlurRow, &blur);
      else for(Int j = blur.v - 1; j >= 0; j--) blur.row(j);
      dst.unlock();
   }
}

Bool BlurCubeChain(Image &cube, Image &dest, const Int type, const Int mode, const Int filter, const UInt flags)
{
   if(!cube.waitStream()) return false;
   Image copied;
   Image *work = &cube;
   // Blurring needs unlocked, uncompressed texels, so other cubes are worked on in a copy.
   if(cube.mode != IMAGE_MEMORY_CUBE || IsBlock(cube.hwType)) {
      if(!cube.copy(copied, -1, -1, -1, ImageTypeUncompressed(cube.type), IMAGE_MEMORY_CUBE, -1, 10, 0)) return false;
      work = &copied;
   }
   const Int levels = work->mips;
   // Must go upwards: each level is made from the finished level before it.
   for(Int i = 1; i < levels; i++) BlurCubeMip(*work, i - 1, *work, i, BlurCubeStepAngle(i, levels), &ImageThreads());
   // Brings the blurred levels back in the cube's own type and mode, so cube holds them as well as
   // dest.
   if(work == &copied && !copied.copy(cube, -1, -1, -1, cube.type, cube.mode, -1, 10, 0)) return false;
   // The chain is already blurred, so the flag is masked out. cube and dest can be one image here,
   // since CopyFlatToCube may pass its target as both.
   return cube.copy(dest, -1, -1, -1, type, mode, cube.mips, filter, flags & ~UInt(COPY_BLUR_CUBE));
}

Bool Image::cubeToStrip(const Image &cube, const Int asked)
{
   if(!IsCubeMode(cube.mode)) return false;
   IMAGE_TYPE stripType = cube.hwType;
   // The asked type counts only for block-compressed cubes, and only if it is a valid uncompressed
   // type; otherwise the uncompressed counterpart is used.
   if(IsBlock(stripType)) stripType = asked >= 1 && asked < IMAGE_TYPES && !IsBlock(IMAGE_TYPE(asked)) ? IMAGE_TYPE(asked) : ImageTypeUncompressed(stripType);
   const Int n = cube.h;
   Image strip;
   if(!strip.create(n * 6, n, 1, stripType, IMAGE_MEMORY, 1, true)) return false;
   const size_t rowBytes = size_t(n) * strip.bytePP;
   for(Int slot = 5; slot >= 0; slot--) {
      Image face;
      // Extracting in the strip's own hardware type lets the rows be copied as bytes. With n = 256
      // and 4 bytes per texel, slot 2 starts at byte 2048 of each row.
      if(!cube.extractMipMap(face, strip.hwType, 0, CubeStripFaces[slot])) return false;
      for(Int y = 0; y < n; y++)
         std::memcpy(strip.lockData + size_t(y) * strip.pitch + slot * rowBytes, face.lockData + size_t(y) * face.pitch, rowBytes);
   }
   // Done last, so a failure leaves this image as it was and cube may be this image itself.
   ReplaceImage(*this, strip);
   return true;
}

Bool CopyFlatToCube(const Image &src, Image &dest, const Int w, const Int h, const Int ntype, const Int nmode, Int nmips, const Int filter,
                    const UInt flags)
{
   // The side comes from w, else h, else the source's height.
   Int n = w >= 1 ? w : h;
   if(n < 1) n = src.h;
   const IMAGE_TYPE type = IMAGE_TYPE(ntype);
   const Int full = FullMipCount(n, n, 1);
   // A negative count keeps a single-level source at one level and otherwise means the full chain,
   // as do zero and counts that are too large.
   if(nmips < 0) nmips = src.mips == 1 ? 1 : full;
   if(nmips < 1 || nmips > full) nmips = full;
   const Bool blur = (flags & COPY_BLUR_CUBE) && nmips > 1;
   Image temp;
   // Creating the target would destroy the source if they were the same image.
   Image &cube = &dest == &src ? temp : dest;
   // For a blur the faces are first collected in an uncompressed memory cube; BlurCubeChain
   // converts to the asked type and mode at the end.
   if(!cube.create(n, n, 1, blur ? ImageTypeUncompressed(type) : type, blur ? IMAGE_MEMORY_CUBE : IMAGE_MODE(nmode), nmips, !(flags & COPY_NO_FALLBACK)))
      return false;
   if(src.w > StripAspect * src.h) {
      const Image *strip = &src;
      Image decoded;
      if(IsBlock(src.hwType)) {
         if(!src.copy(decoded, -1, -1, -1, ImageTypeUncompressed(src.hwType), IMAGE_MEMORY, 1, 10)) return false;
         strip = &decoded;
      }
      const Int slotW = strip->w / 6;
      for(Int slot = 5; slot >= 0; slot--) {
         Image part;
         // Multiplying before dividing spreads the remainder of widths not divisible by 6: for
         // width 1000 the slots are 166 wide and the last starts at 833, ending inside the image.
         if(!strip->crop(part, slot * strip->w / 6, 0, slotW, strip->h, strip->d)) return false;
         if(!cube.injectMipMap(part, 0, CubeStripFaces[slot], filter, flags)) return false;
      }
   } else
      for(Int face = 5; face >= 0; face--)
         if(!cube.injectMipMap(src, 0, face, filter, flags)) return false;
   if(blur) return BlurCubeChain(cube, dest, type, nmode, filter, flags);
   if(!cube.updateMipMaps(cube, 0, 5, 0, 0)) return false;
   if(&cube == &temp) ReplaceImage(dest, temp);
   return true;
}

} // namespace TG
