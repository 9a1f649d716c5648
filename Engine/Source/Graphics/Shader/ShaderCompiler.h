#pragma once
// The run-time shader compiler's model. A compile group (ShaderCompiler) names one output file and
// holds its HLSL sources; each source holds its shaders (technique variants), each shader its five
// stages. The stage compile, the reflection and the file writer fill and read these records.
#include "Graphics/Shader/ShaderParam.h"
#include "Graphics/Shader/ShaderStages.h"
#include "Memory/Map.h"
#include "Memory/Memc.h"
#include "Memory/Mems.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"
#include "Misc/Text.h"

#include <atomic>

namespace TG {

struct File;
struct ThreadPool;

enum SHADER_MODEL : Byte {                 // one per source and per shader; 8 to 10 go to the older compiler in the reflection pass
   SM_4   = 8,                             // 4.0
   SM_4_1 = 9,
   SM_5   = 10,
   SM_6   = 11,
   SM_6_2 = 12,
   SM_6_5 = 13,
};


Str8 ShaderProfile(Byte stage, Byte model); // "vs_5_0", "ps_6_2"...; any model but 8 to 13 is fatal ("Invalid Shader Model")

// The text encoding a source or an included file starts with, after its byte-order mark was
// skipped; a file of one byte or less, or one without a mark, is left at its first byte.
enum TEXT_ENCODING : Byte { TEXT_8BIT, TEXT_UTF16, TEXT_UTF8 };
TEXT_ENCODING SkipByteOrderMark(File &f);
UInt          TextCodePage     (TEXT_ENCODING encoding); // what a text blob declares: 0 the system's, 1200, 65001

struct ShaderCompiler {                    // one compile group: one output file
   struct TextParam {                      // a preprocessor define
      Str8 name, value;
   };
   struct SpecConst {                      // a specialization constant written with the technique
      Str8 name;
      UInt id    = 0;
      Int  value = 0;
   };
   using Translation = ShaderParam::Translation; // a constant's copy rule, as the shader parameters keep it
   struct Param {                          // one constant inside a buffer
      Str8              name;
      Int               elements = 0;      // array length; 0 or 1 for a single value
      Int               cpuSize  = 0;      // bytes of the engine-side value, tightly packed
      Int               gpuSize  = 0;      // bytes from its first translated byte to its last
      Memc<Translation> translations;      // sorted by CPU offset
      Mems<Byte>        defaults;          // gpuSize bytes in the buffer's layout, or empty

      void copyDefaults(const Param &from); // from's default value, carried from its layout into this one's through the CPU layout
      Bool save        (File &f)const;      // the file's ok flag
   };
   struct Buffer {
      Str8        name;
      Int         bindSlot = -1;
      Int         size     = 0;            // bytes
      Bool        explicitSlot = false;    // bound at a slot of its own, not one the compiler gave it
      Mems<Param> params;
   };
   struct Image {
      Str8 name;
      Int  bindSlot = -1;
   };
   struct IO {                             // one signature element, as the signature descriptions give it
      Byte semanticIndex = 0, reg = 0, componentType = 0, minPrecision = 0, mask = 0;
      Str8 semanticName;

      Int  effectiveRegister(const Mems<IO> &list)const; // reg less the system values at lower registers of list
      Bool match(const Mems<IO> &list, const IO &other, const Mems<IO> &otherList)const;
   };

   // A stage's state, read by the jobs of its neighbouring stages while it compiles: every store
   // publishes what the stage wrote before it (its signature first of all). Sequentially
   // consistent, so that of two neighbours finishing at once at least one sees the other compiled.
   struct StageState {
      std::atomic<Byte> value{0};

      StageState(const Byte v = 0) : value(v) {}
      StageState(const StageState &s) : value(Byte(s)) {}
      StageState &operator=(const StageState &s) { return *this = Byte(s); }
      StageState &operator=(const Byte v) { value.store(v); return *this; }
      operator Byte()const { return value.load(); }
   };

   struct Shader;
   struct Source;

   struct SubShader {                      // one stage of one shader
      enum STATE : Byte { NOT_COMPILED, FAILED, COMPILED };

      Shader     *shader = nullptr;        // linked by compile
      Byte        stage  = 0;              // SHADER_STAGE, set by compile for a stage with an entry
      StageState  state  = NOT_COMPILED;
      Str8        entry;                   // the HLSL function; empty: the shader has no such stage
      Str         messages;                // compiler output and errors of this stage
      Mems<Buffer> buffers;
      Mems<Image> images, rwImages;
      Mems<IO>    inputs, outputs;         // the stage's signature, for the interface check only
      Mems<Byte>  code;                    // SPIR-V
      Int         codeIndex        = -1;   // into the output file's tables, -1 until assigned
      Int         bufferLinkSet    = -1;
      Int         imageLinkSet     = -1;
      Int         rwImageLinkSet   = -1;

      void compile();                      // the cache, else the reflection and final passes; then the interface check. state: COMPILED or FAILED
      static Bool matchInterface(const SubShader &earlier, const SubShader &later, Str &messages); // false with a line per unmatched element
   };

   struct Shader {                         // one technique variant
      Str             name;                // the base name; compile appends the variant suffix
      Byte            model       = SM_5;
      Bool            reflectOnly = false; // compiled and reflected for its buffers and images, never written as a technique
      Memc<TextParam> variantParams;       // defines whose values make up the variant name
      Memc<TextParam> extraParams;         // defines that do not appear in the name
      Memc<SpecConst> specConsts;          // a variant param named like one of these is not passed as a define
      SubShader       stages[ST_NUM];      // by stage code
      Source         *source = nullptr;    // linked by compile

      void variantName();                  // appends every variant value; more than one value not one character long is fatal
      Bool compute    ()const { return stages[ST_CS].entry.is(); }
      Bool save       (File &f, const ShaderCompiler &group)const; // the technique record, its buffers by their place in the group's map; the file's ok flag
   };

   struct Source {                         // one HLSL file of the group
      Str             path;
      Mems<Byte>      data;                // the file's bytes after its byte-order mark
      Bool            textBlob = false;    // data goes to the front end as a text blob in codePage; false: plain 8-bit text
      UInt            codePage = 0;        // 0 the system's, 1200 UTF-16, 65001 UTF-8
      Memc<Shader>    shaders;
      Byte            model = SM_5;        // decides how the file is read
      ShaderCompiler *group = nullptr;     // linked by compile

      Bool load();                         // false when the file cannot be read whole; a byte-order mark where plain text is expected is fatal
   };

   using BufferMap = Map<Str8, Buffer, Compare>; // byte by byte: its order is the buffer order of the output file
   using CompileStagesFunc = Bool (*)(ShaderCompiler &group, ThreadPool &pool);

   Str          dest;                      // the compiled file written by a successful compile; empty: nothing written. Names the group in messages
   Str          messages;                  // the group's errors, one a line
   Byte         api   = 0;                 // 0: sources below model 6.0 are read as plain text; also part of the cache key
   Byte         flags = 0;                 // SHADER_COMPILER_FLAG bits; part of the cache key
   Memc<Source> sources;
   BufferMap    buffers;
   Memc<Str8>   imageNames, rwImageNames;  // sorted by unsigned bytes, no duplicates: the name indexes of the output file
   SyncLock     lock;                      // held by reflection jobs while they merge into buffers and the name lists
   Int          graphicsTechniques = 0;    // counted by compile: the sizes of the technique tables
   Int          computeTechniques  = 0;

   Bool run    (ThreadPool &pool);         // sets up the shader cache and the defaults check, compiles, logs the outcome, the cache figures and the permutations; compile's result
   Bool compile(ThreadPool &pool);         // false with the reason in messages
   Bool error  (const Str &text);          // appends text on a line of its own; always false

   // What compile runs once the sources are loaded and the variants named: the stage jobs, the
   // reflection and the file writer. Null: compile reports that no stage compiler is present.
   static CompileStagesFunc CompileStages;
};

enum SHADER_COMPILER_FLAG : Byte {
   SHADER_COMPILER_ENTRY_AS_MAIN = 1 << 0, // every entry point compiled under the name "main"
};

} // namespace TG
