#pragma once
// The on-disk cache of compiled shader stages: one "SHCC" entry file per stage below ".shader_cache",
// found by a 16-byte key over everything that decides the stage's output. Set up once per process;
// after set-up its state is only read, so stage jobs use it from several workers at once.
#include "Graphics/Shader/ShaderCompiler.h"
#include "Misc/Sync.h"

#include <atomic>

namespace TG {

struct File;

struct ShaderCacheKey {                    // an XXH3 128-bit digest: the low 64 bits, then the high, each little-endian
   Byte bytes[16] = {};

   Str  text()const;                       // 32 upper-case hexadecimal digits in byte order
   Bool operator==(const ShaderCacheKey &k)const = default;
};

struct ShaderCache {
   static void           setup    ();     // once per process; later calls return at once
   static ShaderCacheKey key      (const ShaderCompiler::SubShader &stage);  // 16 zero bytes while disabled
   static Bool           load     (const ShaderCacheKey &key, ShaderCompiler::SubShader &stage); // true: filled and compiled
   static void           store    (const ShaderCacheKey &key, const ShaderCompiler::SubShader &stage); // the outcome is counted
   static Str            entryPath(const ShaderCacheKey &key, const ShaderCompiler::SubShader &stage);

   static Bool           readEntry  (File &f, const ShaderCacheKey &key, ShaderCompiler::SubShader &stage); // an open entry from its start; false on any mismatch or short read
   static ShaderCacheKey hashHeaders(const Str &folder, Int &files); // the ".h" files below folder; files: how many were hashed
   static ShaderCacheKey hashCompilerSources(const Str &root);       // the compiler's own sources below the project folder
   static Str8           toolIdentities();                           // the HLSL front end's and the optimiser's identities

   static std::atomic<Bool> initialized;
   static Bool              enabled;       // fixed by setup, only read afterwards
   static Str               root;          // ".shader_cache", relative to the current folder
   static ShaderCacheKey    universeHash;  // the shader headers
   static ShaderCacheKey    compilerHash;  // the compiler's own sources
   static Str8              tools;
   static SyncLock          setupLock;     // held for the whole set-up
   static SyncLock          statsLock;     // guards the four counters
   static Int               hits, misses, stores, writeFailures; // since set-up
};

Str ToolIdentity(const Str &path);         // size, last write (UTC) and SHA-256 of a file; "missing" when it is none

} // namespace TG
