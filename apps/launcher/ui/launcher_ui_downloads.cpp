// The Downloads overlay: a pure renderer of the patcher's panel model. Each call rebuilds every
// row list whole, so the overlay shows exactly the model it was last given; texts are escaped,
// never cut.
#include "ui/launcher_ui.h"
#include "ui/launcher_ui_controls.h"
#include "ui/launcher_ui_internal.h"
#include "ui/launcher_ui_panels.h"

#include "patcher/downloads_panel.h"

#include <RmlUi/Core.h>

namespace {

// Sets the generated rows as the element's inner RML and hands every row to the click dispatch.
void setRows(const char *id, const std::string &rml)
{
   Rml::Element *const list = findElement(id);
   if(!list) return;
   list->SetInnerRML(rml);
   // SetInnerRML replaced the previous children, so the new ones carry no listener yet. Only
   // direct children get one: a click on a span inside a row reaches the row by bubbling. Empty
   // RML leaves no children, and nothing is attached.
   for(int c = 0; c < list->GetNumChildren(); ++c) listenForClicks(list->GetChild(c));
}

// Only the text is escaped. The class name goes in as it stands, so callers pass plain literals. A
// text of "<1 GB" with class "size" becomes <span class="size">&lt;1 GB</span>.
std::string span(const char *cls, const std::string &text)
{
   return std::string("<span class=\"") + cls + "\">" + escapeRml(text) + "</span>";
}

void setClassOn(const char *id, const char *name, const bool on)
{
   if(Rml::Element *e = findElement(id)) e->SetClass(name, on);
}

} // namespace

std::string languageRowRml(const std::string &code, const std::string &name, const std::string &current)
{
   // Compared before escaping, so both sides are in the same raw form. With code and current both
   // "de", the row gets the extra class "current", the action "lang:de" and a check mark after the
   // name.
   const bool isCurrent = code == current;
   return std::string("<div class=\"menu-item lang") + (isCurrent ? " current" : "") + "\" data-action=\"lang:" +
          escapeRml(code) + "\">" + escapeRml(name) + (isCurrent ? " \u2713" : "") + "</div>";
}

std::string tierRowRml(const DownloadsTierRow &row)
{
   // Escaped once and used for both the element id and data-tier, so the two stay in step.
   const std::string name = escapeRml(row.tier);
   // The two marks are independent: a selected tier that does not fit carries both "selected" and
   // "disabled". Neither takes the row out of the list, and setRows attaches its listener all the
   // same.
   std::string rml = "<div id=\"dl-tier-" + name + "\" class=\"dl-tier" + (row.selected ? " selected" : "") +
                     (row.fits ? "" : " disabled") + "\" data-tier=\"" + name + "\"><span class=\"radio\"/>" +
                     span("name", row.label);
   // Badge, description and reason get a span only when they have text, while name and sizes are
   // written even when empty.
   if(!row.badge.empty()) rml += span("badge", row.badge);
   rml += span("sizes", row.sizes);
   if(!row.desc.empty()) rml += span("desc", row.desc);
   if(!row.reason.empty()) rml += span("reason", row.reason);
   return rml + "</div>";
}

std::string voiceRowRml(const DownloadsVoiceRow &row)
{
   const std::string code = escapeRml(row.language);
   return "<div id=\"dl-voice-" + code + "\" class=\"dl-voice" + (row.checked ? " checked" : "") +
          (row.locked ? " locked" : "") + "\" data-lang=\"" + code + "\"><span class=\"box\"/>" + span("name", row.name) +
          span("size", row.size) + "</div>";
}

void showDownloadsPanel(const DownloadsPanelModel &model)
{
   Rml::Element *const overlay = findElement("dl-overlay");
   if(!overlay) return;
   setElementText("dl-title", model.title);
   setElementText("dl-free", model.freeLine);
   // Only the chooser's visibility depends on firstChoice; its rows are rebuilt below either way.
   setClassOn("dl-lang", "hidden", !model.firstChoice);
   setElementText("dl-lang-label", model.languageLine);

   std::string languages;
   for(const auto &[code, name] : model.languages) languages += languageRowRml(code, name, model.interfaceLanguage);
   setRows("dl-lang-menu", languages);
   std::string tiers;
   for(const DownloadsTierRow &row : model.tierRows) tiers += tierRowRml(row);
   setRows("dl-tiers", tiers);

   if(Rml::Element *warn = findElement("dl-warn"))
   {
      // The classes are set from the model on each call, so going from "warn" to "error" also
      // removes the old one. Any other warningClass leaves both off.
      warn->SetClass("hidden", model.warning.empty());
      warn->SetClass("warn", model.warningClass == "warn");
      warn->SetClass("error", model.warningClass == "error");
      warn->SetInnerRML(escapeRml(model.warning));
   }
   // Without voices the heading is written as an empty text, so none from an earlier model stays
   // above an empty list.
   setElementText("dl-voices-head", model.voiceRows.empty() ? std::string() : model.voicesTitle);
   std::string voices;
   for(const DownloadsVoiceRow &row : model.voiceRows) voices += voiceRowRml(row);
   setRows("dl-voices", voices);

   setElementText("dl-note", model.note);
   setElementText("dl-apply", model.applyLabel);
   setElementText("dl-cancel", model.cancelLabel);
   setClassOn("dl-apply", "disabled", !model.applyEnabled);
   setClassOn("dl-cancel", "hidden", !model.cancelVisible);

   // This also folds dl-lang-menu, refilled above, so a refresh while the language list is dropped
   // down closes it.
   closeAllMenus();
   overlay->SetClass("hidden", false);
}
