// ShapeText on an Arabic and a Devanagari sentence, on a cache hit and on a miss (a text the
// cache does not hold, every round), against hb_shape alone on the same font, buffer and texts.
// Two set-ups: the sentence's own Noto face as the handle's face (one segment, hb_shape's exact
// work), and the launcher's: Lato with the Noto face as a fallback face, where the spaces stay
// in Lato and every word is a segment of its own.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <list>
#include <string>
#include <vector>

#include <hb.h>

#include "RmlUi/Font/FontRegistry.h"
#include "RmlUi/Font/HarfBuzzCache.h"
#include "RmlUi/Font/TextShaping.h"

namespace {

constexpr int32_t Size = 20;
constexpr size_t  Variants = 3 * TG::SHAPING_CACHE_LIMIT;   // more than the cache holds: every round misses

struct Script {
   const char *family, *file, *language, *sentence;
   char32_t    zero;   // the script's own digit zero, which its face has
};
const Script Scripts[] = {
   {"arabic", "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf", "ar", "مرحبًا بكم في عالمنا الجميل، رحلة سعيدة", U'\u0660'},
   {"devanagari", "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf", "hi", "कृपया ध्यान दें: क्षत्रिय हिन्दी में स्वागत है", U'\u0966'},
};

std::list<std::vector<Rml::byte>> &fontFiles()   // the provider reads them in place until exit
{
   static std::list<std::vector<Rml::byte>> files;
   return files;
}

void load(const char *path, const char *family, const bool fallback)
{
   std::ifstream in(path, std::ios::binary);
   std::vector<Rml::byte> &data = fontFiles().emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
   TG::FontRegistry::LoadMemory({data.data(), data.size()}, 0, family, Rml::Style::FontStyle::Normal, Rml::Style::FontWeight::Normal, fallback);
}

// The provider with each script's face under its own family, and Lato with both scripts' faces as fallbacks.
bool registerFonts()
{
   if(!TG::FontRegistry::Create()) return false;
   load("/usr/share/fonts/truetype/lato/Lato-Regular.ttf", "latolatin", false);
   for(const Script &script : Scripts)
   {
      load(script.file, script.family, false);
      load(script.file, (std::string(script.family) + "-fallback").c_str(), true);
   }
   return true;
}

TG::SizedFontFace *handleOf(const char *family) { return TG::FontRegistry::FindFaceHandle(family, Rml::Style::FontStyle::Normal, Rml::Style::FontWeight::Normal, Size); }

// The sentence followed by a number in the script's digits, a different one for each variant.
std::vector<std::string> variants(const Script &script)
{
   std::vector<std::string> texts;
   for(size_t i = 0; i < Variants; ++i)
   {
      std::string text = std::string(script.sentence) + " ";
      for(const char digit : std::to_string(i)) text += Rml::StringUtilities::ToUTF8(Rml::Character(script.zero + char32_t(digit - '0')));
      texts.push_back(std::move(text));
   }
   return texts;
}

void ShapeTextHit(benchmark::State &state, const Script &script, const char *family)
{
   TG::SizedFontFace &handle = *handleOf(family);
   const Rml::String language = script.language;
   const Rml::TextShapingContext context{language};
   const std::string text = script.sentence;
   for(auto _ : state) benchmark::DoNotOptimize(&TG::ShapeText(handle, text, context));
}

void ShapeTextMiss(benchmark::State &state, const Script &script, const char *family)
{
   TG::SizedFontFace &handle = *handleOf(family);
   const Rml::String language = script.language;
   const Rml::TextShapingContext context{language};
   const std::vector<std::string> texts = variants(script);
   size_t next = 0;
   for(auto _ : state)
   {
      benchmark::DoNotOptimize(&TG::ShapeText(handle, texts[next], context));
      next = (next + 1) % texts.size();
   }
}

// hb_shape alone: the buffer filled as the shaper fills it for one segment over the whole text.
void HarfBuzzAlone(benchmark::State &state, const Script &script)
{
   hb_font_t *const font = TG::GetHarfBuzzFont(handleOf(script.family)->GetFace(), Size);
   hb_buffer_t *const buffer = TG::GetSharedShapingBuffer();
   hb_language_t const language = hb_language_from_string(script.language, -1);
   const std::vector<std::string> texts = variants(script);
   size_t next = 0;
   for(auto _ : state)
   {
      const std::string &text = texts[next];
      hb_buffer_clear_contents(buffer);
      hb_buffer_set_flags(buffer, HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES);
      hb_buffer_add_utf8(buffer, text.data(), int(text.size()), 0, int(text.size()));
      hb_buffer_set_direction(buffer, script.language == std::string("ar") ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
      hb_buffer_set_language(buffer, language);
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(font, buffer, nullptr, 0);
      benchmark::DoNotOptimize(hb_buffer_get_glyph_positions(buffer, nullptr));
      next = (next + 1) % texts.size();
   }
}

} // namespace

int main(int argc, char **argv)
{
   if(!registerFonts()) return 1;
   for(const Script &script : Scripts)
   {
      const std::string name = script.family;
      const std::string fallback = name + "-fallback";
      benchmark::RegisterBenchmark(("hb_shape/" + name).c_str(), HarfBuzzAlone, script);
      benchmark::RegisterBenchmark(("ShapeText_hit/" + name).c_str(), ShapeTextHit, script, script.family);
      benchmark::RegisterBenchmark(("ShapeText_miss/" + name).c_str(), ShapeTextMiss, script, script.family);
      benchmark::RegisterBenchmark(("ShapeText_hit/" + name + "_after_lato").c_str(), ShapeTextHit, script, "latolatin");
      benchmark::RegisterBenchmark(("ShapeText_miss/" + name + "_after_lato").c_str(), ShapeTextMiss, script, "latolatin");
   }
   benchmark::Initialize(&argc, argv);
   benchmark::RunSpecifiedBenchmarks();
   benchmark::Shutdown();
   TG::FontRegistry::Destroy();
   return 0;
}
