#pragma once
// Tabs: a row or a column of Tab buttons of which at most one is selected. Each Tab carries its
// own child objects and only the selected tab's children are shown, updated for input and hit.
// The row lays its tabs out inside its rectangle (side by side or stacked, chosen from the
// rectangle's shape unless fixed), dresses each with the skin sub-type of its place and acts as a
// radio group, reporting selection changes through preFunc and func. Main thread only.
#include "Gui/Button.h"
#include "Gui/GuiSkinPtr.h"
#include "Memory/Memx.h"

namespace TG {

struct GuiObjNearest;

enum TABS_LAYOUT : Byte {
   TABS_AUTO       = 0,                    // from the rectangle's shape
   TABS_HORIZONTAL = 1,                    // side by side
   TABS_VERTICAL   = 2,                    // stacked, the first at the top
};

// Tab sub-types: a row dresses its first, middle and last visible tab 8, 9 and 10, a column 11,
// 12 and 13; 14 to 17 are the owner's and stay.
struct Tab : Button {
   // The objects shown while this tab is selected. Their rectangles lie in the row's space, not
   // relative to the tab.
   GuiObjChildren childList;

   Tab() { type = GO_TAB; }
  ~Tab() override { childList.clear(); }

   void del             () override;       // the children let go, then the button cleared
   Bool load            (File &f) override { return load(f, Str()); }
   Bool load            (File &f, const Str &path); // a button record; type 20 on success
   void childRectChanged(const Rect *oldRect, const Rect *newRect, GuiObj &child) override; // told on as the tab's own change
};

struct Tabs : GuiObj {
   Bool        keepSelected  = false;      // the selected tab cannot be switched off by input and is drawn unlit
   Bool        autoWidth     = false;      // in a row, tab widths follow their texts
   Bool        funcImmediate = false;      // func called at once instead of queued
   Byte        layout        = TABS_AUTO;  // TABS_LAYOUT asked for by the owner
   Byte        layoutUsed    = 0;          // the layout in force: 1 or 2
   Int         selected      = -1;         // index of the selected tab, -1 for none
   Flt         spacing       = 0;          // gap between neighbouring tabs
   Ptr         funcUser      = nullptr;
   Ptr         preFuncUser   = nullptr;
   void      (*func   )(Ptr user) = nullptr; // after the selection changed
   void      (*preFunc)(Ptr user) = nullptr; // before it changes
   GuiSkinPtr  skin;                       // saved and loaded with the row; the tabs draw with their own
   Memx<Tab>   tabs;                       // in order; the tabs' parent is the row

   Tabs() = default;
  ~Tabs() override;

   void    del             () override;    // every tab destroyed, the skin dropped, the defaults back
   void    setDesc         (const Str &d) override; // the row's and every tab's
   void    setDescRich     (const Mems<TextPart> &parts) override;
   void    setRect         (const Rect &r) override; // then arrange
   void    move            (const Vec2 &delta) override;
   GuiObj *test            (const GuiPC &gpc, const Vec2 &pos, GuiObj *&window) override; // never the row itself
   void    nearest         (const GuiPC &gpc, GuiObjNearest &gon) override;
   void    update          (const GuiPC &gpc) override;
   void    draw            (const GuiPC &gpc) override; // inside the frame's 2D drawing
   Bool    save            (File &f)const override { return save(f, Str()); }
   Bool    save            (File &f, const Str &path)const; // the object record, version 1, every tab's button record
   Bool    load            (File &f) override { return load(f, Str()); }
   Bool    load            (File &f, const Str &path); // versions 0 and 1; stored tab rectangles kept; false clears the row
   void    childRectChanged(const Rect *oldRect, const Rect *newRect, GuiObj &child) override; // the selected tab's only

   void    arrange         ();             // layoutUsed, the sub-types and every tab's rectangle
   void    refreshSubTypes ();             // first, middle and last visible tab of layoutUsed
   Bool    validSelected   ()const { return selected >= 0 && selected < tabs.elms(); }
   static Byte autoLayout  (const Rect &r, Int tabCount); // 1 (row) or 2 (column) by the tabs' shape

private:
   void clearTabs();
   void restoreDefaults();
   GuiPC childContext(const GuiPC &gpc)const; // visible and enabled combined with the row's
   Bool  pointerOver(const Tab &tab)const;    // the mouse or a hovering touch is on it
};

// A tab row drawn as a text menu: its texts through the "FontLum" luminance constant, put back as
// it was afterwards.
struct TextMenuTabs : Tabs {
   void draw(const GuiPC &gpc) override;
};

// Hidden and taken off the desktop whenever the keyboard focus changes.
extern Tabs PopupTabs;

} // namespace TG
