/*
 * Gives tests SPIR-V as plain word vectors and turns such words back into facts to compare. Words
 * come from a fixture file or from assembly text; they then go to the validator or to the parser,
 * which yields bindings and sets keyed by variable name. The functions share no state, and each
 * one that needs a SPIRV-Tools context makes and destroys its own.
 */
#pragma once
// SPIR-V modules for the binding tests: the assembled fixtures, modules assembled from text on the
// spot, and SPIRV-Tools' own reading of a module (names, bindings, sets) and its validator.
#include "Misc/Base.h"

#include <spirv-tools/libspirv.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace TG::Fixture {

using Words = std::vector<UInt>;

// A file that cannot be opened gives an empty vector instead of an error, so callers that need the
// module check for that first.
inline Words LoadSpirv(const std::string &stem)
{
   Words words;
   const std::string path = std::string(SPIRV_FIXTURES) + "/" + stem + ".spv";
   if(FILE *const f = std::fopen(path.c_str(), "rb"))
   {
      // Only whole words are kept: a file of 10 bytes would give two words and drop the last two
      // bytes.
      UInt w;
      while(std::fread(&w, 4, 1, f) == 1) words.push_back(w);
      std::fclose(f);
   }
   return words;
}

inline Words AssembleSpirv(const std::string &text)
{
   const spv_context context = spvContextCreate(SPV_ENV_UNIVERSAL_1_3);
   spv_binary binary = nullptr;
   spv_diagnostic diagnostic = nullptr;
   Words words;
   // The binary belongs to SPIRV-Tools, so its words are copied out before it is destroyed below.
   // Text that does not assemble leaves the result empty and prints the reason.
   if(spvTextToBinary(context, text.data(), text.size(), &binary, &diagnostic) == SPV_SUCCESS)
      words.assign(binary->code, binary->code + binary->wordCount);
   else if(diagnostic) std::fprintf(stderr, "%s\n", diagnostic->error);
   spvBinaryDestroy(binary);
   spvDiagnosticDestroy(diagnostic);
   spvContextDestroy(context);
   return words;
}

inline std::string ValidateSpirv(const UInt *words, size_t count) // "" when valid, else the validator's message
{
   const spv_context context = spvContextCreate(SPV_ENV_VULKAN_1_2);
   spv_diagnostic diagnostic = nullptr;
   const spv_result_t r = spvValidateBinary(context, words, count, &diagnostic);
   // A failure without a diagnostic still gets a text, because an empty string means valid.
   std::string message = r == SPV_SUCCESS ? "" : diagnostic ? diagnostic->error : "invalid";
   spvDiagnosticDestroy(diagnostic);
   spvContextDestroy(context);
   return message;
}

struct SpirvReading {
   // Two variables of the same name share one entry, and the one with the higher id wins.
   std::map<std::string, UInt> binding, set; // by variable name
   Int relaxed = 0;                         // RelaxedPrecision decorations left

   Int bindingOf(const std::string &name)const { const auto it = binding.find(name); return it == binding.end() ? -1 : Int(it->second); }
};

inline SpirvReading ReadSpirv(const UInt *words, size_t count)
{
   // Names and decorations refer to ids in separate instructions, so they are gathered by id here
   // and joined once the parse is over.
   struct Collect {
      std::map<UInt, std::string> names;
      std::map<UInt, UInt> binding, set;
      Int relaxed = 0;
   } c;
   const spv_context context = spvContextCreate(SPV_ENV_UNIVERSAL_1_5);
   // The parser takes a C function pointer, so the lambda captures nothing and gets its collector
   // through the user pointer.
   spvBinaryParse(context, &c, words, count, nullptr,
      [](void *user, const spv_parsed_instruction_t *i) -> spv_result_t {
         Collect &c = *static_cast<Collect *>(user);
         const UInt *const w = i->words;
         if(i->opcode == 5 && i->num_words > 2) c.names[w[1]] = reinterpret_cast<const char *>(w + 2);
         if(i->opcode == 71 && w[2] == 0) c.relaxed++;
         // A member decoration carries the member index in w[2], which moves the decoration itself
         // to w[3].
         if(i->opcode == 72 && i->num_words > 3 && w[3] == 0) c.relaxed++;
         if(i->opcode == 71 && i->num_words == 4 && w[2] == 33) c.binding[w[1]] = w[3];
         if(i->opcode == 71 && i->num_words == 4 && w[2] == 34) c.set[w[1]] = w[3];
         return SPV_SUCCESS;
      }, nullptr);
   spvContextDestroy(context);
   SpirvReading r;
   r.relaxed = c.relaxed;
   auto nameOf = [&c](UInt id) { // unnamed variables by their id
      if(c.names.count(id)) return c.names[id];
      std::string n(1, '#');
      n.append(std::to_string(id));
      return n;
   };
   for(const auto &[id, b] : c.binding) r.binding[nameOf(id)] = b;
   for(const auto &[id, s] : c.set) r.set[nameOf(id)] = s;
   return r;
}

} // namespace TG::Fixture
