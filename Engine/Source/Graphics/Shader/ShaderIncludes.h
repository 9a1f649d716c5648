#pragma once
// The include handlers of the HLSL front end: Include11 for the reflection pass of the older
// shader models, Include12 for every other compile. Their results follow the COM conventions
// (0 or S_OK for success), which is what the front end's callers test.
#include "Memory/Mems.h"
#include "Misc/Base.h"

#include <atomic>

namespace TG {

constexpr Int S_OK          = 0;
constexpr Int E_FAIL        = Int(0x80004005u);
constexpr Int E_POINTER     = Int(0x80004003u);
constexpr Int E_NOINTERFACE = Int(0x80004002u);

struct Guid {                              // an interface id in its 16-byte memory form
   UInt   data1;
   UShort data2, data3;
   Byte   data4[8];
};
extern const Guid IID_IUnknown, IID_INoMarshal, IID_IDxcIncludeHandler;

constexpr Int IncludeBlockHeader = 2048;   // bytes before an included file's first byte: the folder it was opened from, UTF-16
constexpr UInt IncludeFailed     = 0xFFFFFFFFu;

struct Include11 {                         // lives for one compile
   Char baseDir[1024] = {};                // the source file's folder, zero-terminated

   // Opens the named file against the including file's folder (parentData: the data pointer Open
   // gave for it, null in the main source) or baseDir; "/", "\\" or a drive make it absolute. On
   // success *data points at its bytes, which must be plain 8-bit text: a byte-order mark is fatal.
   UInt Open (Int type, CChar8 *name, CPtr parentData, CPtr *data, UInt *bytes);
   UInt Close(CPtr data);                  // frees what Open gave; 0
};

struct ShaderTextBlob {                    // an included file's text as the front end takes it: owned by whoever received it
   Mems<Byte> data;                        // without its byte-order mark
   UInt       codePage = 0;                // 0 the system's, 1200 UTF-16, 65001 UTF-8
};

struct Include12 {                         // made with new and a count of 1; the last Release deletes it
   Int QueryInterface(const Guid &iid, Ptr *object); // IUnknown, INoMarshal and the include handler: the handler, one more reference
   Int AddRef        ();                   // the new count
   Int Release       ();                   // the new count; deleted at 0
   Int LoadSource    (CChar *name, ShaderTextBlob **blob); // the pak set's copy first, then the disk; S_OK or E_FAIL with null

   std::atomic<Int> refs{1};
};

} // namespace TG
