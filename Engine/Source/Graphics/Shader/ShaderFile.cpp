/*
 * Loads compiled shader files, finds their shaders by name and draws full-viewport or rectangle
 * passes with them. ShaderFile::read takes the sections strictly in file order, buffers and
 * constants, image names, link sets, code, graphics shaders, compute shaders, because later
 * sections refer by index to tables filled by earlier ones. Buffers, constants and images live in
 * maps shared between files, so the first file to describe one fixes its layout and later files
 * must agree. Short or malformed data makes the readers return false, while a table index out of
 * range or a conflicting layout ends the program. Lookups need the shader tables sorted by name,
 * and get logs a missing name once per load.
 */
#include "Graphics/Shader/ShaderFile.h"

#include "Application/Error.h"
#include "Application/Seams.h"
#include "File/File.h"
#include "File/Pak.h"
#include "File/PakSetLookup.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/SpirvPatch.h"
#include "Graphics/Display/VulkanBinding.h"
#include "Graphics/Gpu/PipelineLayer.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/Shader/MainShader.h"
#include "Memory/Sort.h"
#include "Misc/Log.h"
#include "Misc/Text.h"

#include <cstring>
#include <type_traits>
#include <utility>
#include <limits>
#include <vector>

namespace TG {

Cache ShaderFileCache("Shader");

namespace {

constexpr Byte   ShaderFormat = 2;
// Constant buffers are uniform ranges of a few kilobytes; a size past this is a broken file, which
// would otherwise have the loader allocate its CPU copy (up to 2 GB) before anything else is read.
constexpr UInt   ShaderBufferSizeMax = 1u << 20;

// The source name and line are fixed values handed in by the caller for the message, not the place
// of the call.
[[noreturn]] void FatalAt(const Str &text, CChar8 *source, Int line)
{
   FatalExit(text + "\nFile: \"" + source + "\"\nLine: " + line);
}
constexpr CChar8 ShaderSource[] = "Engine/Source/Graphics/Shader";

// The names a set lacks, kept to log each once: an open-addressed table at most half full, so a
// display's first linking (over a thousand names a smaller set lacks, in no useful order) costs a
// hash and a probe or two per name, not a search and a move of every later name. Case-sensitive,
// as technique names are.
UInt MissedNameHash(const Str8 &name)
{
   UInt h = 2166136261u;                   // FNV-1a
   for(Int i = 0; i < name.length(); i++) h = (h ^ Byte(name.data()[i])) * 16777619u;
   return h;
}

// Returns the slot that holds name, or the free slot where it belongs. The probing ends only at
// one of these, so the table needs a power-of-two size and at least one free slot; FirstMiss keeps
// both true.
Str8 &MissedNameSlot(Mems<Str8> &slots, const Str8 &name)
{
   const Int mask = slots.elms() - 1;      // a power of two
   for(Int i = Int(MissedNameHash(name) & UInt(mask));; i = (i + 1) & mask)
   {
      Str8 &slot = slots[i];
      if(!slot.is() || (slot.length() == name.length() && !std::memcmp(slot.data(), name.data(), size_t(name.length())))) return slot;
   }
}

// True the first time name is seen; the table doubles before it would be more than half full.
Bool FirstMiss(Mems<Str8> &slots, Int &count, const Str8 &name)
{
   // With 256 slots the 128th name still fits, as 2 * 128 is not above 256; the 129th doubles the
   // table to 512. An empty table starts at 256.
   if(2 * (count + 1) > slots.elms())
   {
      Mems<Str8> grown;
      grown.setNum(slots.elms() ? 2 * slots.elms() : 256);
      // The mask changes with the size, so each name is probed afresh instead of being copied to
      // its old position.
      for(Int i = 0; i < slots.elms(); i++) if(slots[i].is()) MissedNameSlot(grown, slots[i]) = std::move(slots[i]);
      slots.swap(grown);
   }
   Str8 &slot = MissedNameSlot(slots, name);
   if(slot.is()) return false;
   // An empty string marks a free slot, so name must not be empty; ShaderFile::get turns such
   // names away before it comes here.
   slot = name;
   count++;
   return true;
}

constexpr CChar8 VulkanSource[] = "Engine/Source/Graphics/Vulkan";

Bool LoadShaderFile(Ptr elm, const Str &name) { return static_cast<ShaderFile *>(elm)->load(name); }

// Registers the loader during static initialization. It must stand below ShaderFileCache, since
// the statics of one source file are constructed in the order of their definition.
struct ShaderFileSetup {
   ShaderFileSetup() { ShaderFileCache.setType<ShaderFile>(LoadShaderFile); }
} const Setup;

// Counts come from the file: a count whose smallest encoding cannot fit in what is left is a
// short file, refused before anything is sized for it.
Bool CountFits(const File &f, UInt count, Long bytesEach) { return Long(count) * bytesEach <= f.left(); }

[[noreturn]] void DifferentParameters(const Str8 &constant, const Str &file)
{
   FatalExit(Str("Shader Param \"") + constant + "\"\nfrom Shader File \"" + file +
             "\"\nAlready exists in Shader Constants Map but with different parameters.\n"
             "This means that some of your shaders were compiled with different headers.\nPlease recompile your shaders.");
}

// The file's numbers are unsigned; one above the Int range turns negative here and is refused by
// the range checks of ReadTranslations.
Bool ReadTranslation(File &f, ShaderParam::Translation &t)
{
   t.cpuOffset = Int(f.getUInt());
   t.gpuOffset = Int(f.getUInt());
   t.size      = Int(f.getUInt());
   return f.ok();
}

// The constant's translation list, arrays replicated from their first element; then rebased so
// that GPU offsets count from the constant's first byte. False for a short read or a list that
// does not stay inside the buffer and the constant's CPU value; the caller refuses the file.
Bool ReadTranslations(File &f, UInt cpuSize, UInt elements, Long bufferSize, Mems<ShaderParam::Translation> &out, Long &dataOffset)
{
   using Translation = ShaderParam::Translation;
   if(elements <= 1)
   {
      const UInt count = f.getVarUInt();
      if(!f.ok() || !CountFits(f, count, 12)) return false;
      out.setNum(Int(count));
      for(Int i = 0; i < out.elms(); i++) if(!ReadTranslation(f, out[i])) return false;
   }
   else
   {
      // An array stores two strides and the k entries of its first element. With strides GPU 16
      // and CPU 12 and one entry {cpu 0, gpu 32, size 12}, three elements become CPU 0, 12, 24 and
      // GPU 32, 48, 64.
      const UShort gpuStride = f.getUShort(), cpuStride = f.getUShort(), k = f.getUShort();
      if(!f.ok() || !CountFits(f, k, 12)) return false;
      if(Long(elements) > bufferSize) return false; // every element of a real array covers a byte of the buffer
      if(!k) { out.del(); dataOffset = 0; return true; } // no entries to replicate: nothing to loop over
      const Long total = Long(elements) * k;
      if(total > bufferSize) return false; // every entry of a real list covers a byte of the buffer
      std::vector<Translation> first(k);
      for(Translation &t : first) if(!ReadTranslation(f, t)) return false;
      out.setNum(Int(total));
      for(Long e = 0; e < elements; e++)
         for(Int j = 0; j < k; j++)
         {
            // Computed in Long, because an offset plus a stride times the element number can
            // exceed an Int; the next line refuses such a result before it is narrowed.
            const Long cpu = first[size_t(j)].cpuOffset + e * cpuStride, gpu = first[size_t(j)].gpuOffset + e * gpuStride;
            if(cpu > std::numeric_limits<Int>::max() || gpu > std::numeric_limits<Int>::max()) return false;
            out[Int(e * k + j)] = Translation{Int(cpu), Int(gpu), first[size_t(j)].size};
         }
   }
   // The first entry's GPU offset becomes the constant's own position in the buffer. GPU offsets
   // 32, 48, 64 give dataOffset 32 and are rebased to 0, 16, 32.
   dataOffset = out.elms() ? out[0].gpuOffset : 0;
   for(Int i = 0; i < out.elms(); i++)
   {
      Translation &t = out[i];
      const Long gpu = Long(t.gpuOffset) - dataOffset;
      if(t.size < 0 || t.cpuOffset < 0 || Long(t.cpuOffset) + t.size > cpuSize) return false;
      // A negative difference means an entry lies before the first one, so a valid list has its
      // lowest GPU offset in front.
      if(gpu < 0 || dataOffset + gpu + t.size > bufferSize) return false;
      t.gpuOffset = Int(gpu);
   }
   // The loop checks offsets relative to the first entry, so a first offset that is itself
   // negative is caught here.
   return dataOffset >= 0 && dataOffset <= bufferSize;
}

// Compares the rebased lists entry by entry; the same entries in another order count as different.
Bool SameTranslations(CMemPtr<ShaderParam::Translation> a, CMemPtr<ShaderParam::Translation> b)
{
   if(a.elms() != b.elms()) return false;
   for(Int i = 0; i < a.elms(); i++)
      if(a[i]->cpuOffset != b[i]->cpuOffset || a[i]->gpuOffset != b[i]->gpuOffset || a[i]->size != b[i]->size) return false;
   return true;
}

// A binding noted while the map locks are held and carried out by ShaderFile::read once they are
// released.
struct PendingBind { ShaderBuffer *buffer; Str8 name; Int slot; };

// The buffer section; runs under the ShaderBuffers and ShaderParams locks. False refuses the file.
Bool ReadBuffers(File &f, const Str &fileName, Mems<ShaderBuffer *> &buffers, std::vector<PendingBind> &binds)
{
   const UInt count = f.getVarUInt();
   if(!f.ok() || !CountFits(f, count, 4)) return false;
   buffers.setNum(Int(count));
   for(Int b = 0; b < buffers.elms(); b++)
   {
      Str8 bufferName;
      f.getStr8(bufferName);
      if(!f.ok()) return false;
      ShaderBuffer &buffer = *ShaderBuffers.get(bufferName);
      buffers[b] = &buffer;
      const UInt size = f.getVarUInt();
      // The byte is signed: 255 reads as -1. A negative slot is stored but queues no binding.
      const Int  slot = SByte(f.getByte());
      if(!f.ok() || size > ShaderBufferSizeMax || slot >= ShaderBufferSlots) return false;
      // A size of zero marks a buffer that has not been laid out yet. This file then creates it
      // and sets its slot; otherwise the file must repeat the known size and slot.
      if(!buffer.size)
      {
         buffer.create(Int(size));
         buffer.bindSlot = SByte(slot);
         if(slot >= 0) binds.push_back({&buffer, bufferName, slot});
      }
      else
      {
         if(Int(size) != buffer.size) DifferentParameters(bufferName, fileName);
         if(slot != buffer.bindSlot) FatalExit(Str("ShaderBuffer was expected to be bound at slot ") + slot);
      }

      const UInt constants = f.getVarUInt();
      if(!f.ok() || !CountFits(f, constants, 14)) return false;
      for(UInt c = 0; c < constants; c++)
      {
         Str8 paramName;
         f.getStr8(paramName);
         ShaderParam &param = *ShaderParams.get(paramName);
         const UInt cpuSize = f.getUInt(), gpuSize = f.getUInt(), elements = f.getUInt();
         if(!f.ok()) return false;
         Mems<ShaderParam::Translation> translation;
         Long dataOffset = 0;
         if(!ReadTranslations(f, cpuSize, elements, buffer.size, translation, dataOffset)) return false;
         const Byte hasDefault = f.getByte();
         if(!f.ok()) return false;
         // The default is copied into the buffer's memory from dataOffset on, so its whole length
         // has to fit before anything is read into it.
         if(hasDefault && dataOffset + Long(gpuSize) > buffer.size) return false;
         // As with buffers, a zero size marks a constant that has not been described. Its data
         // pointer leads into the buffer's memory, so the buffer must have been created first.
         if(!param.cpuSize)
         {
            param.data     = buffer.data + dataOffset;
            param.changed  = &buffer.changed;
            param.cpuSize  = cpuSize;
            param.gpuSize  = gpuSize;
            param.elements = elements;
            if(hasDefault && !f.get(param.data, Int(gpuSize))) return false;
            param.translation = translation;
            ShaderParam::optimizeTranslation(param.translation, param.optimizedTranslation);
         }
         else
         {
            // The default of a constant already known is read past without being stored, so
            // loading another file does not reset a value set since.
            if(hasDefault && (!f.get(nullptr, Int(gpuSize)) || !f.ok())) return false;
            // The address of the changed flag identifies the owning buffer: the same constant name
            // in two different buffers is a conflict even when the layouts match.
            if(param.changed != &buffer.changed || param.data != buffer.data + dataOffset || param.cpuSize != cpuSize ||
               param.gpuSize != gpuSize || param.elements != elements || !SameTranslations(param.translation, translation))
               DifferentParameters(paramName, fileName);
         }
      }
   }
   return f.ok();
}

// Reads sets of links, each link a slot byte and a two-byte index, and turns the index into a
// pointer from targets. The sets are stored once, and shaders refer to them by number. The texts
// and line values only feed the fatal messages.
template<typename Link, typename Target>
Bool ReadLinkSets(File &f, Mems<Mems<Link>> &sets, CMemPtr<Target *> targets, Int slotLimit,
                  CChar8 *slotText, Int slotLine, CChar8 *indexText, Int indexLine)
{
   const UInt count = f.getVarUInt();
   if(!f.ok() || !CountFits(f, count, 1)) return false;
   sets.setNum(Int(count));
   for(Int s = 0; s < sets.elms(); s++)
   {
      Mems<Link> &set = sets[s];
      const UInt n = f.getVarUInt();
      if(!f.ok() || !CountFits(f, n, 3)) { set.del(); return false; }
      set.setNum(Int(n));
      for(Int i = 0; i < set.elms(); i++)
      {
         const Int slot = f.getByte(), index = f.getUShort();
         if(!f.ok()) { set.del(); return false; }
         if(slot >= slotLimit) FatalAt(Str(slotText) + slot + ", is too big", ShaderSource, slotLine);
         if(index >= targets.elms()) FatalAt(indexText, ShaderSource, indexLine);
         set[i].slot = slot;
         if constexpr(std::is_same_v<Link, BufferLink>) set[i].buffer = *targets[index];
         else                                           set[i].image  = *targets[index];
      }
   }
   return true;
}

// Resolves names to the shared objects in file order, which is the order the link sets index. The
// caller holds no map lock here, hence lockedGet where ReadBuffers uses get.
template<typename T> Bool ReadNames(File &f, ShaderMap<T> &map, Mems<T *> &out)
{
   const UInt count = f.getVarUInt();
   if(!f.ok() || !CountFits(f, count, 1)) return false;
   out.setNum(Int(count));
   for(Int i = 0; i < out.elms(); i++)
   {
      Str8 name;
      f.getStr8(name);
      if(!f.ok()) return false;
      out[i] = map.lockedGet(name);
   }
   return true;
}

Bool ReadBufferList(File &f, CMemPtr<ShaderBuffer *> table, Mems<ShaderBuffer *> &out)
{
   const UInt n = f.getVarUInt();
   if(!f.ok() || !CountFits(f, n, 2)) return false;
   out.setNum(Int(n));
   for(Int i = 0; i < out.elms(); i++)
   {
      const Int index = f.getUShort();
      if(!f.ok()) return false;
      // A bad index is fatal, not a refused file, as in ReadLinkSets.
      if(index >= table.elms()) FatalAt("Invalid ShaderBuffer index", VulkanSource, 11460);
      out[i] = *table[index];
   }
   return true;
}

// With a null out the pairs are still read and then dropped, so that the stream stands at the next
// shader.
Bool ReadSpecConstants(File &f, Mems<SpecConstant> *out)
{
   const UInt m = f.getVarUInt();
   if(!f.ok() || !CountFits(f, m, 2)) return false;
   if(out) out->setNum(Int(m));
   for(UInt i = 0; i < m; i++)
   {
      const UInt id = f.getVarUInt();
      const Int  value = f.getVarInt();
      if(out) (*out)[Int(i)] = SpecConstant{id, value};
   }
   // The loop does not test its reads; a short read shows up here, and the list's size was already
   // bounded by the bytes left.
   return f.ok();
}

// Binary search by unsigned bytes; the file's tables are sorted that way.
template<typename T> T *FindSorted(Mems<T> &items, const Str8 &name)
{
   if(!name.is()) return nullptr;
   Int lo = 0, hi = items.elms();
   // The range is half open: hi is never examined, and lo == hi means the name is not there.
   while(lo < hi)
   {
      const Int mid = (lo + hi) / 2;
      const Int c = Compare(name, items[mid].name);
      if(!c) return &items[mid];
      if(c < 0) hi = mid; else lo = mid + 1;
   }
   return nullptr;
}

// Opens the file a second time to tell apart the reasons for a failed load: the path does not
// open, or it opens and its contents were refused. For a path found in the paks it also reports
// whether that pak itself can be opened.
void LogFailure(const Str &path)
{
   Str line = Str("ShaderFile.load(\"") + path + "\") failed: opened=";
   File again;
   const Bool opened = again.read(path);
   line += opened;
   if(opened) { line += " size="; line += again.size(); line += " ok="; line += again.ok(); }
   PakSetHit hit;
   const Bool inPaks = FindInPakSet(path, &hit) && hit.entry;
   line += " in_paks="; line += inPaks;
   if(inPaks)
   {
      File pakFile;
      line += " pak=\""; line += hit.pak->path; line += "\" data_size="; line += Long(hit.entry->size);
      line += " reopen="; line += pakFile.readStd(hit.pak->path);
   }
   LogLine(line);
}

} // namespace

void ConstantIndex::set(Int slot, Int idx)
{
   // Checked before the casts, which would wrap: slot 256 would be written as 0.
   if(slot < 0 || slot > 255 || idx < 0 || idx > 65535) FatalAt("Constant index out of range", ShaderSource, 1113);
   bindSlot = Byte(slot);
   index    = UShort(idx);
}


Bool Shader::loadVulkan(File &f, const ShaderFile &file, CMemPtr<ShaderBuffer *> bufferTable)
{
   f.getStr8(name);
   for(Stage &s : stage)
   {
      s.code = Int(f.getUInt());
      const Int bufferSet = f.getUShort(), imageSet = f.getUShort();
      if(!f.ok()) return false;
      if(bufferSet >= file.bufferLinks.elms()) FatalAt("Buffer Bind Index out of range", VulkanSource, 11868);
      if(imageSet  >= file.imageLinks .elms()) FatalAt("Image Bind Index out of range" , VulkanSource, 11869);
      // The stages point into the file's tables instead of copying the sets. Those tables must
      // therefore be complete before the first shader is read and must not be resized while
      // shaders exist.
      s.bufferLinks = &file.bufferLinks[bufferSet];
      s.imageLinks  = &file.imageLinks [imageSet];
   }
   if(!ReadBufferList(f, bufferTable, buffers)) return false;
   // The list is in the stream only when the file's header says so; reading it regardless would
   // shift everything after it.
   if(file.specConstants && !ReadSpecConstants(f, &spec)) return false;
   if(!f.ok()) return false;
   // Reached only by a shader that was read completely.
   VkPsoRecordUse(*this, file);
   return true;
}

// Differs from the graphics version in having one code index and a third link set for read-write
// images. Specialization constants are read but not kept.
Bool ComputeShader::loadVulkan(File &f, const ShaderFile &file, CMemPtr<ShaderBuffer *> bufferTable, Bool specConstants)
{
   f.getStr8(name);
   code = Int(f.getUInt());
   const Int bufferSet = f.getUShort(), imageSet = f.getUShort(), rwImageSet = f.getUShort();
   if(!f.ok()) return false;
   if(bufferSet  >= file.bufferLinks .elms()) FatalAt("Buffer Bind Index out of range"  , VulkanSource, 12454);
   if(imageSet   >= file.imageLinks  .elms()) FatalAt("Image Bind Index out of range"   , VulkanSource, 12455);
   if(rwImageSet >= file.rwImageLinks.elms()) FatalAt("RW Image Bind Index out of range", VulkanSource, 12456);
   bufferLinks  = &file.bufferLinks [bufferSet];
   imageLinks   = &file.imageLinks  [imageSet];
   rwImageLinks = &file.rwImageLinks[rwImageSet];
   if(!ReadBufferList(f, bufferTable, buffers)) return false;
   if(specConstants && !ReadSpecConstants(f, nullptr)) return false;
   return f.ok();
}

void ShaderFile::del()
{
   {
      // Forgetting the misses lets a reloaded file report its missing names again, and the file's
      // name is asked for anew.
      ScopedSyncLock guard(missLock);
      missReported.del();
      missCount = 0;
      missFileName.del();
   }
   // Shaders go before the code and link tables, because they hold pointers into the link tables.
   for(Int i = 0; i < shaders.elms(); i++) shaders[i].del();
   for(Int i = 0; i < computeShaders.elms(); i++) computeShaders[i].del();
   shaders.del();
   computeShaders.del();
   for(Mems<ShaderData> &table : data)
   {
      for(Int i = 0; i < table.elms(); i++) table[i].del();
      table.del();
   }
   bufferLinks.del();
   imageLinks.del();
   rwImageLinks.del();
   specConstants = 0;
}

Bool ShaderFile::load(const Str &name)
{
   // read clears as well, but it does not run when the file cannot be opened; the old contents
   // must be gone in that case too.
   del();
   const Str path = Sh.path + name;
   File f;
   if(f.read(path) && read(f, name)) return true;
   if(InitLogging) LogFailure(path);
   return false;
}

Bool ShaderFile::read(File &f, const Str &name)
{
   del();
   Char8 magic[4] = {};
   f.get(magic, 4);
   const Byte format = f.getByte();
   const UInt spec = f.getVarUInt();
   // Refuses a wrong signature, any format but the supported one, and a flag other than 0 or 1,
   // before the stored contents are interpreted.
   if(!f.ok() || std::memcmp(magic, "SHDR", 4) || format != ShaderFormat || spec > 1) return false;
   specConstants = Byte(spec);
   Mems<ShaderBuffer *> buffers;
   std::vector<PendingBind> binds;
   Bool ok;
   {
      // Both maps stay locked for the whole section, so other threads cannot find a buffer or
      // constant in them half described.
      const ScopedSyncLock buffersLock(ShaderBuffers.lock), paramsLock(ShaderParams.lock);
      ok = ReadBuffers(f, name, buffers, binds);
   }
   // Bound outside the map locks: a drawing thread holds GpuLock while it looks constants up.
   if(!binds.empty())
   {
      // Done even when ReadBuffers failed part way: the buffers it created stay in the shared map,
      // and a later file, finding their size set, would not queue the binding again.
      const ScopedSyncLock gpu(D.GpuLock);
      for(const PendingBind &b : binds)
      {
         b.buffer->bind(b.slot);
         VkRegisterBufferSlot(b.name, b.slot);
      }
   }
   Mems<ShaderImage *> images;
   Mems<ShaderRWImage *> rwImages;
   // The chain stops at the first failure, so no reader starts in the middle of a broken section.
   // Names come first because the link sets are resolved against them.
   ok = ok && ReadNames(f, ShaderImages, images) && ReadNames(f, ShaderRWImages, rwImages)
      && ReadLinkSets(f, bufferLinks, CMemPtr<ShaderBuffer *>(buffers), 16, "Buffer index: ", 1117, "Invalid ShaderBuffer index", 1049)
      && ReadLinkSets(f, imageLinks, CMemPtr<ShaderImage *>(images), 32, "Image index: ", 1122, "Invalid ShaderImage index", 1050)
      && ReadLinkSets(f, rwImageLinks, CMemPtr<ShaderRWImage *>(rwImages), 32, "RW Image index: ", 1127, "Invalid ShaderRWImage index", 1051);
   for(Mems<ShaderData> &table : data)
   {
      if(!ok) break;
      const UInt n = f.getVarUInt();
      if(!(ok = f.ok() && CountFits(f, n, 1))) break;
      table.setNum(Int(n));
      for(Int i = 0; ok && i < table.elms(); i++)
      {
         const UInt size = f.getVarUInt();
         // The size is compared with the bytes left before memory is taken for it, so a corrupt
         // length cannot cause a huge allocation.
         ok = f.ok() && CountFits(f, size, 1);
         if(ok) { table[i].code.setNum(Int(size)); ok = f.get(table[i].code.data(), Int(size)); }
      }
   }
   if(ok)
   {
      const UInt g = f.getVarUInt();
      ok = f.ok() && CountFits(f, g, 33);
      if(ok) shaders.setNum(Int(g));
      // The local buffers table serves only to resolve indices; the shaders keep the buffer
      // pointers, not the table.
      for(Int i = 0; ok && i < shaders.elms(); i++) ok = shaders[i].loadVulkan(f, *this, buffers);
      // One bad shader drops the whole list, so find and get do not meet entries that were only
      // partly read.
      if(!ok) { for(Int i = 0; i < shaders.elms(); i++) shaders[i].del(); shaders.del(); }
   }
   if(ok)
   {
      const UInt c = f.getVarUInt();
      ok = f.ok() && CountFits(f, c, 12);
      if(ok) computeShaders.setNum(Int(c));
      for(Int i = 0; ok && i < computeShaders.elms(); i++) ok = computeShaders[i].loadVulkan(f, *this, buffers, specConstants);
      if(!ok) { for(Int i = 0; i < computeShaders.elms(); i++) computeShaders[i].del(); computeShaders.del(); }
   }
   return ok;
}

// The quiet lookup: null for an unknown name as well as for a shader that fails to validate, with
// nothing logged.
Shader *ShaderFile::find(const Str8 &name)
{
   Shader *const shader = FindSorted(shaders, name);
   return shader && shader->validate(*this) ? shader : nullptr;
}

namespace {

// What the cache calls the file, asked of the cache once per load; the cache's lock is never taken
// under missLock.
void AppendFileName(ShaderFile &file, Str &line)
{
   {
      ScopedSyncLock guard(file.missLock);
      if(file.missFileName.is()) { line += file.missFileName; return; }
   }
   const Str name = ShaderFileCache.name(&file);
   line += name;
   ScopedSyncLock guard(file.missLock);
   // Tested again, since another thread may have stored the name while the lock was released for
   // the call to the cache.
   if(!file.missFileName.is()) file.missFileName = name;
}

} // namespace

// Like find, but the first failure for a name is logged. The lock covers only the table of misses
// and is released before the message is built, because AppendFileName takes it again.
Shader *ShaderFile::get(const Str8 &name)
{
   if(!name.is()) return nullptr;
   Str reason;
   Shader *const shader = FindSorted(shaders, name);
   if(shader && shader->validate(*this, &reason)) return shader;
   {
      // Callers ask again for what a set lacks (every frame, every material): the log gets the first.
      ScopedSyncLock guard(missLock);
      if(!FirstMiss(missReported, missCount, name)) return nullptr;
   }
   static constexpr CChar8 NotInFile[] = "Technique not found in shader.";
   Str line;
   line.reserve(96 + name.length() + (shader ? reason.length() : 0));
   line += "Warning: Shader \"";
   line += name;
   line += "\" not found in \"";
   AppendFileName(*this, line);
   line += "\", skipping";
   // A shader that exists but failed without giving a reason gets no brackets at all.
   if(!shader || reason.is())
   {
      line += " (";
      if(shader) line += reason;
      else       line += NotInFile;
      line += ")";
   }
   LogLine(line);
   return nullptr;
}

// Gives the table entry as loaded, without validating it, unlike find and get.
Shader        *ShaderFile::named       (const Str8 &name) { return FindSorted(shaders, name); }
ComputeShader *ShaderFile::computeNamed(const Str8 &name) { return FindSorted(computeShaders, name); }

// message may be null. It is set here when the name is unknown; otherwise it is passed on to
// validate.
ComputeShader *ShaderFile::computeFind(const Str8 &name, Str *message)
{
   ComputeShader *const shader = FindSorted(computeShaders, name);
   if(!shader)
   {
      if(message) *message = "Technique not found in shader.";
      return nullptr;
   }
   return shader->validate(*this, message) ? shader : nullptr;
}

namespace {

// Clip space of a triangle that covers the viewport: (-1, 1) to (3, 1) to (-1, -3).
constexpr Vec2 FullTriangle[] = {{-1, 1}, {3, 1}, {-1, -3}};

// n vertices into the immediate-mode buffer: positions, and texture coordinates when given.
void PutVertices(const Vec2 *positions, const Vec2 *uvs, Int n)
{
   // The type must be set before this call, since VI.stride and the room for texture coordinates
   // behind the position depend on it. Without memory nothing is written, and the callers still
   // end the batch.
   Byte *v = VI.addVtx(n);
   if(!v) return;
   for(Int i = 0; i < n; i++, v += VI.stride)
   {
      std::memcpy(v, &positions[i], sizeof(Vec2));
      if(uvs) std::memcpy(v + sizeof(Vec2), &uvs[i], sizeof(Vec2));
   }
}

} // namespace

void Shader::draw()const
{
   VI.shader(this);
   VI.setType(VI_2D_FLAT, VI_STRIP);
   PutVertices(FullTriangle, nullptr, 3);
   VI.end();
}

void Shader::drawUV()const
{
   VI.shader(this);
   VI.setType(VI_2D_TEX, VI_STRIP);
   const Viewport &view = D.viewportActive;
   const ImageRT *const target = Renderer.cur[0];
   // Two at the far corners interpolates to 1 at the viewport's edge, because half of the
   // triangle's width and height lies outside.
   Vec2 uvs[3] = {{0, 0}, {2, 0}, {0, 2}};
   if(!view.full && target && target->w > 0 && target->h > 0)
   {
      const Flt w = Flt(target->w), h = Flt(target->h);
      const Recti &r = view.rect;
      uvs[0] = Vec2(r.min.x / w, r.min.y / h);
      // The far vertex lies one viewport width beyond the right edge. For x from 100 to 300 in a
      // target 400 wide, u runs from 0.25 to 1.25 and reaches 0.75, which is 300 / 400, at the
      // visible edge.
      uvs[1] = Vec2((2 * r.max.x - r.min.x) / w, r.min.y / h);
      uvs[2] = Vec2(r.min.x / w, (2 * r.max.y - r.min.y) / h);
   }
   PutVertices(FullTriangle, uvs, 3);
   VI.end();
}

ShaderDrawRectFunc ShaderDrawRectHook = nullptr;

void Shader::drawRect(const Recti &rect)const
{
   // A hook that is set takes over the whole call, including the clipping tests below.
   if(ShaderDrawRectHook) { ShaderDrawRectHook(*this, rect); return; }
   // A rectangle with min above max asks for a mirrored image. The edges are put in order for the
   // tests, and the flags remember the direction.
   const Bool flipX = rect.min.x > rect.max.x, flipY = rect.min.y > rect.max.y;
   const Int left = flipX ? rect.max.x : rect.min.x, right  = flipX ? rect.min.x : rect.max.x;
   const Int top  = flipY ? rect.max.y : rect.min.y, bottom = flipY ? rect.min.y : rect.max.y;
   const Recti &view = D.viewportActive.rect;
   // The comparisons are strict, so a rectangle that only touches the viewport's edge still goes
   // on.
   if(left > view.max.x || right < view.min.x || top > view.max.y || bottom < view.min.y) return;
   // A rectangle that covers the viewport unmirrored is drawn as the single triangle, which gives
   // the same texture coordinates. A mirrored one cannot take this path.
   if(!flipX && !flipY && left <= view.min.x && right >= view.max.x && top <= view.min.y && bottom >= view.max.y) { drawUV(); return; }
   const ImageRT *const target = Renderer.cur[0];
   const Int viewW = view.width(), viewH = view.height();
   if(viewW <= 0 || viewH <= 0) return;    // an empty viewport shows nothing
   // Without a usable target the divisor is 1, which avoids a division by zero.
   const Flt tw = target && target->w > 0 ? Flt(target->w) : 1, th = target && target->h > 0 ? Flt(target->h) : 1;
   // Pixels become clip space: in a viewport from 0 to 200, left = 50 gives 50 * 2 / 200 - 1 =
   // -0.5. The vertical formula measures from the bottom edge, because clip space points up while
   // pixels count down.
   Flt xl = Flt(left  - view.min.x) * 2 / viewW - 1, xr = Flt(right - view.min.x) * 2 / viewW - 1;
   Flt yt = Flt(view.max.y - top) * 2 / viewH - 1,  yb = Flt(view.max.y - bottom) * 2 / viewH - 1;
   // Only the positions are swapped; the texture coordinates keep the ordered edges, and that is
   // what mirrors the image.
   if(flipX) std::swap(xl, xr);
   if(flipY) std::swap(yt, yb);
   // The order is top left, top right, bottom left, bottom right, as a strip of two triangles
   // needs; uvs must follow the same order.
   const Vec2 positions[4] = {{xl, yt}, {xr, yt}, {xl, yb}, {xr, yb}};
   const Vec2 uvs[4] = {{left / tw, top / th}, {right / tw, top / th}, {left / tw, bottom / th}, {right / tw, bottom / th}};
   VI.shader(this);
   VI.setType(VI_2D_TEX, VI_STRIP);
   PutVertices(positions, uvs, 4);
   VI.end();
}

} // namespace TG
