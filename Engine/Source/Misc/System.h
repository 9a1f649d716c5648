#pragma once
// What the program asks of the operating system: the user's language, the system version, the clipboard.
#include "Misc/Base.h"

namespace TG {

struct Str;

struct LanguageRow {               // one row of the language tables
   Byte    language;               // language number, 0 = none
   Byte    country;                // country number (kept for the table's layout, read by nobody here)
   CChar8 *code;                   // two or three lower-case letters
   CChar8 *name;                   // English name
};

Byte    SystemLanguage    ();                              // language number of the user's locale, 0 when none matches
Byte    LanguageFromLocale(CChar8 *locale);                // the same for a given locale name ("zh_TW", "zh-Hant-HK")
CChar8 *LanguageCode      (Byte language);                 // "en", "zht"...; null for 0 and unknown numbers
Byte    OSVersion         ();                              // 1 here: the Windows codes below do not apply
Byte    OSVersionCode     (UInt major, UInt minor, UInt build, Bool workstation, Bool serverR2 = false);
Bool    SetClipboardText  (const Str &text);               // false when the clipboard cannot be opened
Str     GetClipboardText  ();                              // empty when there is none; control units and variation selectors dropped

} // namespace TG
