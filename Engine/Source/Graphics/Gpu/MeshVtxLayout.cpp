/*
 * Walks one table of rows in vertex order, lets RowForm decide which rows take room and in what
 * form, and adds up offsets as it goes. The resulting MeshVtxLayout is cheap and holds no
 * resources, so VtxSize and BuildMeshVtxFormat each build a fresh one. BuildMeshVtxFormat turns it
 * into Vulkan attributes, and a locked map keeps one such result per mask and compression byte.
 * The number conversions at the end share no state with the layouts.
 */
#include "Graphics/Gpu/MeshVtxLayout.h"

#include "Graphics/Gpu/VertexFormat.h"
#include "Memory/Map.h"
#include "Mesh/MeshGeometry.h"

#include <cmath>

namespace TG {

namespace {

struct FormInfo {
   Int      size;
   VkFormat format;
};

// Indexed directly by VTX_FORM, so the entries must stay in the enum's order. VTX_FLOAT3_PLAIN has
// a size but no Vulkan format, as its bytes are in the vertex without being a shader input.
constexpr FormInfo Forms[] = {
   {12, VK_FORMAT_R32G32B32_SFLOAT},    {12, VK_FORMAT_UNDEFINED},        {8, VK_FORMAT_R16G16B16A16_SFLOAT},
   {8, VK_FORMAT_R16G16B16A16_SNORM},   {4, VK_FORMAT_R8G8B8A8_SNORM},    {8, VK_FORMAT_R32G32_SFLOAT},
   {4, VK_FORMAT_R16G16_SFLOAT},        {4, VK_FORMAT_R16G16_UNORM},      {4, VK_FORMAT_R8G8B8A8_UINT},
   {4, VK_FORMAT_R8G8B8A8_UNORM},       {4, VK_FORMAT_R32_SFLOAT},
};

enum FIELD_KIND : Byte { FIELD_POSITION, FIELD_NORMAL, FIELD_TANGENT, FIELD_BINORMAL, FIELD_UV, FIELD_FIXED };

// A location of -1 marks a field that takes room in the vertex but is not bound to the shader.
struct FieldRow {
   ULong      component;
   Int        location;
   FIELD_KIND kind;
   VTX_FORM   fixed;                               // FIELD_FIXED only
};

// Vertex order.
constexpr FieldRow Rows[] = {
   {VERTEX_POSITION,       0,  FIELD_POSITION, VTX_FLOAT3},
   {VERTEX_NORMAL,         2,  FIELD_NORMAL,   VTX_FLOAT3},
   {VERTEX_TANGENT,        3,  FIELD_TANGENT,  VTX_FLOAT3},
   {VERTEX_BINORMAL,       -1, FIELD_BINORMAL, VTX_FLOAT3},
   {VERTEX_AUX_POSITION,   1,  FIELD_POSITION, VTX_FLOAT3},
   {VERTEX_UV0,            4,  FIELD_UV,       VTX_FLOAT2},
   {VERTEX_UV1,            5,  FIELD_UV,       VTX_FLOAT2},
   {VERTEX_UV2,            6,  FIELD_UV,       VTX_FLOAT2},
   {VERTEX_UV3,            7,  FIELD_UV,       VTX_FLOAT2},
   {VERTEX_BONES,          9,  FIELD_FIXED,    VTX_UBYTE4},
   {VERTEX_WEIGHTS,        10, FIELD_FIXED,    VTX_UNORM8X4},
   {VERTEX_SCALAR,         8,  FIELD_FIXED,    VTX_FLOAT1},
   {VERTEX_MATERIAL_BLEND, 11, FIELD_FIXED,    VTX_UNORM8X4},
   {VERTEX_COLOR,          12, FIELD_FIXED,    VTX_UNORM8X4},
};

// The form of a row under the compression byte; false when the row takes no room.
Bool RowForm(const FieldRow &row, ULong components, Byte compression, VTX_FORM &form)
{
   // With this flag the tangent row stands for both vectors: either bit alone is enough to make
   // the 4-byte field, and the binormal row then takes no room. Without it each row depends on its
   // own bit.
   const Bool tanBin = compression & COMPRESS_TAN_BIN;
   switch(row.kind) {
      case FIELD_POSITION:
         if(!(components & row.component)) return false;
         form = compression & COMPRESS_POS_HALF ? VTX_HALF4 : compression & COMPRESS_POS_SNORM16 ? VTX_SNORM16X4 : VTX_FLOAT3;
         return true;
      case FIELD_NORMAL:
         if(!(components & row.component)) return false;
         form = compression & COMPRESS_NORMAL ? VTX_SBYTE4 : VTX_FLOAT3;
         return true;
      case FIELD_TANGENT:
         if(tanBin) { form = VTX_SBYTE4; return components & (VERTEX_TANGENT | VERTEX_BINORMAL); }
         form = VTX_FLOAT3;
         return components & row.component;
      case FIELD_BINORMAL:
         form = VTX_FLOAT3_PLAIN;
         return !tanBin && (components & row.component);
      case FIELD_UV:
         if(!(components & row.component)) return false;
         form = compression & COMPRESS_UV_HALF ? VTX_HALF2 : compression & COMPRESS_UV_UNORM16 ? VTX_UNORM16X2 : VTX_FLOAT2;
         return true;
      case FIELD_FIXED:
         form = row.fixed;
         return components & row.component;
   }
   return false;
}

struct VtxKey {
   ULong components;
   Byte  compression;
};

// The mask decides first and the compression byte breaks ties. Comparing member by member keeps
// the padding after the byte out of the order.
Int CompareVtxKeys(const VtxKey &a, const VtxKey &b)
{
   if(a.components != b.components) return a.components < b.components ? -1 : 1;
   return a.compression < b.compression ? -1 : a.compression > b.compression ? 1 : 0;
}

struct SharedVtxFormat {                           // a map element: its layout released with it
   VtxFormat format;
  ~SharedVtxFormat() { format.release(); }
};

// The map's maker for a key it does not hold yet; the third argument is not used.
Bool MakeSharedVtxFormat(SharedVtxFormat &shared, const VtxKey &key, Ptr)
{
   BuildMeshVtxFormat(shared.format, key.components, key.compression);
   return true;
}

using VtxFormatMap = LockedMap<VtxKey, SharedVtxFormat, CompareVtxKeys>;

// Made on first use, so that it goes before the display it releases through at exit.
VtxFormatMap &MeshVtxFormats()
{
   static VtxFormatMap map(MakeSharedVtxFormat);
   return map;
}

// Clamping comes before the conversion because a float outside the integer's range has no defined
// result. 63.5 gives 64 and -63.5 gives -64.
SByte RoundedByte(Flt scaled)                      // half away from zero, within ±127; NaN gives 0
{
   if(!(scaled == scaled)) return 0;
   const Flt clamped = scaled > 127 ? 127 : scaled < -127 ? -127 : scaled;
   return SByte(Int(clamped >= 0 ? clamped + 0.5f : clamped - 0.5f));
}

} // namespace

// Each field starts at the stride reached so far, with no padding added. Position, normal and UV0
// with COMPRESS_NORMAL and COMPRESS_UV_HALF get offsets 0, 12 and 16 and a stride of 20. There can
// be one field per row at most, so field[] needs as many places as Rows has entries.
MeshVtxLayout::MeshVtxLayout(ULong components, Byte compression)
{
   for(const FieldRow &row : Rows) {
      VTX_FORM form;
      if(!RowForm(row, components, compression, form)) continue;
      const ULong component = row.kind == FIELD_TANGENT ? VERTEX_TANGENT : row.component;
      field[fields++] = {component, form, row.location, stride};
      stride += VtxFormSize(form);
   }
}

const MeshVtxField *MeshVtxLayout::find(ULong component)const
{
   for(Int i = 0; i < fields; i++) if(field[i].component == component) return &field[i];
   // A tangent stored as three floats does not answer for the binormal; only the packed form
   // carries the sign from which it can be rebuilt.
   if(component == VERTEX_BINORMAL)
      for(Int i = 0; i < fields; i++) if(field[i].component == VERTEX_TANGENT && field[i].form == VTX_SBYTE4) return &field[i];
   return nullptr;
}

Int  VtxFormSize  (VTX_FORM form) { return Forms[form].size; }
UInt VtxFormVulkan(VTX_FORM form) { return UInt(Forms[form].format); }
Int  VtxSize      (ULong components, Byte compression) { return MeshVtxLayout(components, compression).stride; }

void BuildMeshVtxFormat(VtxFormat &dest, ULong components, Byte compression)
{
   dest.release();
   const MeshVtxLayout layout(components, compression);
   dest.create(UInt(layout.stride), 0);
   // Fields without a location are passed over, yet their bytes are already in the stride and in
   // the later offsets. This also keeps VK_FORMAT_UNDEFINED out of the attributes, since the full
   // binormal is the one row with that form.
   for(Int i = 0; i < layout.fields; i++) {
      const MeshVtxField &f = layout.field[i];
      if(f.location >= 0) dest.add(UInt(f.location), VkFormat(VtxFormVulkan(f.form)), UInt(f.offset));
   }
}

// The result points into the shared map, which keeps ownership, so it must not be used after
// ShutMeshVtxFormats. Null when the map yields no element.
const VtxFormat *MeshVtxFormatGet(ULong components, Byte compression)
{
   SharedVtxFormat *const shared = MeshVtxFormats().lockedGet(VtxKey{components, compression});
   return shared ? &shared->format : nullptr;
}

void ShutMeshVtxFormats() { MeshVtxFormats().del(); }

// -128 would give about -1.008, so it is raised to -1 and decodes like -127.
Vec SByteNormalDecode(const SByte *b)
{
   const auto unit = [](SByte v) { const Flt f = Flt(v) / 127; return f < -1 ? -1.0f : f; };
   Vec v(unit(b[0]), unit(b[1]), unit(b[2]));
   v.normalize();
   return v;
}

SByte SByteFromUnit(Flt v) { return RoundedByte(v * 127); }

void SByteNormalEncode(const Vec &v, SByte (&out)[4])
{
   out[0] = SByteFromUnit(v.x);
   out[1] = SByteFromUnit(v.y);
   out[2] = SByteFromUnit(v.z);
   out[3] = 0;
}

// The fourth byte holds the handedness: 127 when the tangent lies on the side of n × b, -128 when
// it is opposed. It is also 127 when the side can't be tested because n or b is missing, or when n
// × b itself is the tangent. With neither a tangent nor both other vectors, all four bytes are 0.
void SByteTangentEncode(const Vec *tangent, const Vec *n, const Vec *b, SByte (&out)[4])
{
   if(!tangent && !(n && b)) { out[0] = out[1] = out[2] = out[3] = 0; return; }
   const Vec t = tangent ? *tangent : Cross(*n, *b);
   SByteNormalEncode(t, out);
   out[3] = !tangent || !n || !b || Dot(Cross(*n, *b), t) >= 0 ? 127 : -128;
}

// NaN fails the first comparison and is caught by the second, before the conversion to an integer.
// 0.5 scales to 16383.5 and is stored as 16384; -32768 is never produced.
Short Snorm16FromFloat(Flt v)
{
   if(v >= 1) return 32767;
   if(!(v == v)) return 0;
   const Flt scaled = (v < -1 ? -1 : v) * 32767;
   return Short(Int(scaled >= 0 ? scaled + 0.5f : scaled - 0.5f));
}

// -32768 and -32767 both read as -1, so the result stays within -1..1.
Flt Snorm16ToFloat(Short v) { return v < -32766 ? -1.0f : Flt(v) * (1.0f / 32767); }

// 0.5 scales to 32767.5 and is stored as 32768.
UShort Unorm16FromFloat(Flt v)
{
   if(!(v > 0)) return 0;                          // also NaN
   return UShort(Int((v > 1 ? 1 : v) * 65535 + 0.5f));
}

} // namespace TG
