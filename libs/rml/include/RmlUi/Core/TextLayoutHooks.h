#pragma once
// The text helpers the layout asks about case forms, line breaks, directions and clusters. A
// program installs its own before Initialise; the defaults are plain: ASCII case, breaks only at
// white space, left to right, one code point per cluster.
#include <cstdint>
#include <vector>

#include "StringUtilities.h"
#include "StyleTypes.h"
#include "Types.h"

namespace Rml {

// Appends the byte offsets, from the start of text, at which a word begins and a line may break.
using LineBreakCallback = void (*)(StringView text, std::vector<int32_t> &offsets);

struct BidiRun {
   int32_t start, end;   // byte offsets, end one past the run
   uint8_t level;        // odd: right to left
};

class TextLayoutHooks {
public:
   virtual ~TextLayoutHooks();

   virtual void              AppendUpperCase      (String &out, Character c);   // possibly two characters
   virtual void              AppendLowerCase      (String &out, Character c);
   virtual bool              IsTurkicCasing       ();
   virtual bool              CanBreakBetweenCJK   (Character previous, Character current);
   virtual bool              IsScriptWithoutSpaces(Character c);
   virtual LineBreakCallback GetLineBreakCallback ();
   virtual bool              ContainsRightToLeft  (StringView text);
   virtual Style::Direction  FirstStrongDirection (StringView text);   // Auto when there is no strong character
   virtual bool              IsNumberOnlyText     (StringView text);
   virtual Style::Direction  BuildBidiRuns        (StringView text, Style::Direction direction, std::vector<BidiRun> &runs);
   virtual bool              JoinsCluster         (Character previous, Character current);
};

void             SetTextLayoutHooks(TextLayoutHooks *hooks);   // not owned; null: the plain defaults
TextLayoutHooks *GetTextLayoutHooks();                         // never null

} // namespace Rml
