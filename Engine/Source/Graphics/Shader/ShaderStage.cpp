/*
 * Compiles one HLSL shader stage to SPIR-V through shaderc and describes it to the rest of the
 * engine. On a cache miss, compile() runs two passes: the first module is read with SPIRV-Cross
 * into a tree of nodes that ReflectD3D walks, and the second is renamed, optimised and becomes the
 * stage's code. The reflection pass has to succeed before the final one starts. Both passes report
 * through the stage's state and messages, and whoever calls them decides from the state. A
 * compiled stage is then matched against its neighbours' inputs and outputs before the cache may
 * store it.
 */
#include "Graphics/Shader/ShaderStage.h"

#include "Application/Error.h"
#include "Graphics/Shader/ShaderCache.h"
#include "Graphics/Shader/ShaderCompilerTools.h"
#include "Graphics/Shader/ShaderIncludes.h"
#include "Graphics/Shader/ShaderReflectionD3D.h"
#include "Graphics/Shader/SpirvCross.h"
#include "Misc/Path.h"
#include "Misc/Text.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <shaderc/shaderc.h>
#include <string>
#include <vector>

namespace TG {

#include "Graphics/Shader/DxcDefaultTables.inc"

namespace {

// ---------------------------------------------------------------------------------------------
// the front end

constexpr Int TextureBindingBase = 64;     // where the binding scheme puts sampled images and samplers
// For HLSL, shaderc adds the base to the register number, so t3 lands at binding 67 and s2 at 146.
// There are 80 image registers before the sampler range begins.
constexpr Int SamplerBindingBase = 144;

struct Define { Str8 name, value; };

const Define ApiDefines[] = {{"DX", "0"}, {"GL", "0"}, {"METAL", "0"}}; // and VULKAN 1, which the source text sets

// Compare gives zero for equal names. A variant param that is also a specialization constant is
// kept out of the newer compiler's defines, because a macro of that name would replace the
// identifier wherever the source uses it.
Bool NamedBySpecConstant(const ShaderCompiler::Shader &shader, const Str8 &name)
{
   for(Int i = 0; i < shader.specConsts.elms(); i++)
      if(!Compare(shader.specConsts[i].name, name)) return true;
   return false;
}

// The defines of a pass in the order the compilers take them. Below model 11 the pass stands for
// the older compiler, which sees every variant param and none of the newer compiler's own defines.
std::vector<Define> PassDefines(const ShaderCompiler::SubShader &stage, const Byte model, const Bool reflectionPass, const Bool entryAsMain)
{
   const ShaderCompiler::Shader &shader = *stage.shader;
   const Bool older = model < SM_6;
   std::vector<Define> defines;
   for(Int i = 0; i < shader.variantParams.elms(); i++)
      if(older || !NamedBySpecConstant(shader, shader.variantParams[i].name))
         defines.push_back({shader.variantParams[i].name, shader.variantParams[i].value});
   for(Int i = 0; i < shader.extraParams.elms(); i++) defines.push_back({shader.extraParams[i].name, shader.extraParams[i].value});
   for(const Define &d : ApiDefines) defines.push_back(d);
   if(reflectionPass) defines.push_back({"GET_DEFAULT_VALUE", "1"});
   if(older) return defines;
   defines.push_back({"DX_SHADER_COMPILER", "1"});
   // The entry's own name becomes a macro that expands to main, so the function the source
   // declares under that name is compiled as main, which is the entry name CompileStagePass then
   // asks for.
   if(entryAsMain) defines.push_back({stage.entry, "main"});
   return defines;
}

// Compute is the fallback: a stage code that is not one of the four graphics stages compiles as a
// compute shader.
shaderc_shader_kind StageKind(const Byte stage)
{
   switch(stage)
   {
      case ST_VS: return shaderc_vertex_shader;
      case ST_HS: return shaderc_tess_control_shader;
      case ST_DS: return shaderc_tess_evaluation_shader;
      case ST_PS: return shaderc_fragment_shader;
      default:    return shaderc_compute_shader;
   }
}

// UTF-16 text as the front end reads it; other encodings already are bytes it reads.
std::string SourceText(const Mems<Byte> &data, const UInt codePage)
{
   if(codePage != 1200) return std::string(reinterpret_cast<const char *>(data.data()), size_t(data.elms()));
   Str wide;
   wide.reserve(data.elms() / 2);
   // Code units are stored low byte first, so the bytes 0x41 0x00 give 0x0041, the letter A. The
   // shift binds tighter than the or, and an odd byte at the end is dropped because a unit needs
   // both halves.
   for(Int i = 0; i + 1 < data.elms(); i += 2) wide += Char(UShort(data[i] | data[i + 1] << 8));
   const Str8 utf8 = ToUTF8(wide);
   return std::string(utf8.data() ? utf8.data() : "", size_t(utf8.length()));
}

// A std::string can't be built from a null pointer, so text whose data() is null becomes an empty
// string here.
std::string Narrow(const Str &s)
{
   const Str8 utf8 = ToUTF8(s);
   return std::string(utf8.data() ? utf8.data() : "", size_t(utf8.length()));
}

// One resolved include: what the front end reads until it releases it.
struct IncludeResult {
   // The result holds raw pointers into the two strings beside it, so the object stays at one heap
   // address from its creation until ReleaseInclude deletes it. Copying or moving it could leave
   // those pointers aimed at the old strings.
   shaderc_include_result result{};
   std::string            name, content;
};

// Handed to the include callback as its user pointer. It picks which of the engine's two include
// handlers opens the files, so that the pass standing for the older compiler finds headers as that
// compiler would.
struct IncludeContext {
   Bool olderCompiler = false;             // the reflection pass below model 11: its own include handler
};

// A failed include is still a result object: shaderc takes an empty source name as the sign of
// failure and the content as the message to show. Ownership travels in user_data, as it does for a
// successful include.
IncludeResult *IncludeError(const std::string &text)
{
   IncludeResult *const r = new IncludeResult;
   r->content = text;
   r->result.source_name = "";
   r->result.source_name_length = 0;
   r->result.content = r->content.data();
   r->result.content_length = r->content.size();
   r->result.user_data = r;
   return r;
}

// The including file's folder, with a separator.
std::string FolderOf(const char *path)
{
   const std::string p(path ? path : "");
   const size_t at = p.find_last_of("/\\");
   return at == std::string::npos ? std::string() : p.substr(0, at + 1);
}

// Fills content with the header's text and returns false when the handler can't open it. The older
// handler gets the folder and the requested name separately and joins them itself, while the newer
// one gets the path already joined.
Bool ReadInclude(const IncludeContext &context, const std::string &path, const std::string &folder, const char *requested, std::string &content)
{
   if(context.olderCompiler)
   {
      Include11 handler;
      const Str base = FromUTF8(folder.c_str());
      // One element of the array is kept free of the folder's text, and a folder longer than that
      // is cut to fit instead of running past baseDir.
      const Int units = std::min(base.length(), Int(sizeof(handler.baseDir) / sizeof(handler.baseDir[0])) - 1);
      for(Int i = 0; i < units; i++) handler.baseDir[i] = base[i];
      CPtr data = nullptr;
      UInt bytes = 0;
      if(handler.Open(0, requested, nullptr, &data, &bytes) != 0) return false;
      // The bytes belong to the handler until Close, so they are copied before it is called.
      content.assign(static_cast<const char *>(data), bytes);
      handler.Close(data);
      return true;
   }
   // This handler is released through its own Release and is not deleted here, so it has to come
   // from new and can't live on the stack.
   Include12 *const handler = new Include12;
   ShaderTextBlob *blob = nullptr;
   const Bool loaded = handler->LoadSource(FromUTF8(path.c_str()).data(), &blob) == S_OK && blob;
   // Converted while the blob still exists. The blob is deleted on the next line whether or not
   // loading succeeded, and deleting a null pointer does nothing.
   if(loaded) content = SourceText(blob->data, blob->codePage);
   delete blob;
   handler->Release();
   return loaded;
}

// shaderc calls this for an include directive and later passes the result to ReleaseInclude. Each
// path returns an object, so a refused or unreadable header shows up as an error in the compile
// messages and not as a null result.
shaderc_include_result *ResolveInclude(void *user, const char *requested, int, const char *requesting, size_t)
{
   const IncludeContext &context = *static_cast<const IncludeContext *>(user);
   // Only ".h" headers take part in the cache's hash of the shader headers: any other include
   // could change a stage without changing its key.
   if(!requested || !Ends(requested, ".h", true))
      return &IncludeError(std::string("Can't include \"") + (requested ? requested : "") + "\": only \".h\" headers can be included")->result;
   const Str wide = FromUTF8(requested);
   // A full path is used as it stands. Any other name is taken relative to the file that includes
   // it, not to the stage's main source.
   const std::string folder = FullPath(wide.data()) ? std::string() : FolderOf(requesting);
   const std::string path = folder + requested;
   std::string content;
   if(!ReadInclude(context, path, folder, requested, content))
      return &IncludeError(std::string("Can't open include file \"") + path + "\"")->result;
   IncludeResult *const r = new IncludeResult;
   // shaderc gives this name back as the requesting file when the header has includes of its own,
   // so it must be the joined path: "b.h" included from "Shaders/Common/a.h" is then looked up as
   // "Shaders/Common/b.h".
   r->name = path;
   r->content = std::move(content);
   r->result.source_name = r->name.data();
   r->result.source_name_length = r->name.size();
   r->result.content = r->content.data();
   r->result.content_length = r->content.size();
   r->result.user_data = r;
   return &r->result;
}

// The shaderc struct is a member of the IncludeResult that user_data points back to. Deleting that
// object frees the struct and both strings together.
void ReleaseInclude(void *, shaderc_include_result *result)
{
   if(result) delete static_cast<IncludeResult *>(result->user_data);
}

// The destructor covers every early return in CompileStagePass, including those where some handles
// are still null. The result owns the messages and the SPIR-V bytes, so both must be copied out
// before this object goes.
struct FrontEnd {                          // one compile's objects, released together
   shaderc_compiler_t         compiler = shaderc_compiler_initialize();
   shaderc_compile_options_t  options  = shaderc_compile_options_initialize();
   shaderc_compilation_result_t result = nullptr;
  ~FrontEnd()
   {
      if(result)   shaderc_result_release(result);
      if(options)  shaderc_compile_options_release(options);
      if(compiler) shaderc_compiler_release(compiler);
   }
};

// Sets what the two passes share, then what sets them apart: the reflection pass gets the Direct3D
// constant layout and leaves early, while the final pass gets the binding bases.
void SetPassOptions(const shaderc_compile_options_t options, const Byte model, const Bool reflectionPass)
{
   shaderc_compile_options_set_source_language(options, shaderc_source_language_hlsl);
   shaderc_compile_options_set_optimization_level(options, shaderc_optimization_level_zero);
   // Keeps the HLSL semantics in the module as string decorations. Signature reads them to
   // describe the inputs and outputs, and NameStageInterface builds variable names from them;
   // without this both would find no semantics.
   shaderc_compile_options_set_hlsl_functionality1(options, true);
   // Gives a binding to resources whose register the source leaves out, so the reflection can read
   // a binding number for them too.
   shaderc_compile_options_set_auto_bind_uniforms(options, true);
   if(model == SM_6_2) shaderc_compile_options_set_hlsl_16bit_types(options, true);
   shaderc_compile_options_set_target_env(options, shaderc_target_env_vulkan,
                                          !reflectionPass && model >= SM_6_5 ? shaderc_env_version_vulkan_1_2 : shaderc_env_version_vulkan_1_0);
   if(reflectionPass)
   {
      // Constants packed by the Direct3D rules, so that their offsets are those the engine's
      // translations start from in that layout.
      shaderc_compile_options_set_hlsl_offsets(options, true);
      // Returning here leaves the bindings of the reflection module at their plain register
      // numbers, without the offsets of the final module.
      return;
   }
   shaderc_compile_options_set_binding_base(options, shaderc_uniform_kind_texture, TextureBindingBase);
   shaderc_compile_options_set_binding_base(options, shaderc_uniform_kind_image, TextureBindingBase);
   shaderc_compile_options_set_binding_base(options, shaderc_uniform_kind_sampler, SamplerBindingBase);
}

} // namespace

// Compiles the stage's source once into out. Failure is told by empty code: out.code is filled
// only after shaderc reports success, while out.messages can hold text either way. If the shaderc
// objects can't be created, out is left untouched and there is no message.
void CompileStagePass(const ShaderCompiler::SubShader &stage, const Byte model, const Bool reflectionPass, ShaderPassResult &out)
{
   ShaderProfile(stage.stage, model);      // fatal for a model code the compilers do not know
   const ShaderCompiler::Shader &shader = *stage.shader;
   const ShaderCompiler::Source &source = *shader.source;
   const ShaderCompiler *const group = source.group;
   const Bool entryAsMain = group && (group->flags & SHADER_COMPILER_ENTRY_AS_MAIN);
   FrontEnd fe;
   if(!fe.compiler || !fe.options) return;
   SetPassOptions(fe.options, model, reflectionPass);
   for(const Define &d : PassDefines(stage, model, reflectionPass, entryAsMain))
      shaderc_compile_options_add_macro_definition(fe.options, d.name.data() ? d.name.data() : "", size_t(d.name.length()),
                                                   d.value.data() ? d.value.data() : "", size_t(d.value.length()));
   // The callbacks keep a pointer to this local, so it has to stay alive until
   // shaderc_compile_into_spv has returned.
   IncludeContext context;
   context.olderCompiler = reflectionPass && model < SM_6;
   shaderc_compile_options_set_include_callbacks(fe.options, ResolveInclude, ReleaseInclude, &context);

   // The front end predefines VULKAN itself: the source starts by giving it the table's value,
   // then counts its lines from 1 again.
   const std::string text = "#undef VULKAN\n#define VULKAN 1\n#line 1\n" + SourceText(source.data, source.codePage), path = Narrow(source.path);
   const std::string entry = entryAsMain ? std::string("main") : std::string(stage.entry.data() ? stage.entry.data() : "");
   fe.result = shaderc_compile_into_spv(fe.compiler, text.data(), text.size(), StageKind(stage.stage), path.c_str(), entry.c_str(), fe.options);
   if(!fe.result) return;
   // Read before the status is looked at, so that warnings from a successful compile reach the
   // messages as well as errors from a failed one.
   if(const char *const errors = shaderc_result_get_error_message(fe.result); errors && *errors) out.messages = FromUTF8(errors);
   if(shaderc_result_get_compilation_status(fe.result) != shaderc_compilation_status_success) return;
   const size_t length = shaderc_result_get_length(fe.result);
   out.code.setNumDiscard(Int(length));
   if(length) std::memcpy(out.code.data(), shaderc_result_get_bytes(fe.result), length);
   return;
}

// ---------------------------------------------------------------------------------------------
// the final module's names

namespace {

namespace Op {
constexpr UInt Extension = 10, Name = 5, TypePointer = 32, Variable = 59, Decorate = 71, DecorateId = 332, DecorateString = 5632,
               MemberDecorateString = 5633;
}
// A SPIR-V module opens with magic number, version, generator, id bound and schema. Instructions
// start at word 5, and the bound in word 3 is greater than every id in the module.
constexpr UInt HeaderWords = 5;
constexpr UInt UserSemantic = 5635, UserTypeGOOGLE = 5636, HlslCounterBufferGOOGLE = 5634;
constexpr UInt StorageInput = 1, StorageUniform = 2, StorageOutput = 3, StorageBuffer = 12;

// SPIR-V packs text four bytes to a word, lowest byte first, and ends it with a zero byte. The
// count also stops the read, so a string with no terminator can't lead past its instruction.
std::string LiteralString(const UInt *words, const UInt count)
{
   std::string s;
   for(UInt i = 0; i < count; i++)
      for(UInt b = 0; b < 4; b++)
      {
         const char c = char(words[i] >> (8 * b) & 0xFF);
         if(!c) return s;
         s += c;
      }
   return s;
}

// Appends the text in the packing LiteralString reads. The extra word keeps room for the
// terminator: "abc" takes one word with a zero in its top byte, while "main" fills one word and
// needs a second that is all zero.
void PutString(std::vector<UInt> &out, const std::string &s)
{
   const size_t words = s.size() / 4 + 1;
   const size_t at = out.size();
   out.resize(at + words, 0);
   for(size_t i = 0; i < s.size(); i++) out[at + i / 4] |= UInt(Byte(s[i])) << (8 * (i % 4));
}

// Word 0 is a placeholder until the length is known, then holds the word count in its high half
// and the opcode in its low half. For "main" that is one head word, one id and two text words, so
// 4 << 16 | 5.
std::vector<UInt> NameInstruction(const UInt id, const std::string &name)
{
   std::vector<UInt> ins{0, id};
   PutString(ins, name);
   ins[0] = UInt(ins.size()) << 16 | Op::Name;
   return ins;
}

// These extensions bring in the semantic and user-type decorations. NameStageInterface removes the
// declarations in the same walk that removes those decorations, after the semantics have been
// turned into names.
Bool DroppedExtension(const std::string &name)
{
   return name == "SPV_GOOGLE_hlsl_functionality1" || name == "SPV_GOOGLE_user_type" || name == "SPV_GOOGLE_decorate_string";
}

} // namespace

// Gives the interface variables names a later reader can find them by. A first walk collects
// names, semantics, pointer types and variables, the new names are worked out from these, and a
// second walk copies the module with names replaced or added and the decorations that carried them
// left out. An input with semantic TEXCOORD1 becomes in_var_TEXCOORD1. Code that is not whole
// words, or is shorter than a header, stays as it was.
void NameStageInterface(Mems<Byte> &code)
{
   if(code.elms() % 4 || code.elms() < Int(HeaderWords * 4)) return;
   const UInt count = UInt(code.elms() / 4);
   std::vector<UInt> words(count);
   std::memcpy(words.data(), code.data(), size_t(code.elms()));

   struct Seen { std::string name, semantic; Bool named = false; UInt pointer = 0, storage = 0; };
   // Indexed directly by id and sized from the id bound in the header. Ids read from instructions
   // are compared with this size before use, since a damaged module may hold larger ones.
   std::vector<Seen> ids(words[3] + 1);
   std::vector<UInt> pointee(words[3] + 1, 0);
   std::vector<UInt> variables;
   for(UInt at = HeaderWords; at < count;)
   {
      // The high half is the length in words including this one, and the low half is the opcode. A
      // length of zero would leave the walk standing on the same word for ever.
      const UInt n = words[at] >> 16, op = words[at] & 0xFFFF;
      if(!n || at + n > count) return;     // a broken module is left for the optimiser to report
      const UInt *const i = &words[at];
      if(op == Op::Name && n >= 2 && i[1] < ids.size()) { ids[i[1]].name = LiteralString(i + 2, n - 2); ids[i[1]].named = true; }
      else if(op == Op::DecorateString && n >= 3 && i[2] == UserSemantic && i[1] < ids.size()) ids[i[1]].semantic = LiteralString(i + 3, n - 3);
      else if(op == Op::TypePointer && n == 4 && i[1] < pointee.size()) pointee[i[1]] = i[3];
      else if(op == Op::Variable && n >= 4 && i[2] < ids.size()) { ids[i[2]].pointer = i[1]; ids[i[2]].storage = i[3]; variables.push_back(i[2]); }
      at += n;
   }

   std::vector<std::pair<UInt, std::string>> renamed;
   // Resolved only after the whole walk, because names and decorations come before types and
   // variables in a module, and a variable's block is reached through its pointer type.
   for(const UInt v : variables)
   {
      const Seen &s = ids[v];
      std::string name;
      if((s.storage == StorageUniform || s.storage == StorageBuffer) && s.name.empty())
      {
         // A cbuffer's variable may have an empty name while its struct type carries the cbuffer's
         // name. The way there is from the variable to its pointer type, and from that to the
         // struct it points at.
         const UInt block = s.pointer < pointee.size() ? pointee[s.pointer] : 0;
         if(block < ids.size()) name = ids[block].name;
      }
      else if(s.storage == StorageInput && !s.semantic.empty()) name = "in_var_" + s.semantic;
      else if(s.storage == StorageOutput && !s.semantic.empty()) name = "out_var_" + s.semantic;
      if(!name.empty()) renamed.emplace_back(v, name);
   }
   const auto newName = [&](const UInt id) -> const std::string * {
      for(const auto &r : renamed) if(r.first == id) return &r.second;
      return nullptr;
   };

   std::vector<UInt> out(words.begin(), words.begin() + HeaderWords);
   Bool namesPlaced = false;
   // Adds names for variables that had no name instruction at all. Those that had one, even an
   // empty one, are replaced where it stands, so they are skipped here to avoid naming an id
   // twice.
   const auto placeNew = [&]() {
      for(const auto &r : renamed)
         if(!ids[r.first].named) { const std::vector<UInt> ins = NameInstruction(r.first, r.second); out.insert(out.end(), ins.begin(), ins.end()); }
      namesPlaced = true;
   };
   // No bounds are checked in this walk: the first one has already shown that every length is
   // nonzero and stays inside the module.
   for(UInt at = HeaderWords; at < count;)
   {
      const UInt n = words[at] >> 16, op = words[at] & 0xFFFF;
      const UInt *const i = &words[at];
      at += n;
      // An instruction is dropped by moving past it without copying. Since at has already
      // advanced, continue is enough.
      if(op == Op::Extension && DroppedExtension(LiteralString(i + 1, n - 1))) continue;
      if((op == Op::DecorateString || op == Op::MemberDecorateString) && n >= 3)
      {
         const UInt decoration = op == Op::DecorateString ? i[2] : (n >= 4 ? i[3] : 0);
         if(decoration == UserSemantic || decoration == UserTypeGOOGLE) continue;
      }
      // This decoration comes from the hlsl_functionality1 extension, whose declaration is removed
      // above, so it can't stay behind without it.
      if(op == Op::DecorateId && n >= 3 && i[2] == HlslCounterBufferGOOGLE) continue;
      if(op == Op::Name && n >= 2)
      {
         if(const std::string *const name = newName(i[1]))
         {
            const std::vector<UInt> ins = NameInstruction(i[1], *name);
            out.insert(out.end(), ins.begin(), ins.end());
         }
         else out.insert(out.end(), i, i + n);
         if(!namesPlaced) placeNew();      // right after the first name: still among the debug names
         continue;
      }
      // A module without names gets its new ones before its first decoration.
      if(!namesPlaced && (op == Op::Decorate || op == Op::DecorateString || op == Op::DecorateId || op == 72 || op == 73 || op == 74))
         placeNew();
      out.insert(out.end(), i, i + n);
   }
   code.setNumDiscard(Int(out.size() * 4));
   std::memcpy(code.data(), out.data(), out.size() * 4);
}

// ---------------------------------------------------------------------------------------------
// the reflection pass's module in the Direct3D layout

namespace {

// A type and, for a structure, the types of its members, which it owns. An index out of range
// gives null, as the interface promises, so a walker can test the pointer instead of knowing the
// count.
struct TypeNode final : ShaderReflectionType {
   ShaderTypeDesc                         desc;
   std::vector<std::unique_ptr<TypeNode>> members;
   std::vector<std::string>               memberNames;

   Bool                  getDesc             (ShaderTypeDesc &d) override { d = desc; return true; }
   ShaderReflectionType *getMemberTypeByIndex(const Int index) override
   {
      return index >= 0 && index < Int(members.size()) ? members[size_t(index)].get() : nullptr;
   }
   CChar8               *getMemberTypeName   (const Int index) override
   {
      return index >= 0 && index < Int(memberNames.size()) ? memberNames[size_t(index)].c_str() : nullptr;
   }
};

struct VariableNode final : ShaderReflectionVariable {
   std::string               name;
   Int                       start = 0, size = 0;
   std::vector<Byte>         defaults;     // size bytes, or empty
   std::unique_ptr<TypeNode> type;

   Bool getDesc(ShaderVariableDesc &d) override
   {
      d.name = name.c_str();
      d.startOffset = start;
      d.size = size;
      // An empty vector stands for no default. It has to be told apart from a default of all
      // zeros, which is a vector of size bytes.
      d.defaultValue = defaults.empty() ? nullptr : defaults.data();
      return true;
   }
   ShaderReflectionType *getType() override { return type.get(); }
};

struct BufferNode final : ShaderReflectionConstantBuffer {
   std::string                                name;
   Int                                        size = 0;
   std::vector<std::unique_ptr<VariableNode>> variables;

   Bool getDesc(ShaderBufferDesc &d) override
   {
      d.name = name.c_str();
      d.variables = Int(variables.size());
      d.size = size;
      return true;
   }
   ShaderReflectionVariable *getVariableByIndex(const Int index) override
   {
      return index >= 0 && index < Int(variables.size()) ? variables[size_t(index)].get() : nullptr;
   }
};

struct SignatureNode {
   std::string name;
   Byte        index = 0, reg = 0, componentType = 0, mask = 0;
};

struct BindingNode {
   std::string name;
   Byte        type = SIT_CBUFFER;
   Int         bindPoint = 0;
   UInt        flags = 0;
};

// Owns every node and string that the descriptions point to. The pointers its methods hand out are
// good only while this object lives and its lists stay unchanged, so anything kept longer must be
// copied, as ReflectStagePass does for the semantic names.
struct ModuleReflection final : ShaderReflection {
   std::vector<BindingNode>                 bindings;
   std::vector<std::unique_ptr<BufferNode>> buffers;
   std::vector<SignatureNode>               inputs, outputs;

   Int  boundResources()override { return Int(bindings.size()); }
   Bool getResourceBindingDesc(const Int index, ShaderInputBindDesc &d) override
   {
      if(index < 0 || index >= Int(bindings.size())) return false;
      const BindingNode &b = bindings[size_t(index)];
      d.name = b.name.c_str();
      d.type = b.type;
      d.bindPoint = b.bindPoint;
      d.flags = b.flags;
      return true;
   }
   ShaderReflectionConstantBuffer *getConstantBufferByName(CChar8 *name) override
   {
      for(const auto &b : buffers) if(name && b->name == name) return b.get();
      return nullptr;
   }
   Int  inputParameters ()override { return Int(inputs.size()); }
   Int  outputParameters()override { return Int(outputs.size()); }
   Bool getInputParameterDesc (const Int index, ShaderSignatureDesc &d) override { return signature(inputs, index, d); }
   Bool getOutputParameterDesc(const Int index, ShaderSignatureDesc &d) override { return signature(outputs, index, d); }

   static Bool signature(const std::vector<SignatureNode> &list, const Int index, ShaderSignatureDesc &d)
   {
      if(index < 0 || index >= Int(list.size())) return false;
      const SignatureNode &s = list[size_t(index)];
      d.semanticName = s.name.c_str();
      d.semanticIndex = s.index;
      d.reg = s.reg;
      d.componentType = s.componentType;
      d.minPrecision = 0;
      d.mask = s.mask;
      return true;
   }
};

// Set as the SPIRV-Cross error callback, so an error reported there ends the program at once. The
// reflection calls made after it is set rely on this and don't look at their own results.
[[noreturn]] void ReflectionError(void *, const char *error) { FatalExit(Str(error ? error : "")); }

std::string SpvcName(const char *name) { return std::string(name ? name : ""); }

// Zero is none of the accepted SHADER_VARIABLE_TYPE values, so a base type without a counterpart
// stays recognisable to the walkers.
Byte VariableType(const spvc_basetype base)
{
   switch(base)
   {
      case SPVC_BASETYPE_FP32:    return SVT_FLOAT;
      case SPVC_BASETYPE_INT32:   return SVT_INT;
      case SPVC_BASETYPE_UINT32:  return SVT_UINT;
      case SPVC_BASETYPE_BOOLEAN: return SVT_BOOL;
      case SPVC_BASETYPE_FP16:    return SVT_MIN16FLOAT;
      default:                    return 0;
   }
}

// A member's type as the Direct3D description gives it. The front end stores an HLSL R x C matrix
// as R SPIR-V columns of C components; a column-major HLSL matrix is the one decorated RowMajor.
std::unique_ptr<TypeNode> MemberType(const spvc_compiler compiler, const UInt parentId, const UInt member, const UInt typeId)
{
   const spvc_type type = Spvc().spvc_compiler_get_type_handle(compiler, typeId);
   auto node = std::make_unique<TypeNode>();
   ShaderTypeDesc &d = node->desc;
   // Zero elements means the member is no array, which differs from an array of one element.
   d.elements = Spvc().spvc_type_get_num_array_dimensions(type) ? Int(Spvc().spvc_type_get_array_dimension(type, 0)) : 0;
   const spvc_basetype base = Spvc().spvc_type_get_basetype(type);
   if(base == SPVC_BASETYPE_STRUCT)
   {
      d.typeClass = SVC_STRUCT;
      d.members = Int(Spvc().spvc_type_get_num_member_types(type));
      // Member names are kept on the structure's own id. For an array of structures typeId is the
      // id of the array, so the base type id has to be used for the lookups.
      const UInt structId = Spvc().spvc_type_get_base_type_id(type);
      for(Int m = 0; m < d.members; m++)
      {
         node->members.push_back(MemberType(compiler, structId, UInt(m), Spvc().spvc_type_get_member_type(type, UInt(m))));
         node->memberNames.push_back(SpvcName(Spvc().spvc_compiler_get_member_name(compiler, structId, UInt(m))));
      }
      return node;
   }
   d.type = VariableType(base);
   const Int v = Int(Spvc().spvc_type_get_vector_size(type)), c = Int(Spvc().spvc_type_get_columns(type));
   if(c == 1)
   {
      d.typeClass = v == 1 ? SVC_SCALAR : SVC_VECTOR;
      d.rows = 1;
      d.columns = v;
      return node;
   }
   // The decoration sits on the member of the enclosing structure and not on the matrix type,
   // which is why the parent's id and the member index are passed down through the recursion.
   d.typeClass = Spvc().spvc_compiler_has_member_decoration(compiler, parentId, member, SpvDecorationRowMajor) ? SVC_MATRIX_COLUMNS : SVC_MATRIX_ROWS;
   // For an HLSL float4x3 the module has four columns of three components, so c is 4 and v is 3,
   // which gives back 4 rows and 3 columns.
   d.rows = c;
   d.columns = v;
   return node;
}

// Both names have to match exactly, and the first matching entry is used. Null means the constant
// has no default in the table.
const TG_DxcCbufDefaults::Entry *DefaultEntry(const std::string &buffer, const std::string &constant)
{
   for(Int i = 0; i < TG_DxcCbufDefaults::activeEntries; i++)
   {
      const TG_DxcCbufDefaults::Entry &e = TG_DxcCbufDefaults::active[i];
      if(buffer == e.buffer && constant == e.constant) return &e;
   }
   return nullptr;
}

// The table's CPU-layout value spread through the constant's translations into the bytes the
// variable spans in the buffer, as a Direct3D reflection would give its initializer. A value of
// another size than the constant's is no default.
void TableDefault(const std::string &buffer, VariableNode &v, const Bool older, const Bool allow16Bit)
{
   const TG_DxcCbufDefaults::Entry *const entry = DefaultEntry(buffer, v.name);
   if(!entry || !v.type) return;
   ShaderCompiler::Param scratch;
   // Starting at the variable's own offset makes the copy rules come out in offsets from the start
   // of the buffer. They are brought back to the variable when the bytes are copied below.
   Int cursor = v.start;
   if(older)
   {
      SByte half = -1;
      AddTranslationD3D11(scratch, v.type->desc, *v.type, v.name.c_str(), cursor, half);
   }
   else AddTranslationD3D12(scratch, v.type->desc, *v.type, v.name.c_str(), cursor, allow16Bit);
   // The table counts words of four bytes, so an entry of 3 words fits only a constant that takes
   // 12 bytes on the CPU side. Returning here leaves defaults empty, which getDesc reports as
   // null.
   if(scratch.cpuSize != entry->count * 4) return;
   std::vector<Byte> value(size_t(scratch.cpuSize));
   std::memcpy(value.data(), entry->words, value.size());
   // Zeroed first, because the copied pieces may leave gaps of padding between them, as between
   // the elements of an array that each start a new register.
   v.defaults.assign(size_t(v.size), 0);
   for(Int i = 0; i < scratch.translations.elms(); i++)
   {
      const ShaderCompiler::Translation &t = scratch.translations[i];
      // For a variable that starts at byte 32, a piece with GPU offset 48 goes to byte 16 of its
      // defaults. A piece that would reach outside the variable or the CPU value is skipped.
      const Int at = t.gpuOffset - v.start;
      if(at < 0 || at + t.size > v.size || t.cpuOffset < 0 || t.cpuOffset + t.size > scratch.cpuSize) continue;
      std::memcpy(v.defaults.data() + at, value.data() + t.cpuOffset, size_t(t.size));
   }
}

// Adding 15 and clearing the low four bits reaches the next multiple of 16: 20 becomes 35 and then
// 32, while 16 stays 16 and 0 stays 0.
Int RoundUp16(const Int v) { return (v + 15) & ~15; }

// Builds the buffer from the struct type behind the resource, one variable for each member. The
// offsets are those written in the module, so they follow the Direct3D packing only because the
// reflection pass was compiled with it. The name is passed in, so the binding and the buffer share
// it and getConstantBufferByName can find one from the other.
std::unique_ptr<BufferNode> ReflectedBuffer(const spvc_compiler compiler, const spvc_reflected_resource &r, const std::string &name,
                                            const Bool older, const Bool allow16Bit)
{
   auto buffer = std::make_unique<BufferNode>();
   buffer->name = name;
   const spvc_type block = Spvc().spvc_compiler_get_type_handle(compiler, r.base_type_id);
   size_t size = 0;
   Spvc().spvc_compiler_get_declared_struct_size(compiler, block, &size);
   buffer->size = RoundUp16(Int(size));    // a constant buffer spans whole registers
   const UInt members = Spvc().spvc_type_get_num_member_types(block);
   for(UInt m = 0; m < members; m++)
   {
      auto v = std::make_unique<VariableNode>();
      v->name = SpvcName(Spvc().spvc_compiler_get_member_name(compiler, r.base_type_id, m));
      unsigned offset = 0;
      Spvc().spvc_compiler_type_struct_member_offset(compiler, block, m, &offset);
      size_t memberSize = 0;
      Spvc().spvc_compiler_get_declared_struct_member_size(compiler, block, m, &memberSize);
      v->start = Int(offset);
      v->size = Int(memberSize);
      v->type = MemberType(compiler, r.base_type_id, m, Spvc().spvc_type_get_member_type(block, m));
      TableDefault(name, *v, older, allow16Bit);
      buffer->variables.push_back(std::move(v));
   }
   return buffer;
}

// Uses the Direct3D register component numbering, where 0 is unknown. IO::match compares these
// values, so two stages have to get them from the same mapping.
Byte ComponentType(const spvc_basetype base)
{
   switch(base)
   {
      case SPVC_BASETYPE_UINT32: return 1;
      case SPVC_BASETYPE_INT32:  return 2;
      case SPVC_BASETYPE_FP32:   return 3;
      default:                   return 0;
   }
}

// Names for built-in values that carry no semantic of their own. The position a vertex stage
// writes and the fragment coordinate a pixel stage reads are different built-ins in SPIR-V but one
// semantic in HLSL, so they share a name.
CChar8 *BuiltinSemantic(const SpvBuiltIn builtin)
{
   switch(builtin)
   {
      case SpvBuiltInPosition: case SpvBuiltInFragCoord: return "SV_POSITION";
      case SpvBuiltInFrontFacing:   return "SV_ISFRONTFACE";
      case SpvBuiltInSampleId:      return "SV_SAMPLEINDEX";
      case SpvBuiltInPrimitiveId:   return "SV_PRIMITIVEID";
      case SpvBuiltInVertexIndex:   return "SV_VERTEXID";
      case SpvBuiltInInstanceIndex: return "SV_INSTANCEID";
      case SpvBuiltInFragDepth:     return "SV_DEPTH";
      case SpvBuiltInClipDistance:  return "SV_CLIPDISTANCE";
      default:                      return "SV_UNKNOWN";
   }
}

// "TEXCOORD1" is the semantic TEXCOORD with index 1.
void SplitSemantic(const std::string &semantic, SignatureNode &s)
{
   size_t digits = semantic.size();
   while(digits > 0 && semantic[digits - 1] >= '0' && semantic[digits - 1] <= '9') digits--;
   s.name = semantic.substr(0, digits);
   // A semantic without digits gets index 0, so TEXCOORD and TEXCOORD0 come out the same. The
   // index is kept in a byte, hence the limit of 255.
   s.index = digits < semantic.size() ? Byte(std::min(255, std::atoi(semantic.c_str() + digits))) : 0;
}

// The signature from the interface variables: the register is the location; built-in values,
// which have none, follow every located element so that they move none of them.
std::vector<SignatureNode> Signature(const spvc_compiler compiler, const spvc_resources resources, const Bool input)
{
   const spvc_reflected_resource *located = nullptr;
   size_t count = 0;
   Spvc().spvc_resources_get_resource_list_for_type(resources, input ? SPVC_RESOURCE_TYPE_STAGE_INPUT : SPVC_RESOURCE_TYPE_STAGE_OUTPUT, &located, &count);
   std::vector<SignatureNode> list;
   const auto element = [&](const spvc_reflected_resource &r) {
      SignatureNode s;
      const char *const semantic = Spvc().spvc_compiler_get_decoration_string(compiler, r.id, SpvDecorationUserSemantic);
      // A variable without a semantic decoration is described by its own name instead, split into
      // name and index in the same way.
      SplitSemantic(SpvcName(semantic && *semantic ? semantic : r.name), s);
      const spvc_type type = Spvc().spvc_compiler_get_type_handle(compiler, r.type_id);
      s.componentType = ComponentType(Spvc().spvc_type_get_basetype(type));
      // One bit for each component from the lowest up: a scalar gives 1, a three-component vector
      // (1 << 3) - 1 = 7, and four components 15.
      s.mask = Byte((1u << std::min(4u, Spvc().spvc_type_get_vector_size(type))) - 1);
      return s;
   };
   for(size_t i = 0; i < count; i++)
   {
      SignatureNode s = element(located[i]);
      s.reg = Byte(Spvc().spvc_compiler_get_decoration(compiler, located[i].id, SpvDecorationLocation));
      list.push_back(s);
   }
   // Taken from the highest register and not from the number of elements: with locations 0 and 3
   // in use the first built-in gets register 4, where a count would have given it 2.
   Int next = 0;
   for(const SignatureNode &s : list) next = std::max(next, Int(s.reg) + 1);
   const spvc_reflected_builtin_resource *builtins = nullptr;
   size_t builtinCount = 0;
   Spvc().spvc_resources_get_builtin_resource_list_for_type(resources, input ? SPVC_BUILTIN_RESOURCE_TYPE_STAGE_INPUT : SPVC_BUILTIN_RESOURCE_TYPE_STAGE_OUTPUT,
                                                     &builtins, &builtinCount);
   for(size_t i = 0; i < builtinCount; i++)
   {
      SignatureNode s = element(builtins[i].resource);
      const char *const semantic = Spvc().spvc_compiler_get_decoration_string(compiler, builtins[i].resource.id, SpvDecorationUserSemantic);
      // Replaces the name and index that element() took from the variable's name, but only when
      // there is no semantic in the module, since one written in the source is more exact.
      if(!semantic || !*semantic) SplitSemantic(BuiltinSemantic(builtins[i].builtin), s);
      s.reg = Byte(std::min(255, next++));
      list.push_back(s);
   }
   // Orders the elements by register. The sort is stable so that elements with the same register,
   // such as built-ins held at 255, keep the order in which they were found.
   std::stable_sort(list.begin(), list.end(), [](const SignatureNode &a, const SignatureNode &b) { return a.reg < b.reg; });
   return list;
}

// Appends to the list, so the order of the calls is the order in which ReflectD3D meets the
// resources. The flags are 0 because these slots are not reported as given by the source.
void AddBindings(const spvc_compiler compiler, const spvc_resources resources, const spvc_resource_type kind, const Byte type,
                 std::vector<BindingNode> &out)
{
   const spvc_reflected_resource *list = nullptr;
   size_t count = 0;
   Spvc().spvc_resources_get_resource_list_for_type(resources, kind, &list, &count);
   for(size_t i = 0; i < count; i++)
      out.push_back({SpvcName(list[i].name), type, Int(Spvc().spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationBinding)), 0});
}

// The name a constant buffer goes by: its block's, which is the cbuffer's.
std::string BufferName(const spvc_compiler compiler, const spvc_reflected_resource &r)
{
   const std::string block = SpvcName(Spvc().spvc_compiler_get_name(compiler, r.base_type_id));
   return block.empty() ? SpvcName(r.name) : block;
}

// The context owns what SPIRV-Cross creates from it, including the compiler, the resource lists
// and their strings. It must outlive all use of them, and names needed later are copied into
// std::string.
struct SpvcContext {
   spvc_context context = nullptr;
  ~SpvcContext() { if(context) Spvc().spvc_context_destroy(context); }
};

} // namespace

// Parses the module, gathers its buffers, images and signatures into a ModuleReflection, and lets
// ReflectD3D turn that into the stage's own description. Failures of SPIRV-Cross are fatal; false
// comes from ReflectD3D turning the module down or from a stage already marked failed. The model
// has to be the one the module was compiled with, because it selects the copy rules.
Bool ReflectStagePass(const Mems<Byte> &code, ShaderCompiler::SubShader &stage, const Byte model)
{
   if(code.elms() % 4) FatalExit("Incorrect Spir-V size");
   SpvcContext owner;
   if(Spvc().spvc_context_create(&owner.context) != SPVC_SUCCESS) FatalExit("Can't create context");
   Spvc().spvc_context_set_error_callback(owner.context, ReflectionError, nullptr);
   // The parser takes 32-bit words, so the bytes are copied into a vector of them; this also gives
   // them the right alignment.
   std::vector<SpvId> words(size_t(code.elms() / 4));
   std::memcpy(words.data(), code.data(), size_t(code.elms()));
   spvc_parsed_ir ir = nullptr;
   if(Spvc().spvc_context_parse_spirv(owner.context, words.data(), words.size(), &ir) != SPVC_SUCCESS) FatalExit("'spvc_context_parse_spirv' failed");
   spvc_compiler compiler = nullptr;
   // With this capture mode the parsed module passes to the compiler, so ir must not be used after
   // this call.
   if(Spvc().spvc_context_create_compiler(owner.context, SPVC_BACKEND_NONE, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) != SPVC_SUCCESS)
      FatalExit("'spvc_context_create_compiler' failed");
   spvc_resources resources = nullptr;
   Spvc().spvc_compiler_create_shader_resources(compiler, &resources);

   const Bool older = model < SM_6, allow16Bit = model >= SM_6_2;
   ModuleReflection module;
   const spvc_reflected_resource *uniforms = nullptr;
   size_t uniformCount = 0;
   Spvc().spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &uniforms, &uniformCount);
   for(size_t i = 0; i < uniformCount; i++)
   {
      const std::string name = BufferName(compiler, uniforms[i]);
      // SPIR-V keeps no record of a register written in the source: a buffer is explicit when
      // the engine gives its name a fixed slot, as the SPIR-V reflection decides too.
      const UInt flags = FixedBufferSlot(Str8(name.c_str())) != -1 ? SIF_USERPACKED : 0;
      module.bindings.push_back({name, SIT_CBUFFER, Int(Spvc().spvc_compiler_get_decoration(compiler, uniforms[i].id, SpvDecorationBinding)), flags});
      module.buffers.push_back(ReflectedBuffer(compiler, uniforms[i], name, older, allow16Bit));
   }
   AddBindings(compiler, resources, SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, SIT_TEXTURE, module.bindings);
   AddBindings(compiler, resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, SIT_TEXTURE, module.bindings);
   AddBindings(compiler, resources, SPVC_RESOURCE_TYPE_STORAGE_IMAGE, SIT_UAV_RWTYPED, module.bindings);
   module.inputs = Signature(compiler, resources, true);
   module.outputs = Signature(compiler, resources, false);

   if(!ReflectD3D(module, stage, older ? REFLECT_D3D11 : REFLECT_D3D12, allow16Bit)) return false;
   stage.images.clear();
   stage.rwImages.clear();
   // A shader that is only reflected needs no signature, and its stage keeps whatever inputs and
   // outputs it had.
   if(!(stage.shader && stage.shader->reflectOnly))
   {
      stage.inputs.setNum(module.inputParameters());
      stage.outputs.setNum(module.outputParameters());
      const auto fill = [](ShaderCompiler::IO &io, const ShaderSignatureDesc &d) {
         io.semanticName = Str8(d.semanticName ? d.semanticName : "");
         io.semanticIndex = d.semanticIndex;
         io.reg = d.reg;
         io.componentType = d.componentType;
         io.minPrecision = d.minPrecision;
         io.mask = d.mask;
      };
      for(Int i = 0; i < stage.inputs.elms(); i++)
      {
         ShaderSignatureDesc d;
         if(!module.getInputParameterDesc(i, d)) FatalExit("'GetInputParameterDesc' failed");
         fill(stage.inputs[i], d);
      }
      for(Int i = 0; i < stage.outputs.elms(); i++)
      {
         ShaderSignatureDesc d;
         if(!module.getOutputParameterDesc(i, d)) FatalExit("'GetOutputParameterDesc' failed");
         fill(stage.outputs[i], d);
      }
   }
   // An earlier FAILED is kept, so that nothing which marked the stage as failed during reflection
   // is covered up by reaching the end.
   if(stage.state != ShaderCompiler::SubShader::FAILED) stage.state = ShaderCompiler::SubShader::COMPILED;
   return stage.state == ShaderCompiler::SubShader::COMPILED;
}

// ---------------------------------------------------------------------------------------------
// the interface between stages

namespace {

Bool SystemValue(const Str8 &name) { return name.data() && Starts(name.data(), "SV_"); }

Bool NamedAny(const Str8 &name, std::initializer_list<CChar8 *> names)
{
   for(CChar8 *const n : names) if(Equal(name, n)) return true;
   return false;
}

// Starts a new line and adds, for example: Input TEXCOORD1 register:2 in "Draw_PS" doesn't match
// output in "Draw_VS".
void Unmatched(Str &messages, CChar8 *what, const ShaderCompiler::IO &e, const Str8 &entry, CChar8 *other, const Str8 &otherEntry)
{
   messages.endLine();
   messages += Str(what) + " " + e.semanticName + Int(e.semanticIndex) + " register:" + Int(e.reg) + " in \"" + entry + "\" doesn't match "
             + other + " in \"" + otherEntry + "\"";
}

} // namespace

// The register with those below it that hold a system value taken out, so that a system value
// present in just one of the two stages doesn't shift the comparison. With SV_POSITION in register
// 0, an element in register 2 counts as 1. The break makes a register count once even when several
// system values share it.
Int ShaderCompiler::IO::effectiveRegister(const Mems<IO> &list)const
{
   Int r = reg;
   for(Int i = 0; i < reg; i++)
      for(Int k = 0; k < list.elms(); k++)
         if(list[k].reg == i && SystemValue(list[k].semanticName)) { r--; break; }
   return r;
}

// True when the two elements agree in index, register, type, precision, mask and name. Each side
// needs the list it belongs to, because its effective register depends on the other elements
// there.
Bool ShaderCompiler::IO::match(const Mems<IO> &list, const IO &other, const Mems<IO> &otherList)const
{
   if(semanticIndex != other.semanticIndex) return false;
   // Between two system values the register is left out of the comparison, as they are paired by
   // name. As soon as one side is an ordinary element the registers have to agree.
   if(!(SystemValue(semanticName) && SystemValue(other.semanticName)) && effectiveRegister(list) != other.effectiveRegister(otherList)) return false;
   // The masks must be equal, not merely overlap: a three-component output with mask 7 doesn't
   // match a four-component input with mask 15.
   if(componentType != other.componentType || minPrecision != other.minPrecision || mask != other.mask) return false;
   return !Compare(semanticName, other.semanticName);
}

// Checks both directions, because either stage can have an element the other lacks. The loops go
// on after a mismatch, so one run reports all of them in messages. An output that the later stage
// doesn't read is a mismatch too, apart from the exceptions below.
Bool ShaderCompiler::SubShader::matchInterface(const SubShader &earlier, const SubShader &later, Str &messages)
{
   Bool ok = true;
   for(Int i = later.inputs.elms(); i-- > 0;)
   {
      const IO &in = later.inputs[i];
      // The hardware can supply these values to the later stage, so they need no matching output
      // in the earlier one.
      if(NamedAny(in.semanticName, {"SV_SampleIndex", "SV_IsFrontFace", "SV_PrimitiveID"})) continue;
      Bool found = false;
      for(Int o = earlier.outputs.elms(); o-- > 0 && !found;) found = in.match(later.inputs, earlier.outputs[o], earlier.outputs);
      if(found) continue;
      Unmatched(messages, "Input", in, later.entry, "output", earlier.entry);
      ok = false;
   }
   for(Int o = earlier.outputs.elms(); o-- > 0;)
   {
      const IO &out = earlier.outputs[o];
      // The rasteriser consumes these outputs itself, so the later stage doesn't have to declare
      // them as inputs.
      if(NamedAny(out.semanticName, {"SV_Position", "SV_ClipDistance"})) continue;
      Bool found = false;
      for(Int i = later.inputs.elms(); i-- > 0 && !found;) found = out.match(earlier.outputs, later.inputs[i], later.inputs);
      if(found) continue;
      Unmatched(messages, "Output", out, earlier.entry, "input", later.entry);
      ok = false;
   }
   return ok;
}

// ---------------------------------------------------------------------------------------------
// the stage job

namespace {

using SubShader = ShaderCompiler::SubShader;

// Gives the model a pass compiles with, raised where the shader asks for less than the stage or
// pass needs. A vertex stage below SM_6 is reflected at its own model and gets SM_6 for the final
// pass; a compute stage below SM_5 is reflected at SM_5. A higher model is left alone. Taking the
// maximum relies on the codes growing with the model.
Byte PassModel(const SubShader &stage, const Bool finalPass)
{
   Byte model = stage.shader->model;
   if(stage.stage == ST_HS || stage.stage == ST_DS || stage.stage == ST_CS) model = std::max<Byte>(model, SM_5);
   if(finalPass) model = std::max<Byte>(model, SM_6);
   return model;
}

// Fills in the stage's description and discards the module itself. One model value serves both
// calls, since compiling and reading the module must agree on the layout. If the compile yields no
// code the state is not touched, and compile() turns anything other than COMPILED into a failure.
void ReflectionPass(SubShader &stage)
{
   const Byte model = PassModel(stage, false);
   ShaderPassResult pass;
   CompileStagePass(stage, model, true, pass);
   stage.messages += pass.messages;
   if(pass.code.elms()) ReflectStagePass(pass.code, stage, model);
}

// Produces the code the stage keeps. When it returns without code it leaves the state as it found
// it, so the caller has to set a state other than COMPILED beforehand to be able to tell.
void FinalPass(SubShader &stage)
{
   // A source read as plain text has no blob for the newer compiler: the pass yields nothing.
   if(!stage.shader->source->textBlob) return;
   ShaderPassResult pass;
   CompileStagePass(stage, PassModel(stage, true), false, pass);
   stage.messages += pass.messages;
   if(!pass.code.elms()) return;
   // Runs before the optimiser, which gets the module with its new names and without the extra
   // decorations, and which is also left to report a module this step found broken and passed
   // over.
   NameStageInterface(pass.code);
   const SpirvOptResult optimised = RunSpirvOpt(pass.code);
   stage.code.swap(pass.code);
   if(!optimised.ok)
   {
      stage.messages.endLine();
      stage.messages += Str("spirv-opt failed: ") + optimised.error + "\n  Verify $VULKAN_SDK/bin/spirv-opt exists.";
      stage.state = SubShader::FAILED;
      return;
   }
   if(stage.state != SubShader::FAILED) stage.state = SubShader::COMPILED;
}

// Checked against the nearest stage with an entry on each side, when that one has compiled;
// one still compiling checks this stage itself when it is done.
Bool InterfaceHolds(SubShader &stage)
{
   const ShaderCompiler::Shader &shader = *stage.shader;
   Bool ok = true;
   // Stages without an entry are skipped and the search ends at the first one that has one: with
   // no tessellation entries, a pixel stage is checked directly against the vertex stage. This
   // relies on the stage codes following the order of the pipeline.
   for(Int s = Int(stage.stage) - 1; s >= 0; s--)
   {
      const SubShader &earlier = shader.stages[s];
      if(!earlier.entry.is()) continue;
      if(earlier.state == SubShader::COMPILED) ok &= SubShader::matchInterface(earlier, stage, stage.messages);
      break;
   }
   for(Int s = Int(stage.stage) + 1; s < ST_NUM; s++)
   {
      const SubShader &later = shader.stages[s];
      if(!later.entry.is()) continue;
      if(later.state == SubShader::COMPILED) ok &= SubShader::matchInterface(stage, later, stage.messages);
      break;
   }
   // Both sides have been checked by now, so a stage that fits neither neighbour carries the
   // messages for both.
   return ok;
}

} // namespace

// Brings the stage to COMPILED or FAILED; no path leaves another state behind. A cache hit skips
// both passes but not the interface check, which depends on the neighbouring stages and not on
// this one alone.
void ShaderCompiler::SubShader::compile()
{
   const ShaderCacheKey key = ShaderCache::key(*this);
   const Bool cached = ShaderCache::load(key, *this);
   if(!cached)
   {
      ReflectionPass(*this);
      if(state != COMPILED)
      {
         state = FAILED;
         return;
      }
      // What the reflection pass reported is dropped, as the final pass compiles the same source
      // and reports for itself. Resetting the state matters: were it still COMPILED from the
      // reflection, a final pass that yields no code would pass for a success.
      messages.clear();
      state = NOT_COMPILED;
      FinalPass(*this);
   }
   if(state == COMPILED && InterfaceHolds(*this))
   {
      // Stored only once the interface holds, so a stage that doesn't fit its neighbours is not
      // written to the cache. A stage that was just loaded from there is not written again.
      if(!cached) ShaderCache::store(key, *this);
      return;
   }
   state = FAILED;
}

} // namespace TG
