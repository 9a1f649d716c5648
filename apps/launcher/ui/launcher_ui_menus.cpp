// The top bar and its drop-down menus: which menu is open, what Escape closes, the languages
// list, the drag strip of the borderless window and the window buttons.
#include "ui/launcher_ui.h"
#include "ui/launcher_ui_controls.h"

#include "ui/launcher_ui_internal.h"

#include "shell/launcher_log.h"

#include "RmlUi/Core/Context.h"
#include "RmlUi/Core/Element.h"
#include "RmlUi/Core/Event.h"

namespace {

// Opens and closes the menus by setting the "hidden" class, and reads the same class back to tell
// what is open, so no separate flag can disagree with the document. The table ties each button to
// its menu; closing everything and testing for an open menu both walk it, so a menu has to be
// listed there to take part. Rows are generated as RML and then given the click listener, as
// replaced rows lose theirs.
struct MenuPair { const char *button, *menu; };
constexpr MenuPair Menus[] = {{"account", "account-menu"}, {"gear", "gear-menu"}, {"dl-lang", "dl-lang-menu"}};

bool anyMenuOpen()
{
   for(const MenuPair &pair : Menus)
      if(isMenuOpen(pair.menu)) return true;
   return false;
}

bool overlayShown()
{
   const Rml::Element *const overlay = findElement("dl-overlay");
   return overlay && !overlay->IsClassSet("hidden");
}

std::string describe(const Rml::Element *element)
{
   if(!element) return "(none)";
   return element->GetTagName() + "#" + element->GetId() + "." + element->GetClassNames();
}

bool keepsPressFromDragging(const Rml::Element &element)
{
   for(const char *name : {"chip", "menu", "menu-item", "winbtn"})
      if(element.IsClassSet(name)) return true;
   return false;
}

std::string languageRow(const std::string &code, const std::string &name, const bool current)
{
   const std::string c = escapeRml(code);
   std::string row = "<div id=\"lang-" + c + "\" class=\"menu-item lang";
   if(current) row += " current";
   row += "\" data-action=\"lang:" + c + "\">" + escapeRml(name);
   if(current) row += " \u2713";
   return row + "</div>";
}

} // namespace

void setMenuRowEnabled(const std::string &action, const bool enabled)
{
   // Only these two menus are searched, and only their direct children. Rows are matched by their
   // data-action, so each row with that action changes.
   for(const char *menuId : {"account-menu", "gear-menu"})
   {
      Rml::Element *const menu = findElement(menuId);
      if(!menu) continue;
      for(int i = 0; i < menu->GetNumChildren(); ++i)
      {
         Rml::Element *const row = menu->GetChild(i);
         if(row->GetAttribute<std::string>("data-action", "") == action) row->SetClass("disabled", !enabled);
      }
   }
}

bool isMenuOpen(const char *const menuId)
{
   const Rml::Element *const menu = findElement(menuId);
   // A missing menu counts as closed.
   return menu && !menu->IsClassSet("hidden");
}

void closeAllMenus()
{
   for(const MenuPair &pair : Menus) setMenuOpen(pair.button, pair.menu, false);
}

bool escapeAction()
{
   // Read before closing, since afterwards no menu would be open. One press undoes one layer: with
   // a menu open over the overlay the first press closes the menu, and the next one cancels the
   // overlay.
   const bool wasOpen = anyMenuOpen();
   closeAllMenus();
   if(!wasOpen && overlayShown())
   {
      uiActions().downloadsAction("cancel");
      return true;
   }
   return wasOpen;
}

void hideDownloadsOverlay()
{
   if(Rml::Element *const overlay = findElement("dl-overlay")) overlay->SetClass("hidden", true);
   // Its menu is folded too, so the overlay does not come back with the list dropped down.
   setMenuOpen("dl-lang", "dl-lang-menu", false);
}

void openMenuByName(const std::string &name)
{
   // Closing first leaves at most one menu open. A name other than the two below just closes
   // everything.
   closeAllMenus();
   if(name == "account") setMenuOpen("account", "account-menu", true);
   else if(name == "gear") setMenuOpen("gear", "gear-menu", true);
}

void showLanguagesMenu(const std::vector<std::pair<std::string, std::string>> &languages, const std::string &current)
{
   Rml::Element *const list = findElement("gear-languages");
   if(!list) return;
   std::string rml;
   for(const auto &[code, name] : languages) rml += languageRow(code, name, code == current);
   list->SetInnerRML(rml);
   for(int i = 0; i < list->GetNumChildren(); ++i) listenForClicks(list->GetChild(i));
}

bool isOverDragStrip()
{
   Rml::Element *const topbar = findElement("topbar");
   Rml::Context *const context = topbar ? topbar->GetContext() : nullptr;
   if(!context) return false;
   Rml::Element *const hover = context->GetHoverElement();
   if(uiTraceEnabled()) launcherLog("[launcher-ui] drag-strip test: hover=" + describe(hover));
   // Walks up from the hovered element, and the nearest match decides: a label inside a "chip" in
   // the top bar gives false, a plain area of the bar gives true. Outside the bar, or with nothing
   // hovered, the walk runs out and gives false.
   for(const Rml::Element *element = hover; element; element = element->GetParentNode())
   {
      if(keepsPressFromDragging(*element)) return false;
      if(element == topbar) return true;
   }
   return false;
}

void showWindowButtons(const bool show)
{
   for(const char *id : {"win-min", "win-close"})
      if(Rml::Element *const button = findElement(id)) button->SetClass("hidden", !show);
}
