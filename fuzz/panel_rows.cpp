// The rows the news panel and the Downloads overlay build from feed and patcher texts: whatever the
// texts, each row parses as exactly one element of its own id, holding the pieces the row has, and
// no text ever becomes an element. The input is the texts, separated by newlines.
#include "rml_session.h"

#include "feed/feed_document.h"
#include "patcher/downloads_panel.h"
#include "ui/launcher_ui_panels.h"

#include "RmlUi/Core/Element.h"
#include "RmlUi/Core/ElementDocument.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The one element the row RML makes inside a container: trapped unless it has the id and children given.
Rml::Element *singleRow(Rml::Element *container, const std::string &rml, const std::string &id, const int children)
{
   container->SetInnerRML(rml);
   if(container->GetNumChildren() != 1) __builtin_trap();
   Rml::Element *const row = container->GetChild(0);
   if(!row || row->GetId() != id || row->GetNumChildren() != children) __builtin_trap();
   for(int i = 0; i < children; ++i)
      if(row->GetChild(i)->GetNumChildren() > 1) __builtin_trap();   // a text node at most
   return row;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   std::vector<std::string> parts;
   std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
   // Feed texts reach the rows with their control bytes turned into spaces.
   for(std::string line; parts.size() < 4 && std::getline(in, line);) parts.push_back(sanitizeControlChars(line));
   parts.resize(4);
   RmlSession session;
   Rml::ElementDocument *const document = session.context->LoadDocumentFromMemory("<rml><body><div id=\"c\"/></body></rml>");
   if(!document) __builtin_trap();
   Rml::Element *const container = document->GetElementById("c");

   const FeedPost post{parts[0], parts[1], parts[2], "", parts[3]};
   Rml::Element *const row = singleRow(container, newsRowRml(0, post), "news-row-0", 2);
   if(row->GetAttribute<Rml::String>("data-idx", "") != "0") __builtin_trap();

   DownloadsTierRow tier{parts[0], parts[1], parts[2], parts[3], parts[1], parts[2], true, false};
   const int pieces = 3 + !tier.badge.empty() + !tier.desc.empty() + !tier.reason.empty();
   if(singleRow(container, tierRowRml(tier), "dl-tier-" + parts[0], pieces)->GetAttribute<Rml::String>("data-tier", "") != parts[0])
      __builtin_trap();
   singleRow(container, voiceRowRml(DownloadsVoiceRow{parts[0], parts[1], parts[2], true, true}), "dl-voice-" + parts[0], 3);
   return 0;
}
