#pragma once
// The interleaved vertex of a mesh part: which components it holds, in which order and stored form,
// chosen by the component mask and a compression byte. One table gives the stride, the field offsets,
// the Vulkan vertex input layout and the forms the packing writes and the readers decode.
#include "Misc/Base.h"
#include "Misc/Vec.h"

namespace TG {

struct VtxFormat;

enum : Byte {                                      // compression flags
   COMPRESS_POS_HALF    = 0x01,                    // position and auxiliary position as halves; wins over COMPRESS_POS_SNORM16
   COMPRESS_NORMAL      = 0x02,                    // normal as signed bytes
   COMPRESS_TAN_BIN     = 0x04,                    // tangent and binormal share one 4-byte field
   COMPRESS_UV_HALF     = 0x08,                    // texture coordinates as halves; wins over COMPRESS_UV_UNORM16
   COMPRESS_UV_UNORM16  = 0x10,
   COMPRESS_POS_SNORM16 = 0x20,
};

enum VTX_FORM : Byte {                             // how one field is stored
   VTX_FLOAT3,                                     // 12 bytes
   VTX_FLOAT3_PLAIN,                               // 12 bytes without a vertex attribute (the full binormal)
   VTX_HALF4,                                      // x, y, z and 0: 8 bytes
   VTX_SNORM16X4,                                  // x, y, z and 0: 8 bytes
   VTX_SBYTE4,                                     // a unit vector's signed bytes, or the packed tangent: 4 bytes
   VTX_FLOAT2,
   VTX_HALF2,
   VTX_UNORM16X2,
   VTX_UBYTE4,                                     // bone bytes, read as integers
   VTX_UNORM8X4,                                   // weights, material blend, colour
   VTX_FLOAT1,
};

struct MeshVtxField {
   ULong    component;                             // its bit; VERTEX_TANGENT for the shared tangent and binormal field
   VTX_FORM form;
   Int      location;                              // vertex-shader input, -1 for none
   Int      offset;                                // bytes from the vertex start
};

struct MeshVtxLayout {                             // the present fields in vertex order
   Int          fields = 0;
   MeshVtxField field[14];
   Int          stride = 0;

   MeshVtxLayout(ULong components, Byte compression);
   const MeshVtxField *find(ULong component)const; // null when absent; the binormal finds the shared field under COMPRESS_TAN_BIN
};

Int  VtxFormSize  (VTX_FORM form);
UInt VtxFormVulkan(VTX_FORM form);                 // the VkFormat, 0 for a field without an attribute
Int  VtxSize      (ULong components, Byte compression);
void BuildMeshVtxFormat(VtxFormat &dest, ULong components, Byte compression); // the previous layout in dest released first

// The process-wide shared layouts, made on first use under the map's lock; emptied at display teardown.
const VtxFormat *MeshVtxFormatGet(ULong components, Byte compression);
void             ShutMeshVtxFormats();

// Stored forms.
Vec    SByteNormalDecode(const SByte *b);          // three bytes: max(b / 127, -1), normalised unless zero
void   SByteNormalEncode(const Vec &v, SByte (&out)[4]); // × 127 rounded half away from zero, clamped to ±127; fourth byte 0
void   SByteTangentEncode(const Vec *tangent, const Vec *n, const Vec *b, SByte (&out)[4]); // n × b stands in for a missing tangent
SByte  SByteFromUnit   (Flt v);
Short  Snorm16FromFloat(Flt v);                    // 1 and above store 32767, -1 and below -32767
Flt    Snorm16ToFloat  (Short v);
UShort Unorm16FromFloat(Flt v);                    // clamped to 0..1

} // namespace TG
