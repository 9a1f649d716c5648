/*
 * Builds a small in-memory RmlUi document for each test, hooks the launcher's click listeners to
 * it and swaps the global action table for lambdas that write down what was called. A test sends a
 * click through click(), and its outcome is read back from calls(), openMenus() or hasClass(). The
 * document pointers, the action table and the call list are process-wide, so SetUp() fills them
 * before the listeners are used and TearDown() puts the table back and clears the pointers before
 * RmlUi shuts down.
 */
#pragma once
// A launcher document of the controls' elements, loaded as the document start leaves it (the one
// listener on the same elements), with recorders in place of the shell's and the patcher's handlers.
#include "launcher/shell/log_capture.h"

#include "ui/launcher_ui_controls.h"
#include "ui/launcher_ui_internal.h"

#include "RmlUi/Core.h"
#include "RmlUi/Core/Context.h"
#include "RmlUi/Core/Element.h"
#include "RmlUi/Core/ElementDocument.h"
#include "RmlUi/Core/Event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ControlsTest {

// The static sits inside an inline function, so every source file that includes this header shares
// one list. It lives as long as the process, hence the clear() at the start of SetUp().
inline std::vector<std::string> &calls()
{
   static std::vector<std::string> recorded;
   return recorded;
}

// The elements the controls meet, placed as in the launcher's own document: each drop-down menu
// inside its button, the top bar's chips and window buttons, the overlay with its menu.
inline constexpr const char *Document = R"(<rml><head><style>
   body { width: 1280px; height: 760px; font-size: 15px; }
   .hidden { display: none; }
   #topbar { position: absolute; left: 0; top: 0; width: 1280px; height: 56px; }
   #title { position: absolute; left: 20px; top: 8px; width: 200px; height: 30px; }
   #gap { position: absolute; left: 400px; top: 8px; width: 100px; height: 30px; }
   #account { position: absolute; left: 900px; top: 10px; width: 150px; height: 30px; }
   #account-name { display: inline-block; width: 100px; height: 20px; }
   #win-min { position: absolute; left: 1200px; top: 10px; width: 30px; height: 30px; }
   .menu { position: absolute; top: 40px; width: 200px; }
   .menu-item { display: block; height: 20px; }
   #pbar { display: block; width: 300px; height: 6px; }
</style></head>
<body id="launcher">
   <div id="topbar">
      <div id="title">Varnhollow</div>
      <div id="gap"></div>
      <div id="account" class="chip">
         <span id="account-name">guest</span>
         <div id="account-menu" class="menu hidden">
            <div id="remember" class="menu-item" data-action="remember">stay signed in</div>
            <div class="menu-item" data-action="open-account">account</div>
            <div id="no-action" class="menu-item">no action</div>
            <div id="menu-note">a note</div>
         </div>
      </div>
      <div id="gear" class="chip">gear
         <div id="gear-menu" class="menu hidden">
            <div class="menu-item" data-action="repair">repair</div>
            <div id="gear-languages"></div>
         </div>
      </div>
      <div id="win-min" class="winbtn">-</div>
      <div id="win-close" class="winbtn">x</div>
   </div>
   <div id="status-pip" class="unknown"></div><div id="status-label"></div>
   <div id="btn-tutorial" class="mode"></div><div id="btn-arena" class="mode"></div><div id="btn-citybuild" class="mode"></div>
   <div id="status"></div>
   <div id="pbar" class="hidden"><div id="pfill"></div></div>
   <div id="btn-play" class="ready"></div>
   <div id="play-sub"></div>
   <div id="news-tabs"><div class="tab" data-kind="patch">patch notes</div></div>
   <div id="news-list"></div>
   <div id="news-banner"></div><div id="news-more"></div>
   <div id="legal"><span class="legal-link" data-action="legal:terms">terms</span></div>
   <div id="dl-overlay" class="hidden">
      <div id="dl-lang" class="chip">lang<div id="dl-lang-menu" class="menu hidden"></div></div>
      <div id="dl-tiers"></div>
      <div id="dl-voices"></div>
      <div id="dl-cancel">cancel</div>
      <div id="dl-apply" class="disabled">apply</div>
   </div>
</body></rml>)";

// Listeners have run by the time this returns, so a test can check results on the next line. The
// event carries no parameters, so no button and no mouse position. On a null element the assertion
// leaves only this helper: the test is marked failed but its body goes on.
inline void click(Rml::Element *element)
{
   ASSERT_NE(element, nullptr);
   element->DispatchEvent(Rml::EventId::Click, {});
}
inline void click(const char *id) { click(findElement(id)); }

// A missing element gives false as well, so expecting false does not prove that the id exists.
inline bool hasClass(const char *id, const char *name)
{
   const Rml::Element *const element = findElement(id);
   return element && element->IsClassSet(name);
}

// The result follows the order of the list below, not the order of opening: with the language menu
// opened first and the account menu second it is still account-menu, dl-lang-menu.
inline std::vector<std::string> openMenus()
{
   std::vector<std::string> open;
   for(const char *menu : {"account-menu", "gear-menu", "dl-lang-menu"})
      if(isMenuOpen(menu)) open.emplace_back(menu);
   return open;
}

class ControlsTest : public testing::Test {
protected:
   void SetUp() override
   {
      // Calls recorded by the previous test would otherwise count for this one.
      calls().clear();
      ASSERT_TRUE(Rml::Initialise());
      context = Rml::CreateContext("launcher", {1280, 760});
      ASSERT_NE(context, nullptr);
      document = context->LoadDocumentFromMemory(Document);
      ASSERT_NE(document, nullptr);
      // The launcher's functions work on this shared state, so it is set before the calls below
      // that use them.
      launcherUiState().context = context;
      launcherUiState().document = document;
      forgetWrittenTexts();                 // a new document, as the launcher's own load starts one
      forgetSplash();
      attachListeners();
      document->Show();
      // Kept before the table is overwritten, since TearDown() restores from it.
      saved = uiActions();
      // The lambdas are matched to the members of UiActions by position alone, so a member added
      // or moved there must be followed here. Those that take a string put a word in front of it:
      // the menu handler called with "repair" records "menu repair".
      uiActions() = UiActions{
         [] { calls().push_back("play"); },
         [] { calls().push_back("tutorial"); },
         [] { calls().push_back("arena"); },
         [] { calls().push_back("citybuild"); },
         [] { calls().push_back("toggleRemember"); },
         [](const std::string &action) { calls().push_back("menu " + action); },
         [](const std::string &url) { calls().push_back("link " + url); },
         [](const std::string &action) { calls().push_back("downloads " + action); },
      };
   }

   void TearDown() override
   {
      // The recorders must not stay in the global table for tests that use other fixtures.
      uiActions() = saved;
      // Both pointers are cleared first because Rml::Shutdown() destroys the context and document
      // they point to.
      launcherUiState().context = nullptr;
      launcherUiState().document = nullptr;
      forgetWrittenTexts();
      forgetSplash();
      Rml::Shutdown();
   }

   // The document start's hooks: the fixed ids, the children that are entries, then the document.
   void attachListeners()
   {
      // "remember" is hooked here by its id although it is also a child of account-menu;
      // listenToChildren() leaves it out for that reason.
      for(const char *id : {"btn-play", "btn-tutorial", "btn-arena", "btn-citybuild", "remember", "account", "gear", "win-min",
                            "win-close", "news-banner", "news-more", "dl-lang", "dl-apply", "dl-cancel"})
         listenForClicks(findElement(id));
      for(const char *parent : {"news-tabs", "account-menu", "gear-menu", "legal"})
         listenToChildren(parent);
      // Clicks bubble, so the document also hears those on elements without a listener of their
      // own, such as the gap in the top bar.
      listenForClicks(document);
   }

   // Hooks direct children only. In gear-menu that is the repair entry and the gear-languages
   // container, but not rows put into the container later; those need fillRows().
   void listenToChildren(const char *parent)
   {
      Rml::Element *const list = findElement(parent);
      for(int i = 0; i < list->GetNumChildren(); ++i)
      {
         Rml::Element *const child = list->GetChild(i);
         // Skipped so that the same element does not get the listener a second time.
         if(child && child->GetId() != "remember") listenForClicks(child);
      }
   }

   // Rows the panels generate: their markup into the list, the listener on each.
   void fillRows(const char *listId, const std::string &rml)
   {
      Rml::Element *const list = findElement(listId);
      // Replacing the markup destroys the old rows together with their listeners, so the hooks
      // come after it and are needed again on each fill.
      list->SetInnerRML(rml);
      for(int i = 0; i < list->GetNumChildren(); ++i) listenForClicks(list->GetChild(i));
   }

   // RmlUi owns the context and the document; these are plain pointers that are valid until
   // Rml::Shutdown().
   Rml::Context         *context = nullptr;
   Rml::ElementDocument *document = nullptr;
   UiActions             saved{};
};

} // namespace ControlsTest
