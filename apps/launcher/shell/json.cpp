#include "shell/json.h"
#include "shell/platform_helpers.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr size_t MaxDocumentBytes = 4194304; // 4 MiB
constexpr size_t MaxValues        = 262144;
constexpr int    MaxDepth         = 64;
constexpr size_t MaxStringBytes   = 1048576; // 1 MiB, decoded

// One parse: the cursor over the caller's text and the limits' counters.
struct Reader {
   const char  *begin, *p, *end;
   std::string *error;
   int          depth  = 0;
   size_t       values = 0;

   bool fail(const char *message, const char *at);
   void skipWhitespace();
   bool readValue  (JsonValue &out);
   bool readLiteral(JsonValue &out, const char *word, size_t length);
   bool readArray  (JsonValue &out);
   bool readObject (JsonValue &out);
   bool readString (std::string &out);
   bool readEscape (std::string &out);
   bool readHexUnit(unsigned &unit);
   bool readUtf8   (std::string &out);
   bool readNumber (JsonValue &out);
   bool checkLength(const std::string &out, const char *after);
};

bool Reader::fail(const char *message, const char *at)
{
   if(!error) return false;
   const size_t offset = size_t(at - begin);
   size_t line = 1, lineStart = 0;
   for(size_t i = 0; i < offset; i++)
      if(begin[i] == '\n') { line++; lineStart = i + 1; }
   char prefix[96];
   std::snprintf(prefix, sizeof prefix, "offset %zu (line %zu, col %zu): ", offset, line, offset - lineStart + 1);
   *error = prefix;
   *error += message;
   return false;
}

void Reader::skipWhitespace()
{
   while(p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) p++;
}

bool Reader::readValue(JsonValue &out)
{
   if(++values > MaxValues) return fail("too many values in document", p);
   skipWhitespace();
   if(p == end) return fail("unexpected end of input, expected a value", p);
   switch(*p)
   {
      case '"': out.type = JsonType::String; return readString(out.text);
      case '[': return readArray(out);
      case '{': return readObject(out);
      case 'f': return readLiteral(out, "false", 5);
      case 'n': return readLiteral(out, "null", 4);
      case 't': return readLiteral(out, "true", 4);
      default:
         if(*p == '-' || (*p >= '0' && *p <= '9')) return readNumber(out);
         return fail("unexpected character, expected a value", p);
   }
}

bool Reader::readLiteral(JsonValue &out, const char *word, const size_t length)
{
   if(size_t(end - p) < length || std::memcmp(p, word, length) != 0) return fail("invalid literal", p);
   if(word[0] != 'n')
   {
      out.type    = JsonType::Bool;
      out.boolean = word[0] == 't';
   }
   p += length;
   return true;
}

bool Reader::readArray(JsonValue &out)
{
   if(++depth > MaxDepth) return fail("nesting too deep", p);
   out.type = JsonType::Array;
   p++;
   skipWhitespace();
   if(p < end && *p == ']')
   {
      p++;
      depth--;
      return true;
   }
   for(;;)
   {
      if(!readValue(out.elements.emplace_back())) return false;
      skipWhitespace();
      if(p == end) return fail("unexpected end of input in array", p);
      if(*p == ']') break;
      if(*p != ',') return fail("expected ',' or ']' in array", p);
      p++;
   }
   p++;
   depth--;
   return true;
}

bool Reader::readObject(JsonValue &out)
{
   if(++depth > MaxDepth) return fail("nesting too deep", p);
   out.type = JsonType::Object;
   p++;
   skipWhitespace();
   if(p < end && *p == '}')
   {
      p++;
      depth--;
      return true;
   }
   for(;;)
   {
      skipWhitespace();
      if(p == end) return fail("unexpected end of input in object", p);
      if(*p != '"') return fail("expected a string key", p);
      JsonMember &member = out.members.emplace_back();
      if(!readString(member.key)) return false;
      skipWhitespace();
      if(p == end || *p != ':') return fail("expected ':' after object key", p);
      p++;
      if(!readValue(member.value)) return false;
      skipWhitespace();
      if(p == end) return fail("unexpected end of input in object", p);
      if(*p == '}') break;
      if(*p != ',') return fail("expected ',' or '}' in object", p);
      p++;
   }
   p++;
   depth--;
   return true;
}

bool Reader::checkLength(const std::string &out, const char *after)
{
   if(out.size() <= MaxStringBytes) return true;
   p = after;
   return fail("string too long", p);
}

bool Reader::readString(std::string &out)
{
   p++;
   for(;;)
   {
      // Plain bytes are copied as one run; the run is cut where it would pass the limit.
      const char *run = p;
      while(p < end)
      {
         const unsigned char c = static_cast<unsigned char>(*p);
         if(c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
         p++;
      }
      if(p != run)
      {
         const size_t room = MaxStringBytes - out.size(); // out never exceeds the limit here
         if(size_t(p - run) > room) return checkLength(out.append(run, room + 1), run + room + 1);
         out.append(run, size_t(p - run));
      }
      if(p == end) return fail("unterminated string", p);
      const unsigned char c = static_cast<unsigned char>(*p);
      if(c == '"')
      {
         p++;
         return true;
      }
      if(c == '\\')
      {
         if(!readEscape(out)) return false;
      }
      else if(c < 0x20) return fail("unescaped control character in string", p);
      else if(!readUtf8(out)) return false;
      if(!checkLength(out, p)) return false;
   }
}

bool Reader::readHexUnit(unsigned &unit)
{
   if(end - p < 4) return fail("truncated \\u escape", p);
   unit = 0;
   for(int i = 0; i < 4; i++)
   {
      const char c = p[i];
      unsigned digit;
      if     (c >= '0' && c <= '9') digit = unsigned(c - '0');
      else if(c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
      else if(c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
      else return fail("invalid hex digit in \\u escape", p);
      unit = unit << 4 | digit;
   }
   p += 4;
   return true;
}

bool Reader::readEscape(std::string &out)
{
   p++;
   if(p == end) return fail("unterminated string", p);
   const char c = *p;
   char plain;
   switch(c)
   {
      case '"': case '\\': case '/': plain = c; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u':
      {
         p++;
         unsigned unit;
         if(!readHexUnit(unit)) return false;
         if(unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone low surrogate in \\u escape", p);
         if(unit >= 0xD800 && unit <= 0xDBFF)
         {
            if(end - p < 2 || p[0] != '\\' || p[1] != 'u') return fail("lone high surrogate in \\u escape", p);
            p += 2;
            unsigned low;
            if(!readHexUnit(low)) return false;
            if(low < 0xDC00 || low > 0xDFFF) return fail("high surrogate not followed by a low surrogate", p);
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
         }
         appendUtf8(out, unit);
         return true;
      }
      default: return fail("invalid escape sequence", p);
   }
   out += plain;
   p++;
   return true;
}

// One well-formed sequence of the Unicode table, copied unchanged: no overlong forms, no
// encoded surrogates, nothing past U+10FFFF.
bool Reader::readUtf8(std::string &out)
{
   const unsigned char lead = static_cast<unsigned char>(*p);
   int need;
   unsigned char low = 0x80, high = 0xBF;
   if     (lead >= 0xC2 && lead <= 0xDF) need = 1;
   else if(lead == 0xE0)                 { need = 2; low = 0xA0; }
   else if(lead == 0xED)                 { need = 2; high = 0x9F; }
   else if(lead >= 0xE1 && lead <= 0xEF) need = 2;
   else if(lead == 0xF0)                 { need = 3; low = 0x90; }
   else if(lead == 0xF4)                 { need = 3; high = 0x8F; }
   else if(lead >= 0xF1 && lead <= 0xF3) need = 3;
   else return fail("invalid UTF-8 lead byte in string", p);
   if(end - p <= need) return fail("truncated UTF-8 sequence in string", p);
   for(int k = 1; k <= need; k++)
   {
      const unsigned char c = static_cast<unsigned char>(p[k]);
      if(c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
         return fail("invalid UTF-8 continuation byte in string", p);
   }
   out.append(p, size_t(need) + 1);
   p += need + 1;
   return true;
}

int digitCount(std::uint64_t m)
{
   int n = 1;
   while(m >= 10) { m /= 10; n++; }
   return n;
}

// The mantissa and the power of ten are both exact doubles, so one multiplication or division
// rounds once, correctly: the same double as a full conversion, found much faster.
bool exactly(const std::uint64_t mantissa, const long long exponent, double &value)
{
   static constexpr double Powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
   if(mantissa > (std::uint64_t(1) << 53) || exponent < -22 || exponent > 22) return false;
   const double m = double(mantissa);
   value = exponent < 0 ? m / Powers[-exponent] : m * Powers[exponent];
   return true;
}

bool isDigit(const char c) { return c >= '0' && c <= '9'; }

bool Reader::readNumber(JsonValue &out)
{
   constexpr std::uint64_t KeepBelow = 999999999999999999ull; // a mantissa up to this takes one more digit
   const char *const start = p;
   const bool negative = *p == '-';
   if(negative) p++;
   if(p == end || !isDigit(*p)) return fail("invalid number", p);

   std::uint64_t mantissa = 0;
   long long     exponent = 0; // decimal, of the mantissa's last kept digit
   bool          dropped  = false; // digits past the mantissa's 19
   if(*p == '0')
   {
      p++;
      if(p < end && isDigit(*p)) return fail("leading zeros are not allowed", p);
   }
   else
   {
      for(; p < end && isDigit(*p); p++)
      {
         if(mantissa <= KeepBelow) mantissa = mantissa * 10 + unsigned(*p - '0');
         else                      { exponent++; dropped = true; }
      }
   }
   if(p < end && *p == '.')
   {
      p++;
      if(p == end || !isDigit(*p)) return fail("expected a digit after the decimal point", p);
      for(; p < end && isDigit(*p); p++)
      {
         if(mantissa > KeepBelow) { dropped = true; continue; }
         mantissa = mantissa * 10 + unsigned(*p - '0');
         exponent--;
      }
   }
   if(p < end && (*p == 'e' || *p == 'E'))
   {
      p++;
      bool negativeExponent = false;
      if(p < end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
      if(p == end || !isDigit(*p)) return fail("expected a digit in the exponent", p);
      long long written = 0;
      for(; p < end && isDigit(*p); p++)
         if(written < 100000) written = written * 10 + (*p - '0'); // an absurd exponent cannot overflow
      exponent += negativeExponent ? -written : written;
   }

   out.type = JsonType::Number;
   out.literal.assign(start, size_t(p - start));
   // The sign is applied by negation, never by multiplying: the engine runs its threads with
   // denormals-are-zero on, under which -1.0 * x turns a subnormal x into zero.
   const auto withSign = [negative](double value) { return negative ? -value : value; };
   if(mantissa == 0)
   {
      out.number = withSign(0.0);
      return true;
   }
   const long long magnitude = digitCount(mantissa) + exponent; // decimal digits before the point
   if(magnitude > 309)  { out.number = withSign(std::numeric_limits<double>::infinity()); return true; }
   if(magnitude < -325) { out.number = withSign(0.0); return true; }

   if(!dropped && exactly(mantissa, exponent, out.number))
   {
      out.number = withSign(out.number);
      return true;
   }
   // from_chars rounds correctly and, unlike strtod, does not depend on LC_NUMERIC.
   const char *const digits = negative ? start + 1 : start;
   double value = 0;
   const std::from_chars_result converted = std::from_chars(digits, p, value, std::chars_format::general);
   if(converted.ec == std::errc::result_out_of_range)
      value = magnitude <= 0 ? 0.0 : std::numeric_limits<double>::infinity();
   else if(converted.ec != std::errc() || converted.ptr != p) return fail("invalid number", p);
   out.number = withSign(value);
   return true;
}

} // namespace

const JsonValue &jsonNull()
{
   static const JsonValue null;
   return null;
}

const JsonValue &JsonValue::member(const char *name) const
{
   if(type != JsonType::Object || !name) return jsonNull();
   const size_t length = std::strlen(name);
   for(auto it = members.rbegin(); it != members.rend(); ++it)
      if(it->key.size() == length && std::memcmp(it->key.data(), name, length) == 0) return it->value;
   return jsonNull();
}

const JsonValue &JsonValue::at(const size_t index) const
{
   if(index >= size()) return jsonNull();
   return type == JsonType::Array ? elements[index] : members[index].value;
}

size_t JsonValue::size() const
{
   if(type == JsonType::Array)  return elements.size();
   if(type == JsonType::Object) return members.size();
   return 0;
}

bool JsonValue::asBool(const bool fallback) const { return type == JsonType::Bool ? boolean : fallback; }

std::int64_t JsonValue::asInt64(const std::int64_t fallback) const
{
   if(type != JsonType::Number || !(number >= -9.2e18 && number <= 9.2e18)) return fallback;
   return std::int64_t(number);
}

double JsonValue::asDouble(const double fallback) const { return type == JsonType::Number ? number : fallback; }

std::string JsonValue::asString(const std::string &fallback) const { return type == JsonType::String ? text : fallback; }

bool parseJson(const std::string &text, JsonValue &out, std::string *error)
{
   out = JsonValue();
   if(error) error->clear();
   if(text.size() > MaxDocumentBytes)
   {
      if(error)
      {
         char line[128];
         std::snprintf(line, sizeof line, "document too large (%zu bytes, limit %zu)", text.size(), MaxDocumentBytes);
         *error = line;
      }
      return false;
   }
   Reader reader{text.data(), text.data(), text.data() + text.size(), error};
   if(text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) reader.p += 3;
   reader.skipWhitespace();
   bool ok = reader.p == reader.end ? reader.fail("empty document", reader.p) : reader.readValue(out);
   if(ok)
   {
      reader.skipWhitespace();
      if(reader.p != reader.end) ok = reader.fail("trailing characters after the JSON value", reader.p);
   }
   if(!ok) out = JsonValue();
   return ok;
}
