/*
 * Answers the HLSL front end's include requests with file contents, in two styles. Include11
 * returns a bare pointer and hides the file's folder in the bytes before it, so a nested Open
 * resolves from its parent's pointer alone and Close can find the allocation again. Include12 is
 * reference counted, takes the path as it is given and hands out a separate text blob that the
 * receiver owns.
 */
#include "Graphics/Shader/ShaderIncludes.h"

#include "Application/Error.h"
#include "File/File.h"
#include "File/PakSetLookup.h"
#include "Graphics/Shader/ShaderCompiler.h"
#include "Memory/Mem.h"
#include "Misc/Path.h"
#include "Misc/Str.h"

#include <cstring>

namespace TG {

const Guid IID_IUnknown            = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const Guid IID_INoMarshal          = {0xECC8691B, 0xC1DB, 0x4DC0, {0x85, 0x5E, 0x65, 0xF6, 0xC5, 0x51, 0xAF, 0x49}};
const Guid IID_IDxcIncludeHandler  = {0x7F61FC7D, 0x950D, 0x467F, {0xB3, 0xE3, 0x3C, 0x02, 0xFB, 0x49, 0x18, 0x7C}};

namespace {

constexpr Int HeaderUnits = IncludeBlockHeader / Int(sizeof(Char)); // the folder's units, the terminator included

// The path must not be empty, since its last unit is read; both callers test is() first.
Bool EndsWithSeparator(const Str &path)
{
   const Char last = path[path.length() - 1];
   return last == '/' || last == '\\';
}

Str HeaderFolder(CPtr data)
{
   Char folder[HeaderUnits];
   std::memcpy(folder, static_cast<const Byte *>(data) - IncludeBlockHeader, sizeof(folder));
   folder[HeaderUnits - 1] = 0;
   return Str(folder);
}

// The folder the named file is opened from, ending in a separator unless it is empty.
Str IncludeFolder(const Str &name, CPtr parentData, CChar *baseDir)
{
   Str dir = PathDirectory(name);
   // A relative name hangs below the including file's folder, or below baseDir for the main
   // source; an absolute one ignores both.
   if(!FullPath(dir.data()))
   {
      Str base = parentData ? HeaderFolder(parentData) : Str(baseDir);
      if(base.is() && !EndsWithSeparator(base)) base += Char('\\');
      dir = PathNormalize(base + dir);
   }
   if(dir.is() && !EndsWithSeparator(dir)) dir += Char('\\');
   return dir;
}

} // namespace

UInt Include11::Open(Int, CChar8 *name, CPtr parentData, CPtr *data, UInt *bytes)
{
   if(data)  *data  = nullptr;
   if(bytes) *bytes = 0;
   if(!name || !data || !bytes) return IncludeFailed;
   baseDir[sizeof(baseDir) / sizeof(baseDir[0]) - 1] = 0;
   const Str wide(name);                   // one unit per byte
   const Str dir  = IncludeFolder(wide, parentData, baseDir);
   const Str path = dir + PathFileName(wide.data());
   File f;
   if(!f.readStd(path)) return IncludeFailed;
   // The bytes go to the compiler as they were read: a file that needs converting is a fault of the sources.
   if(SkipByteOrderMark(f) != TEXT_8BIT)
      FatalExit("File expected to be in ANSI encoding for performance reasons\nFile: \"Engine/Source/Graphics/Shader Compiler\"\nLine: 614");
   const Long n = f.left();
   if(n > Long(INT_MAX_) - IncludeBlockHeader) return IncludeFailed;
   // One allocation: the folder that nested includes resolve against rides in front of the bytes.
   Byte *const block = static_cast<Byte *>(MemAlloc(IncludeBlockHeader + n));
   std::memset(block, 0, IncludeBlockHeader);
   // At most 1023 units are copied into the zeroed 1024-unit header, so a terminator always
   // remains.
   std::memcpy(block, dir.data(), size_t(dir.length() < HeaderUnits - 1 ? dir.length() : HeaderUnits - 1) * sizeof(Char));
   Byte *const bytesAt = block + IncludeBlockHeader;
   const Int got = f.readBytes(bytesAt, Int(n));
   // After a short read the tail is zeroed, because *bytes still reports the full n.
   std::memset(bytesAt + got, 0, size_t(n - got));
   *data  = bytesAt;
   *bytes = UInt(n);
   return 0;
}

UInt Include11::Close(CPtr data)
{
   if(!data) return 0;
   // The pointer given out lies IncludeBlockHeader bytes into the allocation, so step back before
   // freeing. Only pointers from Open may come here.
   Ptr block = const_cast<Byte *>(static_cast<const Byte *>(data) - IncludeBlockHeader);
   MemFree(block);
   return 0;
}

// ---------------------------------------------------------------------------------------------

Int Include12::QueryInterface(const Guid &iid, Ptr *object)
{
   if(!object) return E_POINTER;
   const auto is = [&iid](const Guid &known) { return !std::memcmp(&iid, &known, sizeof(Guid)); };
   if(!is(IID_IUnknown) && !is(IID_INoMarshal) && !is(IID_IDxcIncludeHandler))
   {
      *object = nullptr;
      return E_NOINTERFACE;
   }
   *object = this;
   AddRef();
   return S_OK;
}

Int Include12::AddRef() { return refs.fetch_add(1, std::memory_order_relaxed) + 1; }

Int Include12::Release()
{
   // Acquire-release ordering makes other threads' earlier use of the object visible to the thread
   // that drops the last reference and deletes it.
   const Int left = refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
   if(!left) delete this;
   return left;
}

Int Include12::LoadSource(CChar *name, ShaderTextBlob **blob)
{
   if(!blob) return E_FAIL;
   *blob = nullptr;
   const Str path(name);
   File f;
   PakSetHit hit;
   // The pak set's lock is held for the lookup only; the entry stays valid without it.
   const Bool inPak = FindInPakSet(path, &hit) && f.readPakFile(*hit.entry, *hit.pak, nullptr, nullptr, false);
   // A pak entry that is found but cannot be opened also falls through to the disk.
   if(!inPak && !f.readStd(path)) return E_FAIL;
   // The mark is skipped before the remaining length is taken, so neither the size nor the blob
   // includes it.
   const UInt codePage = TextCodePage(SkipByteOrderMark(f));
   const Long n = f.left();
   if(n > INT_MAX_) return E_FAIL;
   ShaderTextBlob *const text = new ShaderTextBlob;
   text->codePage = codePage;
   text->data.setNumDiscard(Int(n));
   if(!f.get(text->data.data(), Int(n)))
   {
      delete text;
      return E_FAIL;
   }
   *blob = text;
   return S_OK;
}

} // namespace TG
