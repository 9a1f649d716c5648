#include "shell/json.h"
#include "shell/platform_helpers.h"

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr size_t MaxDocumentBytes = 4194304; // 4 MiB
constexpr size_t MaxValues        = 262144;
constexpr int    MaxDepth         = 64;
constexpr size_t MaxStringBytes   = 1048576; // 1 MiB, decoded

// The first pass checks the whole text and writes it as a flat list of nodes in document order
// (a container, then its children; an object's member as its key, then its value); the second
// pass builds the caller's tree from that list with every container and string at its final size
// at once. Strings without escapes are spans of the text; decoded strings live in one arena.
// Both buffers keep their capacity on the thread for the next parse, so a parse of a document
// the size of the last one allocates only the tree itself.
struct Node {
   double        number;   // of a Number
   std::uint32_t offset;   // a string's first byte, in the text or in the arena; a number's literal in the text
   std::uint32_t length;   // a string's or a literal's bytes; an array's elements or an object's members
   JsonType      type;
   bool          flag;     // a Bool's value; a String decoded into the arena
};

struct Scratch {
   std::vector<Node> nodes;
   std::string       arena;
};

// One parse: the cursor over the caller's text and the limits' counters.
struct Reader {
   const char  *begin, *p, *end;
   std::string *error;
   Scratch     &scratch;
   int          depth  = 0;
   size_t       values = 0;

   bool fail(const char *message, const char *at);
   void skipWhitespace();
   bool readValue  ();
   bool readLiteral(const char *word, size_t length, Node &node);
   bool readArray  ();
   bool readObject ();
   bool readString (Node &node);
   bool readEscape ();
   bool readHexUnit(unsigned &unit);
   bool readUtf8   (bool copy);
   bool readNumber (Node &node);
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

bool Reader::readValue()
{
   if(++values > MaxValues) return fail("too many values in document", p);
   skipWhitespace();
   if(p == end) return fail("unexpected end of input, expected a value", p);
   Node node{};
   switch(*p)
   {
      case '"':
         if(!readString(node)) return false;
         break;
      case '[': return readArray();
      case '{': return readObject();
      case 'f': if(!readLiteral("false", 5, node)) return false; break;
      case 'n': if(!readLiteral("null", 4, node)) return false; break;
      case 't': if(!readLiteral("true", 4, node)) return false; break;
      default:
         if(*p != '-' && (*p < '0' || *p > '9')) return fail("unexpected character, expected a value", p);
         if(!readNumber(node)) return false;
   }
   scratch.nodes.push_back(node);
   return true;
}

bool Reader::readLiteral(const char *word, const size_t length, Node &node)
{
   if(size_t(end - p) < length || std::memcmp(p, word, length) != 0) return fail("invalid literal", p);
   if(word[0] != 'n')
   {
      node.type = JsonType::Bool;
      node.flag = word[0] == 't';
   }
   p += length;
   return true;
}

bool Reader::readArray()
{
   if(++depth > MaxDepth) return fail("nesting too deep", p);
   const size_t at = scratch.nodes.size();
   scratch.nodes.push_back(Node{0, 0, 0, JsonType::Array, false});
   p++;
   skipWhitespace();
   if(p < end && *p == ']')
   {
      p++;
      depth--;
      return true;
   }
   std::uint32_t count = 0;
   for(;;)
   {
      if(!readValue()) return false;
      count++;
      skipWhitespace();
      if(p == end) return fail("unexpected end of input in array", p);
      if(*p == ']') break;
      if(*p != ',') return fail("expected ',' or ']' in array", p);
      p++;
   }
   scratch.nodes[at].length = count;
   p++;
   depth--;
   return true;
}

bool Reader::readObject()
{
   if(++depth > MaxDepth) return fail("nesting too deep", p);
   const size_t at = scratch.nodes.size();
   scratch.nodes.push_back(Node{0, 0, 0, JsonType::Object, false});
   p++;
   skipWhitespace();
   if(p < end && *p == '}')
   {
      p++;
      depth--;
      return true;
   }
   std::uint32_t count = 0;
   for(;;)
   {
      skipWhitespace();
      if(p == end) return fail("unexpected end of input in object", p);
      if(*p != '"') return fail("expected a string key", p);
      Node key{};
      if(!readString(key)) return false;
      scratch.nodes.push_back(key);
      skipWhitespace();
      if(p == end || *p != ':') return fail("expected ':' after object key", p);
      p++;
      if(!readValue()) return false;
      count++;
      skipWhitespace();
      if(p == end) return fail("unexpected end of input in object", p);
      if(*p == '}') break;
      if(*p != ',') return fail("expected ',' or '}' in object", p);
      p++;
   }
   scratch.nodes[at].length = count;
   p++;
   depth--;
   return true;
}

// The first byte at or after p that a string cannot copy as it stands: a quote, a backslash, a
// control byte or a byte of a multi-byte sequence; end when there is none. Eight bytes at a time:
// each test flags the high bit of the bytes it hits, and its lowest flag is always a true hit
// (a borrow only runs upward from one), so the lowest flag of them all is the first stop.
const char *skipPlain(const char *p, const char *const end)
{
   if constexpr(std::endian::native == std::endian::little)
   {
      constexpr std::uint64_t Ones = 0x0101010101010101ull, Highs = 0x8080808080808080ull;
      while(end - p >= 8)
      {
         std::uint64_t v;
         std::memcpy(&v, p, 8);
         const std::uint64_t quote = v ^ (Ones * '"'), backslash = v ^ (Ones * '\\');
         const std::uint64_t stops = (((v - Ones * 0x20) & ~v) | ((quote - Ones) & ~quote) | ((backslash - Ones) & ~backslash) | v) & Highs;
         if(stops) return p + (std::countr_zero(stops) >> 3);
         p += 8;
      }
   }
   for(; p < end; p++)
   {
      const unsigned char c = static_cast<unsigned char>(*p);
      if(c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
   }
   return p;
}

// A string with no escape is the span of the text between its quotes; the first escape moves it
// to the arena, where the rest is decoded.
bool Reader::readString(Node &node)
{
   p++;
   const char *const start = p;
   std::string &arena = scratch.arena;
   bool   decoded    = false;
   size_t arenaStart = 0;
   size_t length     = 0; // decoded bytes so far
   for(;;)
   {
      // Plain bytes are taken as one run; the run is cut where it would pass the limit.
      const char *const run = p;
      p = skipPlain(p, end);
      if(p != run)
      {
         const size_t room = MaxStringBytes - length; // length never exceeds the limit here
         if(size_t(p - run) > room)
         {
            p = run + room + 1;
            return fail("string too long", p);
         }
         if(decoded) arena.append(run, size_t(p - run));
         length += size_t(p - run);
      }
      if(p == end) return fail("unterminated string", p);
      const unsigned char c = static_cast<unsigned char>(*p);
      if(c == '"')
      {
         p++;
         node.type   = JsonType::String;
         node.flag   = decoded;
         node.offset = std::uint32_t(decoded ? arenaStart : size_t(start - begin));
         node.length = std::uint32_t(length);
         return true;
      }
      if(c == '\\')
      {
         if(!decoded)
         {
            decoded    = true;
            arenaStart = arena.size();
            arena.append(start, length);
         }
         if(!readEscape()) return false;
         length = arena.size() - arenaStart;
      }
      else if(c < 0x20) return fail("unescaped control character in string", p);
      else
      {
         const char *const lead = p;
         if(!readUtf8(decoded)) return false;
         length += size_t(p - lead);
      }
      if(length > MaxStringBytes) return fail("string too long", p);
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

// Decodes one escape into the arena.
bool Reader::readEscape()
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
         appendUtf8(scratch.arena, unit);
         return true;
      }
      default: return fail("invalid escape sequence", p);
   }
   scratch.arena += plain;
   p++;
   return true;
}

// One well-formed sequence of the Unicode table, kept unchanged (copied to the arena when copy):
// no overlong forms, no encoded surrogates, nothing past U+10FFFF.
bool Reader::readUtf8(const bool copy)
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
   if(copy) scratch.arena.append(p, size_t(need) + 1);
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

bool Reader::readNumber(Node &node)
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

   node.type   = JsonType::Number;
   node.offset = std::uint32_t(start - begin);
   node.length = std::uint32_t(p - start);
   // The sign is applied by negation, never by multiplying: the engine runs its threads with
   // denormals-are-zero on, under which -1.0 * x turns a subnormal x into zero.
   const auto withSign = [negative](double value) { return negative ? -value : value; };
   if(mantissa == 0)
   {
      node.number = withSign(0.0);
      return true;
   }
   const long long magnitude = digitCount(mantissa) + exponent; // decimal digits before the point
   if(magnitude > 309)  { node.number = withSign(std::numeric_limits<double>::infinity()); return true; }
   if(magnitude < -325) { node.number = withSign(0.0); return true; }

   if(!dropped && exactly(mantissa, exponent, node.number))
   {
      node.number = withSign(node.number);
      return true;
   }
   // from_chars rounds correctly and, unlike strtod, does not depend on LC_NUMERIC.
   const char *const digits = negative ? start + 1 : start;
   double value = 0;
   const std::from_chars_result converted = std::from_chars(digits, p, value, std::chars_format::general);
   if(converted.ec == std::errc::result_out_of_range)
      value = magnitude <= 0 ? 0.0 : std::numeric_limits<double>::infinity();
   else if(converted.ec != std::errc() || converted.ptr != p) return fail("invalid number", p);
   node.number = withSign(value);
   return true;
}

// The second pass: the nodes of one checked document into the caller's tree.
struct Builder {
   const Node *node;
   const char *text, *arena;

   void string(const Node &from, std::string &out)const { out.assign((from.flag ? arena : text) + from.offset, from.length); }

   void value(JsonValue &out)
   {
      const Node &from = *node++;
      out.type = from.type;
      switch(from.type)
      {
         case JsonType::Null: break;
         case JsonType::Bool: out.boolean = from.flag; break;
         case JsonType::Number:
            out.number = from.number;
            out.literal.assign(text + from.offset, from.length);
            break;
         case JsonType::String: string(from, out.text); break;
         case JsonType::Array:
            out.elements.resize(from.length);
            for(JsonValue &element : out.elements) value(element);
            break;
         case JsonType::Object:
            out.members.resize(from.length);
            for(JsonMember &member : out.members)
            {
               string(*node++, member.key);
               value(member.value);
            }
            break;
      }
   }
};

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
   thread_local Scratch scratch;
   scratch.nodes.clear();
   scratch.arena.clear();
   Reader reader{text.data(), text.data(), text.data() + text.size(), error, scratch};
   if(text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) reader.p += 3;
   reader.skipWhitespace();
   bool ok = reader.p == reader.end ? reader.fail("empty document", reader.p) : reader.readValue();
   if(ok)
   {
      reader.skipWhitespace();
      if(reader.p != reader.end) ok = reader.fail("trailing characters after the JSON value", reader.p);
   }
   if(ok)
   {
      // readValue writes a container's node before its children; the top value is the first node.
      Builder builder{scratch.nodes.data(), text.data(), scratch.arena.data()};
      builder.value(out);
   }
   return ok;
}
