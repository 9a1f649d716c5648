/*
 * Parses a JSON catalog text into a tree of I18nJsonValue. parseI18nJson drops a byte order mark,
 * runs the recursive parser and then checks the encoding of the whole text. Each parse step works
 * at the shared position pos_, moves it past what it consumed and returns false on failure; the
 * first failure fixes the error message. Strings are copied into the tree, so the input need not
 * outlive the call.
 */
#include "i18n/catalog_json.h"
#include "shell/platform_helpers.h"

#include <algorithm>

namespace {

// Limits recursion, and with it stack use: the outermost value has depth 1, so 64 nested arrays
// parse and a 65th fails.
constexpr int MaxDepth = 64;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hexValue(char c)
{
   if(c >= '0' && c <= '9') return c - '0';
   if(c >= 'a' && c <= 'f') return c - 'a' + 10;
   if(c >= 'A' && c <= 'F') return c - 'A' + 10;
   return -1;
}

// Lead bytes and continuations only: overlong 3- and 4-byte forms, surrogates and values past
// U+10FFFF pass, as the catalogs' producers have always written them.
bool isValidUtf8(std::string_view text)
{
   std::size_t i = 0;
   while(i < text.size())
   {
      const unsigned char lead = text[i];
      std::size_t length;
      if(lead < 0x80) length = 1;
      else if((lead & 0xE0) == 0xC0) { if(lead < 0xC2) return false; length = 2; }
      else if((lead & 0xF0) == 0xE0) length = 3;
      else if((lead & 0xF8) == 0xF0) length = 4;
      else return false;
      // A sequence cut off by the end of the text is refused before its missing bytes would be
      // read.
      if(length > text.size() - i) return false;
      for(std::size_t k = 1; k < length; k++)
         if((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
      i += length;
   }
   return true;
}

// Serves one document: position, depth and error are not reset, so each text needs a new parser.
// It holds a view, and the text must stay alive while it is used.
class I18nJsonParser {
public:
   explicit I18nJsonParser(std::string_view text) : text_(text) {}

   bool parseDocument(I18nJsonValue &value);
   const std::string &error() const { return error_; }

private:
   bool parseValue (I18nJsonValue &value);
   bool parseObject(I18nJsonValue &value);
   bool parseArray (I18nJsonValue &value);
   bool parseString(std::string &out);
   bool parseEscape(std::string &out);
   bool readHex4   (std::uint32_t &value);
   bool fail       (const char *message);
   bool atEnd      () const { return pos_ >= text_.size(); }
   bool startsWith (std::string_view word) const { return text_.substr(pos_, word.size()) == word; }
   void skipSpace  () { while(!atEnd() && isSpace(text_[pos_])) pos_++; }

   std::string_view text_;
   std::size_t      pos_ = 0;
   std::string      error_;
   int              depth_ = 0;
};

bool I18nJsonParser::fail(const char *message)
{
   if(error_.empty())
   {
      const auto lines = std::count(text_.begin(), text_.begin() + std::min(pos_, text_.size()), '\n');
      error_ = std::string(message) + " at line " + std::to_string(lines + 1);
   }
   return false;
}

bool I18nJsonParser::parseDocument(I18nJsonValue &value)
{
   value = I18nJsonValue();
   if(!parseValue(value)) return false;
   skipSpace();
   // Only white space may follow the top-level value.
   if(!atEnd()) return fail("trailing characters");
   return true;
}

bool I18nJsonParser::parseValue(I18nJsonValue &value)
{
   // The guard lowers the depth on every return path, so siblings do not add up; only nesting
   // does.
   struct DepthGuard { int &depth; ~DepthGuard() { depth--; } } guard{++depth_};
   if(depth_ > MaxDepth) return fail("nesting too deep");
   skipSpace();
   if(atEnd()) return fail("unexpected end");
   const char c = text_[pos_];
   if(c == '{') return parseObject(value);
   if(c == '[') return parseArray(value);
   // The opening quote is skipped here because parseString begins after it.
   if(c == '"') { value.kind = I18nJsonKind::String; pos_++; return parseString(value.text); }
   // Only the prefix is compared. In "truex" the word is accepted, and the caller then fails on
   // the "x", where it expects a separator or the end.
   for(const std::string_view word : {"true", "false"})
      if(startsWith(word))
      {
         value.kind = I18nJsonKind::Bool;
         value.text = word;
         pos_ += word.size();
         return true;
      }
   if(startsWith("null")) { value.kind = I18nJsonKind::Null; pos_ += 4; return true; }
   if(c == '-' || (c >= '0' && c <= '9'))
   {
      const std::size_t start = pos_;
      while(!atEnd() && std::string_view("0123456789+-.eE").find(text_[pos_]) != std::string_view::npos) pos_++;
      value.kind = I18nJsonKind::Number;
      // The number is kept as written and not converted, so "1.50" stays "1.50".
      value.text = text_.substr(start, pos_ - start);
      return true;
   }
   return fail("unexpected character");
}

// Called with pos_ on the opening brace. The empty object is handled before the loop because after
// a comma the loop demands another key, which makes {"a":1,} an error.
bool I18nJsonParser::parseObject(I18nJsonValue &value)
{
   value.kind = I18nJsonKind::Object;
   pos_++;
   skipSpace();
   if(!atEnd() && text_[pos_] == '}') { pos_++; return true; }
   for(;;)
   {
      skipSpace();
      if(atEnd() || text_[pos_] != '"') return fail("expected string");
      pos_++;
      I18nJsonMember member;
      if(!parseString(member.key)) return false;
      skipSpace();
      if(atEnd() || text_[pos_] != ':') return fail("expected ':'");
      pos_++;
      if(!parseValue(member.value)) return false;
      // Duplicate keys are all kept in document order; member() then finds the first.
      value.members.push_back(std::move(member));
      skipSpace();
      if(!atEnd() && text_[pos_] == ',') { pos_++; continue; }
      if(!atEnd() && text_[pos_] == '}') { pos_++; return true; }
      return fail("expected ',' or '}'");
   }
}

bool I18nJsonParser::parseArray(I18nJsonValue &value)
{
   value.kind = I18nJsonKind::Array;
   pos_++;
   skipSpace();
   if(!atEnd() && text_[pos_] == ']') { pos_++; return true; }
   for(;;)
   {
      // The element is added first and parsed in place. The reference stays valid because nested
      // parsing adds only to the element's own lists. After a failure the partly filled element
      // remains.
      value.elements.emplace_back();
      if(!parseValue(value.elements.back())) return false;
      skipSpace();
      if(!atEnd() && text_[pos_] == ',') { pos_++; continue; }
      if(!atEnd() && text_[pos_] == ']') { pos_++; return true; }
      return fail("expected ',' or ']'");
   }
}

// After the opening quote. Errors are placed after the offending byte, which has been read.
bool I18nJsonParser::parseString(std::string &out)
{
   for(;;)
   {
      if(atEnd()) return fail("unterminated string");
      const unsigned char c = text_[pos_++];
      if(c == '"') return true;
      // A raw line break or tab inside a string is an error and has to be written as an escape.
      if(c < 0x20) return fail("control character in string");
      // Bytes from 0x80 up are copied unexamined; parseI18nJson checks the encoding afterwards.
      if(c != '\\') { out += char(c); continue; }
      if(!parseEscape(out)) return false;
   }
}

bool I18nJsonParser::parseEscape(std::string &out)
{
   if(atEnd()) return fail("unterminated string");
   const char c = text_[pos_++];
   switch(c)
   {
      case '"': case '/': case '\\': out += c; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return fail("bad escape");
   }
   std::uint32_t unit;
   if(!readHex4(unit)) return false;
   // A low surrogate is valid only as the second half of a pair, which is consumed below, so one
   // found here stands alone.
   if(unit >= 0xDC00 && unit <= 0xDFFF) return fail("unpaired surrogate");
   if(unit >= 0xD800 && unit <= 0xDBFF)
   {
      if(!startsWith("\\u")) return fail("unpaired surrogate");
      pos_ += 2;
      std::uint32_t low;
      if(!readHex4(low)) return false;
      if(low < 0xDC00 || low > 0xDFFF) return fail("unpaired surrogate");
      // Each half carries 10 bits: D83D and DE00 give 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
      unit = 0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00);
   }
   appendUtf8(out, unit);
   return true;
}

bool I18nJsonParser::readHex4(std::uint32_t &value)
{
   // pos_ never passes the end here, so the subtraction cannot wrap.
   if(text_.size() - pos_ < 4) return fail("truncated \\u escape");
   value = 0;
   for(int i = 0; i < 4; i++)
   {
      const int digit = hexValue(text_[pos_++]);
      if(digit < 0) return fail("bad \\u escape");
      // Four digits build the value from the left: "00e9" ends as 14 * 16 + 9 = 233.
      value = value * 16 + std::uint32_t(digit);
   }
   return true;
}

} // namespace

// Linear search; null when the key is absent. The pointer refers into members and is valid only
// while that list is unchanged.
const I18nJsonValue *I18nJsonValue::member(std::string_view key) const
{
   for(const I18nJsonMember &m : members)
      if(m.key == key) return &m.value;
   return nullptr;
}

// On failure value may be partly or even completely filled, so the result must be checked before
// using it. error may be null and is written only on failure.
bool parseI18nJson(std::string_view text, I18nJsonValue &value, std::string *error)
{
   if(text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
   I18nJsonParser parser(text);
   if(!parser.parseDocument(value))
   {
      if(error) *error = parser.error();
      return false;
   }
   // Checked after parsing, so a syntax error with its line number is reported in preference to an
   // encoding error.
   if(!isValidUtf8(text))
   {
      if(error) *error = "file is not valid UTF-8";
      return false;
   }
   return true;
}
