// Click dispatch: every click of the launcher document becomes one launcher action, chosen by the
// element the listener is attached to (not the innermost element clicked), in a fixed order.
#include "ui/launcher_ui_controls.h"

#include "ui/launcher_ui_internal.h"

#include "patcher/downloads_panel.h"
#include "shell/launcher_log.h"
#include "shell/menus.h"
#include "shell/phase_machine.h"
#include "shell/token_exchange.h"

#include "RmlUi/Core/Element.h"
#include "RmlUi/Core/ElementDocument.h"
#include "RmlUi/Core/Event.h"

namespace {

// Attributes are read as text (empty when missing) or, for indices, as RmlUi reads an int.
std::string textAttribute(const Rml::Element &element, const char *name)
{
   return element.GetAttribute<Rml::String>(name, "");
}

int intAttribute(const Rml::Element &element, const char *name) { return element.GetAttribute<int>(name, -1); }

bool within(Rml::Element *element, const Rml::Element *ancestor)
{
   for(; element; element = element->GetParentNode())
      if(element == ancestor) return true;
   return false;
}

// Every toggle closes all three menus first, so at most one is ever open. A click that lands
// inside the button's own open menu (on a part that is no entry) leaves it open.
void toggleMenu(Rml::Event &event, const char *button, const char *menu)
{
   const Rml::Element *const menuElement = findElement(menu);
   if(menuElement && within(event.GetTargetElement(), menuElement)) return;
   const bool wasOpen = isMenuOpen(menu);
   closeAllMenus();
   setMenuOpen(button, menu, !wasOpen);
}

bool insideMenuButton(Rml::Element *element)
{
   for(; element; element = element->GetParentNode())
   {
      const std::string &id = element->GetId();
      if(id == "account" || id == "gear" || id == "dl-lang") return true;
   }
   return false;
}

void tierRow(Rml::Element &element)
{
   const std::string tier = textAttribute(element, "data-tier");
   if(!tier.empty() && !element.IsClassSet("disabled")) uiActions().downloadsAction("tier:" + tier);
}

void voiceRow(Rml::Element &element)
{
   const std::string lang = textAttribute(element, "data-lang");
   if(!lang.empty() && !element.IsClassSet("locked")) uiActions().downloadsAction("voice:" + lang);
}

void menuItem(Rml::Event &event, Rml::Element &element)
{
   event.StopPropagation();   // neither the document nor an enclosing menu button hears it
   closeAllMenus();
   const std::string action = textAttribute(element, "data-action");
   if(!action.empty()) uiActions().menuAction(action);
}

void legalLink(Rml::Element &element)
{
   const std::string action = textAttribute(element, "data-action");
   if(!action.empty()) uiActions().menuAction(action);
}

void newsTab(Rml::Element &element)
{
   const std::string kind = textAttribute(element, "data-kind");
   if(!kind.empty()) selectNewsTab(kind);
}

void newsRow(Rml::Element &element)
{
   const int idx = intAttribute(element, "data-idx");
   const std::vector<std::string> &links = newsRowLinks();
   if(idx >= 0 && idx < int(links.size()) && !links[size_t(idx)].empty()) uiActions().openLink(links[size_t(idx)]);
}

void openIfSet(const std::string &link)
{
   if(!link.empty()) uiActions().openLink(link);
}

// A click anywhere but inside a menu button closes the menus.
void documentClick(Rml::Event &event)
{
   if(!insideMenuButton(event.GetTargetElement())) closeAllMenus();
}

// The rows in their order: the first whose test matches acts, even when its condition then fails.
void dispatch(Rml::Event &event, Rml::Element &element, const std::string &id)
{
   const UiActions &act = uiActions();
   if(id == "btn-play") act.play();
   else if(id == "btn-tutorial") act.tutorial();
   else if(id == "btn-arena") act.arena();
   else if(id == "btn-citybuild") act.citybuild();
   else if(id == "remember")
   {
      event.StopPropagation();   // the account menu stays open
      act.toggleRemember();
   }
   else if(id == "account") toggleMenu(event, "account", "account-menu");
   else if(id == "gear") toggleMenu(event, "gear", "gear-menu");
   else if(id == "dl-lang") toggleMenu(event, "dl-lang", "dl-lang-menu");
   else if(id == "dl-apply") { if(!element.IsClassSet("disabled")) act.downloadsAction("apply"); }
   else if(id == "dl-cancel") act.downloadsAction("cancel");
   else if(element.IsClassSet("dl-tier")) tierRow(element);
   else if(element.IsClassSet("dl-voice")) voiceRow(element);
   else if(id == "win-min") act.menuAction("minimize");
   else if(id == "win-close") act.menuAction("close");
   else if(element.IsClassSet("menu-item")) menuItem(event, element);
   else if(element.IsClassSet("legal-link")) legalLink(element);
   else if(element.IsClassSet("tab")) newsTab(element);
   else if(element.IsClassSet("news-row")) newsRow(element);
   else if(id == "news-banner") openIfSet(newsBannerLink());
   else if(id == "news-more") openIfSet(newsPageLink());
   else if(&element == element.GetOwnerDocument()) documentClick(event);
}

} // namespace

Rml::EventListener *uiListener()
{
   static UiListener listener;   // never freed: elements may still hold it at exit
   return &listener;
}

UiActions &uiActions()
{
   static UiActions actions{onPlay, onTutorialButton, onArenaButton, onCitybuildButton, LauncherOnToggleRemember,
                            onMenuAction, openLink, onDownloadsAction};
   return actions;
}

void UiListener::ProcessEvent(Rml::Event &event)
{
   Rml::Element *const element = event.GetCurrentElement();
   if(!element) return;
   const std::string id = element->GetId();
   if(uiTraceEnabled()) launcherLog("[launcher-ui] click on #" + id + " class='" + element->GetClassNames() + "'");
   dispatch(event, *element, id);
}
