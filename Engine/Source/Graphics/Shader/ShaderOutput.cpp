/*
 * Compiles the stages of a ShaderCompiler group and writes the result as one "SHDR" file.
 * CompileGroupStages runs the phases in a fixed order: compile, collect and deduplicate, sort the
 * techniques, reflect the SPIR-V, restore default values, write. The phases share one Tables
 * object, and the indexes handed out while collecting are what the techniques later store.
 * Compiling and reflecting run as thread pool jobs; each batch is finished before the next phase
 * reads its results.
 */
#include "Graphics/Shader/ShaderOutput.h"

#include "Application/Error.h"
#include "File/File.h"
#include "File/FileSystem.h"
#include "Graphics/Shader/ShaderCache.h"
#include "Graphics/Shader/ShaderConstantIndex.h"
#include "Graphics/Shader/ShaderReflection.h"
#include "Misc/Log.h"
#include "Misc/Path.h"
#include "Misc/ThreadPool.h"
#include "Platform/FileSystem.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace TG {

namespace {

constexpr CChar8 CompilerSource[] = "Engine/Source/Graphics/Shader Compiler";

[[noreturn]] void FatalAt(const Str &text, const Int line)
{
   FatalExit(text + "\nFile: \"" + CompilerSource + "\"\nLine: " + line);
}

using SubShader = ShaderCompiler::SubShader;
using Buffer    = ShaderCompiler::Buffer;
using Param     = ShaderCompiler::Param;

// One distinct program of a stage kind. The bytes are moved here out of the stage, and reflection
// later reads them here while reporting to the stage.
struct CodeEntry {
   Mems<Byte> code;
   SubShader *stage = nullptr;             // the one that produced it
};

// Holds pointers to shaders and stages inside group.sources, so no source or shader may be added
// or removed while this object is in use.
struct Tables {                            // the working tables of one compile
   Memc<ShaderCacheKey>        keys;       // parallel to firsts
   Memc<SubShader *>           firsts;
   // Parallel lists: duplicates[i] waits for the result of duplicateOf[i].
   Memc<SubShader *>           duplicateOf, duplicates;
   Memc<BufferLinkSet>         bufferSets;
   Memc<ImageLinkSet>          imageSets, rwImageSets;
   Memc<CodeEntry>             codes[ST_NUM];
   Memc<ShaderCompiler::Shader *> graphics, compute;
   Memc<Str8>                  warned;
};

void StageJob(Ptr data, Ptr, Int) { static_cast<SubShader *>(data)->compile(); }

// The code is passed apart from the stage because LinkStage has already emptied stage->code for
// every technique that gets written.
struct ReflectJobData {
   const Mems<Byte> *code;
   SubShader        *stage;
};
void ReflectJob(Ptr data, Ptr, Int)
{
   const ReflectJobData &job = *static_cast<const ReflectJobData *>(data);
   ReflectSPIRV(*job.code, *job.stage);
}

// Calls f once per technique, not per stage, by source and then by position. This steady order
// makes the table indexes independent of the order in which jobs finish.
template<typename F> void EachStage(ShaderCompiler &group, F &&f)
{
   for(Int s = 0; s < group.sources.elms(); s++)
      for(Int i = 0; i < group.sources[s].shaders.elms(); i++) f(group.sources[s].shaders[i]);
}

// Stages with a key already seen wait for the first one with that key, which fills the cache.
void QueueStages(ShaderCompiler &group, Tables &t, ThreadPool &pool)
{
   EachStage(group, [&](ShaderCompiler::Shader &shader) {
      for(SubShader &stage : shader.stages)
      {
         // An empty entry means that the technique has no such stage.
         if(!stage.entry.is()) continue;
         // Duplicates are looked for only with the cache on, since it is the cache that passes the
         // first stage's result to them. Without it every stage is compiled.
         if(ShaderCache::enabled)
         {
            const ShaderCacheKey key = ShaderCache::key(stage);
            Int known = -1;
            for(Int k = 0; k < t.keys.elms() && known < 0; k++) if(t.keys[k] == key) known = k;
            if(known >= 0)
            {
               t.duplicateOf.add(t.firsts[known]);
               t.duplicates.add(&stage);
               continue;
            }
            t.keys.add(key);
            t.firsts.add(&stage);
         }
         pool.queue(&stage, StageJob);
      }
   });
   // The first batch has to finish here: the loop below reads the states its jobs set, and loads
   // what they stored in the cache.
   pool.runQueued();
   for(Int i = 0; i < t.duplicates.elms(); i++)
   {
      SubShader &first = *t.duplicateOf[i], &dup = *t.duplicates[i];
      if(first.state == SubShader::COMPILED)
      {
         // If the cache cannot deliver the entry after all, the duplicate is compiled itself in
         // the second batch.
         if(!ShaderCache::load(ShaderCache::key(dup), dup)) pool.queue(&dup, StageJob);
         continue;
      }
      // A duplicate of a stage that did not compile takes over its state and messages instead of
      // failing a second time.
      dup.state = Byte(first.state);
      dup.messages = first.messages;
   }
   pool.runQueued();
}

// The compiler's own messages are returned alone when there are any. Otherwise the report lists
// the parameters, shader model and stage number, so that the failing variant can be told from its
// siblings.
Str FailureReport(const ShaderCompiler::Shader &shader, const Int stageCode)
{
   const SubShader &stage = shader.stages[stageCode];
   if(stage.messages.is()) return stage.messages;
   Str report = u"(no DXC error message captured \u2014 likely the DXC compiler returned without writing an error blob; the shader may "
                u"have failed validation or hit an internal compiler error)";
   const auto params = [&report](CChar8 *title, const Memc<ShaderCompiler::TextParam> &list) {
      if(!list.elms()) return;
      report += title;
      for(Int i = 0; i < list.elms(); i++) report += Str("\n   ") + list[i].name + "=" + list[i].value;
   };
   params("\nVariant params:", shader.variantParams);
   params("\nExtra params (not in name):", shader.extraParams);
   report += Str("\nShader model: SM_") + Int(shader.model) + "   sub-shader type: " + stageCode;
   return report;
}

// Order counts: slots 1, 2 with names A, B do not match the same pairs listed as 2, 1. Such sets
// are merely stored twice.
Bool SameLinks(const BufferLinkSet &a, const BufferLinkSet &b)
{
   if(a.elms() != b.elms()) return false;
   for(Int i = 0; i < a.elms(); i++)
      if(a[i].slot != b[i].slot || Compare(a[i].name, b[i].name)) return false;
   return true;
}

Bool SameLinks(const ImageLinkSet &a, const ImageLinkSet &b)
{
   if(a.elms() != b.elms()) return false;
   for(Int i = 0; i < a.elms(); i++)
      if(a[i].bindSlot != b[i].bindSlot || Compare(a[i].name, b[i].name)) return false;
   return true;
}

// Sets are only ever appended, so an index stays valid once given. The empty set is an entry like
// any other, which gives stages without links, and absent stages, a valid index too.
template<typename Set> Int FindOrAdd(Memc<Set> &sets, const Set &set)
{
   for(Int i = 0; i < sets.elms(); i++) if(SameLinks(sets[i], set)) return i;
   sets.New() = set;
   return sets.elms() - 1;
}

// Programs are shared within one stage kind when their bytes are identical: codes A, B, A get the
// indexes 0, 1, 0. Only a new program is moved out of the stage; on a match the stage still holds
// its copy, which LinkStage then frees.
Int FindOrAddCode(Memc<CodeEntry> &codes, SubShader &stage)
{
   for(Int i = 0; i < codes.elms(); i++)
   {
      const Mems<Byte> &c = codes[i].code;
      if(c.elms() == stage.code.elms() && !std::memcmp(c.data(), stage.code.data(), size_t(c.elms()))) return i;
   }
   CodeEntry &e = codes.New();
   e.code.swap(stage.code);
   e.stage = &stage;
   return codes.elms() - 1;
}

void LinkStage(SubShader &stage, const Int stageCode, Tables &t)
{
   BufferLinkSet buffers;
   // Buffers with an explicit slot stay out of the link sets, because WriteSections stores their
   // slot with the buffer itself.
   for(Int i = 0; i < stage.buffers.elms(); i++)
      if(!stage.buffers[i].explicitSlot) buffers.New() = {stage.buffers[i].name, stage.buffers[i].bindSlot};
   stage.bufferLinkSet  = FindOrAdd(t.bufferSets, buffers);
   stage.imageLinkSet   = FindOrAdd(t.imageSets, stage.images);
   stage.rwImageLinkSet = FindOrAdd(t.rwImageSets, stage.rwImages);
   // A stage without code keeps the codeIndex it had, but its link sets above are assigned
   // regardless.
   if(stage.code.elms())
   {
      stage.codeIndex = FindOrAddCode(t.codes[stageCode], stage);
      stage.code.del();
   }
}

// False when a stage failed, with the report in the group's messages.
Bool Collect(ShaderCompiler &group, Tables &t)
{
   Bool ok = true;
   EachStage(group, [&](ShaderCompiler::Shader &shader) {
      // EachStage cannot be stopped early, so after the first failure the remaining techniques are
      // passed over here. Only one failure is reported.
      if(!ok) return;
      for(Int s = 0; s < ST_NUM; s++)
      {
         SubShader &stage = shader.stages[s];
         if(stage.state == SubShader::FAILED)
         {
            group.error(Str("Compiling \"") + shader.name + "\" in \"" + shader.source->path + "\" failed:\n" + FailureReport(shader, s));
            ok = false;
            return;
         }
         for(Int b = 0; b < stage.buffers.elms(); b++) MergeStageBuffer(group, t.warned, stage.buffers[b]);
         for(Int i = 0; i < stage.images.elms(); i++) InsertName(group.imageNames, stage.images[i].name);
         for(Int i = 0; i < stage.rwImages.elms(); i++) InsertName(group.rwImageNames, stage.rwImages[i].name);
         // A reflect-only technique adds its buffers and names to the group, but gets no link sets
         // and no place in the file. Its code stays in the stage, where ReflectCodes picks it up.
         if(!shader.reflectOnly) LinkStage(stage, s, t);
      }
      if(shader.reflectOnly) return;
      if(shader.compute()) t.compute.add(&shader);
      else                 t.graphics.add(&shader);
   });
   return ok;
}

// Compares unsigned 16-bit units, without case folding or locale: "Z" sorts before "a", and a
// prefix such as "Draw2D" before "Draw2DCol".
Int CompareUnits(const Str &a, const Str &b)
{
   const Int n = std::min(a.length(), b.length());
   for(Int i = 0; i < n; i++)
      if(a[i] != b[i]) return UShort(a[i]) < UShort(b[i]) ? -1 : 1;
   return a.length() < b.length() ? -1 : a.length() > b.length() ? 1 : 0;
}

// The stable sort keeps techniques of equal name in source order, so the same input gives the same
// file.
void SortTechniques(Memc<ShaderCompiler::Shader *> &list)
{
   std::stable_sort(list.data(), list.data() + list.elms(),
                    [](const ShaderCompiler::Shader *a, const ShaderCompiler::Shader *b) { return CompareUnits(a->name, b->name) < 0; });
}

// The reflection-pass buffers are set aside; the SPIR-V reflection fills the group's map anew.
void ReflectCodes(ShaderCompiler &group, Tables &t, ThreadPool &pool, Memc<Buffer> &aside)
{
   for(Int i = 0; i < group.buffers.elms(); i++) aside.add(group.buffers[i]);
   group.buffers.del();
   std::vector<ReflectJobData> jobs;
   for(Int s = 0; s < ST_NUM; s++)
      for(Int i = 0; i < t.codes[s].elms(); i++) jobs.push_back({&t.codes[s][i].code, t.codes[s][i].stage});
   EachStage(group, [&](ShaderCompiler::Shader &shader) {
      if(!shader.reflectOnly) return;
      for(SubShader &stage : shader.stages)
         if(stage.code.elms()) jobs.push_back({&stage.code, &stage});
   });
   // Queued only once the vector is complete: an earlier push_back could have moved the jobs whose
   // addresses the pool holds. For the same reason t.codes must not grow until runQueued returns.
   for(ReflectJobData &job : jobs) pool.queue(&job, ReflectJob);
   pool.runQueued();
}

// Matches buffers by name and then parameters by name, and gives the newly reflected ones the
// default values of the set-aside ones. Anything without a counterpart is left as reflected.
void CarryDefaults(ShaderCompiler &group, const Memc<Buffer> &aside)
{
   for(Int b = group.buffers.elms(); b-- > 0;)
   {
      Buffer &buffer = group.buffers[b];
      const Buffer *from = nullptr;
      for(Int i = 0; i < aside.elms() && !from; i++) if(!Compare(aside[i].name, buffer.name)) from = &aside[i];
      if(!from) continue;
      for(Int p = buffer.params.elms(); p-- > 0;)
         for(Int q = from->params.elms(); q-- > 0;)
            if(!Compare(from->params[q].name, buffer.params[p].name))
            {
               // Ends the program if the two reflections disagree on the parameter's CPU size.
               buffer.params[p].copyDefaults(from->params[q]);
               break;
            }
   }
}

Int BufferIndex(const ShaderCompiler &group, const Str8 &name) { return group.buffers.findIndex(name); }

// Binary search over [lo, hi), so names must be sorted by Compare, as the lists filled through
// InsertName are expected to be. Looking for "D" in A, C, D: mid 1 is smaller, lo becomes 2, mid 2
// matches. A missing name gives -1.
Int NameIndex(const Memc<Str8> &names, const Str8 &name)
{
   Int lo = 0, hi = names.elms();
   while(lo < hi)
   {
      const Int mid = (lo + hi) / 2;
      const Int c = Compare(names[mid], name);
      if(!c) return mid;
      if(c < 0) lo = mid + 1;
      else      hi = mid;
   }
   return -1;
}

void PutTranslation(File &f, const ShaderCompiler::Translation &t) { f.putUInt(UInt(t.cpuOffset)).putUInt(UInt(t.gpuOffset)).putUInt(UInt(t.size)); }

void PutNames(File &f, const Memc<Str8> &names)
{
   f.putVarUInt(UInt(names.elms()));
   for(Int i = 0; i < names.elms(); i++) f.putStr(names[i]);
}

void PutSpecConstants(File &f, const Memc<ShaderCompiler::SpecConst> &spec)
{
   f.putVarUInt(UInt(spec.elms()));
   for(Int i = 0; i < spec.elms(); i++) f.putVarUInt(spec[i].id).putVarInt(spec[i].value);
}

// The sorted map indexes of every buffer a technique's stages use.
void PutTechniqueBuffers(File &f, const ShaderCompiler::Shader &shader, const ShaderCompiler &group)
{
   std::vector<UShort> indexes;
   for(const SubShader &stage : shader.stages)
      for(Int i = 0; i < stage.buffers.elms(); i++)
      {
         const Int index = BufferIndex(group, stage.buffers[i].name);
         if(index < 0)
            FatalExit(Str("Buffer not found in Shader: ") + stage.buffers[i].name + " (shader \"" + shader.name + "\", sub " + i + ")");
         const UShort u = ToUShort(index);
         // A buffer used by several stages is listed once: vertex 5, 2 and pixel 2, 7 are written
         // as 2, 5, 7. Unlike the link sets, this list includes buffers with explicit slots.
         if(std::find(indexes.begin(), indexes.end(), u) == indexes.end()) indexes.push_back(u);
      }
   std::sort(indexes.begin(), indexes.end());
   f.putVarUInt(UInt(indexes.size()));
   for(const UShort u : indexes) f.putU16(u);
}

// Buffers and names precede the link sets that refer to them by index, and sets and codes precede
// the techniques. The group's buffers and names must be final by now, since an insertion would
// shift those indexes.
Bool WriteSections(File &f, const ShaderCompiler &group, const Tables &t)
{
   f.put("SHDR", 4);
   f.putByte(2).putVarUInt(1);             // the compiler always writes specialization constants
   f.putVarUInt(UInt(group.buffers.elms()));
   for(Int b = 0; b < group.buffers.elms(); b++)
   {
      const Buffer &buffer = group.buffers[b];
      f.putStr(buffer.name);
      f.putVarUInt(UInt(buffer.size));
      // 255 says that the buffer has no slot of its own; its slots then come from the link sets.
      f.putByte(buffer.explicitSlot ? Byte(buffer.bindSlot) : Byte(255));
      f.putVarUInt(UInt(buffer.params.elms()));
      for(Int p = 0; p < buffer.params.elms(); p++) buffer.params[p].save(f);
   }
   PutNames(f, group.imageNames);
   PutNames(f, group.rwImageNames);
   SaveBufferLists(f, t.bufferSets, group);
   SaveImageLists(f, t.imageSets, group.imageNames);
   SaveImageLists(f, t.rwImageSets, group.rwImageNames);
   for(Int s = 0; s < ST_NUM; s++)
   {
      f.putVarUInt(UInt(t.codes[s].elms()));
      for(Int i = 0; i < t.codes[s].elms(); i++)
      {
         const Mems<Byte> &code = t.codes[s][i].code;
         f.putVarUInt(UInt(code.elms()));
         f.put(code.data(), code.elms());
      }
   }
   f.putVarUInt(UInt(t.graphics.elms()));
   for(Int i = 0; i < t.graphics.elms(); i++) t.graphics[i]->save(f, group);
   f.putVarUInt(UInt(t.compute.elms()));
   for(Int i = 0; i < t.compute.elms(); i++) t.compute[i]->save(f, group);
   // The writes above are not checked one by one; their success is decided here.
   return f.flush() && f.ok();
}

void RemovePath(const Str &path) { Platform::RemoveEntry(SystemPath(path).data()); }

// Written beside the destination and renamed over it: a crash or a failed write leaves the old
// file as it was, never a truncated one.
Bool WriteFile(ShaderCompiler &group, const Tables &t)
{
   const Str temp = group.dest + "@tmp";
   File f;
   if(!f.write(temp)) return group.error(Str("Can't write to file \"") + group.dest + "\"");
   const Bool written = WriteSections(f, group, t);
   // Closed before the rename or the removal, so that neither meets a file this process still
   // holds open.
   f.del();
   if(written && RenameFile(temp, group.dest)) return true;
   RemovePath(temp);
   return group.error("Can't save data to file");
}

} // namespace

// Keeps one layout per buffer name for the whole group. A differing layout is logged once per name
// and replaces the known one only if it has more parameters: 5 replace 3, but 3 others with a new
// size do not.
void MergeStageBuffer(ShaderCompiler &group, Memc<Str8> &warned, const Buffer &buffer)
{
   Buffer *const known = group.buffers.find(buffer.name);
   if(!known)
   {
      *group.buffers.get(buffer.name) = buffer;
      return;
   }
   // Slots are compared only when explicit; an assigned slot may differ from stage to stage
   // without being a variance.
   const Bool differs = ParamsDiffer(known->params, buffer.params) || Compare(known->name, buffer.name) || known->size != buffer.size
                     || known->explicitSlot != buffer.explicitSlot || (known->explicitSlot && known->bindSlot != buffer.bindSlot);
   if(!differs) return;
   // The count grows only when the name was not in the list yet, which marks the first warning for
   // it.
   const Int before = warned.elms();
   InsertName(warned, buffer.name);
   if(warned.elms() != before)
      LogLine(Str("WARN: Buffer '") + buffer.name + "' layout variance across sub-shaders (deep param fields differ; merging by params.elms()): current has "
              + known->params.elms() + " params, new has " + buffer.params.elms() + " params, size " + known->size + " vs " + buffer.size
              + ", bind_explicit " + Int(known->explicitSlot) + " vs " + Int(buffer.explicitSlot)
              + u" \u2014 further occurrences of this buffer name suppressed");
   if(known->params.elms() < buffer.params.elms()) *known = buffer;
}

UShort ToUShort(const Int value)
{
   if(value < 0 || value > 65535) FatalAt("Value too big to be represented as UShort", 2141);
   return UShort(value);
}

// Offset 12 with size 4 fits a total of 16, size 8 does not. An offset equal to the total is
// refused even for size 0. The sum is taken as Long so that it cannot overflow.
void CheckElementRange(const Int offset, const Int size, const Int total)
{
   if(offset < 0 || offset >= total || size < 0 || Long(offset) + size > total) FatalAt("Element out of range", 932);
}

// Parameters are compared by position, so the same ones in another order count as different.
Bool ParamsDiffer(const Mems<Param> &a, const Mems<Param> &b)
{
   if(a.elms() != b.elms()) return true;
   for(Int i = 0; i < a.elms(); i++)
   {
      const Param &x = a[i], &y = b[i];
      if(x.translations.elms() != y.translations.elms()) return true;
      for(Int k = 0; k < x.translations.elms(); k++)
      {
         const ShaderCompiler::Translation &p = x.translations[k], &q = y.translations[k];
         if(p.cpuOffset != q.cpuOffset || p.gpuOffset != q.gpuOffset || p.size != q.size) return true;
      }
      if(x.defaults.elms() != y.defaults.elms() || (x.defaults.elms() && std::memcmp(x.defaults.data(), y.defaults.data(), size_t(x.defaults.elms()))))
         return true;
      if(Compare(x.name, y.name) || x.elements != y.elements || x.cpuSize != y.cpuSize || x.gpuSize != y.gpuSize) return true;
   }
   return false;
}

// Converts the defaults between two GPU layouts by way of the CPU layout they share: unpacked with
// the source's translations, repacked with this parameter's own. Sizes are checked first, so a
// mismatch is fatal even when the source has no defaults.
void ShaderCompiler::Param::copyDefaults(const Param &from)
{
   if(cpuSize != from.cpuSize) FatalAt("Parameters have different size", 936);
   if(!from.defaults.elms()) return;
   if(!translations.elms() || !from.translations.elms()) FatalAt("Parameters have no translation", 939);
   std::vector<Byte> value(size_t(std::max(cpuSize, 0)), 0);
   // Translation offsets count from the start of the buffer, while a defaults block starts at its
   // parameter. With a first gpuOffset of 32, a piece at 48 is read from byte 16.
   const Int fromBase = from.translations[0].gpuOffset;
   for(Int i = 0; i < from.translations.elms(); i++)
   {
      const Translation &t = from.translations[i];
      CheckElementRange(t.cpuOffset, t.size, cpuSize);
      CheckElementRange(t.gpuOffset - fromBase, t.size, from.defaults.elms());
      std::memcpy(value.data() + t.cpuOffset, from.defaults.data() + (t.gpuOffset - fromBase), size_t(t.size));
   }
   Mems<Byte> block;
   block.setNum(gpuSize);
   // Padding between the pieces has no translation and would otherwise hold undefined bytes.
   if(gpuSize) std::memset(block.data(), 0, size_t(gpuSize));
   const Int base = translations[0].gpuOffset;
   for(Int i = 0; i < translations.elms(); i++)
   {
      const Translation &t = translations[i];
      CheckElementRange(t.cpuOffset, t.size, cpuSize);
      CheckElementRange(t.gpuOffset - base, t.size, gpuSize);
      std::memcpy(block.data() + (t.gpuOffset - base), value.data() + t.cpuOffset, size_t(t.size));
   }
   defaults.swap(block);
}

// An array is stored as its first element's translations plus two strides, which relies on evenly
// spaced elements. With 4 elements and 8 translations, 2 are written, and the strides are the
// distance from translation 0 to translation 2.
Bool ShaderCompiler::Param::save(File &f)const
{
   f.putStr(name);
   f.putUInt(UInt(cpuSize)).putUInt(UInt(gpuSize)).putUInt(UInt(elements));
   if(elements > 1)
   {
      if(translations.elms() % elements) FatalExit("ShaderParam.Translation mod");
      const Int perElement = translations.elms() / elements;
      const Int gpuStride = perElement ? translations[perElement].gpuOffset - translations[0].gpuOffset : 0;
      const Int cpuStride = perElement ? translations[perElement].cpuOffset - translations[0].cpuOffset : 0;
      f.putU16(ToUShort(gpuStride)).putU16(ToUShort(cpuStride)).putU16(ToUShort(perElement));
      for(Int i = 0; i < perElement; i++) PutTranslation(f, translations[i]);
   }
   else
   {
      f.putVarUInt(UInt(translations.elms()));
      for(Int i = 0; i < translations.elms(); i++) PutTranslation(f, translations[i]);
   }
   if(!defaults.elms())
   {
      f.putByte(0);
      return f.ok();
   }
   f.putByte(1);
   // The block takes exactly gpuSize bytes: longer defaults are cut, shorter ones filled up.
   const Int n = std::min(defaults.elms(), gpuSize);
   f.put(defaults.data(), n);
   if(n < gpuSize) f.writeBytes(nullptr, gpuSize - n);
   return f.ok();
}

Bool ShaderCompiler::Shader::save(File &f, const ShaderCompiler &group)const
{
   f.putStr(name);
   if(compute())
   {
      const SubShader &cs = stages[ST_CS];
      // A codeIndex of -1 is written as 0xFFFFFFFF.
      f.putUInt(UInt(cs.codeIndex));
      f.putU16(ToUShort(cs.bufferLinkSet)).putU16(ToUShort(cs.imageLinkSet)).putU16(ToUShort(cs.rwImageLinkSet));
   }
   else
      for(Int s = 0; s < ST_CS; s++)      // the graphics stages
      {
         const SubShader &stage = stages[s];
         f.putUInt(UInt(stage.codeIndex));
         f.putU16(ToUShort(stage.bufferLinkSet)).putU16(ToUShort(stage.imageLinkSet));
      }
   PutTechniqueBuffers(f, *this, group);
   PutSpecConstants(f, specConsts);
   return f.ok();
}

Bool SaveBufferLists(File &f, const Memc<BufferLinkSet> &sets, const ShaderCompiler &group)
{
   f.putVarUInt(UInt(sets.elms()));
   for(Int s = 0; s < sets.elms(); s++)
   {
      f.putVarUInt(UInt(sets[s].elms()));
      for(Int i = 0; i < sets[s].elms(); i++)
      {
         const BufferLinkEntry &e = sets[s][i];
         const Int index = BufferIndex(group, e.name);
         // The links were gathered from the compile's reflection, but group.buffers has since been
         // rebuilt from the SPIR-V; a buffer known only to the former ends here.
         if(index < 0) FatalExit(Str("Buffer not found in Shader: ") + e.name);
         ConstantIndex ci;
         ci.set(e.slot, index);
         f.putByte(ci.bindSlot).putU16(ci.index);
      }
   }
   return f.ok();
}

Bool SaveImageLists(File &f, const Memc<ImageLinkSet> &sets, const Memc<Str8> &names)
{
   f.putVarUInt(UInt(sets.elms()));
   for(Int s = 0; s < sets.elms(); s++)
   {
      f.putVarUInt(UInt(sets[s].elms()));
      for(Int i = 0; i < sets[s].elms(); i++)
      {
         const Int index = NameIndex(names, sets[s][i].name);
         if(index < 0) FatalExit("Image not found in Shader");
         ConstantIndex ci;
         ci.set(sets[s][i].bindSlot, index);
         f.putByte(ci.bindSlot).putU16(ci.index);
      }
   }
   return f.ok();
}

// Returns false with the report in the group's messages when a stage failed, before anything is
// written, so an existing destination stays untouched.
Bool CompileGroupStages(ShaderCompiler &group, ThreadPool &pool)
{
   Tables t;
   QueueStages(group, t, pool);
   if(!Collect(group, t)) return false;
   SortTechniques(t.graphics);
   SortTechniques(t.compute);
   Memc<Buffer> aside;
   // Must follow Collect, which fills the code tables, and precede CarryDefaults, which needs both
   // the rebuilt buffers and the old ones.
   ReflectCodes(group, t, pool, aside);
   CarryDefaults(group, aside);
   // Without a destination the group is compiled and reflected only; the results stay in the
   // group.
   if(!group.dest.is()) return true;
   return WriteFile(group, t);
}

} // namespace TG
