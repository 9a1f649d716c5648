// The element utilities the controls use, until the document start brings its own: the document is
// looked up through the shared state, texts are escaped and cut as the document start does.
#include "ui/launcher_ui_internal.h"

#include "shell/platform_helpers.h"

#include "RmlUi/Core/Element.h"
#include "RmlUi/Core/ElementDocument.h"
#include "RmlUi/Core/Event.h"

#include <map>

// Finds elements by id in the one shared document and writes escaped text, pictures and state
// classes into them. The state is built on the first call and lives as long as the process.
// findElement reads the document pointer anew each time and no element is cached here, so while
// that pointer is null the writers do nothing. Text passes through escapeRml before it becomes
// inner RML, and setElementText remembers the raw text per id to skip an identical write.
LauncherUiState &launcherUiState()
{
   static LauncherUiState state;
   return state;
}

Rml::Element *findElement(const char *id)
{
   Rml::ElementDocument *const document = launcherUiState().document;
   return document && id ? document->GetElementById(id) : nullptr;
}

std::string escapeRml(const char *text, const std::size_t length)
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
         // Braces are escaped as well because RmlUi reads double braces in text as a data
         // expression.
         case '{': out += "&#123;"; break;
         case '}': out += "&#125;"; break;
         default: out += text[i]; break;
      }
   return out;
}

std::string escapeRml(const std::string &text) { return escapeRml(text.data(), text.size()); }

std::string ellipsize(const std::string &text, const std::size_t maxCodePoints)
{
   std::size_t seen = 0;
   for(std::size_t j = 0; j < text.size(); ++j)
   {
      // Bytes of the form 10xxxxxx continue a UTF-8 character, so only lead bytes are counted and
      // a cut never splits a character.
      if((static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) continue;
      // The cut comes at the first character beyond the limit. "héllo" with a limit of 2 stops at
      // the first l, byte 3, and returns "hé…"; a text of exactly the limit comes back whole.
      if(seen++ == maxCodePoints) return text.substr(0, j) + "\u2026";
   }
   return text;
}

void listenForClicks(Rml::Element *element)
{
   if(element) element->AddEventListener(Rml::EventId::Click, uiListener(), false);
}

bool setElementText(const char *id, const std::string &text)
{
   static std::map<std::string, std::string> written;
   const auto found = written.find(id);
   if(found != written.end() && found->second == text) return false;
   Rml::Element *const element = findElement(id);
   if(!element) return false;
   element->SetInnerRML(escapeRml(text));
   // Recorded only after the element was found and written, so a text for a missing element is
   // tried again on the next call.
   written[id] = text;
   return true;
}

void setImageDecorator(const char *id, const std::string &path)
{
   Rml::Element *const element = findElement(id);
   if(!element || path.empty()) return;
   std::string escaped;
   for(const char c : path)
   {
      if(c == '"' || c == '\\') escaped += '\\';
      escaped += c;
   }
   // The library strips one leading '/' when it joins paths: an absolute path keeps its root.
   if(escaped.size() > 1 && escaped[0] == '/' && escaped[1] != '/') escaped.insert(0, 1, '/');
   element->SetProperty("decorator", "image(\"" + escaped + "\" cover)");
}

void setMenuOpen(const char *buttonId, const char *menuId, const bool open)
{
   if(Rml::Element *const menu = findElement(menuId)) menu->SetClass("hidden", !open);
   if(Rml::Element *const button = findElement(buttonId)) button->SetClass("open", open);
}

bool uiTraceEnabled()
{
   static const bool on = envIsSet("VNH_LAUNCHER_UI_TRACE");
   return on;
}
