#pragma once
// The document's controls inside the launcher's user interface: the one click listener, the
// drop-down menus, the top bar's drag strip and the game-mode buttons. Main thread only.
#include "RmlUi/Core/EventListener.h"

#include <string>
#include <vector>

// Every click of the document reaches this one listener (uiListener); it acts on the element it is
// attached to.
struct UiListener : Rml::EventListener {
   void ProcessEvent(Rml::Event &event) override;
   void OnAttach    (Rml::Element *) override {}
   void OnDetach    (Rml::Element *) override {}
};

// What clicks and Escape reach outside the document: the shell's and the patcher's handlers.
// Tests put recorders in their place.
struct UiActions {
   void (*play)();
   void (*tutorial)();
   void (*arena)();
   void (*citybuild)();
   void (*toggleRemember)();
   void (*menuAction)(const std::string &action);
   void (*openLink)(const std::string &url);
   void (*downloadsAction)(const std::string &action);
};
UiActions &uiActions();

bool isMenuOpen      (const char *menuId);      // the menu exists and has no class hidden
void closeAllMenus   ();                        // account, gear, dl-lang, in that order
void openMenuByName  (const std::string &name); // "account" or "gear" alone; any other name closes them all
bool isOverDragStrip ();                        // the element under the mouse lets a press on the top bar drag the window
void showWindowButtons(bool show);              // win-min and win-close, hidden under the system frame
void updateModeButtons();                       // beckon and disabled on the three game-mode buttons

// The news panel's part of the clicks.
void                            selectNewsTab (const std::string &kind);
const std::vector<std::string> &newsRowLinks  ();   // by data-idx of the news-row elements
const std::string              &newsBannerLink();
const std::string              &newsPageLink  ();
