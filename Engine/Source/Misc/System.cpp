/*
 * Turns a locale name into a language number and back, maps version numbers to one-byte codes, and
 * carries text between the platform's UTF-8 clipboard and Str. The language part rests on two
 * constant tables searched in a fixed order, the second only after the first gave 0, and a region
 * or script after "zh" then picks between the two Chinese numbers. Nothing here keeps state
 * between calls, so there is no order of calls to respect. Zero or null stands for an unknown
 * language, and 1 for an unknown system version.
 */
#include "Misc/System.h"

#include "Misc/Str.h"
#include "Misc/Text.h"
#include "Platform/System.h"

#include <string>

namespace TG {
namespace {

// Alphabetical by English name; the first matching row wins.
constexpr LanguageRow LanguageTable[] = {
   { 54, 0, "af", "Afrikaans"},
   { 28, 0, "sq", "Albanian"},
   {132, 0, "gsw", "Alsatian"},
   { 94, 0, "am", "Amharic"},
   {  1, 0, "ar", "Arabic"},
   { 43, 0, "hy", "Armenian"},
   { 77, 0, "as", "Assamese"},
   { 44, 0, "az", "Azerbaijani"},
   {109, 0, "ba", "Bashkir"},
   { 45, 0, "eu", "Basque"},
   { 35, 0, "be", "Belarusian"},
   { 69, 0, "bn", "Bengali"},
   { 95, 0, "ber", "Berber"},
   {123, 0, "bs", "Bosnian"},
   {126, 0, "br", "Breton"},
   {  2, 0, "bg", "Bulgarian"},
   { 85, 0, "my", "Burmese"},
   {  3, 0, "ca", "Catalan"},
   { 92, 0, "chr", "Cherokee"},
   {125, 0, "ny", "Chewa"},
   {  4, 0, "zh", "Chinese"},
   {127, 0, "zht", "Chinese Traditional"},
   {131, 0, "co", "Corsican"},
   { 26, 0, "hr", "Croatian"},
   {  5, 0, "cs", "Czech"},
   {  6, 0, "da", "Danish"},
   {140, 0, "prs", "Dari"},
   {101, 0, "dv", "Divehi"},
   { 19, 0, "nl", "Dutch"},
   {102, 0, "bin", "Edo"},
   {  9, 0, "en", "English"},
   {137, 0, "eo", "Esperanto"},
   { 37, 0, "et", "Estonian"},
   { 56, 0, "fo", "Faroese"},
   {138, 0, "fj", "Fijian"},
   {100, 0, "fil", "Filipino"},
   { 11, 0, "fi", "Finnish"},
   { 12, 0, "fr", "French"},
   { 98, 0, "fy", "Frisian"},
   {103, 0, "ff", "Fulah"},
   {145, 0, "gd", "Gaelic"},
   { 86, 0, "gl", "Galician"},
   { 55, 0, "ka", "Georgian"},
   {  7, 0, "de", "German"},
   {  8, 0, "el", "Greek"},
   {111, 0, "kl", "Greenlandic"},
   {116, 0, "gn", "Guarani"},
   { 71, 0, "gu", "Gujarati"},
   {139, 0, "ht", "Haitian"},
   {104, 0, "ha", "Hausa"},
   {117, 0, "haw", "Hawaiian"},
   { 13, 0, "he", "Hebrew"},
   { 57, 0, "hi", "Hindi"},
   {141, 0, "hmn", "Hmong"},
   { 14, 0, "hu", "Hungarian"},
   {105, 0, "ibb", "Ibibio"},
   { 15, 0, "is", "Icelandic"},
   {112, 0, "ig", "Igbo"},
   { 33, 0, "id", "Indonesian"},
   { 93, 0, "iu", "Inuktitut"},
   { 60, 0, "ga", "Irish"},
   { 16, 0, "it", "Italian"},
   { 17, 0, "ja", "Japanese"},
   {142, 0, "jv", "Javanese"},
   { 75, 0, "kn", "Kannada"},
   {113, 0, "kr", "Kanuri"},
   { 96, 0, "ks", "Kashmiri"},
   { 63, 0, "kk", "Kazakh"},
   { 83, 0, "km", "Khmer"},
   {135, 0, "rw", "Kinyarwanda"},
   { 87, 0, "kok", "Konkani"},
   { 18, 0, "ko", "Korean"},
   {146, 0, "ku", "Kurdish"},
   { 64, 0, "ky", "Kyrgyz"},
   { 84, 0, "lo", "Lao"},
   {118, 0, "la", "Latin"},
   { 38, 0, "lv", "Latvian"},
   { 39, 0, "lt", "Lithuanian"},
   {110, 0, "lb", "Luxembourgish"},
   { 47, 0, "mk", "Macedonian"},
   {143, 0, "mg", "Malagasy"},
   { 62, 0, "ms", "Malay"},
   { 76, 0, "ml", "Malayalam"},
   { 58, 0, "mt", "Maltese"},
   {129, 0, "mi", "Maori"},
   {122, 0, "arn", "Mapuche"},
   { 78, 0, "mr", "Marathi"},
   {144, 0, "mh", "Marshallese"},
   { 88, 0, "mni", "Meitei"},
   {124, 0, "moh", "Mohawk"},
   { 80, 0, "mn", "Mongolian"},
   { 97, 0, "ne", "Nepali"},
   { 20, 0, "no", "Norwegian"},
   {120, 0, "ii", "Nuosu"},
   {130, 0, "oc", "Occitan"},
   { 72, 0, "or", "Odia"},
   {114, 0, "om", "Oromo"},
   {121, 0, "pap", "Papiamento"},
   { 99, 0, "ps", "Pashto"},
   { 41, 0, "fa", "Persian"},
   { 21, 0, "pl", "Polish"},
   { 22, 0, "pt", "Portuguese"},
   { 70, 0, "pa", "Punjabi"},
   {107, 0, "qu", "Quechua"},
   {134, 0, "quc", "Quiche"},
   { 24, 0, "ro", "Romanian"},
   { 23, 0, "rm", "Romansh"},
   { 25, 0, "ru", "Russian"},
   { 59, 0, "se", "Sami"},
   {147, 0, "sm", "Samoan"},
   { 79, 0, "sa", "Sanskrit"},
   {148, 0, "sr", "Serbian"},
   {149, 0, "sn", "Shona"},
   { 89, 0, "sd", "Sindhi"},
   { 91, 0, "si", "Sinhala"},
   { 27, 0, "sk", "Slovak"},
   { 36, 0, "sl", "Slovenian"},
   {119, 0, "so", "Somali"},
   {108, 0, "st", "Sotho"},
   { 10, 0, "es", "Spanish"},
   {150, 0, "su", "Sundanese"},
   { 65, 0, "sw", "Swahili"},
   { 29, 0, "sv", "Swedish"},
   { 90, 0, "syc", "Syriac"},
   { 40, 0, "tg", "Tajik"},
   { 73, 0, "ta", "Tamil"},
   { 68, 0, "tt", "Tatar"},
   { 74, 0, "te", "Telugu"},
   { 30, 0, "th", "Thai"},
   { 81, 0, "bo", "Tibetan"},
   {115, 0, "ti", "Tigrinya"},
   { 49, 0, "ts", "Tsonga"},
   { 50, 0, "tn", "Tswana"},
   { 31, 0, "tr", "Turkish"},
   { 66, 0, "tk", "Turkmen"},
   { 34, 0, "uk", "Ukrainian"},
   { 32, 0, "ur", "Urdu"},
   {128, 0, "ug", "Uyghur"},
   { 67, 0, "uz", "Uzbek"},
   { 51, 0, "ve", "Venda"},
   { 42, 0, "vi", "Vietnamese"},
   { 82, 0, "cy", "Welsh"},
   {136, 0, "wo", "Wolof"},
   { 52, 0, "xh", "Xhosa"},
   {133, 0, "sah", "Yakut"},
   { 61, 0, "yi", "Yiddish"},
   {106, 0, "yo", "Yoruba"},
   { 53, 0, "zu", "Zulu"},};

// Consulted only when no row of the main table matches.
constexpr LanguageRow LanguageExtraTable[] = {
   {255, 0, "ek", "English K"},
   { 20, 0, "nb", "Norwegian Bokm\xE5l"},
   { 20, 0, "nn", "Norwegian Nynorsk"},
};

// These repeat the numbers of the "zh" and "zht" rows above and must change together with them.
constexpr Byte Chinese = 4, ChineseTraditional = 127;

// Bytes outside A to Z pass through unchanged, so the result does not depend on the process
// locale.
constexpr Char8 AsciiLower(Char8 c) { return c >= 'A' && c <= 'Z' ? Char8(c + ('a' - 'A')) : c; }

// Whole-code, case-insensitive comparison. Both sides are ASCII (the caller refuses other bytes),
// where the sort weights pair each capital with its small letter only; so folding ASCII gives
// what the weights give, without the text tables, which the process's start would otherwise build.
Bool SameCode(CChar8 *code, CChar8 *letters, Int count)
{
   // The letters are a slice of a longer locale name and need not end after count, so count bounds
   // the walk. The test for the code's own end comes first and stops a short code such as "zh"
   // from being read past its terminator.
   Int i = 0;
   for(; i < count; i++)
      if(!code[i] || AsciiLower(code[i]) != AsciiLower(letters[i])) return false;
   // The code must end where the letters do; otherwise "zh" would also match the row "zht".
   return code[i] == 0;
}

// Taking the table by reference keeps its row count, so one search serves both tables. Zero can
// mean "not found" because no row uses it as a language number.
template<size_t N> Byte FindLanguage(const LanguageRow (&table)[N], CChar8 *letters, Int count)
{
   for(const LanguageRow &row : table)
      if(SameCode(row.code, letters, count)) return row.language;
   return 0;
}

} // namespace

// The part before the first '-' or '_' is the language code; what follows matters only for
// Chinese. "en_US" gives 9, "zh_TW" gives 127 and "zh-Hans-HK" gives 4, since only the part right
// after the language is looked at.
Byte LanguageFromLocale(CChar8 *locale)
{
   if(!locale) return 0;
   Int count = 0;
   while(locale[count] && locale[count] != '-' && locale[count] != '_')
   {
      // Codes have at most three letters, so a fourth one ends the search with 0. Bytes from 0x80
      // are refused here because SameCode folds ASCII only.
      if(Byte(locale[count]) >= 128 || count == 3) return 0;
      count++;
   }
   // An empty name, or one that begins with a separator, has no language part.
   if(!count) return 0;

   // "no" is found in the main table; "nb" and "nn" are missing there and reach the same number,
   // 20, through the second search.
   Byte language = FindLanguage(LanguageTable, locale, count);
   if(!language) language = FindLanguage(LanguageExtraTable, locale, count);
   // "zh" with nothing after it stays 4, and "zht" has already given 127 by its own row. Only "zh"
   // followed by a separator goes on.
   if(language != Chinese || !locale[count]) return language;

   // Steps over the separator. A prefix test is enough, so an encoding after the region, as in
   // "zh_TW.UTF-8", does no harm.
   CChar8 *rest = locale + count + 1;
   for(CChar8 *start : {"TW", "HK", "MO", "Hant"})
      if(Starts(rest, start)) return ChineseTraditional;
   return Chinese;
}

// The name's temporary string lives until the call has returned, and the result is a plain number
// that keeps no pointer into it.
Byte SystemLanguage() { return LanguageFromLocale(Platform::UserLocaleName().c_str()); }

// The texts are string literals of the tables, so the caller frees nothing and may keep the
// pointer.
CChar8 *LanguageCode(Byte language)
{
   if(!language) return nullptr;
   for(const LanguageRow &row : LanguageTable)
      if(row.language == language) return row.code;
   // 255 has a row only in the extra table, which the loop above does not search.
   if(language == 255) return "ek";
   if(language == 20) return "nb";
   return nullptr;
}

// The newest systems share version 10.0 and are told apart by build alone; serverR2 counts only
// for 5.2. A workstation with 10.0 and build 22000 gives 9, with build 21999 it gives 8.
Byte OSVersionCode(UInt major, UInt minor, UInt build, Bool workstation, Bool serverR2)
{
   if(major == 5 && minor == 0) return 2;
   if(major == 5 && minor == 1) return 3;
   if(major == 5 && minor == 2) return workstation ? 4 : serverR2 ? 11 : 10;
   if(major == 6)
   {
      // Neither switch has a default: a minor version above 3 falls out of it and reaches the
      // return of 1 below.
      if(workstation) switch(minor) { case 0: return 5; case 1: return 6; case 2: case 3: return 7; }
      else            switch(minor) { case 0: return 12; case 1: return 13; case 2: return 14; case 3: return 15; }
      return 1;
   }
   if(major == 10 && minor == 0)
   {
      if(workstation) return build < 22000 ? 8 : 9;
      // Each limit is the first build of the next code: 17762 gives 16, 17763 gives 17 and 20348
      // gives 18.
      return build < 17763 ? 16 : build < 20348 ? 17 : 18;
   }
   return 1;
}

Byte OSVersion() { return 1; }

// The UTF-8 copy is a temporary that lasts until the platform call returns.
Bool SetClipboardText(const Str &text) { return Platform::SetClipboardUtf8(ToUTF8(text).data()); }

Str GetClipboardText()
{
   std::string utf8;
   if(!Platform::GetClipboardUtf8(utf8)) return {};
   // Decoding ends at the first zero byte or malformed sequence, so what follows it is not
   // returned.
   const Str raw = FromUTF8(utf8.c_str());
   Str text;
   // Filtering only removes units, so the unfiltered length is enough room for the whole loop.
   text.reserve(raw.length());
   for(Int i = 0; i < raw.length(); i++)
   {
      const Char c = raw[i];
      // Tab (0x09) and line feed (0x0A) fall between the two control ranges and stay. Carriage
      // return goes, which turns a CR LF line end into a single LF.
      if(c <= 0x08 || (c >= 0x0B && c <= 0x1F) || (c >= 0xFE00 && c <= 0xFE0F)) continue;
      text += c;
   }
   return text;
}

} // namespace TG
