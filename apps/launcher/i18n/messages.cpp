/*
 * Turns a message key with named arguments into text in the installed language. The template is
 * searched along the catalog chain with plural forms in mind, pseudo-localised if the language
 * asks for it, and then its placeholders are filled; an argument may itself be a message, which is
 * rendered by the same path. Messages can also arrive as one string with control bytes as
 * separators, which decodeMessage turns back into a key and arguments. The functions share the
 * InstalledCatalogs in I18nState, so installCatalogs must run before texts can be found.
 */
#include "i18n/messages.h"

#include "i18n/bidi.h"
#include "i18n/chat_commands.h"
#include "i18n/dates.h"
#include "i18n/item_names.h"
#include "i18n/languages.h"
#include "i18n/messages_installed.h"
#include "i18n/plurals.h"
#include "i18n/pseudo.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// A serialised message is the start byte and the key, then for each argument a field separator, a
// type letter, the name, a value separator and the value. The part separator divides the pieces of
// an item name, and the escape byte hides these bytes inside a nested message.
constexpr char MessageStart = 0x01, FieldSeparator = 0x1F, ValueSeparator = 0x1E, PartSeparator = 0x1D,
               EscapeByte = 0x1B;

std::string formatTemplateOf(std::string_view text, const std::vector<I18nArg> &args, bool templateRtl);

// Messages nested inside a serialised one: far more than the launcher builds, and a bound on
// the work a hostile text can ask for.
constexpr int MaxNesting = 16;

// Declared early because decodeField and decodeMessageAt call each other.
std::optional<I18nMessage> decodeMessageAt(std::string_view text, int depth);

// Indexed directly by PluralCategory, so the order here has to follow the values of that enum.
constexpr std::string_view PluralSuffixes[] = {"_zero", "_one", "_two", "_few", "_many", "_other"};

InstalledCatalogs &installed() { return I18nState::instance().installed; }

bool isNameByte(unsigned char c)
{
   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isMarkerByte(unsigned char c) { return isNameByte(c) || c == '.' || c == '-'; }

// A key with a suffix, built without touching the heap for keys of ordinary length.
class SuffixedKey {
public:
   SuffixedKey(std::string_view key, std::string_view suffix)
   {
      if(key.size() + suffix.size() > sizeof inline_) { heap_ = std::string(key) + std::string(suffix); view_ = heap_; return; }
      key.copy(inline_, key.size());
      suffix.copy(inline_ + key.size(), suffix.size());
      view_ = std::string_view(inline_, key.size() + suffix.size());
   }
   std::string_view view() const { return view_; }

private:
   // The view points into this object's own buffer or string. It must not outlive the object, and
   // a copied object would still refer to the storage of the first.
   char             inline_[192];
   std::string      heap_;
   std::string_view view_;
};

const std::string *findIn(const LanguageCatalog &catalog, std::string_view key, std::string_view suffix)
{
   return catalog.find(SuffixedKey(key, suffix).view());
}

// With duplicate names the first argument wins. The pointer refers into args and ends with it.
const I18nArg *findArg(const std::vector<I18nArg> &args, std::string_view name)
{
   for(const I18nArg &arg : args)
      if(arg.name == name) return &arg;
   return nullptr;
}

std::int64_t readInteger(std::string_view text)
{
   std::size_t pos = 0;
   while(pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) pos++;
   bool negative = false;
   if(pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
   std::uint64_t magnitude = 0;
   // Overflow stops at the limit instead of wrapping, and the test comes before the
   // multiplication. After 922337203685477580 a positive number can still take the digit 7, as
   // (limit - 7) / 10 is that same value; with 8 the quotient is one lower and the result becomes
   // the limit. Text without digits gives 0.
   const std::uint64_t limit = negative ? std::uint64_t(INT64_MAX) + 1 : std::uint64_t(INT64_MAX);
   for(; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; pos++)
      magnitude = magnitude > (limit - (text[pos] - '0')) / 10 ? limit : magnitude * 10 + (text[pos] - '0');
   // Negated as unsigned because a magnitude of 2^63 has no positive signed counterpart; it comes
   // out as INT64_MIN.
   return negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude);
}

bool readDecimal(std::string_view text, double &value)
{
   const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
   if(result.ptr == text.data()) return false;
   // from_chars leaves value unchanged when the number is out of range, so it is set here by the
   // sign of the exponent: "1e-999" gives 0, "1e999" infinity and "-1e999" minus infinity.
   if(result.ec == std::errc::result_out_of_range)
   {
      const std::string_view number(text.data(), std::size_t(result.ptr - text.data()));
      const std::size_t exponent = number.find_first_of("eE");
      const bool tiny = exponent != std::string_view::npos && number.substr(exponent + 1, 1) == "-";
      value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
      if(number[0] == '-') value = -value;
   }
   return true;
}

// Restores the control bytes of a nested message, which had to be hidden so that they did not end
// the outer field. The letter after the escape byte is the control byte plus 0x40, so 0x1F travels
// as "_" (0x5F). A lone escape byte at the end or an unknown letter fails, and out may then be
// partly filled.
bool unescapeMessage(std::string_view text, std::string &out)
{
   for(std::size_t i = 0; i < text.size(); i++)
   {
      if(text[i] != EscapeByte) { out += text[i]; continue; }
      if(++i == text.size()) return false;
      switch(text[i])
      {
         case 'A': out += MessageStart; break;
         case '[': out += EscapeByte; break;
         case ']': out += PartSeparator; break;
         case '^': out += ValueSeparator; break;
         case '_': out += FieldSeparator; break;
         default: return false;
      }
   }
   return true;
}

// The parts are category, base, prefix, suffix and fallback, in the order renderArg passes them
// on. Only the first two are required; an empty part between two separators keeps the later ones
// in position, and more parts than the array holds is an error.
bool decodeItemParts(std::string_view value, I18nArg &arg)
{
   std::size_t count = 0, start = 0;
   for(;;)
   {
      const std::size_t end = value.find(PartSeparator, start);
      if(count == arg.item.size()) return false;
      arg.item[count++] = std::string(value.substr(start, end == std::string_view::npos ? end : end - start));
      if(end == std::string_view::npos) break;
      start = end + 1;
   }
   return count >= 2 && !arg.item[0].empty() && !arg.item[1].empty();
}

bool decodeField(std::string_view field, I18nArg &arg, int depth)
{
   const std::size_t separator = field.find(ValueSeparator, 2); // the name is at least one byte, 0x1E too
   if(field.size() < 2 || separator == std::string_view::npos) return false;
   arg.name = std::string(field.substr(1, separator - 1));
   // Only the first separator after the name counts, so the value may contain more of them.
   // "icount", the separator and "5" give the number argument "count" with value 5.
   const std::string_view value = field.substr(separator + 1);
   switch(field[0])
   {
      case 's': arg.kind = ArgText; arg.text = std::string(value); return true;
      case 'k': arg.kind = ArgKey; arg.text = std::string(value); return true;
      case 'i': arg.kind = ArgNumber; arg.number = readInteger(value); return true;
      case 't': arg.kind = ArgDuration; arg.number = readInteger(value); return true;
      case 'f':
      {
         // Precision and number share the value: "2:3.14159" means two decimals of 3.14159.
         const std::size_t colon = value.find(':');
         if(colon == std::string_view::npos) return false;
         arg.kind = ArgDecimal;
         arg.precision = std::int32_t(std::clamp<std::int64_t>(readInteger(value.substr(0, colon)), INT32_MIN, INT32_MAX));
         return readDecimal(value.substr(colon + 1), arg.decimal);
      }
      case 'n': arg.kind = ArgItemName; return decodeItemParts(value, arg);
      case 'm':
      {
         arg.kind = ArgMessage;
         // The depth is tested before any unescaping. A nested message that is too deep or
         // malformed fails this field, and with it the whole outer message.
         if(depth >= MaxNesting || !unescapeMessage(value, arg.text)) return false;
         std::optional<I18nMessage> nested = decodeMessageAt(arg.text, depth + 1);
         if(!nested) return false;
         arg.message = std::make_shared<const I18nMessage>(std::move(*nested));
         return true;
      }
      default: return false;
   }
}

void appendRenderedArg(std::string &out, const I18nArg &arg, bool templateRtl, bool &inserted)
{
   // Plain text is handled apart to spare the copy renderArg would make. In both branches inserted
   // is set only by a value with direction-bearing characters, and it stays set from then on.
   if(arg.kind == ArgText)
   {
      appendIsolatedValue(out, arg.text, templateRtl, installed().language.rtl);
      inserted = inserted || hasNonNeutral(arg.text);
      return;
   }
   const std::string value = renderArg(arg);
   appendIsolatedValue(out, value, templateRtl, installed().language.rtl);
   inserted = inserted || hasNonNeutral(value);
}

void appendCommand(std::string &out, std::string_view inner, bool templateRtl)
{
   const std::string name = renderChatCommand(inner);
   // The isolate pair keeps the name and the text around it from reordering each other. It is
   // added only where right-to-left text is involved, so purely left-to-right output gets no
   // invisible characters.
   const bool isolate = !name.empty() && (templateRtl || containsRtl(name));
   if(isolate) out += FirstStrongIsolate;
   out += name;
   if(isolate) out += PopIsolate;
}

} // namespace

I18nMessage::I18nMessage(const char *key) : key(key ? key : "") {}
I18nMessage::I18nMessage(std::string key) : key(std::move(key)) {}

I18nMessage &I18nMessage::argText(std::string name, std::string text)
{
   I18nArg arg;
   // Text that is itself a serialised message becomes a nested one, so it is translated when the
   // outer message is rendered. Decoding has to come before text is moved below.
   if(std::optional<I18nMessage> decoded = decodeMessage(text))
   {
      arg.kind = ArgMessage;
      arg.message = std::make_shared<const I18nMessage>(std::move(*decoded));
   }
   arg.name = std::move(name);
   arg.text = std::move(text);
   args.push_back(std::move(arg));
   return *this;
}

I18nArg textArg(std::string name, std::string text)
{
   I18nArg arg;
   arg.kind = ArgText;
   arg.name = std::move(name);
   arg.text = std::move(text);
   return arg;
}

I18nArg numberArg(std::string name, const std::int64_t value)
{
   I18nArg arg;
   arg.kind = ArgNumber;
   arg.name = std::move(name);
   arg.number = value;
   return arg;
}

// Unlike argText, never decodes the text: a serialised message passed here is inserted as it
// stands.
I18nMessage &I18nMessage::argPlain(std::string name, std::string text)
{
   args.push_back(textArg(std::move(name), std::move(text)));
   return *this;
}

I18nMessage &I18nMessage::argNumber(std::string name, std::int64_t value)
{
   args.push_back(numberArg(std::move(name), value));
   return *this;
}

I18nMessage &I18nMessage::argKey(std::string name, std::string key)
{
   I18nArg arg;
   arg.kind = ArgKey;
   arg.name = std::move(name);
   arg.text = std::move(key);
   args.push_back(std::move(arg));
   return *this;
}

void installCatalogs(const LanguageInfo &language, std::vector<LanguageCatalog> chain)
{
   InstalledCatalogs &set = installed();
   set.language = language;
   set.chain = std::move(chain);
   // Kept parallel to the chain: rule i belongs to catalog i, which findMessageText relies on. A
   // catalog without a code takes the rule of the shown language.
   set.pluralRules.clear();
   for(const LanguageCatalog &catalog : set.chain)
      set.pluralRules.push_back(pluralRuleOf(catalog.code.empty() ? language.code : catalog.code));
   // Forgetting the reported keys lets a key be reported again for the new language. The command
   // tables are built last, when lookups already see the new chain.
   set.reportedMissing.clear();
   buildChatCommandTables();
}

void setMissingKeyHook(MissingKeyHook hook) { installed().missingKeyHook = std::move(hook); }
const LanguageInfo &installedLanguage() { return installed().language; }
const std::vector<LanguageCatalog> &installedCatalogs() { return installed().chain; }

// The earliest catalog in the chain wins. Treat the pointer as good only until installCatalogs
// replaces the chain.
const std::string *lookupKey(std::string_view key)
{
   for(const LanguageCatalog &catalog : installed().chain)
      if(const std::string *text = catalog.find(key)) return text;
   return nullptr;
}

const std::string *findMessageText(const I18nMessage &message)
{
   const I18nArg *count = findArg(message.args, "count");
   if(!count || (count->kind != ArgNumber && count->kind != ArgDuration))
   {
      // Without a whole-number count the plain key is tried in the whole chain before "_other", so
      // a fallback language's plain text comes before the first language's "_other".
      if(const std::string *text = lookupKey(message.key)) return text;
      return lookupKey(SuffixedKey(message.key, "_other").view());
   }
   const InstalledCatalogs &set = installed();
   // All forms of one catalog are tried before the next, so the shown language's "_other" beats an
   // exact plural form in a fallback. The category is worked out anew for each catalog, as the
   // same count can fall into different categories in different languages.
   for(std::size_t i = 0; i < set.chain.size(); i++)
   {
      const LanguageCatalog &catalog = set.chain[i];
      const PluralCategory category = pluralCategoryOf(set.pluralRules[i], count->number);
      if(category != PluralOther)
         if(const std::string *text = findIn(catalog, message.key, PluralSuffixes[category])) return text;
      if(const std::string *text = findIn(catalog, message.key, "_other")) return text;
      if(const std::string *text = catalog.find(message.key)) return text;
   }
   return nullptr;
}

void reportMissingKey(const std::string &key)
{
   InstalledCatalogs &set = installed();
   if(set.reportedMissing.insert(key).second && set.missingKeyHook) set.missingKeyHook(key);
}

std::string renderMessage(const I18nMessage &message)
{
   const std::string *found = findMessageText(message);
   if(!found)
   {
      reportMissingKey(message.key);
      return "[" + message.key + "]";
   }
   // The common case skips the copy: no pseudo-localisation and no right-to-left text means
   // nothing in the template has to change.
   if(!installed().language.pseudo && !containsRtl(*found)) return formatTemplateOf(*found, message.args, false);
   std::string text = pseudoLocalize(*found);
   // Tested after pseudo-localisation, which can change the script of the text. The template's
   // runs are isolated before any value goes in, so this step sees only the template's own text.
   const bool templateRtl = containsRtl(text);
   if(templateRtl) text = isolateTemplateRuns(text);
   return formatTemplateOf(text, message.args, templateRtl);
}

std::string translateMessage(const I18nMessage &message) { return renderMessage(message); }
std::string translateKey(const char *key) { return renderMessage(I18nMessage(key)); }
std::string translateKey(const std::string &key) { return renderMessage(I18nMessage(key)); }

bool hasKey(std::string_view key)
{
   // Plural messages exist only under suffixed keys, so the plain key alone would miss them. A key
   // found just as "_few" or "_many" does not count.
   return lookupKey(key) || lookupKey(SuffixedKey(key, "_other").view()) || lookupKey(SuffixedKey(key, "_one").view());
}

// Gives the position after the closing brace, or pos itself when there is no placeholder: "{name}"
// at 0 gives 6, while "{}" and "{a b}" give 0.
std::size_t placeholderEnd(std::string_view text, std::size_t pos)
{
   if(pos >= text.size() || text[pos] != '{') return pos;
   std::size_t end = pos + 1;
   while(end < text.size() && isNameByte(text[end])) end++;
   return end > pos + 1 && end < text.size() && text[end] == '}' ? end + 1 : pos;
}

// Same convention as placeholderEnd: "{cmd:help}" at 0 gives 10. An opening brace before the
// closing one means this is no command token.
std::size_t commandTokenEnd(std::string_view text, std::size_t pos)
{
   if(text.substr(pos, 5) != "{cmd:" || pos + 5 >= text.size()) return pos;
   const std::size_t brace = text.find_first_of("{}", pos + 5);
   return brace != std::string_view::npos && text[brace] == '}' ? brace + 1 : pos;
}

std::string formatTemplate(std::string_view text, const std::vector<I18nArg> &args)
{
   return formatTemplateOf(text, args, containsRtl(text));
}

namespace {

std::string formatTemplateOf(std::string_view text, const std::vector<I18nArg> &args, bool templateRtl)
{
   std::string out;
   out.reserve(text.size() + 16);
   bool inserted = false;
   std::size_t pos = 0;
   while(pos < text.size())
   {
      const std::size_t brace = text.find('{', pos);
      out += text.substr(pos, brace == std::string_view::npos ? brace : brace - pos);
      if(brace == std::string_view::npos) break;
      pos = brace;
      if(const std::size_t end = commandTokenEnd(text, pos); end != pos)
      {
         // The 6 bytes taken off are "{cmd:" and "}", so "{cmd:help}" passes on "help".
         appendCommand(out, text.substr(pos + 5, end - pos - 6), templateRtl);
         inserted = true;
         pos = end;
         continue;
      }
      const std::size_t end = placeholderEnd(text, pos);
      const I18nArg *arg = end != pos ? findArg(args, text.substr(pos + 1, end - pos - 2)) : nullptr;
      // A brace that starts no known placeholder is copied alone and the scan goes on behind it,
      // so an unknown "{foo}" appears unchanged. Inserted values are never scanned again, so
      // braces inside them stay plain text.
      if(!arg) { out += '{'; pos++; continue; }
      appendRenderedArg(out, *arg, templateRtl, inserted);
      pos = end;
   }
   // The mark fixes the paragraph direction, which an inserted value could otherwise decide. It is
   // needed only in a right-to-left language, and the test looks at the template, not the filled
   // text.
   if(installed().language.rtl && inserted && needsParagraphMark(text)) out.insert(0, RightToLeftMark);
   return out;
}

} // namespace

std::string renderArg(const I18nArg &arg)
{
   switch(arg.kind)
   {
      case ArgText: return arg.text;
      case ArgNumber: return formatInteger(arg.number);
      case ArgDecimal: return formatDecimal(arg.decimal, arg.precision);
      case ArgKey: return translateKey(arg.text);
      case ArgDuration: return formatDuration(arg.number, true, 2);
      case ArgItemName: return formatItemName(arg.item[0], arg.item[1], arg.item[2], arg.item[3], arg.item[4]);
      case ArgMessage:
      {
         // Uses the message already decoded if there is one, else decodes the text now; text that
         // can't be decoded gives an empty string.
         if(arg.message) return renderMessage(*arg.message);
         const std::optional<I18nMessage> decoded = decodeMessage(arg.text);
         return decoded ? renderMessage(*decoded) : std::string();
      }
      default: return {};
   }
}

std::optional<I18nMessage> decodeMessage(std::string_view text) { return decodeMessageAt(text, 0); }

namespace {

std::optional<I18nMessage> decodeMessageAt(std::string_view text, int depth)
{
   if(text.empty() || text[0] != MessageStart) return std::nullopt;
   // find gives npos when no field follows, and min turns that into the end of the text, so a
   // message without arguments needs no special case. An empty key is refused.
   const std::size_t keyEnd = std::min(text.find(FieldSeparator, 1), text.size());
   if(keyEnd == 1) return std::nullopt;
   I18nMessage message(std::string(text.substr(1, keyEnd - 1)));
   std::size_t start = keyEnd;
   while(start < text.size())
   {
      const std::size_t end = std::min(text.find(FieldSeparator, start + 1), text.size());
      I18nArg arg;
      // One bad field rejects the whole message instead of giving it fewer arguments. A separator
      // at the very end leaves an empty field, which fails too.
      if(!decodeField(text.substr(start + 1, end - start - 1), arg, depth)) return std::nullopt;
      message.args.push_back(std::move(arg));
      start = end;
   }
   return message;
}

} // namespace

bool expandMarkers(const std::string &text, std::string &out)
{
   if(text.size() <= 1 || text.find("#{") == std::string::npos) return false;
   std::string result;
   result.reserve(text.size());
   bool changed = false;
   std::size_t pos = 0;
   while(pos < text.size())
   {
      if(text.compare(pos, 2, "#{") == 0)
      {
         std::size_t end = pos + 2;
         while(end < text.size() && isMarkerByte(text[end])) end++;
         const std::string name = text.substr(pos + 2, end - pos - 2);
         // Asking hasKey first leaves text that merely looks like a marker as it was, instead of
         // showing "[name]" and reporting a missing key.
         if(!name.empty() && end < text.size() && text[end] == '}' && hasKey(name))
         {
            result += translateKey(name);
            changed = true;
            pos = end + 1;
            continue;
         }
      }
      // Moves on by a single byte, so a marker that begins inside a failed one is still found: in
      // "#{#{a}" the second is expanded if "a" is a key.
      result += text[pos++];
   }
   // out is written only when something was expanded, so on false the caller goes on with its own
   // text.
   if(!changed) return false;
   out = std::move(result);
   return true;
}
