#pragma once
// Text split into the tokens the layout places: white space collapsed, case forms applied, and
// breaks inside words where the text helpers allow them.
#include <vector>

#include "ComputedValues.h"

namespace Rml {

struct TextToken {
   String    text;                      // as drawn
   bool      space_before = false;      // white space came before it
   bool      joined = false;            // follows the previous token with no white space between
   Character prior = Character::Null;   // the character before the token in its text
};

class TextLayoutCache {
public:
   std::vector<TextToken> tokens(const String &text, const ComputedValues &style);
   int                    callbackCalls()const { return calls; }

private:
   const std::vector<int32_t> &breaks(const String &text);   // the line-break callback's, sorted

   struct Entry {
      String               text;
      std::vector<int32_t> offsets;
   };
   Entry                 entries[16];   // the last texts the callback was asked about, round robin
   int                   next = 0, calls = 0;
   std::vector<int32_t>  none;
};

String           transformCase   (const String &text, Style::TextTransform transform);   // uppercase and lowercase only
Style::Direction resolveDirection(const String &text, Style::Direction direction);       // auto from the text: 0, 1 or 2

} // namespace Rml
