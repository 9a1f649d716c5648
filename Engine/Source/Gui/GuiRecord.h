#pragma once
// What the GUI object records of several kinds share: the rich-text record and the paths references
// are resolved under.
#include "Gui/TextPart.h"

namespace TG {

struct File;

// Rich-text record version 0: a count, then each piece's kind byte and payload; image, font and
// panel-image pieces by the id of their cache element.
void PutTextParts(File &f, const Mems<TextPart> &parts);
// False (parts emptied or partly read) for a record version other than 0, a kind of 9 or more, a
// count the bytes left cannot hold, or a short read. References are resolved under path.
Bool GetTextParts(File &f, Mems<TextPart> &parts, const Str &path);

inline CChar *GuiPathOrNull(const Str &path) { return path.is() ? path.data() : nullptr; }

} // namespace TG
