/*
 * Turns RML text into elements. pugixml parses the text into its own tree, then TreeBuilder walks
 * that tree and appends an element or text node for each part it keeps. parseDocument also checks
 * the outer element and collects title and styles into the document's header, while parseFragment
 * builds under a holder. A failure in either logs an error line and returns null, which drops the
 * partly built tree. Entities arrive here undecoded, so code that takes text or attribute values
 * from pugixml must call decodeEntities, except for CDATA.
 */
#include "RmlParser.h"

#include <cstring>

#include <pugixml.hpp>

#include "ElementTree.h"
#include "Strings.h"
#include "RmlUi/Core/Core.h"
#include "RmlUi/Core/ElementDocument.h"
#include "RmlUi/Core/ElementText.h"
#include "RmlUi/Core/FileInterface.h"
#include "RmlUi/Core/Log.h"
#include "RmlUi/Core/StringUtilities.h"
#include "RmlUi/Core/SystemInterface.h"

namespace Rml {

namespace {

// Entities are decoded by the library itself, after translation, so pugixml leaves them alone.
constexpr unsigned ParseFlags = pugi::parse_cdata | pugi::parse_wconv_attribute | pugi::parse_eol;
// Deeper trees are refused: building, styling and freeing them walk the tree recursively.
constexpr int MaxDepth = 256;

struct NamedEntity {
   const char *name;
   char        value;
};
// Names stand without the ampersand and the semicolon, which decodeEntities checks for itself.
constexpr NamedEntity NamedEntities[] = {{"quot", '"'}, {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"apos", '\''}};

// The character a "&#...;" reference names, or Null when it names no scalar value or is cut short.
Character characterReference(const char *p, const char *end, const char *&after)
{
   const bool hex = p < end && (*p == 'x' || *p == 'X');
   if(hex) ++p;
   char32_t value = 0;
   const char *digits = p;
   for(; p < end && *p != ';'; ++p)
   {
      const char c = *p;
      int digit;
      if(c >= '0' && c <= '9') digit = c - '0';
      else if(hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if(hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else return Character::Null;
      // value is at most 0x10FFFF before each step, so the product fits in 32 bits. For "x41;" it
      // goes 4, then 4 * 16 + 1 = 65, the letter A.
      value = value * (hex ? 16 : 10) + char32_t(digit);
      if(value > 0x10FFFF) return Character::Null;
   }
   // Refuses a reference with no digits or no semicolon, zero and the surrogate range. after is
   // set on success alone, so the caller must test the result before using it.
   if(p == digits || p == end || value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return Character::Null;
   after = p + 1;
   return Character(value);
}

int lineAt(const String &text, ptrdiff_t offset)
{
   int line = 1;
   for(ptrdiff_t i = 0; i < offset && i < ptrdiff_t(text.size()); ++i) if(text[size_t(i)] == '\n') ++line;
   return line;
}

String translate(const String &raw)
{
   SystemInterface *system = GetSystemInterface();
   if(!system) return raw;
   String translated;
   system->TranslateString(translated, raw);
   return translated;
}

// The text of a node's character-data children, decoded.
String nodeText(const pugi::xml_node &node)
{
   String text;
   for(const pugi::xml_node &child : node.children())
   {
      const char *value = child.value();
      // Entities are decoded in plain text but not in CDATA, whose content is literal. Child
      // elements are skipped along with their text.
      if(child.type() == pugi::node_pcdata) text += decodeEntities(value, value + std::strlen(value));
      if(child.type() == pugi::node_cdata) text += value;
   }
   return text;
}

class TreeBuilder {
public:
   // Both strings are held by reference and must outlive the builder.
   TreeBuilder(const String &rml_, const String &source_) : rml(rml_), source(source_) {}

   bool build(const pugi::xml_node &node, Element &parent, int depth)
   {
      for(const pugi::xml_node &child : node.children())
      {
         switch(child.type())
         {
         case pugi::node_element:
            // depth is that of parent, so children are one deeper; false stops the whole walk and
            // is passed up to the caller.
            if(!buildElement(child, parent, depth + 1)) return false;
            break;
         case pugi::node_pcdata: addText(child.value(), true, parent); break;
         case pugi::node_cdata: addText(child.value(), false, parent); break;
         default: break;
         }
      }
      return true;
   }

   void reportParseError(const pugi::xml_parse_result &result)const
   {
      report(lineAt(rml, result.offset), result.description());
   }

   void report(int line, const char *what)const
   {
      Log::Message(Log::LT_ERROR, "Failed to parse RML of %s, line %d: %s.", source.c_str(), line, what);
   }

   static void setAttributes(const pugi::xml_node &node, Element &element)
   {
      for(const pugi::xml_attribute &a : node.attributes())
      {
         const char *value = a.value();
         ElementTree::SetAttribute(element, a.name(), decodeEntities(value, value + std::strlen(value)));
      }
   }

private:
   bool buildElement(const pugi::xml_node &node, Element &parent, int depth)
   {
      if(depth > MaxDepth)
      {
         report(lineAt(rml, node.offset_debug()), "elements nested too deeply");
         return false;
      }
      const String tag = lowerAscii(node.name());
      auto element = std::make_unique<Element>(tag);
      setAttributes(node, *element);
      Element &added = *element;
      // The element joins the tree before its children are built. The move transfers ownership and
      // leaves the object in place, so added can still be used.
      ElementTree::Append(parent, std::move(element));
      // A text area's content is its value, not elements.
      if(tag == "textarea")
      {
         ElementTree::SetAttribute(added, "value", nodeText(node));
         return true;
      }
      return build(node, added, depth);
   }

   // Translation sees the text as written, entities and all, so an escaped brace cannot form a
   // marker; what comes back is decoded and stays one text node, never markup.
   static void addText(const char *raw, bool decode, Element &parent)
   {
      const String rawText(raw);
      if(isBlank(rawText)) return;
      const String translated = translate(rawText);
      String text = decode ? decodeEntities(translated.data(), translated.data() + translated.size()) : translated;
      // Checked again because translation or decoding can leave only white space: "&#32;" is not
      // blank as written but decodes to one space.
      if(isBlank(text)) return;
      auto node = std::make_unique<ElementText>("#text");
      node->SetText(text);
      ElementTree::Append(parent, std::move(node));
   }

   const String &rml;
   const String &source;
};

void readHead(const pugi::xml_node &head, const String &rml, DocumentHeader &header)
{
   for(const pugi::xml_node &child : head.children())
   {
      const String tag = lowerAscii(child.name());
      const int line = lineAt(rml, child.offset_debug());
      if(tag == "title") header.title = nodeText(child);
      // Styles keep their order in the head, inline and linked together, since LoadStyleSheets
      // parses them in that order and later rules win ties.
      if(tag == "style") header.styles.push_back({false, nodeText(child), line});
      if(tag == "link" && String(child.attribute("type").value()) == "text/rcss")
      {
         const char *href = child.attribute("href").value();
         header.styles.push_back({true, decodeEntities(href, href + std::strlen(href)), line});
      }
   }
}

} // namespace

bool readWholeFile(const String &path, String &out)
{
   FileInterface *files = GetFileInterface();
   if(!files) return false;
   const FileHandle file = files->Open(path);
   if(!file) return false;
   const size_t length = files->Length(file);
   out.assign(length, '\0');
   // An empty file succeeds with out empty; a short read counts as failure, though out has been
   // overwritten by then.
   const size_t read = length ? files->Read(out.data(), length, file) : 0;
   files->Close(file);
   return read == length;
}

std::unique_ptr<ElementDocument> parseDocument(Context &context, const String &rml, const String &source_url)
{
   TreeBuilder builder(rml, source_url);
   pugi::xml_document xml;
   const pugi::xml_parse_result result = xml.load_buffer(rml.data(), rml.size(), ParseFlags, pugi::encoding_utf8);
   if(!result)
   {
      builder.reportParseError(result);
      return nullptr;
   }
   const pugi::xml_node top = xml.document_element();
   if(lowerAscii(top.name()) != "rml")
   {
      builder.report(lineAt(rml, top.offset_debug()), "the document's outer element is not <rml>");
      return nullptr;
   }
   const pugi::xml_node body = top.child("body");
   if(!body)
   {
      builder.report(lineAt(rml, top.offset_debug()), "the document has no <body>");
      return nullptr;
   }
   std::unique_ptr<ElementDocument> document = ElementTree::MakeDocument(context, source_url);
   for(const pugi::xml_node &head : top.children("head")) readHead(head, rml, ElementTree::Header(*document));
   // The body's attributes go onto the document element itself, which stands for the body at depth
   // 1.
   TreeBuilder::setAttributes(body, *document);
   if(!builder.build(body, *document, 1)) return nullptr;
   return document;
}

std::unique_ptr<Element> parseFragment(const Element &target, const String &rml)
{
   String source = "inner RML of <" + target.GetTagName() + (target.GetId().empty() ? "" : " id=\"" + target.GetId() + "\"") + ">";
   if(const ElementDocument *document = target.GetOwnerDocument()) source += " in " + document->GetSourceURL();
   TreeBuilder builder(rml, source);
   pugi::xml_document xml;
   // parse_fragment keeps text at the top level and does not require an element there.
   const pugi::xml_parse_result result = xml.load_buffer(rml.data(), rml.size(), ParseFlags | pugi::parse_fragment, pugi::encoding_utf8);
   if(!result)
   {
      builder.reportParseError(result);
      return nullptr;
   }
   std::unique_ptr<Element> holder = ElementTree::MakeHolder(target);
   // Counting starts at the target's depth, not at 0, so MaxDepth bounds the fragment at its place
   // in the tree.
   if(!builder.build(xml, *holder, ElementTree::Depth(target))) return nullptr;
   return holder;
}

String decodeEntities(const char *begin, const char *end)
{
   String out;
   out.reserve(size_t(end - begin));
   // One pass, and the output is not read again: "&amp;lt;" becomes "&lt;" and stays so.
   for(const char *p = begin; p < end;)
   {
      if(*p != '&')
      {
         out += *p++;
         continue;
      }
      const char *after = nullptr;
      if(p + 1 < end && p[1] == '#')
      {
         const Character c = characterReference(p + 2, end, after);
         // A reference that cannot be decoded falls through; no named entity starts with #, so its
         // ampersand is copied and the rest follows as plain text.
         if(c != Character::Null)
         {
            out += StringUtilities::ToUTF8(c);
            p = after;
            continue;
         }
      }
      bool named = false;
      for(const NamedEntity &entity : NamedEntities)
      {
         const size_t length = std::strlen(entity.name);
         // The length test comes first so that memcmp and the semicolon check stay inside the
         // range: "&amp;" needs 3 + 2 bytes.
         if(size_t(end - p) >= length + 2 && std::memcmp(p + 1, entity.name, length) == 0 && p[length + 1] == ';')
         {
            out += entity.value;
            p += length + 2;
            named = true;
            break;
         }
      }
      if(!named) out += *p++;   // a bare "&" stays as written
   }
   return out;
}


} // namespace Rml
