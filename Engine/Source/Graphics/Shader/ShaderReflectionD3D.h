#pragma once
// The reflection pass in the Direct3D layout: buffers, constants, copy rules and default values of
// a stage, read through a reflection interface shaped like the Direct3D 11 and 12 ones. Whatever
// reflects the module implements it; the walkers below only read it.
#include "Graphics/Shader/ShaderCompiler.h"

namespace TG {

enum SHADER_TYPE_CLASS : Byte {            // as the Direct3D type descriptions number them
   SVC_SCALAR           = 0,
   SVC_VECTOR           = 1,
   SVC_MATRIX_ROWS      = 2,
   SVC_MATRIX_COLUMNS   = 3,
   SVC_OBJECT           = 4,
   SVC_STRUCT           = 5,
};

enum SHADER_VARIABLE_TYPE : Byte {         // the accepted ones
   SVT_BOOL       = 1,
   SVT_INT        = 2,
   SVT_FLOAT      = 3,
   SVT_UINT       = 19,
   SVT_MIN16FLOAT = 54,
};

enum SHADER_INPUT_TYPE : Byte {            // kinds of bound resources
   SIT_CBUFFER     = 0,
   SIT_TBUFFER     = 1,
   SIT_TEXTURE     = 2,
   SIT_SAMPLER     = 3,
   SIT_UAV_RWTYPED = 4,
};

constexpr UInt SIF_USERPACKED = 1;         // a bound resource's flag: its slot was given in the source

struct ShaderTypeDesc {
   Byte typeClass = SVC_SCALAR;            // SHADER_TYPE_CLASS
   Byte type      = 0;                     // SHADER_VARIABLE_TYPE
   Int  rows = 0, columns = 0, elements = 0, members = 0;
};

struct ShaderReflectionType {
   virtual Bool                  getDesc             (ShaderTypeDesc &desc) = 0;
   virtual ShaderReflectionType *getMemberTypeByIndex(Int index) = 0; // null when there is none
   virtual CChar8               *getMemberTypeName   (Int index) = 0;
protected:
  ~ShaderReflectionType() = default;
};

struct ShaderVariableDesc {
   CChar8 *name         = nullptr;
   Int     startOffset  = 0;               // bytes into the buffer
   Int     size         = 0;
   CPtr    defaultValue = nullptr;         // size bytes, or null
};

struct ShaderReflectionVariable {
   virtual Bool                  getDesc(ShaderVariableDesc &desc) = 0;
   virtual ShaderReflectionType *getType() = 0;                      // null when it fails
protected:
  ~ShaderReflectionVariable() = default;
};

struct ShaderBufferDesc {
   CChar8 *name      = nullptr;
   Int     variables = 0;
   Int     size      = 0;                  // bytes
};

struct ShaderReflectionConstantBuffer {
   virtual Bool                      getDesc           (ShaderBufferDesc &desc) = 0;
   virtual ShaderReflectionVariable *getVariableByIndex(Int index) = 0; // null when it fails
protected:
  ~ShaderReflectionConstantBuffer() = default;
};

struct ShaderInputBindDesc {
   CChar8 *name      = nullptr;
   Byte    type      = SIT_CBUFFER;        // SHADER_INPUT_TYPE
   Int     bindPoint = 0;
   UInt    flags     = 0;                  // SIF_USERPACKED
};

struct ShaderSignatureDesc {               // one element of the input or output signature
   CChar8 *semanticName  = nullptr;
   Byte    semanticIndex = 0, reg = 0, componentType = 0, minPrecision = 0, mask = 0;
};

struct ShaderReflection {                  // one reflected module
   virtual Int                             boundResources         () = 0;
   virtual Bool                            getResourceBindingDesc (Int index, ShaderInputBindDesc &desc) = 0;
   virtual ShaderReflectionConstantBuffer *getConstantBufferByName(CChar8 *name) = 0; // null when it fails
   virtual Int                             inputParameters        () = 0;
   virtual Int                             outputParameters       () = 0;
   virtual Bool                            getInputParameterDesc  (Int index, ShaderSignatureDesc &desc) = 0;
   virtual Bool                            getOutputParameterDesc (Int index, ShaderSignatureDesc &desc) = 0;
protected:
  ~ShaderReflection() = default;
};

// Copy rules of one variable or structure member, advancing the param's CPU size and the GPU
// cursor. half: -1 at the start of a constant, then whether the last value was min16float.
void AddTranslationD3D11(ShaderCompiler::Param &param, const ShaderTypeDesc &desc, ShaderReflectionType &type, CChar8 *name,
                         Int &gpuCursor, SByte &half);
void AddTranslationD3D12(ShaderCompiler::Param &param, const ShaderTypeDesc &desc, ShaderReflectionType &type, CChar8 *name,
                         Int &gpuCursor, Bool allow16Bit);

enum SHADER_REFLECTION_API : Byte { REFLECT_D3D11, REFLECT_D3D12 };

// Buffers, images and RW images of the stage from the module. False with the reason in the stage's
// messages and the stage failed; the Direct3D 11 constant checks are fatal.
Bool ReflectD3D(ShaderReflection &reflection, ShaderCompiler::SubShader &stage, SHADER_REFLECTION_API api, Bool allow16Bit);

} // namespace TG
