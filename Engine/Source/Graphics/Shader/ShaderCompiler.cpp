/*
 * Takes one compile group from source files to the stage compile. run sets up the shader cache and
 * the defaults check, then calls compile, which loads the sources, completes the variant names,
 * links the records to their owners and hands the group to CompileStages. Ordinary errors gather
 * in the group's messages and return as false; a broken fixed rule, such as an unknown model, is
 * fatal.
 */
#include "Graphics/Shader/ShaderCompiler.h"

#include "Application/Error.h"
#include "File/File.h"
#include "Graphics/Shader/ShaderCache.h"
#include "Graphics/Shader/ShaderDefaultsCheck.h"
#include "Graphics/Shader/ShaderOutput.h"
#include "Graphics/Shader/ShaderPermutations.h"
#include "Misc/Log.h"

#include <cstring>

namespace TG {

ShaderCompiler::CompileStagesFunc ShaderCompiler::CompileStages = CompileGroupStages;

Str8 ShaderProfile(const Byte stage, const Byte model)
{
   static constexpr CChar8 Letters[ST_NUM] = {'v', 'h', 'd', 'p', 'c'};
   static constexpr CChar8 *Digits[] = {"4_0", "4_1", "5_0", "6_0", "6_2", "6_5"}; // from SM_4 on
   // Must come before the subtraction below, which would index outside Digits: model 12 gives 12 -
   // 8 = 4, the "6_2" entry.
   if(model < SM_4 || model > SM_6_5) FatalExit("Invalid Shader Model");
   Str8 profile;
   profile += stage < ST_NUM ? Letters[stage] : '?';
   profile += "s_";
   profile += Digits[model - SM_4];
   return profile;
}

TEXT_ENCODING SkipByteOrderMark(File &f)
{
   if(f.size() <= 1) return TEXT_8BIT;
   Byte start[3] = {};
   const Int got = f.readBytes(start, 3);
   if(got >= 2 && start[0] == 0xFF && start[1] == 0xFE)
   {
      // Three bytes were read but this mark has two, so the third is text again; the UTF-8 mark
      // uses all three.
      f.setPos(2);
      return TEXT_UTF16;
   }
   if(got == 3 && start[0] == 0xEF && start[1] == 0xBB && start[2] == 0xBF) return TEXT_UTF8;
   f.setPos(0);
   return TEXT_8BIT;
}

UInt TextCodePage(const TEXT_ENCODING encoding)
{
   switch(encoding)
   {
      case TEXT_8BIT:  return 0;
      case TEXT_UTF16: return 1200;
      case TEXT_UTF8:  return 65001;
   }
   FatalExit("Invalid encoding");
}

// ---------------------------------------------------------------------------------------------
// the group

Bool ShaderCompiler::error(const Str &text)
{
   messages.endLine();
   messages += text;
   return false;
}

// Appends to name, so a second call would add the suffix twice. Values "1", "0" and "12" turn
// "Blur" into "Blur1012"; an empty value counts as not one character long too. Two such values
// could collide: "11" with "222" reads like "112" with "22".
void ShaderCompiler::Shader::variantName()
{
   Int notOneCharacter = 0;
   for(Int i = 0; i < variantParams.elms(); i++)
   {
      const Str8 &value = variantParams[i].value;
      for(Int c = 0; c < value.length(); c++) name += value[c];
      if(value.length() != 1) notOneCharacter++;
   }
   // Values run together without separators: only one of them may have another length than one.
   if(notOneCharacter > 1) FatalExit("Shader Param: more than one multi-char param value (ambiguous variant name)");
}

namespace {

// Every data byte after the mark, in one exact read. Sources larger than a container can hold are
// not read.
Bool ReadRest(File &f, Mems<Byte> &data)
{
   const Long left = f.left();
   if(left > INT_MAX_) return false;
   data.setNumDiscard(Int(left));
   return f.get(data.data(), data.elms());
}

} // namespace

Bool ShaderCompiler::Source::load()
{
   textBlob = false;
   codePage = 0;
   File f;
   if(!f.readFromPaks(path, nullptr, nullptr, false) && !f.readStd(path)) return false;
   const TEXT_ENCODING encoding = SkipByteOrderMark(f);
   // The older compiler takes the bytes as they are read: a marked file would need a conversion.
   const Byte api = group ? group->api : 0;
   if(model < SM_6 && api == 0)
   {
      if(encoding != TEXT_8BIT)
         FatalExit("File expected to be in ANSI encoding for performance reasons\nFile: \"Engine/Source/Graphics/Shader Compiler\"\nLine: 1070");
      return ReadRest(f, data);
   }
   // Reached from model 6.0 on or with a non-zero api: a mark is allowed here. textBlob is set
   // after the read, so a failed load leaves it false.
   codePage = TextCodePage(encoding);
   if(!ReadRest(f, data)) return false;
   textBlob = true;
   return true;
}

Bool ShaderCompiler::compile(ThreadPool &pool)
{
   graphicsTechniques = computeTechniques = 0;
   for(Int s = 0; s < sources.elms(); s++)
   {
      Source &source = sources[s];
      // Linked before load, which reads api through it; a null group would count as api 0.
      source.group = this;
      if(!source.load()) return error(Str("Can't open file:") + source.path);
      for(Int i = 0; i < source.shaders.elms(); i++)
      {
         Shader &shader = source.shaders[i];
         shader.source = &source;
         shader.variantName();
         for(Int stage = 0; stage < ST_NUM; stage++)
         {
            SubShader &sub = shader.stages[stage];
            if(!sub.entry.is()) continue;
            sub.stage  = Byte(stage);
            sub.shader = &shader;
         }
         // Named and linked, but left out of the counts that size the technique tables.
         if(shader.reflectOnly) continue;
         if(shader.compute()) computeTechniques++;
         else                 graphicsTechniques++;
      }
   }
   if(!CompileStages) return error("Can't compile the stages: no stage compiler is present");
   return CompileStages(*this, pool);
}

Bool ShaderCompiler::run(ThreadPool &pool)
{
   ShaderCache::setup();
   ShaderDefaultsCheck::setup();
   const Bool compiled = compile(pool);
   if(!compiled)
   {
      Str line = Str("Failed to compile \"") + dest + "\"";
      if(messages.is())
      {
         line += ":\n";
         line += messages;
      }
      LogLine(line);
   }
   if(ShaderCache::enabled)
   {
      Int hits, misses, stores, writeFailures;
      {
         // The counters are copied under one lock so that the figures belong together, and logged
         // after its release. They run since set-up, so groups compiled earlier are included.
         ScopedSyncLock hold(ShaderCache::statsLock);
         hits          = ShaderCache::hits;
         misses        = ShaderCache::misses;
         stores        = ShaderCache::stores;
         writeFailures = ShaderCache::writeFailures;
      }
      LogLine(Str("[ShaderCache] \"") + UnixPath(dest) + "\" hits=" + hits + " misses=" + misses + " stores=" + stores
              + " write_failures=" + writeFailures);
   }
   LogShaderPermutations();
   return compiled;
}

} // namespace TG
