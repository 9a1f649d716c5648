// The element utilities every launcher panel uses: lookup by id, escaping and cutting of outside
// text, the click listener, texts written only when they change, pictures and menus.
#include "ui/launcher_ui_internal.h"

#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/Event.h>

#include <map>

Rml::Element *findElement(const char *const id)
{
   Rml::ElementDocument *const document = launcherUiState().document;
   return document && id ? document->GetElementById(id) : nullptr;
}

std::string escapeRml(const char *const text, const std::size_t length)
{
   std::string out;
   out.reserve(length + length / 8);
   for(std::size_t i = 0; i < length; ++i)
      switch(text[i])
      {
         case '"': out += "&quot;"; break;
         case '&': out += "&amp;"; break;
         case '<': out += "&lt;"; break;
         case '>': out += "&gt;"; break;
         case '{': out += "&#123;"; break;
         case '}': out += "&#125;"; break;
         default: out += text[i];
      }
   return out;
}

std::string escapeRml(const std::string &text) { return escapeRml(text.data(), text.size()); }

std::string ellipsize(const std::string &text, const std::size_t maxCodePoints)
{
   std::size_t codePoints = 0;
   for(std::size_t j = 0; j < text.size(); ++j)
   {
      const unsigned char byte = static_cast<unsigned char>(text[j]);
      if(byte >= 0x80 && byte <= 0xBF) continue;
      if(codePoints++ == maxCodePoints) return text.substr(0, j) + "\xE2\x80\xA6";
   }
   return text;
}

void listenForClicks(Rml::Element *const element)
{
   if(element) element->AddEventListener(Rml::EventId::Click, uiListener(), false);
}

namespace {
// The text last written per id into the current document, before escaping: a frame that sets the
// same text costs no re-parse. It belongs to one document: a new one starts with none written.
std::map<std::string, std::string> written;
}

void forgetWrittenTexts() { written.clear(); }

bool setElementText(const char *const id, const std::string &text)
{
   const auto known = written.find(id);
   if(known != written.end() && known->second == text) return false;
   Rml::Element *const element = findElement(id);
   if(!element) return false;
   element->SetInnerRML(escapeRml(text));
   written[id] = text;
   return true;
}

void setImageDecorator(const char *const id, const std::string &path)
{
   Rml::Element *const element = findElement(id);
   if(!element || path.empty()) return;
   std::string escaped;
   for(const char c : path)
   {
      if(c == '"' || c == '\\') escaped += '\\';
      escaped += c;
   }
   element->SetProperty("decorator", "image(\"" + escaped + "\" cover)");
}

void setMenuOpen(const char *const buttonId, const char *const menuId, const bool open)
{
   if(Rml::Element *const menu = findElement(menuId)) menu->SetClass("hidden", !open);
   if(Rml::Element *const button = findElement(buttonId)) button->SetClass("open", open);
}
