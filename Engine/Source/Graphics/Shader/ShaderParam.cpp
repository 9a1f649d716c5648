/*
 * Copies engine-side values into the CPU copies of constant buffers and marks those buffers
 * changed. Ordinary values go through a constant's merged translation list, while matrices and
 * colors are written straight at its data in a fixed float layout, guarded by gpuSize. A lookup of
 * a name such as "Lights[2]" makes a separate constant on first use, derived from the array's
 * translations. That element shares the array's bytes and changed flag, so a write through either
 * reaches the same buffer.
 */
#include "Graphics/Shader/ShaderParam.h"

#include "Application/Error.h"
#include "Graphics/SRGBTables.h"
#include "Memory/Memt.h"
#include "Misc/Color.h"
#include "Misc/Matrix.h"
#include "Misc/Number.h"

#include <algorithm>
#include <cstring>

namespace TG {

namespace {

constexpr Int MaxElementBracket = 1024;    // an element name's bracket must come before this position

void StoreRow(Byte *dest, Flt a, Flt b, Flt c) { const Flt row[3] = {a, b, c}; std::memcpy(dest, row, sizeof(row)); }
void StoreRow(Byte *dest, Flt a, Flt b, Flt c, Flt d) { const Flt row[4] = {a, b, c, d}; std::memcpy(dest, row, sizeof(row)); }

// The index of "[n]" after an element name's bracket; false unless exactly one closing bracket
// ends the name and n is below elements.
Bool ParseElementIndex(CChar8 *afterBracket, UInt elements, UInt &index)
{
   CalcValue value;
   CChar8 *const end = ParseNumber(afterBracket, value, true);
   if(!end || end[0] != ']' || end[1]) return false;
   Long i;
   if(value.type == CVAL_INT) i = value.i;  // the whole value: 2^32 + 1 is not element 1
   else if(value.type == CVAL_REAL) i = value.asInt();
   else return false;
   // With 4 elements, 3 passes and 4 fails. A constant whose elements is 0 refuses every index,
   // which also keeps FillElement from dividing by zero.
   if(i < 0 || ULong(i) >= elements) return false;
   index = UInt(i);
   return true;
}

// The element constant made from its array constant: the index-th run of translations, rebased.
void FillElement(ShaderParam &element, const ShaderParam &base, UInt index)
{
   element.data = base.data;
   element.changed = base.changed;
   element.cpuSize = base.cpuSize / base.elements;
   element.elements = 0;
   const Int count = base.translation.elms();
   if(count % Int(base.elements)) FatalExit("ShaderParam.Translation mod");
   const Int per = count / Int(base.elements);
   element.translation.setNumDiscard(per);
   for(Int i = 0; i < per; i++) element.translation[i] = base.translation[Int(index) * per + i];
   if(per)
   {
      // Held by value, because the loop's first pass zeroes the offsets of the entry it came from.
      // For four 12-byte elements stored 16 bytes apart, element 2 owns {24, 32, 12}: data moves
      // on by 32, the entry becomes {0, 0, 12} and gpuSize ends as 12.
      const ShaderParam::Translation first = element.translation[0];
      element.data += first.gpuOffset;
      for(Int i = 0; i < per; i++)
      {
         element.translation[i].gpuOffset -= first.gpuOffset;
         element.translation[i].cpuOffset -= first.cpuOffset;
      }
   }
   ShaderParam::optimizeTranslation(element.translation, element.optimizedTranslation);
   UInt span = 0;
   for(Int i = 0; i < element.optimizedTranslation.elms(); i++)
   {
      const ShaderParam::Translation &t = element.optimizedTranslation[i];
      span = std::max(span, UInt(t.gpuOffset + t.size));
   }
   element.gpuSize = span;
}

} // namespace

void ShaderParam::setFirst(CPtr value, UInt bytes)
{
   Memt<Byte, 256> whole;                  // set reads the whole declared size
   // Sized by the larger of the two, so a value longer than cpuSize still fits; a 12-byte value
   // for a 16-byte constant leaves bytes 12..15 zero.
   whole.setNumZero(Int(std::max(cpuSize, bytes)));
   std::memcpy(whole.data(), value, bytes);
   set(whole.data());
}

void ShaderParam::set(CPtr value)
{
   const Byte *const src = static_cast<const Byte *>(value);
   // Where two entries cover the same GPU bytes, the earlier one in the list is written last and
   // wins.
   for(Int i = optimizedTranslation.elms() - 1; i >= 0; i--)
   {
      const Translation &t = optimizedTranslation[i];
      std::memcpy(data + t.gpuOffset, src + t.cpuOffset, size_t(t.size));
   }
   if(changed) *changed = true;            // a placeholder belongs to no buffer yet
}

void ShaderParam::set(const Matrix3 &m)
{
   // The third row starts at 32 and takes 12 bytes, hence 44. A fresh placeholder has gpuSize 0
   // and returns before its null changed is dereferenced.
   if(gpuSize < 44) return;
   StoreRow(data,      m.x.x, m.y.x, m.z.x); // each row's fourth float stays as it is
   StoreRow(data + 16, m.x.y, m.y.y, m.z.y);
   StoreRow(data + 32, m.x.z, m.y.z, m.z.z);
   *changed = true;
}

void ShaderParam::set(const Matrix4 &m)
{
   if(gpuSize < 64) return;
   StoreRow(data,      m.x.x, m.y.x, m.z.x, m.pos.x);
   StoreRow(data + 16, m.x.y, m.y.y, m.z.y, m.pos.y);
   StoreRow(data + 32, m.x.z, m.y.z, m.z.z, m.pos.z);
   StoreRow(data + 48, m.x.w, m.y.w, m.z.w, m.pos.w);
   *changed = true;
}

void ShaderParam::set(const Color &c)
{
   if(gpuSize < 16) return;                // a float4 would overwrite the constant's neighbours
   const Flt linear[4] = {SRGBToLinearTable[c.r], SRGBToLinearTable[c.g], SRGBToLinearTable[c.b], c.a * (1.0f / 255)};
   Flt stored[4];
   std::memcpy(stored, data, sizeof(stored));
   if(stored[0] == linear[0] && stored[1] == linear[1] && stored[2] == linear[2] && stored[3] == linear[3]) return;
   std::memcpy(data, linear, sizeof(linear));
   *changed = true;
}

void ShaderParam::optimizeTranslation(const CMemPtr<Translation> source, Mems<Translation> &dest)
{
   const Int count = source.elms();
   dest.setNumDiscard(count);
   for(Int i = 0; i < count; i++) dest[i] = *source[i];
   // Going down from the end, each entry has absorbed its followers before it is tested against
   // its predecessor, and a removal shifts only entries already handled. {0, 0, 4}, {4, 4, 4}, {8,
   // 16, 4} becomes {0, 0, 8}, {8, 16, 4}: the GPU gap at 8 stops the second merge.
   for(Int i = count - 1; i >= 1; i--)
   {
      Translation &prev = dest[i - 1];
      const Translation &t = dest[i];
      if(prev.cpuOffset + prev.size != t.cpuOffset || prev.gpuOffset + prev.size != t.gpuOffset) continue;
      prev.size += t.size;
      dest.remove(i);
   }
}

ShaderParam *FindShaderParam(CChar8 *name)
{
   if(!name) return nullptr;               // no name, whatever a refused file left under the empty one
   const Str8 full(name);
   {
      const ScopedSyncLock guard(ShaderParams.lock);
      if(ShaderParam *const found = ShaderParams.find(full)) return found;
   }
   CChar8 *const bracket = std::strchr(name, '[');
   if(!bracket || bracket - name >= MaxElementBracket) return nullptr;
   Char8 baseName[MaxElementBracket];
   std::memcpy(baseName, name, size_t(bracket - name));
   baseName[bracket - name] = 0;
   const ScopedSyncLock guard(ShaderParams.lock);
   const ShaderParam *const base = ShaderParams.find(Str8(baseName));
   UInt index;
   if(!base || !ParseElementIndex(bracket + 1, base->elements, index)) return nullptr;
   ShaderParam *const element = ShaderParams.get(full);
   // The lock was released after the first lookup, so another thread may have made this element
   // meanwhile; a nonzero cpuSize shows it is already filled.
   if(!element->cpuSize) FillElement(*element, *base, index);
   return element;
}

} // namespace TG
