/*
 * Keeps compiled shader stages on disk under a 128-bit content key and gives them back when the
 * same inputs return. The first key call runs setup, which reads the environment switch and hashes
 * the shader headers, the compiler's sources and the tool identities; a key mixes these with one
 * stage's source, entry point and defines. load and store turn the key into a path, and both do
 * nothing until setup has set enabled, so key or setup comes first. The Get and Put functions
 * mirror each other field by field, so a change to one side needs the same change to the other.
 */
#include "Graphics/Shader/ShaderCache.h"

#include "File/File.h"
#include "File/FileSystem.h"
#include "File/PakSet.h"
#include "Graphics/Shader/ShaderCompilerTools.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Path.h"
#include "Platform/FileLock.h"
#include "Platform/FileSystem.h"
#include "Platform/Platform.h"

#include <cstring>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace TG {

// Stored with release order as the last act of setup and read with acquire order in key: a thread
// that sees true also sees the finished root, hashes and tools.
std::atomic<Bool> ShaderCache::initialized{false};
Bool              ShaderCache::enabled = false;
Str               ShaderCache::root = ".shader_cache";
// Covers all headers found below the shader folder, not just those a stage includes, so an edit to
// one header changes the key of every stage.
ShaderCacheKey    ShaderCache::universeHash;
ShaderCacheKey    ShaderCache::compilerHash;
Str8              ShaderCache::tools;
SyncLock          ShaderCache::setupLock;
SyncLock          ShaderCache::statsLock;
Int               ShaderCache::hits          = 0;
Int               ShaderCache::misses        = 0;
Int               ShaderCache::stores        = 0;
Int               ShaderCache::writeFailures = 0;

namespace {

constexpr UInt EntryMagic   = 0x43434853; // "SHCC"
// Goes into both the key and the entry's header. A new number therefore leads to other paths, and
// readEntry refuses a file that carries the old one. Raise it when the record layout changes.
constexpr UInt EntryVersion = 4;

// Smallest encoded sizes of the entry's records: a count that needs more bytes than are left is a
// damaged entry, found before anything is sized to it.
constexpr Int BufferRecordMin      = 1 + 4 + 1 + 4 + 4;
// Name, three ints, translation count and defaults size: at least 15 bytes. A count of 100 with
// fewer than 1500 bytes left is thus refused before the list is sized.
constexpr Int ParamRecordMin       = 1 + 4 + 4 + 4 + 1 + 1;
constexpr Int ImageRecordMin       = 1 + 4;
constexpr Int SignatureRecordMin   = 5 + 1;
constexpr Int TranslationRecordSize = 12;

// The compiler's own sources below the project folder: a change to any of them changes every key.
constexpr CChar8 *CompilerSources[] = {
   "Engine/Source/Graphics/Shader/ShaderCompiler.cpp",
   "Engine/Source/Graphics/Shader/ShaderCompilers.cpp",
   "Engine/Source/Graphics/Shader/ShaderMain.cpp",
   "Engine/Source/Graphics/Shader/ShaderCache.cpp",
   "Engine/Source/Graphics/Shader/ShaderCache.h",
   "Engine/Source/Graphics/Shader/DxcDefaultTables.inc",
   "Engine/Source/Graphics/Shader/ShaderCompiler.h",
};

struct Hasher {                            // XXH3 128-bit, seed 0, default secret, fed piece by piece
   Hasher() { XXH3_INITSTATE(&state); reset(); }

   void reset() { XXH3_128bits_reset(&state); }
   // Pieces are joined without length or separator: "ab" then "c" hashes like "abc". Callers that
   // need a boundary feed a marker byte themselves.
   void feed (CPtr data, Long size) { if(size > 0) XXH3_128bits_update(&state, data, size_t(size)); }
   void feed (const Str8 &text) { feed(text.data(), text.length()); }
   void feed (const ShaderCacheKey &k) { feed(k.bytes, 16); }
   void feedByte(const Byte b) { feed(&b, 1); }
   void feedNarrow(const Str &text) { feed(Str8(text)); } // each unit's low byte

   ShaderCacheKey digest()const
   {
      const XXH128_hash_t h = XXH3_128bits_digest(&state);
      ShaderCacheKey k;
      for(Int i = 0; i < 8; i++)
      {
         // Low half first, each half from its least significant byte: a low64 of
         // 0x0102030405060708 gives bytes[0] = 0x08 and bytes[7] = 0x01. The shifts make this the
         // same on every host byte order.
         k.bytes[i]     = Byte(h.low64  >> (8 * i));
         k.bytes[8 + i] = Byte(h.high64 >> (8 * i));
      }
      return k;
   }

   XXH3_state_t state;
};

// Every byte of an open file, or nothing when it reads short.
Bool ReadWhole(File &f, Mems<Byte> &data)
{
   // Refused before the cast to Int below could cut the size.
   if(f.size() > INT_MAX_) return false;
   data.setNumDiscard(Int(f.size()));
   return f.get(data.data(), data.elms());
}

// Reaches HashHeader through the walk's untyped user pointer. The count lets setup tell a folder
// without headers from one that has some.
struct HeaderWalk {
   Hasher *hasher;
   Int     files;
};

Bool EndsWithDotH(const Str &name)
{
   // The length test keeps n - 2 in range. The compare is case-sensitive, so "a.H" and "a.hlsl"
   // fail.
   const Int n = name.length();
   return n >= 2 && name[n - 2] == '.' && name[n - 1] == 'h';
}

Int HashHeader(FileFind &entry, const Ptr user)
{
   if(entry.type != ENTRY_FILE || !EndsWithDotH(entry.name)) return FIND_ENTER;
   HeaderWalk &walk = *static_cast<HeaderWalk *>(user);
   const Str path = entry.fullName();
   File f;
   Mems<Byte> data;
   // An unreadable header is passed over and not counted; the walk goes on as for any other entry.
   if(!f.readStd(path) || !ReadWhole(f, data)) return FIND_ENTER;
   // The path goes in ahead of the contents, so renaming or moving a header changes the hash even
   // when its bytes stay the same.
   walk.hasher->feedNarrow(path);
   walk.hasher->feed(data.data(), data.elms());
   walk.files++;
   return FIND_ENTER;
}

CChar8 *ApiFolder(const Byte api)
{
   // The numbers are those of the group's api byte; 2 is also what key tests for specialization
   // constants. Other values share one folder, where the api byte inside the key still keeps
   // entries apart.
   switch(api)
   {
      case 0: return "dx";
      case 1: return "gl";
      case 2: return "vk";
      case 3: return "mtl";
   }
   return "unk";
}

// Null when any link of the chain from stage to group is null; callers then use api 0.
const ShaderCompiler *GroupOf(const ShaderCompiler::SubShader &stage)
{
   const ShaderCompiler::Shader *const shader = stage.shader;
   const ShaderCompiler::Source *const source = shader ? shader->source : nullptr;
   return source ? source->group : nullptr;
}

Bool IsSpecConst(const ShaderCompiler::Shader &shader, const Str8 &name)
{
   for(Int i = 0; i < shader.specConsts.elms(); i++)
      if(Equal(shader.specConsts[i].name.data(), name.data())) return true;
   return false;
}

// Byte 0 ends the name and byte 1 the value, so A=BC and AB=C feed different bytes. A hidden value
// is replaced by byte 3: the define's presence still counts, but A=1 and A=2 give one key.
void FeedDefine(Hasher &h, const ShaderCompiler::TextParam &p, const Bool valueHidden)
{
   h.feed(p.name);
   h.feedByte(0);
   if(valueHidden) h.feedByte(3);
   else            h.feed(p.value);
   h.feedByte(1);
}

void Count(Int &counter)
{
   // Held for the one increment, so concurrent load and store calls lose no count.
   const ScopedSyncLock hold(ShaderCache::statsLock);
   counter++;
}

// ---------------------------------------------------------------------------------------------
// entry records

Int GetInt(File &f) { return Int(f.getUInt()); }

// A record count, checked against what the file still holds.
Bool GetCount(File &f, const Int recordMin, Int &count)
{
   count = GetInt(f);
   // A stored value above the Int range arrives here as a negative count.
   if(!f.ok() || count < 0) return false;
   // Multiplied as Long, since a damaged count times the record size can exceed an Int.
   return f.expectLeft(Long(count) * recordMin);
}

Bool GetBlob(File &f, Mems<Byte> &blob)
{
   const UInt size = f.getVarUInt();
   // The size is checked against the rest of the file before memory is set aside for it.
   if(!f.ok() || size > UInt(INT_MAX_) || !f.expectLeft(Long(size))) return false;
   blob.setNumDiscard(Int(size));
   return f.get(blob.data(), blob.elms());
}

Bool GetParam(File &f, ShaderCompiler::Param &p)
{
   f.getStr8(p.name);
   p.elements = GetInt(f);
   p.cpuSize  = GetInt(f);
   p.gpuSize  = GetInt(f);
   const UInt count = f.getVarUInt();
   if(!f.ok() || count > UInt(INT_MAX_) || !f.expectLeft(Long(count) * TranslationRecordSize))
   {
      p.translations.clear();
      return false;
   }
   p.translations.setNum(Int(count));
   for(Int i = 0; i < p.translations.elms(); i++)
   {
      ShaderCompiler::Translation &t = p.translations[i];
      t.cpuOffset = GetInt(f);
      t.gpuOffset = GetInt(f);
      t.size      = GetInt(f);
   }
   // The loop tests no single read; this one test covers all of them, and a failure drops the
   // half-filled translations.
   if(!f.ok())
   {
      p.translations.clear();
      return false;
   }
   return GetBlob(f, p.defaults);
}

// A counted list of records, each read by get; false at the first record that reads short.
template<typename T, typename Get> Bool GetList(File &f, const Int recordMin, Mems<T> &list, Get get)
{
   Int count;
   if(!GetCount(f, recordMin, count)) return false;
   // The list has its full count before the records are read, so after a false return its tail may
   // be unread elements.
   list.setNum(count);
   for(Int i = 0; i < count; i++)
      if(!get(list[i])) return false;
   return f.ok();
}

Bool GetBuffer(File &f, ShaderCompiler::Buffer &b)
{
   f.getStr8(b.name);
   b.bindSlot     = GetInt(f);
   b.explicitSlot = f.getByte() != 0;
   b.size         = GetInt(f);
   return GetList(f, ParamRecordMin, b.params, [&](ShaderCompiler::Param &p) { return GetParam(f, p); });
}

Bool GetImages(File &f, Mems<ShaderCompiler::Image> &images)
{
   return GetList(f, ImageRecordMin, images, [&](ShaderCompiler::Image &image) {
      f.getStr8(image.name);
      image.bindSlot = GetInt(f);
      return f.ok();
   });
}

Bool GetSignature(File &f, Mems<ShaderCompiler::IO> &signature)
{
   return GetList(f, SignatureRecordMin, signature, [&](ShaderCompiler::IO &io) {
      io.semanticIndex = f.getByte();
      io.reg           = f.getByte();
      io.componentType = f.getByte();
      io.minPrecision  = f.getByte();
      io.mask          = f.getByte();
      f.getStr8(io.semanticName);
      return f.ok();
   });
}

// Negative values survive the trip: -1 is written as 0xFFFFFFFF and GetInt turns it back into -1.
void PutInt (File &f, const Int v) { f.putUInt(UInt(v)); }
void PutBlob(File &f, const Mems<Byte> &blob) { f.putVarUInt(UInt(blob.elms())); f.put(blob.data(), blob.elms()); }

void PutBuffer(File &f, const ShaderCompiler::Buffer &b)
{
   f.putStr(b.name);
   PutInt(f, b.bindSlot);
   f.putByte(b.explicitSlot ? 1 : 0);
   PutInt(f, b.size);
   // A full int, because GetList reads its counts that way; the translation count below is a
   // variable-length one, as GetParam expects.
   PutInt(f, b.params.elms());
   for(Int i = 0; i < b.params.elms(); i++)
   {
      const ShaderCompiler::Param &p = b.params[i];
      f.putStr(p.name);
      PutInt(f, p.elements);
      PutInt(f, p.cpuSize);
      PutInt(f, p.gpuSize);
      f.putVarUInt(UInt(p.translations.elms()));
      for(Int t = 0; t < p.translations.elms(); t++)
      {
         PutInt(f, p.translations[t].cpuOffset);
         PutInt(f, p.translations[t].gpuOffset);
         PutInt(f, p.translations[t].size);
      }
      PutBlob(f, p.defaults);
   }
}

void PutImages(File &f, const Mems<ShaderCompiler::Image> &images)
{
   PutInt(f, images.elms());
   for(Int i = 0; i < images.elms(); i++)
   {
      f.putStr(images[i].name);
      PutInt(f, images[i].bindSlot);
   }
}

void PutSignature(File &f, const Mems<ShaderCompiler::IO> &signature)
{
   PutInt(f, signature.elms());
   for(Int i = 0; i < signature.elms(); i++)
   {
      const ShaderCompiler::IO &io = signature[i];
      f.putByte(io.semanticIndex).putByte(io.reg).putByte(io.componentType).putByte(io.minPrecision).putByte(io.mask);
      f.putStr(io.semanticName);
   }
}

// The header is 24 bytes: magic, version and the key itself, which lets readEntry refuse a file
// lying under the wrong name. The stage's messages are not written.
void PutEntry(File &f, const ShaderCacheKey &key, const ShaderCompiler::SubShader &stage)
{
   f.putUInt(EntryMagic);
   f.putUInt(EntryVersion);
   f.put(key.bytes, 16);
   PutInt(f, stage.buffers.elms());
   for(Int i = 0; i < stage.buffers.elms(); i++) PutBuffer(f, stage.buffers[i]);
   PutImages(f, stage.images);
   PutImages(f, stage.rwImages);
   PutSignature(f, stage.inputs);
   PutSignature(f, stage.outputs);
   PutBlob(f, stage.code);
}

// An entry shipped in a mounted pak wins over the disk.
Bool OpenFromPaks(const Str &path, File &f)
{
   const Pak      *pak   = nullptr;
   const PakEntry *entry = nullptr;
   {
      // The lock covers the lookup only; the entry is read after its release, through the copied
      // pointers.
      const ScopedSyncLock hold(Paks.lock);
      if(const PakSetNode *const node = Paks.find(path))
      {
         pak   = node->pak;
         entry = node->entry;
      }
   }
   return pak && f.readPakFile(*entry, *pak, nullptr, nullptr, true);
}

Str8 OptimiserPath()
{
   const char *const sdk = Platform::GetEnv("VULKAN_SDK");
   if(!sdk) return Str8();
   const Str8 path = Str8(sdk) + "/bin/spirv-opt";
   FileInfo info;
   return path.is() && info.get(Str(path)) ? path : Str8();
}

} // namespace

Str ShaderCacheKey::text()const { return BytesToHex(bytes, 16); }

// Size, modify time and SHA-256 all count, so a tool replaced by a byte-identical copy with a new
// time still changes the keys. The text is only hashed and logged, hence the unpadded numbers.
Str ToolIdentity(const Str &path)
{
   FileInfo info;
   if(!info.get(path) || info.type != ENTRY_FILE) return "missing";
   const DateTime &t = info.modifyTime;
   Str id = Str("sz=") + ULong(info.size) + ";mt=" + Int(t.year) + "-" + Int(t.month) + "-" + Int(t.day) + "T" + Int(t.hour) + ":"
          + Int(t.minute) + ":" + Int(t.second) + ";sha256=";
   File f;
   if(!f.readStd(path)) return id + "missing";
   const SHA256Digest digest = f.sha256();
   return id + BytesToHex(digest.b, 32);
}

ShaderCacheKey ShaderCache::hashHeaders(const Str &folder, Int &files)
{
   Hasher h;
   HeaderWalk walk{&h, 0};
   FindFilesRecursive(folder, HashHeader, &walk);
   files = walk.files;
   return h.digest();
}

ShaderCacheKey ShaderCache::hashCompilerSources(const Str &rootPath)
{
   Hasher h;
   for(CChar8 *const source : CompilerSources)
   {
      const Str path = rootPath + "/" + source;
      // Includes rootPath, so the same sources under another root give another hash.
      h.feedNarrow(path);
      File f;
      Mems<Byte> data;
      if(!f.readStd(path))
      {
         // Stands in for the contents, so a source that appears later changes the hash. The 7 is
         // the word's length without its terminator.
         h.feed("missing", 7);
         continue;
      }
      if(ReadWhole(f, data)) h.feed(data.data(), data.elms());
   }
   return h.digest();
}

Str8 ShaderCache::toolIdentities()
{
   const Str  dxc = FindDxcompiler();
   const Str  opt = Str(OptimiserPath());
   const Str  text = Str("dxc[") + dxc + "=" + ToolIdentity(dxc) + "]|opt[" + opt + "=" + ToolIdentity(opt) + "]";
   return Str8(text);
}

void ShaderCache::setup()
{
   const ScopedSyncLock hold(setupLock);
   // Tested again under the lock: of several threads that found it false in key, the first does
   // the work and the rest return here. Relaxed order is enough because the lock orders them.
   if(initialized.load(std::memory_order_relaxed)) return;
   const char *const switchText = Platform::GetEnv("TG_SHADER_CACHE");
   // Only the exact text "0" turns the cache off; an unset variable or "false" leaves it on.
   enabled = !switchText || std::strcmp(switchText, "0") != 0;
   root    = ".shader_cache";

   Int files = 0;
   universeHash = hashHeaders(ShaderSourceFolder(), files);
   // The fallback folders are tried one after another, each only while no header has been found.
   if(!files) universeHash = hashHeaders("Engine/Source/Shaders", files);
   if(!files) universeHash = hashHeaders("Source/Shaders", files); // with nothing found, the hash of no input
   compilerHash = hashCompilerSources(EngineSourceRoot());
   tools        = toolIdentities();

   const Str fields = Str(" universe_hash=") + universeHash.text() + " compiler_hash=" + compilerHash.text() + " tools=" + Str(tools);
   if(enabled)
   {
      CreateDirectories(root);
      {
         const ScopedSyncLock counting(statsLock);
         hits = misses = stores = writeFailures = 0;
      }
      LogLine(Str(u"[ShaderCache] enabled \u2014 root=") + root + fields);
   }
   else LogLine(Str("[ShaderCache] disabled via TG_SHADER_CACHE=0") + fields);
   initialized.store(true, std::memory_order_release);
}

ShaderCacheKey ShaderCache::key(const ShaderCompiler::SubShader &stage)
{
   if(!initialized.load(std::memory_order_acquire)) setup();
   // An empty key for a disabled cache; load and store test enabled themselves and never use it.
   if(!enabled) return {};
   const ShaderCompiler::Shader *const shader = stage.shader;
   const ShaderCompiler::Source *const source = shader ? shader->source : nullptr;
   const ShaderCompiler         *const group  = GroupOf(stage);
   const Byte api = group ? group->api : 0;

   Hasher h;
   const Byte version[4] = {Byte(EntryVersion), 0, 0, 0};
   h.feed(version, 4);
   const Byte head[6] = {api, group ? group->flags : Byte(0), stage.stage, shader ? shader->model : Byte(0), 0,
                         Byte(shader && shader->reflectOnly ? 1 : 0)};
   h.feed(head, 6);
   h.feed(universeHash);
   h.feed(compilerHash);
   h.feed(tools);
   h.feed(stage.entry);
   if(source)
   {
      for(Int i = 0; i < source->path.length(); i++)
      {
         const Char unit = source->path[i];
         // Both bytes of each unit, low first, unlike feedNarrow: U+0141 gives 0x41 0x01 and "A"
         // gives 0x41 0x00, so the two stay distinct.
         const Byte bytes[2] = {Byte(unit), Byte(unit >> 8)};
         h.feed(bytes, 2);
      }
      h.feed(source->data.data(), source->data.elms());
   }
   if(shader)
   {
      // A specialization constant's value is set when the pipeline is made, not compiled in.
      for(Int i = 0; i < shader->variantParams.elms(); i++)
      {
         const ShaderCompiler::TextParam &p = shader->variantParams[i];
         FeedDefine(h, p, api == 2 && IsSpecConst(*shader, p.name));
      }
      // Ends the variant defines, so moving a define from that list to the extra ones changes the
      // key.
      h.feedByte(2);
      for(Int i = 0; i < shader->extraParams.elms(); i++) FeedDefine(h, shader->extraParams[i], false);
   }
   else h.feedByte(2);
   return h.digest();
}

// The first two hex digits become a folder, which spreads the entries over at most 256 of them per
// api. A Vulkan key starting 3fa0 lands in .shader_cache/vk/3f/ under a name that starts with a0.
Str ShaderCache::entryPath(const ShaderCacheKey &k, const ShaderCompiler::SubShader &stage)
{
   const ShaderCompiler *const group = GroupOf(stage);
   const Str hex = k.text();
   Str path = root + "/" + ApiFolder(group ? group->api : 0) + "/";
   path += hex[0];
   path += hex[1];
   path += "/";
   path += hex.data() + 2;
   path += ".cache";
   return path;
}

Bool ShaderCache::readEntry(File &f, const ShaderCacheKey &expected, ShaderCompiler::SubShader &stage)
{
   ShaderCacheKey found;
   const UInt magic   = f.getUInt();
   const UInt version = f.getUInt();
   f.getZeroFill(found.bytes, 16);
   if(!f.ok() || magic != EntryMagic || version != EntryVersion || !(found == expected)) return false;

   // The && chain reads the lists in the order PutEntry wrote them and stops at the first that
   // fails. After a false return the stage may hold some of these lists; just the code is cleared.
   const Bool ok = GetList(f, BufferRecordMin, stage.buffers, [&](ShaderCompiler::Buffer &b) { return GetBuffer(f, b); })
                && GetImages(f, stage.images) && GetImages(f, stage.rwImages) && GetSignature(f, stage.inputs) && GetSignature(f, stage.outputs);
   if(!ok || !GetBlob(f, stage.code))
   {
      stage.code.clear();
      return false;
   }
   return f.ok();
}

Bool ShaderCache::load(const ShaderCacheKey &k, ShaderCompiler::SubShader &stage)
{
   if(!enabled) return false;
   const Str path = entryPath(k, stage);
   File f;
   const Bool opened = OpenFromPaks(path, f) || f.readStd(path);
   if(!opened || !readEntry(f, k, stage))
   {
      // An absent file and a damaged or outdated one count alike as a miss.
      Count(misses);
      return false;
   }
   // Set only after the whole entry was read. Older messages go, as the entry holds none.
   stage.state = ShaderCompiler::SubShader::COMPILED;
   stage.messages.clear();
   Count(hits);
   return true;
}

void ShaderCache::store(const ShaderCacheKey &k, const ShaderCompiler::SubShader &stage)
{
   if(!enabled || stage.state != ShaderCompiler::SubShader::COMPILED) return;
   const Str path = entryPath(k, stage);
   const Str folder = PathDirectory(path);
   if(folder.is()) CreateDirectories(folder);

   // The temporary name is shared: while one writer holds it, a second one gives up.
   const Str temp = path + "@tmp";
   const int held = Platform::FileLockTry(SystemPath(temp).data());
   File f;
   if(held < 0 || !f.write(temp))
   {
      // Only the lock's holder may remove the temporary file; without the lock it belongs to
      // another writer.
      if(held >= 0) Platform::RemoveEntry(SystemPath(temp).data());
      Platform::FileLockRelease(held);
      Count(writeFailures);
      return;
   }
   PutEntry(f, k, stage);
   // Flushed before the test, so that a write error held back in the buffer still shows up here.
   const Bool written = f.flush() && f.ok();
   f.del();
   // The entry gets its final name only once it is completely written, so load does not find a
   // half-written file there.
   const Bool moved = written && RenameFile(temp, path);
   // Done while the lock is still held; after the release the name could already be another
   // writer's file.
   if(!moved) Platform::RemoveEntry(SystemPath(temp).data());
   Platform::FileLockRelease(held);
   // Both operands are Int variables, so the conditional yields a reference and Count changes the
   // chosen counter itself.
   Count(moved ? stores : writeFailures);
}

} // namespace TG
