#pragma once
// Text split into the words the layout places: white space collapsed, case forms applied.
#include <vector>

#include "ComputedValues.h"

namespace Rml {

struct TextToken {
   String    text;                  // as drawn
   bool      space_before = false;  // white space came before it
   bool      joined = false;        // follows the previous token with no space between them
   Character prior = Character::Null;   // the character before the token in its text
};

class TextLayoutCache {
public:
   std::vector<TextToken> tokens(const String &text, const ComputedValues &style);
};

String transformCase(const String &text, Style::TextTransform transform);

} // namespace Rml
