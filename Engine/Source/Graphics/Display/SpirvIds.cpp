/*
 * Reads a SPIR-V module into a per-id table of the facts the binding code asks for, then, when
 * uses are wanted, walks the same words again to mark the pointers that loads, stores, copies and
 * access chains go through. collect comes first: it keeps the pointer to the words, and names are
 * decoded from those words on demand. The words must therefore outlive the table and keep their
 * positions while it is in use.
 */
#include "Graphics/Display/SpirvIds.h"

namespace TG {

// A large id without an entry gets a default one here; lookups that must not add go through find.
SpirvId &SpirvIds::at(UInt id)
{
   return id < flat.size() ? flat[id] : far[id];
}

// An id in the flat range yields an entry even when no instruction filled it, so callers test the
// fields as well as the pointer.
const SpirvId *SpirvIds::find(UInt id)const
{
   if(id < flat.size()) return &flat[id];
   const auto it = far.find(id);
   return it == far.end() ? nullptr : &it->second;
}

Bool SpirvIds::named(UInt id)const
{
   const SpirvId *const e = find(id);
   if(!e || !e->nameAt) return false;
   return (words[e->nameAt] & 0xFF) != 0;  // an empty literal is no name
}

Str8 SpirvIds::name(UInt id)const
{
   Str8 out;
   const SpirvId *const e = find(id);
   if(!e || !e->nameAt) return out;
   // the literal ends at its first zero byte, or with the instruction when a writer left none
   const Char8 *const bytes = reinterpret_cast<const Char8 *>(words + e->nameAt);
   // A literal in words [10, 13) has room for 12 bytes.
   const UInt room = (e->nameEnd - e->nameAt) * 4;
   UInt length = 0;
   while(length < room && bytes[length]) length++;
   Char8 text[256];
   if(length < sizeof(text))
   {
      std::memcpy(text, bytes, length);
      text[length] = 0;
      out = text;
      return out;
   }
   std::vector<Char8> big(bytes, bytes + length);
   big.push_back(0);
   out = big.data();
   return out;
}

Bool SpirvIds::isCube(UInt variable)const
{
   // The chain goes variable, pointer type, pointee, then the image type when the pointee is a
   // sampled image.
   const SpirvId *v = find(variable);
   if(!v || !v->type) return false;
   const SpirvId *const ptr = find(v->type);
   if(!ptr || !ptr->pointee) return false;
   const SpirvId *target = find(ptr->pointee);
   if(target && target->image) target = find(target->image);
   return target && target->dim == Spv::DimCube;
}

Bool SpirvIds::collect(const UInt *w, UInt wordCount, Bool withUses)
{
   words = w;
   count = wordCount;
   flat.clear();
   far.clear();
   if(wordCount < Spv::HeaderWords || w[0] != Spv::Magic) return false;
   // ids are below the header's bound; only ids that instructions define need room, and each takes a word
   flat.resize(std::min<size_t>(w[3], wordCount));
   SpirvWalk(w, wordCount, [&](UInt at, UInt n, UInt op) {
      const UInt *const i = w + at;
      switch(op)
      {
         case Spv::OpName: if(n >= 2) { SpirvId &e = this->at(i[1]); e.nameAt = n > 2 ? at + 2 : 0; e.nameEnd = at + n; } break;
         case Spv::OpTypeImage: if(n >= 4) { SpirvId &e = this->at(i[1]); e.dim = Int(i[3]); if(n >= 8) e.sampled = Int(i[7]); } break;
         case Spv::OpTypeSampledImage: if(n >= 3) this->at(i[1]).image = i[2]; break;
         case Spv::OpTypePointer: if(n >= 4) this->at(i[1]).pointee = i[3]; break;
         case Spv::OpVariable: if(n >= 4) { SpirvId &e = this->at(i[2]); e.storageClass = Int(i[3]); e.type = i[1]; } break;
         case Spv::OpDecorate: if(n >= 3 && i[2] == Spv::BufferBlock) this->at(i[1]).bufferBlock = true; break;
         case Spv::OpTypeAccelerationStructureKHR: if(n >= 2) this->at(i[1]).accel = true; break;
         default: break;
      }
   });
   if(!withUses) return true;
   // For an access chain the marked operand is its base, so a variable read through a chain counts
   // as used.
   SpirvWalk(w, wordCount, [&](UInt at, UInt n, UInt op) {
      const UInt *const i = w + at;
      switch(op)
      {
         case Spv::OpLoad: case Spv::OpAccessChain: case Spv::OpInBoundsAccessChain: case Spv::OpImageTexelPointer:
            if(n >= 4) this->at(i[3]).used = true;
            break;
         case Spv::OpStore: if(n >= 3) this->at(i[1]).used = true; break;
         case Spv::OpCopyMemory: if(n >= 3) { this->at(i[1]).used = true; this->at(i[2]).used = true; } break;
         default: break;
      }
   });
   return true;
}

} // namespace TG
