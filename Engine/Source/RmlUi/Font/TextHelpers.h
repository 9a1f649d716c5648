#pragma once
// What the text stack needs beyond plain UTF-8 for international text: case forms with Turkic i,
// paragraph direction and visual bidi runs, CJK line-break rules, grapheme clusters and the scripts
// written without spaces. Text is a UTF-8 byte range; every offset is a byte offset into it.
// Malformed bytes decode to code point 0 and only make the tests come out false.
#include <cstdint>
#include <vector>

#include "RmlUi/Core/TextLayoutHooks.h"

namespace TG {

using Rml::BidiRun;             // {start, end, level}: byte offsets, odd level right to left
using Rml::LineBreakCallback;   // appends the byte offsets at which a word begins and a line may break

// Direction values: 0 auto (or no strong character), 1 left to right, 2 right to left.
constexpr uint8_t TEXT_AUTO = 0, TEXT_LTR = 1, TEXT_RTL = 2;

Rml::Character CharacterToLower(Rml::Character c);                    // simple mapping, one code point
Rml::Character CharacterToUpper(Rml::Character c);
void           AppendLowerCase (Rml::String &out, Rml::Character c);  // Turkic I while the flag is set
void           AppendUpperCase (Rml::String &out, Rml::Character c);  // sharp s as "SS", Turkic i while the flag is set
bool           IsTurkicCasing  ();
void           SetTextLanguage (const Rml::String &tag);              // "tr" or "az" as primary subtag sets the Turkic flag

uint8_t FirstStrongDirection(Rml::StringView text);                   // first strong character outside isolates, 0 when none
bool    IsNumberOnlyText    (Rml::StringView text);                   // a number and no strong character, outside isolates
bool    ContainsRightToLeft (Rml::StringView text);                   // a right-to-left character or formatting character
uint8_t BuildBidiRuns       (Rml::StringView text, uint8_t direction, std::vector<BidiRun> &runs);   // 1 or 2; runs in visual order, paragraph by paragraph

bool IsCJKCharacter       (Rml::Character c);
bool CanBreakBetweenCJK   (Rml::Character previous, Rml::Character current);
bool ExtendsCluster       (Rml::Character c);                          // belongs to the cluster of the code point before it
bool JoinsCluster         (Rml::Character previous, Rml::Character current);
bool IsScriptWithoutSpaces(Rml::Character c);                          // Thai, Lao, Myanmar, Khmer

void              SetLineBreakCallback(LineBreakCallback callback);    // null removes it
LineBreakCallback GetLineBreakCallback();

void InstallTextLayoutHooks();   // the layout's case, break, direction and cluster questions answered by the helpers above; before Rml::Initialise

} // namespace TG
