/*
 * Reads a stage's SPIR-V through SPIRV-Cross and works out how each constant is copied from
 * tightly packed CPU data to its GPU offsets. ReflectSPIRV drives it: uniform buffers are
 * reflected constant by constant, accepted storage buffers get a preset layout, free slots are
 * numbered, and the sorted buffers go to the stage. A stage that belongs to a group then adds its
 * buffers, image names and storage image names to that group, each step under the group's lock. A
 * layout the checks reject ends the program through FatalExit, so no error is returned to the
 * caller.
 */
#include "Graphics/Shader/ShaderReflection.h"

#include "Application/Error.h"
#include "Graphics/Shader/SpirvCross.h"
#include "Misc/Text.h"

#include <algorithm>
#include <cstring>

namespace TG {

namespace {

CChar8 *const SizeError   = "Incorrect Shader Param size.\nPlease contact Developer.";
CChar8 *const OffsetError = "Incorrect Shader Param offset.\nPlease contact Developer.";

constexpr Int FirstFreeBufferSlot = 8;     // below it lie the renderer's fixed buffers
constexpr Int MaxSamplerEntries   = 32;

// Storage buffers the renderer binds itself; any other one is left out of the stage's buffers.
constexpr CChar8 *AcceptedStorageBuffers[] = {"ObjMatrix", "ObjMatrixPrev", "GIRTScene", "FogClusterVolume", "FogClusterLight",
                                              "FogClusterCell", "FogClusterIndex"};
constexpr Int ObjectMatrices    = 256;
constexpr Int ObjectMatrixBytes = 48;      // one 3x4 float matrix
constexpr Int SmallStorageSize  = 64;

// Rounds up to a multiple of 16, the size of a constant register: 44 gives 48, and 48 stays 48.
Int Round16(const Int v) { return (v + 15) & ~15; }

Int CompareNames(const Str8 &a, const Str8 &b) { return Compare(a, b); } // null counts as empty

template<typename T> Bool SlotThenName(const T &a, const T &b)
{
   if(a.bindSlot != b.bindSlot) return a.bindSlot < b.bindSlot;
   return CompareNames(a.name, b.name) < 0;
}

// Sorted as indexes: the records hold containers that cannot be moved one by one.
template<typename T> void SortBySlotThenName(Mems<T> &list)
{
   const Int n = list.elms();
   Mems<Int> order;
   order.setNum(n);
   for(Int i = 0; i < n; i++) order[i] = i;
   // The comparison reads list through the indexes, so list must stay unchanged until the sort is
   // done; the records are copied into their new order only afterwards.
   std::stable_sort(order.data(), order.data() + n, [&](const Int a, const Int b) { return SlotThenName(list[a], list[b]); });
   Mems<T> sorted;
   sorted.setNum(n);
   for(Int i = 0; i < n; i++) sorted[i] = list[order[i]];
   list.swap(sorted);
}

// Once registered, this ends the program on an error the library reports, which lets calls such as
// the member offset and stride queries go without testing their results.
[[noreturn]] void ErrorCallback(void *, const char *error) { FatalExit(Str(error ? error : "")); }

Str8 NameOf(const spvc_compiler compiler, const UInt id)
{
   const char *const name = Spvc().spvc_compiler_get_name(compiler, id);
   return Str8(name ? name : "");
}

Str8 MemberName(const spvc_compiler compiler, const UInt typeId, const UInt member)
{
   const char *const name = Spvc().spvc_compiler_get_member_name(compiler, typeId, member);
   return Str8(name ? name : "");
}

// Gives 0 for a type that is not an array and 1 for an array of one; param.elements keeps that
// difference, while the copy rules treat both as a single element.
UInt ArrayLength(const spvc_type type)
{
   const UInt dims = Spvc().spvc_type_get_num_array_dimensions(type);
   if(dims > 1) FatalExit("Multi-dimensional arrays are not supported");
   return dims ? Spvc().spvc_type_get_array_dimension(type, 0) : 0;
}

UInt MemberOffset(const spvc_compiler compiler, const spvc_type parent, const UInt member)
{
   unsigned offset = 0;
   Spvc().spvc_compiler_type_struct_member_offset(compiler, parent, member, &offset);
   return offset;
}

// Ask this only of array members. The library reports an error for a member that has no array
// stride, and the error callback then ends the program.
UInt ArrayStride(const spvc_compiler compiler, const spvc_type parent, const UInt member)
{
   unsigned stride = 0;
   Spvc().spvc_compiler_type_struct_member_array_stride(compiler, parent, member, &stride);
   return stride;
}

// The same holds here for members that are not matrices, so callers test for more than one column
// first.
UInt MatrixStride(const spvc_compiler compiler, const spvc_type parent, const UInt member)
{
   unsigned stride = 0;
   Spvc().spvc_compiler_type_struct_member_matrix_stride(compiler, parent, member, &stride);
   return stride;
}

Bool IsNumber(const spvc_basetype base)
{
   return base == SPVC_BASETYPE_INT32 || base == SPVC_BASETYPE_UINT32 || base == SPVC_BASETYPE_FP32;
}

// The bytes one member spans in the GPU layout, from its first element's first byte.
Int ExpectedSize(const spvc_compiler compiler, const spvc_type parent, const UInt member, const spvc_type type, const Int elements)
{
   Int element = 0;
   if(Spvc().spvc_type_get_basetype(type) == SPVC_BASETYPE_STRUCT)
   {
      size_t size = 0;
      Spvc().spvc_compiler_get_declared_struct_size(compiler, type, &size);
      element = Int(size);
   }
   else
   {
      const Int v = Int(Spvc().spvc_type_get_vector_size(type)), c = Int(Spvc().spvc_type_get_columns(type));
      // A matrix is v runs of c floats, each run one matrix stride after the last, and the final
      // run is not padded. With v = 4, c = 3 and a stride of 16 this is 3 * 16 + 12 = 60 bytes.
      element = c == 1 ? v * 4 : (v - 1) * Int(MatrixStride(compiler, parent, member)) + c * 4;
   }
   // Only the elements before the last count with their full stride: three float3 values 16 bytes
   // apart span 2 * 16 + 12 = 44 bytes.
   const Int leading = elements > 0 ? (elements - 1) * Int(ArrayStride(compiler, parent, member)) : 0;
   return leading + element;
}

// Fills one top-level constant, then checks its copy rules against two sizes obtained separately:
// the one the library declares and the one computed from strides. The rules have to exist and be
// sorted before the checks below can use them.
void ReflectParam(const spvc_compiler compiler, const UInt blockTypeId, const spvc_type block, const UInt member,
                  const Int bufferSize, ShaderCompiler::Param &param)
{
   const UInt     typeId = Spvc().spvc_type_get_member_type(block, member);
   const spvc_type type  = Spvc().spvc_compiler_get_type_handle(compiler, typeId);
   const Int      offset = Int(MemberOffset(compiler, block, member));
   param.name     = MemberName(compiler, blockTypeId, member);
   param.elements = Int(ArrayLength(type));
   // AddTranslationSPIRV uses cpuSize as its write cursor, so it has to start at zero; afterwards
   // it holds the packed size of the whole constant.
   param.cpuSize  = 0;
   AddTranslationSPIRV(param, compiler, blockTypeId, block, member, typeId, type, offset, Str8());
   SortTranslations(param.translations);

   size_t declared = 0;
   Spvc().spvc_compiler_get_declared_struct_member_size(compiler, block, member, &declared);
   const Int expected = ExpectedSize(compiler, block, member, type, param.elements);
   // Compared in whole registers because the library counts padding after the last array element.
   // For three float3 values it declares 3 * 16 = 48 where ExpectedSize gives 44, and both round
   // to 48.
   if(Round16(expected) != Round16(Int(declared))) FatalExit(SizeError);
   if(!param.translations.elms()) FatalExit("Shader Param is empty.\nPlease contact Developer.");
   Int lowest = param.translations[0].gpuOffset, end = 0;
   for(Int i = 0; i < param.translations.elms(); i++)
   {
      const ShaderCompiler::Translation &t = param.translations[i];
      lowest = std::min(lowest, t.gpuOffset);
      end    = std::max(end, t.gpuOffset + t.size);
   }
   // The span from the first byte written to the last, gaps included, and not the sum of the
   // copied pieces.
   param.gpuSize = end - lowest;
   // The copy rules may cover less than the expected span, but never more, and both must end in
   // the same 16-byte step.
   if(expected < param.gpuSize || Round16(param.gpuSize) != Round16(expected)) FatalExit(SizeError);
   // After sorting, the first rule holds the first CPU byte. It must land exactly on the
   // constant's own offset, and no other rule may write below it.
   if(offset != param.translations[0].gpuOffset || offset != lowest) FatalExit(OffsetError);
   if(bufferSize < offset + param.gpuSize) FatalExit("Shader Param does not fit in Constant Buffer.\nPlease contact Developer.");
}

void ReflectUniformBuffer(const spvc_compiler compiler, const spvc_reflected_resource &resource, ShaderCompiler::Buffer &buffer)
{
   const spvc_type block = Spvc().spvc_compiler_get_type_handle(compiler, resource.base_type_id);
   size_t size = 0;
   Spvc().spvc_compiler_get_declared_struct_size(compiler, block, &size);
   buffer.name         = Str8(resource.name ? resource.name : "");
   // A name without a fixed slot gives -1 here, and ReflectSPIRV replaces it once all of the
   // stage's buffers are known.
   buffer.bindSlot     = FixedBufferSlot(buffer.name);
   buffer.explicitSlot = buffer.bindSlot != -1;
   // Set before the constants are reflected, because ReflectParam is given this size to check that
   // each one fits.
   buffer.size         = Int(size);
   buffer.params.setNum(Int(Spvc().spvc_type_get_num_member_types(block)));
   for(Int i = 0; i < buffer.params.elms(); i++) ReflectParam(compiler, resource.base_type_id, block, UInt(i), buffer.size, buffer.params[i]);
}

Bool AcceptedStorage(CChar8 *name)
{
   for(CChar8 *const accepted : AcceptedStorageBuffers)
      if(Equal(name, accepted)) return true;
   return false;
}

// Storage buffers get their layout from their name alone; nothing is read from the SPIR-V type.
// Only the two object matrix buffers receive a constant, of 256 * 48 = 12288 bytes, and the others
// have a size but no constants.
void StorageBuffer(const Str8 &name, ShaderCompiler::Buffer &buffer)
{
   buffer.name         = name;
   buffer.bindSlot     = FixedBufferSlot(name);
   buffer.explicitSlot = buffer.bindSlot != -1;
   const Bool current = Equal(name.data(), "ObjMatrix"), previous = Equal(name.data(), "ObjMatrixPrev");
   if(!current && !previous)
   {
      buffer.size = SmallStorageSize;
      return;
   }
   buffer.size = ObjectMatrices * ObjectMatrixBytes;
   ShaderCompiler::Param &matrices = buffer.params.New();
   matrices.name     = current ? "ViewMatrix" : "ViewMatrixPrev";
   matrices.elements = ObjectMatrices;
   matrices.cpuSize  = matrices.gpuSize = buffer.size;
   // CPU and GPU offsets are equal, so each matrix is one straight copy: matrix 2 goes from byte
   // 96 to byte 96.
   for(Int k = 0; k < ObjectMatrices; k++) matrices.translations.add({ObjectMatrixBytes * k, ObjectMatrixBytes * k, ObjectMatrixBytes});
}

// Rules are compared position by position, so both lists must be in the same order, which sorting
// by CPU offset provides.
Bool SameTranslations(const ShaderCompiler::Param &a, const ShaderCompiler::Param &b)
{
   if(a.translations.elms() != b.translations.elms()) return false;
   for(Int i = 0; i < a.translations.elms(); i++)
   {
      const ShaderCompiler::Translation &x = a.translations[i], &y = b.translations[i];
      if(x.cpuOffset != y.cpuOffset || x.gpuOffset != y.gpuOffset || x.size != y.size) return false;
   }
   return true;
}

Bool SameBytes(const Mems<Byte> &a, const Mems<Byte> &b)
{
   // The length test comes first so that memcmp is not handed the pointers of empty lists, which
   // may be null.
   return a.elms() == b.elms() && (!a.elms() || !std::memcmp(a.data(), b.data(), size_t(a.elms())));
}

Bool SameBuffer(const ShaderCompiler::Buffer &a, const ShaderCompiler::Buffer &b)
{
   if(a.params.elms() != b.params.elms()) return false;
   for(Int i = 0; i < a.params.elms(); i++)
   {
      const ShaderCompiler::Param &x = a.params[i], &y = b.params[i];
      if(!SameTranslations(x, y) || !SameBytes(x.defaults, y.defaults) || CompareNames(x.name, y.name) || x.elements != y.elements
         || x.cpuSize != y.cpuSize || x.gpuSize != y.gpuSize)
         return false;
   }
   if(CompareNames(a.name, b.name) || a.size != b.size || a.explicitSlot != b.explicitSlot) return false;
   // A slot handed out by counting depends on what else the stage uses: the same buffer can get 8
   // in one stage and 9 in another. Such slots are therefore not compared, only fixed ones.
   return !a.explicitSlot || a.bindSlot == b.bindSlot;
}

void MergeBuffers(ShaderCompiler &group, const Mems<ShaderCompiler::Buffer> &buffers)
{
   // Held over the whole loop, so that looking a name up and adding it is one step for other
   // threads merging into the same group. The first stage to bring a buffer defines it, and later
   // ones must match.
   const ScopedSyncLock hold(group.lock);
   for(Int i = 0; i < buffers.elms(); i++)
   {
      const ShaderCompiler::Buffer &buffer = buffers[i];
      if(const ShaderCompiler::Buffer *const known = group.buffers.find(buffer.name))
      {
         if(!SameBuffer(*known, buffer)) FatalExit(Str("Buffer \"") + buffer.name + "\" is not always the same in all shaders");
         continue;
      }
      *group.buffers.get(buffer.name) = buffer;
   }
}

// A vertex input named ATTR<n> (after an optional "in_var_") is read from location n.
void CheckAttributeLocations(const spvc_compiler compiler, const spvc_resources resources)
{
   const spvc_reflected_resource *inputs = nullptr;
   size_t count = 0;
   Spvc().spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, &inputs, &count);
   for(size_t i = 0; i < count; i++)
   {
      CChar8 *name = inputs[i].name ? inputs[i].name : "";
      if(Starts(name, "in_var_")) name += 7;
      if(!Starts(name, "ATTR")) continue;
      name += 4;
      UInt index = 0;
      while(*name >= '0' && *name <= '9') index = index * 10 + UInt(*name++ - '0');
      // For "in_var_ATTR12" the two skips leave "12", so the input must sit at location 12. A name
      // with no digits after ATTR counts as index 0.
      if(index != Spvc().spvc_compiler_get_decoration(compiler, inputs[i].id, SpvDecorationLocation))
         FatalExit("ATTR index!=loc\nFile: \"Engine/Source/Graphics/Shader Compiler\"\nLine: 2426");
   }
}

// Every image the stage samples or fetches counts once; a fetch of an image that is also sampled
// adds nothing, and a sampled one must use a built-in sampler.
void CollectImages(const spvc_compiler compiler, const ShaderCompiler::SubShader &stage, ShaderCompiler *const group)
{
   // The dummy sampler stands in for the missing sampler of plain fetches. It has to be built
   // before the pairs are combined, and its id stays 0 when the stage needs none.
   spvc_variable_id dummy = 0;
   Spvc().spvc_compiler_build_dummy_sampler_for_combined_images(compiler, &dummy);
   Spvc().spvc_compiler_build_combined_image_samplers(compiler);
   const spvc_combined_image_sampler *entries = nullptr;
   size_t count = 0;
   Spvc().spvc_compiler_get_combined_image_samplers(compiler, &entries, &count);

   Memc<Int> counted;
   for(size_t i = 0; i < count; i++)
   {
      const spvc_combined_image_sampler &e = entries[i];
      // If an image appears once with a real sampler and once with the dummy, only the real pair
      // is counted. An image paired with two real samplers makes two entries, and both count
      // towards the limit.
      if(dummy && e.sampler_id == dummy)
      {
         Bool shared = false;
         for(size_t j = 0; j < count && !shared; j++) shared = j != i && entries[j].image_id == e.image_id;
         if(shared) continue;
      }
      else if(SamplerIndex(NameOf(compiler, e.sampler_id).data()) == -1)
         FatalExit(Str("Unknown sampler for '") + NameOf(compiler, e.image_id) + "'");
      counted.add(Int(i));
   }
   // Exactly 32 entries still pass. The message lists each counted pair, with an empty sampler
   // name for plain fetches, so that the stage can be trimmed from it.
   if(counted.elms() > MaxSamplerEntries)
   {
      Str text = Str("Samplers number: ") + counted.elms() + ", is too big!\nShader: " + (stage.shader ? stage.shader->name : Str()) + "\n";
      for(Int i = 0; i < counted.elms(); i++)
      {
         const spvc_combined_image_sampler &e = entries[counted[i]];
         const Str8 sampler = dummy && e.sampler_id == dummy ? Str8() : NameOf(compiler, e.sampler_id);
         text += NameOf(compiler, e.image_id);
         text += ", ";
         text += sampler;
         text += ", ";
         text += NameOf(compiler, e.combined_id);
         text += "\n";
      }
      FatalExit(text);
   }
   // The sampler checks above apply to every stage; only the recording of names needs a group.
   if(!group) return;
   const ScopedSyncLock hold(group->lock);
   for(Int i = 0; i < counted.elms(); i++) InsertName(group->imageNames, NameOf(compiler, entries[counted[i]].image_id));
}

void CollectStorageImages(const spvc_resources resources, ShaderCompiler &group)
{
   const spvc_reflected_resource *images = nullptr;
   size_t count = 0;
   Spvc().spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STORAGE_IMAGE, &images, &count);
   // Other stages may add their names between this lock and the earlier ones. InsertName keeps the
   // list sorted and free of duplicates, so the result does not depend on which stage comes first.
   const ScopedSyncLock hold(group.lock);
   for(size_t i = 0; i < count; i++) InsertName(group.rwImageNames, Str8(images[i].name ? images[i].name : ""));
}

// Geometry stages, for instance, give false, on which ReflectSPIRV exits fatally.
Bool ShaderStageModel(const SpvExecutionModel model)
{
   return model == SpvExecutionModelVertex || model == SpvExecutionModelTessellationControl
       || model == SpvExecutionModelTessellationEvaluation || model == SpvExecutionModelFragment || model == SpvExecutionModelGLCompute;
}

// Null when any link from the stage to its group is missing; such a stage is still reflected, but
// nothing is merged.
ShaderCompiler *GroupOf(const ShaderCompiler::SubShader &stage)
{
   return stage.shader && stage.shader->source ? stage.shader->source->group : nullptr;
}

struct Context {                           // destroyed with everything made from it
   spvc_context context = nullptr;
  ~Context() { if(context) Spvc().spvc_context_destroy(context); }
};

} // namespace

void SortTranslations(Memc<ShaderCompiler::Translation> &t)
{
   std::stable_sort(t.data(), t.data() + t.elms(),
                    [](const ShaderCompiler::Translation &a, const ShaderCompiler::Translation &b) { return a.cpuOffset < b.cpuOffset; });
}

void SortBuffers(Mems<ShaderCompiler::Buffer> &buffers) { SortBySlotThenName(buffers); }
void SortImages (Mems<ShaderCompiler::Image>  &images)  { SortBySlotThenName(images); }

// Binary search for the first name not below the new one. Adding "B" to "A", "C" looks at "C",
// then "A", and stops with lo = 1, the place to insert. An equal name ends the search and leaves
// the list alone.
void InsertName(Memc<Str8> &names, const Str8 &name)
{
   Int lo = 0, hi = names.elms();
   while(lo < hi)
   {
      const Int mid = (lo + hi) / 2;
      const Int r   = CompareNames(names[mid], name);
      if(!r) return;
      if(r < 0) lo = mid + 1;
      else      hi = mid;
   }
   names.NewAt(lo) = name;
}

void AddTranslationSPIRV(ShaderCompiler::Param &param, const spvc_compiler compiler, const UInt parentTypeId, const spvc_type parent,
                         const UInt member, const UInt memberTypeId, const spvc_type memberType, Int gpuOffset, const Str8 &prefix)
{
   const UInt length = ArrayLength(memberType);
   // An array of one is handled like a plain value, with no stride asked for or added.
   const Int  n      = length >= 2 ? Int(length) : 1;
   const Int  stride = length >= 2 ? Int(ArrayStride(compiler, parent, member)) : 0;
   const Str8 name   = MemberName(compiler, parentTypeId, member);
   const spvc_basetype base = Spvc().spvc_type_get_basetype(memberType);
   if(base == SPVC_BASETYPE_STRUCT)
   {
      // The dotted path, such as "light.color", serves only the error message for an unhandled
      // type.
      const Str8 inner = prefix.is() ? prefix + "." + name.data() : name;
      const UInt members = Spvc().spvc_type_get_num_member_types(memberType);
      // Structure elements advance the GPU offset by their stride, while the CPU cursor simply
      // runs on, so the CPU side has no padding between members or elements.
      for(Int e = 0; e < n; e++, gpuOffset += stride)
         for(UInt m = 0; m < members; m++)
         {
            // Names, offsets and strides are stored with the structure that holds a member, so the
            // recursive call gets this structure as its parent.
            const UInt      typeId = Spvc().spvc_type_get_member_type(memberType, m);
            const spvc_type type   = Spvc().spvc_compiler_get_type_handle(compiler, typeId);
            AddTranslationSPIRV(param, compiler, memberTypeId, memberType, m, typeId, type,
                                gpuOffset + Int(MemberOffset(compiler, memberType, m)), inner);
         }
      return;
   }
   // Only 32-bit integers and floats get through, which is what allows the fixed 4 bytes per
   // component below.
   if(!IsNumber(base)) FatalExit(Str("Unhandled Shader Parameter Type for \"") + prefix + "." + name + "\"");
   const Int v = Int(Spvc().spvc_type_get_vector_size(memberType)), c = Int(Spvc().spvc_type_get_columns(memberType));
   if(v < 1 || v > 4) FatalExit("Invalid Shader Param Vector Size");
   if(c < 1 || c > 4) FatalExit("Invalid Shader Param Columns");
   // The CPU holds c groups of v floats, while the GPU puts the v components of a group one matrix
   // stride apart. With v = 3, c = 4 and a stride of 16, component i = 1, j = 2 goes from byte (3
   // * 1 + 2) * 4 = 20 to byte 2 * 16 + 4 = 36.
   const Int matrixStride = c == 1 ? 0 : Int(MatrixStride(compiler, parent, member));
   for(Int e = 0; e < n; e++, gpuOffset += stride)
   {
      // Two float3 values with a stride of 16 become 12 bytes from 0 to 0 and 12 bytes from 12 to
      // 16.
      if(c == 1) param.translations.add({param.cpuSize, gpuOffset, v * c * 4});
      else
         for(Int i = 0; i < c; i++)
            for(Int j = 0; j < v; j++) param.translations.add({param.cpuSize + (v * i + j) * 4, gpuOffset + j * matrixStride + i * 4, 4});
      param.cpuSize += v * c * 4;
   }
}

void ReflectSPIRV(const Mems<Byte> &code, ShaderCompiler::SubShader &stage)
{
   if(code.elms() % 4) FatalExit("Incorrect Spir-V size");
   Context owner;
   if(Spvc().spvc_context_create(&owner.context) != SPVC_SUCCESS) FatalExit("Can't create context");
   Spvc().spvc_context_set_error_callback(owner.context, ErrorCallback, nullptr);
   // SPIR-V is a stream of 32-bit words, so the bytes are copied into an array with the alignment
   // the parser needs.
   Mems<SpvId> words;
   words.setNum(code.elms() / 4);
   if(code.elms()) std::memcpy(words.data(), code.data(), size_t(code.elms()));
   spvc_parsed_ir ir = nullptr;
   if(Spvc().spvc_context_parse_spirv(owner.context, words.data(), size_t(words.elms()), &ir) != SPVC_SUCCESS)
      FatalExit("'spvc_context_parse_spirv' failed");
   spvc_compiler compiler = nullptr;
   // The compiler takes over the parsed module, so ir must not be used after this call.
   if(Spvc().spvc_context_create_compiler(owner.context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) != SPVC_SUCCESS)
      FatalExit("'spvc_context_create_compiler' failed");
   if(!ShaderStageModel(Spvc().spvc_compiler_get_execution_model(compiler))) FatalExit("Invalid Execution model");
   spvc_resources resources = nullptr;
   Spvc().spvc_compiler_create_shader_resources(compiler, &resources);

   const spvc_reflected_resource *uniforms = nullptr, *storage = nullptr;
   size_t uniformCount = 0, storageCount = 0;
   Spvc().spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &uniforms, &uniformCount);
   Spvc().spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STORAGE_BUFFER, &storage, &storageCount);
   Mems<ShaderCompiler::Buffer> buffers;
   for(size_t i = 0; i < uniformCount; i++) ReflectUniformBuffer(compiler, uniforms[i], buffers.New());
   for(size_t i = 0; i < storageCount; i++)
      if(AcceptedStorage(storage[i].name)) StorageBuffer(Str8(storage[i].name), buffers.New());
   // Numbered in reflection order, uniform buffers before storage buffers: two buffers without a
   // fixed slot get 8 and 9. This must precede the sort, which orders by slot and would put every
   // -1 first.
   Int nextSlot = FirstFreeBufferSlot;
   for(Int i = 0; i < buffers.elms(); i++)
      if(buffers[i].bindSlot == -1) buffers[i].bindSlot = nextSlot++;
   SortBuffers(buffers);
   stage.buffers.swap(buffers);

   ShaderCompiler *const group = GroupOf(stage);
   if(group) MergeBuffers(*group, stage.buffers);
   CheckAttributeLocations(compiler, resources);
   CollectImages(compiler, stage, group);
   if(group) CollectStorageImages(resources, *group);
   // This path keeps image names only in the group, so the stage's own lists are emptied rather
   // than left with earlier contents.
   stage.images.clear();
   stage.rwImages.clear();
}

} // namespace TG
