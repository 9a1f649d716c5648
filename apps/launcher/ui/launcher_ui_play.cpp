// The Play area and the status setters: each value becomes classes and texts of the document's
// elements; a missing element is skipped, so every setter is harmless without a document.
#include "ui/launcher_ui.h"
#include "ui/launcher_ui_controls.h"

#include "ui/launcher_ui_internal.h"

#include "RmlUi/Core/Element.h"

#include <algorithm>

namespace {

struct PlayArea {
   std::string defaultPlaySub;   // shown under Play whenever no other line is given
   bool        playOffline = false;
   bool        playBusy = false;
   bool        realmNotOpen = false;
};

PlayArea &playArea()
{
   static PlayArea state;
   return state;
}

constexpr const char *PlayClasses[] = {"ready", "update", "busy", "error", "offline"};   // by PlayButtonState
constexpr const char *PipClasses[]  = {"unknown", "open", "degraded", "offline"};          // by StatusPipState

template<size_t N> void setOneOf(Rml::Element &element, const char *const (&classes)[N], const int state)
{
   for(size_t i = 0; i < N; ++i) element.SetClass(classes[i], state == int(i));   // out of range: none
}

void showSubLine(const std::string &sub) { setElementText("play-sub", sub.empty() ? playArea().defaultPlaySub : sub); }

// Cut by code points, then escaped; written at once (texts that change rarely skip the cache).
void setCutText(const char *id, const std::string &text, const size_t maxCodePoints)
{
   if(Rml::Element *const element = findElement(id)) element->SetInnerRML(escapeRml(ellipsize(text, maxCodePoints)));
}

} // namespace

const std::string &defaultPlaySub() { return playArea().defaultPlaySub; }

void setPlayButton(const int state, const std::string &label, const std::string &sub)
{
   playArea().playOffline = state == PLAY_OFFLINE;
   playArea().playBusy = state == PLAY_BUSY;
   updateModeButtons();
   if(Rml::Element *const play = findElement("btn-play"))
   {
      setOneOf(*play, PlayClasses, state);
      setElementText("btn-play", label);
   }
   // The error and the closed or offline looks have no work under way: no bar, however they were reached.
   if(state == PLAY_ERROR || state == PLAY_OFFLINE)
      if(Rml::Element *const bar = findElement("pbar")) bar->SetClass("hidden", true);
   showSubLine(sub);
}

void setDefaultPlaySub(const std::string &text) { playArea().defaultPlaySub = text; }

void showPlaySub(const std::string &text) { showSubLine(text); }

void setProgress(const float fraction, const char *const status)
{
   if(Rml::Element *const bar = findElement("pbar")) bar->SetClass("hidden", fraction < 0);
   if(fraction >= 0)
      if(Rml::Element *const fill = findElement("pfill"))
      {
         // Clamped before the conversion, so a huge fraction cannot overflow the int.
         const int dp = int(std::clamp(fraction * 300.0f + 0.5f, 0.0f, 300.0f));
         fill->SetProperty("width", std::to_string(dp) + "dp");
      }
   if(!status) return;
   if(Rml::Element *const line = findElement("status"))
   {
      setElementText("status", status);
      line->SetClass("error", false);
   }
}

void setModeButtonsBeckon(const bool realmNotOpen)
{
   if(realmNotOpen == playArea().realmNotOpen) return;
   playArea().realmNotOpen = realmNotOpen;
   updateModeButtons();
}

void updateModeButtons()
{
   const PlayArea &s = playArea();
   const bool beckon = (s.realmNotOpen || s.playOffline) && !s.playBusy;
   for(const char *id : {"btn-tutorial", "btn-arena", "btn-citybuild"})
      if(Rml::Element *const button = findElement(id))
      {
         button->SetClass("beckon", beckon);
         button->SetClass("disabled", s.playBusy);
      }
}

void setRememberChecked(const bool checked)
{
   if(Rml::Element *const remember = findElement("remember")) remember->SetClass("checked", checked);
}

void setStatusText(const std::string &text, const bool error)
{
   Rml::Element *const line = findElement("status");
   if(!line) return;   // not even the text cache learns of it
   setElementText("status", text);
   line->SetClass("error", error);
}

void setStatusPip(const int state, const std::string &label)
{
   if(Rml::Element *const pip = findElement("status-pip")) setOneOf(*pip, PipClasses, state);
   setCutText("status-label", label, 40);
}

void setAccountName(const std::string &name, const bool signedIn)
{
   setCutText("account-name", name, 32);
   if(Rml::Element *const account = findElement("account")) account->SetClass("signed-in", signedIn);
}
