/*
 * Fills a stage's constant buffers, images and writable images from Direct3D shader reflection.
 * ReflectD3D counts the bindings, sizes the lists and fills them, and ReflectBuffer passes each
 * constant to ReflectVariable. There the Direct3D 11 or 12 walker recomputes the GPU layout from
 * the type, and CheckParam compares it with what the reflection reports. Both walkers share
 * IsValue for structures and move one GPU cursor through nested members. Some failures mark the
 * stage as failed with a message, while others, such as an unsupported component type, end the
 * program.
 */
#include "Graphics/Shader/ShaderReflectionD3D.h"

#include "Application/Error.h"
#include "Graphics/Shader/ShaderDefaultsCheck.h"
#include "Graphics/Shader/ShaderReflection.h"

#include <algorithm>

namespace TG {

namespace {

// Both limits are inclusive: image slot 31 is accepted and 32 fails the stage.
constexpr Int MaxImageSlot  = 31;
constexpr Int MaxBufferSlot = 15;

// Works for any positive step, not only powers of two: 20 to a step of 16 gives 32, and 32 stays
// 32.
Int RoundUp(const Int v, const Int to) { return (v + to - 1) / to * to; }

Bool Accepted(const Byte type)
{
   return type == SVT_BOOL || type == SVT_INT || type == SVT_FLOAT || type == SVT_UINT || type == SVT_MIN16FLOAT;
}

// The messages the two interfaces give, in their own names.
struct Names {
   // typeDesc is the stage message for a constant's own type; typeDescFatal is for a structure
   // member, where the walkers cannot return an error and exit instead.
   CChar8 *typeDesc, *typeDescFatal, *bufferDesc, *variableDesc;
};
constexpr Names D3D11Names = {"'ID3D11ShaderReflectionType.GetDesc' failed.", "'ID3D11ShaderReflectionType.GetDesc' failed",
                              "'ID3D11ShaderReflectionConstantBuffer.GetDesc' failed.", "'ID3D11ShaderReflectionVariable.GetDesc' failed."};
constexpr Names D3D12Names = {"'ID3D12ShaderReflectionType.GetDesc' failed.", "'ID3D12ShaderReflectionType.GetDesc' failed",
                              "'ID3D12ShaderReflectionConstantBuffer.GetDesc' failed.", "'ID3D12ShaderReflectionVariable.GetDesc' failed."};

// A value's shape, checked: rows and columns 1 to 4 and an accepted component type.
void CheckValue(const ShaderTypeDesc &desc, CChar8 *name)
{
   if(desc.rows < 1 || desc.rows > 4) FatalExit("Invalid Shader Param Rows");
   if(desc.columns < 1 || desc.columns > 4) FatalExit("Invalid Shader Param Cols");
   if(!Accepted(desc.type)) FatalExit(Str("Unhandled Shader Parameter Type for \"") + (name ? name : "") + "\"");
}

// Tells whether a value would straddle a 16-byte register. Twelve bytes at 4 end at byte 15 and
// fit, but at 8 they end at byte 19 and cross. Values longer than 16 bytes always cross, so
// callers start them on a register.
Bool CrossesRegister(const Int cursor, const Int size) { return cursor / 16 != (cursor + size - 1) / 16; }

// What both walkers do before laying out a value: arrays start on a register, a structure is walked
// member by member through recurse, and only scalars, vectors and column-major matrices are laid
// out (checked) by the caller; anything else adds nothing.
template<typename Recurse> Bool IsValue(const ShaderTypeDesc &desc, ShaderReflectionType &type, const Names &names, CChar8 *name,
                                        Int &gpuCursor, Recurse recurse)
{
   if(desc.elements) gpuCursor = RoundUp(gpuCursor, 16);
   if(desc.typeClass == SVC_STRUCT)
   {
      for(Int e = 0; e < std::max(1, desc.elements); e++)
      {
         // Each structure element starts on a register, but the cursor is not rounded after the
         // last one: two elements holding one float3 start at 0 and 16, and the cursor ends at 28.
         gpuCursor = RoundUp(gpuCursor, 16);
         for(Int m = 0; m < desc.members; m++)
         {
            ShaderReflectionType *const member = type.getMemberTypeByIndex(m);
            if(!member) FatalExit("'GetMemberTypeByIndex' failed");
            ShaderTypeDesc memberDesc;
            if(!member->getDesc(memberDesc)) FatalExit(names.typeDescFatal);
            recurse(memberDesc, *member, type.getMemberTypeName(m));
         }
      }
      return false;
   }
   // When a whole constant is skipped here, for example a row-major matrix, it ends up without
   // copy rules, and CheckParam rejects it as empty.
   if(desc.typeClass != SVC_SCALAR && desc.typeClass != SVC_VECTOR && desc.typeClass != SVC_MATRIX_COLUMNS) return false;
   CheckValue(desc, name);
   return true;
}

// Returns false so that callers can report and leave in one statement.
Bool Fail(ShaderCompiler::SubShader &stage, const Str &text)
{
   stage.messages.endLine();
   stage.messages += text;
   stage.state = ShaderCompiler::SubShader::FAILED;
   return false;
}

Bool AnyByte(CPtr data, const Int size)
{
   const Byte *const b = static_cast<const Byte *>(data);
   for(Int i = 0; i < size; i++)
      if(b[i]) return true;
   return false;
}

// Checks of one reflected constant: fatal for Direct3D 11, a message for Direct3D 12.
Bool CheckParam(const ShaderCompiler::Param &param, const ShaderVariableDesc &v, const Int bufferSize, const SHADER_REFLECTION_API api,
                ShaderCompiler::SubShader &stage)
{
   const Str name = Str(param.name);
   if(api == REFLECT_D3D11)
   {
      // Direct3D 11 must match the reported size to the byte. The emptiness test has to stay ahead
      // of the checks that read translations[0].
      if(!param.translations.elms()) FatalExit("Shader Param is empty.\nPlease contact Developer.");
      if(param.gpuSize != v.size) FatalExit("Incorrect Shader Param size.\nPlease contact Developer.");
      if(param.translations[0].gpuOffset != v.startOffset) FatalExit("Incorrect Shader Param offset.\nPlease contact Developer.");
      if(bufferSize < v.startOffset + param.gpuSize) FatalExit("Shader Param does not fit in Constant Buffer.\nPlease contact Developer.");
      return true;
   }
   if(!param.translations.elms()) return Fail(stage, Str("Shader Param '") + name + "' empty");
   // The reported size may be larger here as long as both end in the same 16-byte step: a 6-byte
   // constant passes against a reported 8, but not against 20, which rounds to 32.
   if(param.gpuSize > v.size || RoundUp(param.gpuSize, 16) != RoundUp(v.size, 16))
      return Fail(stage, Str("Incorrect Shader Param '") + name + "' size");
   if(param.translations[0].gpuOffset != v.startOffset) return Fail(stage, Str("Incorrect Shader Param '") + name + "' offset");
   if(bufferSize < v.startOffset + param.gpuSize) return Fail(stage, Str("Shader Param '") + name + "' doesn't fit in CB");
   return true;
}

Bool ReflectVariable(ShaderReflectionConstantBuffer &cb, const Int index, const Int bufferSize, const SHADER_REFLECTION_API api,
                     const Bool allow16Bit, ShaderCompiler::Param &param, ShaderCompiler::SubShader &stage)
{
   const Names &names = api == REFLECT_D3D11 ? D3D11Names : D3D12Names;
   ShaderReflectionVariable *const variable = cb.getVariableByIndex(index);
   if(!variable) return Fail(stage, "'GetVariableByIndex' failed.");
   ShaderReflectionType *const type = variable->getType();
   if(!type) return Fail(stage, "'GetType' failed.");
   ShaderVariableDesc v;
   if(!variable->getDesc(v)) return Fail(stage, names.variableDesc);
   ShaderTypeDesc desc;
   if(!type->getDesc(desc)) return Fail(stage, names.typeDesc);

   param.name     = v.name ? v.name : "";
   param.elements = desc.elements;
   // The cursor starts at the constant's place in the buffer, so the GPU offsets are relative to
   // the buffer. CPU offsets continue from param.cpuSize, which is not reset here, so param has to
   // come in fresh.
   Int cursor = v.startOffset;
   if(api == REFLECT_D3D11)
   {
      // Kind of the value laid out last: -1 for none yet, 0 for full precision, 1 for min16float.
      // It starts again with each constant, whose offset the reflection already gives.
      SByte half = -1;
      AddTranslationD3D11(param, desc, *type, v.name, cursor, half);
   }
   else AddTranslationD3D12(param, desc, *type, v.name, cursor, allow16Bit);
   SortTranslations(param.translations);
   // Leaves out padding after the last array element: a float3 array of two at offset 0 gives 16 +
   // 12 = 28.
   param.gpuSize = cursor - v.startOffset;
   if(!CheckParam(param, v, bufferSize, api, stage)) return false;

   // A default of only zero bytes is stored as no default. The copy takes gpuSize bytes, and
   // CheckParam has just ensured that this is no more than the v.size bytes reported.
   if(v.defaultValue && AnyByte(v.defaultValue, v.size))
   {
      param.defaults.setNum(param.gpuSize);
      std::copy_n(static_cast<const Byte *>(v.defaultValue), param.gpuSize, param.defaults.data());
   }
   return true;
}

Bool ReflectBuffer(ShaderReflection &reflection, const ShaderInputBindDesc &bind, const SHADER_REFLECTION_API api, const Bool allow16Bit,
                   ShaderCompiler::Buffer &buffer, ShaderCompiler::SubShader &stage)
{
   buffer.name         = bind.name ? bind.name : "";
   buffer.bindSlot     = bind.bindPoint;
   // True when the source assigned the register itself, false when the shader compiler picked it.
   buffer.explicitSlot = (bind.flags & SIF_USERPACKED) != 0;
   ShaderReflectionConstantBuffer *const cb = reflection.getConstantBufferByName(bind.name);
   if(!cb) return Fail(stage, "'GetConstantBufferByIndex' failed.");
   ShaderBufferDesc desc;
   if(!cb->getDesc(desc)) return Fail(stage, (api == REFLECT_D3D11 ? D3D11Names : D3D12Names).bufferDesc);
   buffer.size = desc.size;
   buffer.params.setNum(desc.variables);
   for(Int i = 0; i < desc.variables; i++)
      if(!ReflectVariable(*cb, i, buffer.size, api, allow16Bit, buffer.params[i], stage)) return false;
   return true;
}

// A constant the source initialises whose default the reflection lost fails the stage.
Bool CheckDefaults(ShaderCompiler::SubShader &stage)
{
   // The acquire load keeps the read of enabled from moving ahead of this test.
   if(!ShaderDefaultsCheck::initialized.load(std::memory_order_acquire)) ShaderDefaultsCheck::setup();
   if(!ShaderDefaultsCheck::enabled) return true;
   // The loops carry on after a failure, so one run reports every affected constant.
   Bool ok = true;
   for(Int b = 0; b < stage.buffers.elms(); b++)
   {
      const ShaderCompiler::Buffer &buffer = stage.buffers[b];
      for(Int p = 0; p < buffer.params.elms(); p++)
      {
         const ShaderCompiler::Param &param = buffer.params[p];
         if(param.defaults.elms() || !ShaderDefaultsCheck::declaresInit(buffer.name, param.name)) continue;
         stage.messages.endLine();
         stage.messages += Str("R605-DefaultsCheck: cbuffer ") + buffer.name + "." + param.name
                         + u" \u2014 HLSL source declares =initializer but reflection+fallback both empty.  Add an entry to "
                           u"`TG_DxcCbufDefaults::table` (Engine/Source/Graphics/Shader Compiler) with the literal bytes the HLSL "
                           u"initializer expands to.";
         stage.state = ShaderCompiler::SubShader::FAILED;
         ok = false;
      }
   }
   return ok;
}

} // namespace

void AddTranslationD3D11(ShaderCompiler::Param &param, const ShaderTypeDesc &desc, ShaderReflectionType &type, CChar8 *name,
                         Int &gpuCursor, SByte &half)
{
   // Members share param, the cursor and half with the enclosing call, so each one continues where
   // the previous one stopped.
   const auto member = [&](const ShaderTypeDesc &d, ShaderReflectionType &t, CChar8 *memberName) {
      AddTranslationD3D11(param, d, t, memberName, gpuCursor, half);
   };
   if(!IsValue(desc, type, D3D11Names, name, gpuCursor, member)) return;
   const Int  r = desc.rows, c = desc.columns;
   const Bool columnMajor = desc.typeClass == SVC_MATRIX_COLUMNS;
   // Here min16float still takes 4 bytes per component; it only affects register sharing. After a
   // float at 0 the cursor is 4, but a min16float that follows moves to 16.
   const Bool min16 = desc.type == SVT_MIN16FLOAT;
   // Columns start 16 bytes apart and the last one is not padded: 3 rows and 4 columns take (3 +
   // 12) * 4 = 60 bytes.
   const Int  g = columnMajor ? (r + 4 * (c - 1)) * 4 : r * c * 4;
   const Int  count = std::max(1, desc.elements);
   for(Int e = 0; e < count; e++)
   {
      // A min16float never shares a register with a full-precision value.
      if(CrossesRegister(gpuCursor, g) || (half >= 0 && Bool(half) != min16)) gpuCursor = RoundUp(gpuCursor, 16);
      // The CPU side is stored row by row and the GPU side column by column, so a matrix needs one
      // rule per component. With 3 rows and 4 columns, row 1, column 2 goes from byte (1 * 4 + 2)
      // * 4 = 24 to byte 2 * 16 + 4 = 36.
      if(columnMajor)
      {
         for(Int i = 0; i < r; i++)
            for(Int j = 0; j < c; j++) param.translations.add({param.cpuSize + (i * c + j) * 4, gpuCursor + j * 16 + i * 4, 4});
      }
      else param.translations.add({param.cpuSize, gpuCursor, r * c * 4});
      param.cpuSize += r * c * 4;
      // Only elements before the last are padded to a register: a float array of three sits at 0,
      // 16 and 32 and leaves the cursor at 36, where a following member may start.
      gpuCursor += e == count - 1 ? g : RoundUp(g, 16);
      half = min16 ? 1 : 0;
   }
}

void AddTranslationD3D12(ShaderCompiler::Param &param, const ShaderTypeDesc &desc, ShaderReflectionType &type, CChar8 *name,
                         Int &gpuCursor, const Bool allow16Bit)
{
   const auto member = [&](const ShaderTypeDesc &d, ShaderReflectionType &t, CChar8 *memberName) {
      AddTranslationD3D12(param, d, t, memberName, gpuCursor, allow16Bit);
   };
   if(!IsValue(desc, type, D3D12Names, name, gpuCursor, member)) return;
   const Int  r = desc.rows, c = desc.columns;
   const Bool columnMajor = desc.typeClass == SVC_MATRIX_COLUMNS;
   const Int  s = desc.type == SVT_MIN16FLOAT && allow16Bit ? 2 : 4; // bytes per component
   // Keeps the columns a full register apart, 4 * q = 16 bytes, even when the components take 2
   // bytes.
   const Int  q = std::max(s, 4);                                    // bytes per column step
   const Int  g = columnMajor ? (r + 4 * (c - 1)) * q : r * c * s;
   const Int  count = std::max(1, desc.elements);
   for(Int e = 0; e < count; e++)
   {
      // Two-byte values can leave either cursor off a 4-byte boundary. After a 6-byte min16float3,
      // a float moves from 6 to 8 on both the CPU and the GPU side.
      if(s == 4)
      {
         param.cpuSize = RoundUp(param.cpuSize, 4);
         gpuCursor     = RoundUp(gpuCursor, 4);
      }
      if(CrossesRegister(gpuCursor, g)) gpuCursor = RoundUp(gpuCursor, 16);
      if(columnMajor)
      {
         for(Int i = 0; i < r; i++)
            for(Int j = 0; j < c; j++) param.translations.add({param.cpuSize + (i * c + j) * s, gpuCursor + j * 4 * q + i * s, s});
      }
      else param.translations.add({param.cpuSize, gpuCursor, r * c * s});
      param.cpuSize += r * c * s;
      gpuCursor += e == count - 1 ? g : RoundUp(g, 16);
   }
}

Bool ReflectD3D(ShaderReflection &reflection, ShaderCompiler::SubShader &stage, const SHADER_REFLECTION_API api, const Bool allow16Bit)
{
   const Int resources = reflection.boundResources();
   Int buffers = 0, images = 0, rwImages = 0;
   // The first pass only counts, so that the lists have their final size before the second pass
   // fills them by index.
   for(Int i = 0; i < resources; i++)
   {
      ShaderInputBindDesc bind;
      if(!reflection.getResourceBindingDesc(i, bind)) continue; // reported by the walk below
      buffers  += bind.type == SIT_CBUFFER;
      images   += bind.type == SIT_TEXTURE;
      rwImages += bind.type == SIT_UAV_RWTYPED;
   }
   stage.buffers.setNumDiscard(buffers);
   stage.images.setNumDiscard(images);
   stage.rwImages.setNumDiscard(rwImages);

   Int buffer = 0, image = 0, rwImage = 0;
   for(Int i = 0; i < resources; i++)
   {
      ShaderInputBindDesc bind;
      if(!reflection.getResourceBindingDesc(i, bind)) return Fail(stage, "'GetResourceBindingDesc' failed.");
      switch(bind.type)
      {
         case SIT_TEXTURE:
            if(bind.bindPoint > MaxImageSlot) return Fail(stage, Str("Image index: ") + bind.bindPoint + ", is too big");
            stage.images[image++] = {Str8(bind.name ? bind.name : ""), bind.bindPoint};
            break;
         case SIT_UAV_RWTYPED:
            if(bind.bindPoint > MaxImageSlot) return Fail(stage, Str("RW Image index: ") + bind.bindPoint + ", is too big");
            stage.rwImages[rwImage++] = {Str8(bind.name ? bind.name : ""), bind.bindPoint};
            break;
         case SIT_CBUFFER:
            if(bind.bindPoint > MaxBufferSlot) return Fail(stage, Str("Constant Buffer index: ") + bind.bindPoint + ", is too big");
            if(!ReflectBuffer(reflection, bind, api, allow16Bit, stage.buffers[buffer++], stage)) return false;
            break;
         // Other bindings, samplers for example, are passed over without an error.
         default: break;
      }
   }
   // A failed defaults check does not return at once, so the lists are still sorted below before
   // the result is handed back.
   const Bool ok = api != REFLECT_D3D12 || CheckDefaults(stage);
   // Reflect-only shaders keep the order in which the reflection lists the bindings.
   if(!(stage.shader && stage.shader->reflectOnly))
   {
      SortBuffers(stage.buffers);
      SortImages(stage.images);
      SortImages(stage.rwImages);
   }
   return ok;
}

} // namespace TG
