/*
 * Builds small SPIR-V modules from lists of resource names and wires them into an in-memory
 * ShaderFile. Stage writes assembly text and has it assembled; TechniqueFile copies the resulting
 * words into its stage arrays and points each technique at its code and links. The stages hold
 * indices and addresses into the same TechniqueFile, so it must outlive any use of the Shader
 * references it hands out.
 */
#pragma once
// Techniques for the binding tests: stages assembled from a list of buffer and image names, and one
// shader file in memory whose technique i has vertex and pixel stage i and link set i.
#include "Graphics/Display/SpirvPatch.h"
#include "Graphics/Shader/ShaderFile.h"

#include "Engine/Graphics/Display/SpirvModules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace TG::Fixture {

using Names = std::vector<std::string>;

// A stage that reads one float4 of each uniform buffer and samples each image through "SamplerPoint";
// an image name starting with '@' declares a cube image (the name without it).
inline Words Stage(Bool vertex, const Names &buffers, const Names &images)
{
   // Each resource adds its value to a running total, and sum names the latest result id. The
   // final store uses that total, so every declared resource is really read by the stage. With
   // both lists empty, sum stays %zero and the module is still complete.
   std::string names, decorations, variables, body, sum = "%zero";
   // Shared by both loops, so it numbers ids and bindings without a clash: one buffer and two
   // images get bindings 0, 1 and 2. The sampler sits at binding 99, so the lists together must
   // stay below 100 entries.
   Int n = 0;
   for(const std::string &b : buffers)
   {
      const std::string id = "%b" + std::to_string(n), type = "%B" + std::to_string(n);
      names += "OpName " + id + " \"" + b + "\"\n";
      decorations += "OpDecorate " + type + " Block\nOpMemberDecorate " + type + " 0 Offset 0\nOpDecorate " + id +
                     " DescriptorSet 0\nOpDecorate " + id + " Binding " + std::to_string(n) + "\n";
      // substr(1) drops the percent sign so the type name can be reused in the pointer's id: %B0
      // gives %pB0.
      variables += type + " = OpTypeStruct %v4\n%p" + type.substr(1) + " = OpTypePointer Uniform " + type + "\n" + id +
                   " = OpVariable %p" + type.substr(1) + " Uniform\n";
      body += "%a" + std::to_string(n) + " = OpAccessChain %pv4 " + id + " %i0\n%l" + std::to_string(n) + " = OpLoad %v4 %a" +
              std::to_string(n) + "\n%s" + std::to_string(n) + " = OpFAdd %v4 " + sum + " %l" + std::to_string(n) + "\n";
      sum = "%s" + std::to_string(n);
      n++;
   }
   for(const std::string &image : images)
   {
      // The marker selects the ids with the Cube suffix and a three-component coordinate. It is
      // stripped before OpName, so "@Sky" is declared as "Sky".
      const Bool cube = image[0] == '@';
      const std::string i = cube ? image.substr(1) : image, t = cube ? "Cube" : "", id = "%t" + std::to_string(n);
      names += "OpName " + id + " \"" + i + "\"\n";
      decorations += "OpDecorate " + id + " DescriptorSet 0\nOpDecorate " + id + " Binding " + std::to_string(n) + "\n";
      variables += id + " = OpVariable %pImg" + t + " UniformConstant\n";
      const std::string k = std::to_string(n);
      // Sampling uses an explicit level of detail because a vertex stage has no implicit
      // derivatives; the same body then serves both stages.
      body += "%li" + k + " = OpLoad %img" + t + " " + id + "\n%ls" + k + " = OpLoad %smp %sampler\n%si" + k + " = OpSampledImage %simg" + t + " %li" + k +
              " %ls" + k + "\n%x" + k + " = OpImageSampleExplicitLod %v4 %si" + k + (cube ? " %dir" : " %uv") + " Lod %f0\n%s" + k + " = OpFAdd %v4 " + sum + " %x" + k + "\n";
      sum = "%s" + k;
      n++;
   }
   const std::string entry = vertex ? "OpEntryPoint Vertex %main \"main\" %out\n" : "OpEntryPoint Fragment %main \"main\" %out\nOpExecutionMode %main OriginUpperLeft\n";
   const std::string outDecoration = vertex ? "OpDecorate %out BuiltIn Position\n" : "OpDecorate %out Location 0\n";
   return Fixture::AssembleSpirv("OpCapability Shader\nOpMemoryModel Logical GLSL450\n" + entry + names +
      "OpName %sampler \"SamplerPoint\"\n" + outDecoration + decorations +
      "OpDecorate %sampler DescriptorSet 0\nOpDecorate %sampler Binding 99\n"
      "%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%float = OpTypeFloat 32\n%v2 = OpTypeVector %float 2\n%v4 = OpTypeVector %float 4\n"
      "%int = OpTypeInt 32 1\n%i0 = OpConstant %int 0\n%f0 = OpConstant %float 0\n%uv = OpConstantComposite %v2 %f0 %f0\n"
      "%zero = OpConstantComposite %v4 %f0 %f0 %f0 %f0\n%pv4 = OpTypePointer Uniform %v4\n%pOut = OpTypePointer Output %v4\n"
      "%img = OpTypeImage %float 2D 0 0 0 1 Unknown\n%pImg = OpTypePointer UniformConstant %img\n%smp = OpTypeSampler\n"
      "%imgCube = OpTypeImage %float Cube 0 0 0 1 Unknown\n%pImgCube = OpTypePointer UniformConstant %imgCube\n%simgCube = OpTypeSampledImage %imgCube\n"
      "%v3 = OpTypeVector %float 3\n%dir = OpConstantComposite %v3 %f0 %f0 %f0\n"
      "%pSmp = OpTypePointer UniformConstant %smp\n%simg = OpTypeSampledImage %img\n%sampler = OpVariable %pSmp UniformConstant\n" +
      variables + "%out = OpVariable %pOut Output\n%main = OpFunction %void None %fn\n%entry = OpLabel\n" + body +
      "OpStore %out " + sum + "\nOpReturn\nOpFunctionEnd\n");
}

struct TechniqueFile {
   ShaderFile file;
   const Int slotsBefore = VkBufferSlots().elms(); // the buffer names the techniques bring give their slots back

   // Drops the slots from the recorded count upwards, so objects with overlapping lifetimes should
   // be destroyed in reverse order, or the older one also drops slots added for the newer.
   ~TechniqueFile() { VkForgetBufferSlotsFrom(slotsBefore); }
   TechniqueFile()
   {
      // The arrays get their full size here because technique() takes the addresses of link sets,
      // and resizing later could move them. Technique indices therefore run from 0 to 7, and all
      // techniques share the single image link set.
      file.bufferLinks.setNum(8);
      file.imageLinks.setNum(1);
      file.data[ST_VS].setNum(8);
      file.data[ST_PS].setNum(8);
      file.shaders.setNum(8);
   }

   // ASSERT_FALSE can only be used in a function returning void, which is why this is separate
   // from technique(). On an empty module it records a failure and returns from here alone; the
   // caller carries on with that stage's code unset.
   static void put(ShaderData &stage, const Words &words)
   {
      ASSERT_FALSE(words.empty());
      // The size is in bytes, four per SPIR-V word, so 5 words take 20 bytes.
      stage.code.setNum(Int(words.size() * 4));
      std::memcpy(stage.code.data(), words.data(), words.size() * 4);
   }
   // technique i, its stages at index i, its links (every stage's) set i
   Shader &technique(Int i, const Words &vs, const Words &ps, const std::vector<std::pair<std::string, Int>> &links = {})
   {
      put(file.data[ST_VS][i], vs);
      put(file.data[ST_PS][i], ps);
      Mems<BufferLink> &set = file.bufferLinks[i];
      // Sized to this call's links, so using the same index again replaces the earlier set, and
      // leaving links out gives an empty one.
      set.setNum(Int(links.size()));
      // Each pair holds a buffer name and the link's index; the name is looked up in ShaderBuffers
      // to get the buffer.
      for(size_t k = 0; k < links.size(); k++) set[Int(k)] = BufferLink{links[k].second, ShaderBuffers.lockedGet(links[k].first.c_str())};
      Shader &s = file.shaders[i];
      s.name = ("Technique" + std::to_string(i)).c_str();
      // Stages other than vertex and pixel get index -1, for no code, but still point at the same
      // link sets.
      for(Int st = 0; st < ShaderGraphicsStages; st++) s.stage[st] = Shader::Stage{st == ST_VS || st == ST_PS ? i : -1, &set, &file.imageLinks[0]};
      return s;
   }

};

} // namespace TG::Fixture
