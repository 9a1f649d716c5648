// Visual bidi runs through ICU's implementation of the bidirectional algorithm. ICU works on
// UTF-16, so the text is converted with a map from every unit back to its byte offset.
#include <memory>

#include <unicode/ubidi.h>
#include <unicode/utf16.h>

#include "TextHelpers.h"

namespace TG {

namespace {

struct BidiClose {
   void operator()(UBiDi *bidi)const { ubidi_close(bidi); }
};
using Bidi = std::unique_ptr<UBiDi, BidiClose>;

// The text in UTF-16, and for every unit the byte offset of its code point, plus the byte length
// at the end. A malformed sequence becomes one U+FFFD, so every byte still belongs to a unit.
struct Utf16Text {
   std::vector<UChar>   units;
   std::vector<int32_t> byteAt;

   explicit Utf16Text(const Rml::StringView text)
   {
      units.reserve(text.size());
      byteAt.reserve(text.size() + 1);
      for(const char *p = text.begin(); p < text.end();)
      {
         const int32_t offset = int32_t(p - text.begin());
         Rml::Character c = Rml::StringUtilities::ToCharacter(p, text.end());
         if(c == Rml::Character::Null && *p != 0) c = Rml::Character::Replacement;
         ++p;
         while(p < text.end() && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) ++p;
         UChar pair[2];
         int32_t length = 0;
         U16_APPEND_UNSAFE(pair, length, UChar32(c));
         for(int32_t i = 0; i < length; ++i)
         {
            units.push_back(pair[i]);
            byteAt.push_back(offset);
         }
      }
      byteAt.push_back(int32_t(text.size()));
   }
};

// The whole text from a byte offset on as one run: what is left when ICU cannot resolve it.
void appendRest(std::vector<BidiRun> &runs, const int32_t from, const int32_t length, const uint8_t result)
{
   runs.push_back({from, length, uint8_t(result == TEXT_RTL ? 1 : 0)});
}

// The runs of one paragraph, units [start, limit) of the text, in visual order. False when ICU
// could not make its line.
bool appendParagraphRuns(UBiDi *const paragraphs, const Utf16Text &text, const int32_t start, const int32_t limit, std::vector<BidiRun> &runs)
{
   UErrorCode error = U_ZERO_ERROR;
   const Bidi line(ubidi_openSized(limit - start, 0, &error));
   ubidi_setLine(paragraphs, start, limit, line.get(), &error);
   const int32_t count = ubidi_countRuns(line.get(), &error);
   if(U_FAILURE(error)) return false;
   for(int32_t i = 0; i < count; ++i)
   {
      int32_t logicalStart = 0, length = 0;
      ubidi_getVisualRun(line.get(), i, &logicalStart, &length);
      const uint8_t level = ubidi_getLevelAt(line.get(), logicalStart);
      runs.push_back({text.byteAt[size_t(start + logicalStart)], text.byteAt[size_t(start + logicalStart + length)], level});
   }
   return true;
}

} // namespace

uint8_t BuildBidiRuns(const Rml::StringView text, const uint8_t direction, std::vector<BidiRun> &runs)
{
   runs.clear();
   const int32_t length = int32_t(text.size());
   uint8_t result = direction == TEXT_RTL ? TEXT_RTL : TEXT_LTR;
   if(length == 0) return result;

   const Utf16Text utf16(text);
   const UBiDiLevel base = direction == TEXT_LTR ? 0 : direction == TEXT_RTL ? 1 : UBIDI_DEFAULT_LTR;
   UErrorCode error = U_ZERO_ERROR;
   const Bidi paragraphs(ubidi_openSized(int32_t(utf16.units.size()), 0, &error));
   ubidi_setPara(paragraphs.get(), utf16.units.data(), int32_t(utf16.units.size()), base, nullptr, &error);
   const int32_t count = ubidi_countParagraphs(paragraphs.get());
   if(U_FAILURE(error))
   {
      appendRest(runs, 0, length, result);
      return result;
   }
   int32_t resolved = 0;   // byte offset up to which paragraphs have their runs
   for(int32_t index = 0; index < count; ++index)
   {
      int32_t start = 0, limit = 0;
      UBiDiLevel level = 0;
      ubidi_getParagraphByIndex(paragraphs.get(), index, &start, &limit, &level, &error);
      if(U_FAILURE(error)) break;
      if(index == 0) result = (level & 1) ? TEXT_RTL : TEXT_LTR;
      if(!appendParagraphRuns(paragraphs.get(), utf16, start, limit, runs)) break;
      resolved = utf16.byteAt[size_t(limit)];
   }
   if(resolved < length) appendRest(runs, resolved, length, result);
   return result;
}

} // namespace TG
