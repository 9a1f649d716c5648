#pragma once
// GuiObj: the polymorphic base of every engine GUI object. Objects live on the main thread only,
// are plain members of their owners or elements of the manager's pools, and are never counted.
// Rectangles are relative to the parent's client origin (its client area's left-top corner), y
// grows upwards, so the top of a rectangle is its max.y.
#include "Gui/TextPart.h"
#include "Memory/Memc.h"
#include "Memory/Mems.h"
#include "Misc/Base.h"
#include "Misc/Shape.h"
#include "Misc/Str.h"
#include "Misc/Vec.h"

namespace TG {

struct File;
struct GuiObj;
struct GuiObjNearest;

enum GuiObjType : Byte {
   GO_NONE     = 0,
   GO_BUTTON   = 1,
   GO_MENU     = 4,
   GO_DESKTOP  = 6,
   GO_LIST     = 8,
   GO_MENU_BAR = 9,
   GO_REGION   = 11,
   GO_TABS     = 14,
   GO_TEXT     = 15,
   GO_WINDOW   = 19,
   GO_TAB      = 20,
};

// What a container hands to its children's update, draw, test and nearest.
struct GuiPC {
   Bool visible = true;
   Bool enabled = true;
   Vec2 offset  = {0, 0};                  // where the parent's client origin lies on the screen
   Rect clip    = {};                      // the part of the screen the children may draw in and be hit in
};

// The child list container kinds embed. The children's 'parent' is the embedding object.
struct GuiObjChildren {
   Bool           changed = false;         // set by every change, so that a running update pass restarts
   GuiObj        *kb      = nullptr;       // the child that holds or leads to the keyboard focus
   Memc<GuiObj *> children;                // stacking order: first drawn first, last on top

   Int     elms  ()const { return children.elms(); }
   GuiObj *operator[](Int i)const { return children[i]; }

   void    add   (GuiObj &child, GuiObj &owner); // appended on top, 'parent' set to the owner
   Bool    remove(GuiObj &child);          // last first; the child deactivated and unparented; true when found
   void    clear ();                       // every child unparented, the list freed, kb null
   void    raise (GuiObj &child);          // one place up at a time while it compares >= the next one
   GuiObj *test  (const GuiPC &gpc, const Vec2 &pos, GuiObj *&window); // last first: the first hit
};

struct GuiObj {
   ULong       user     = 0;               // the application's own value; no GUI code reads it
   Bool        visible  = false;
   Bool        disabled = false;
   Bool        updated  = false;           // set by a container while it updates its children (one update per pass)
   SByte       layer    = 0;               // stacking layer among siblings: 0 plain objects, 1 windows
   Byte        type     = GO_NONE;         // GuiObjType; 0: not created
   GuiObj     *_parent  = nullptr;         // the container that lists this object
   Rect        rect     = {};
   Str         desc;                       // the tool tip, saved with the object
   Mems<TextPart> descRich;                // the rich tool tip

   GuiObj() = default;
   GuiObj(const GuiObj &) = delete;
   GuiObj &operator=(const GuiObj &) = delete;

   // the thirty virtual slots, in order
   virtual void    del        ();
   virtual void    hide       ();
   virtual void    show       ();
   virtual void    activate   ();
   virtual void    deactivate ();
   virtual void    setEnabled (Bool enabled);
   virtual void    setDisabled(Bool disabled);
   virtual void    setDesc    (const Str &d);
   virtual void    setDescRich(const Mems<TextPart> &parts);
   virtual void    setRect    (const Rect &r);
   virtual void    setSize    (const Vec2 &size);
   virtual void    setPos     (const Vec2 &p); // left-top corner
   virtual void    setPosRU   (const Vec2 &p); // right-top corner
   virtual void    setPosLD   (const Vec2 &p); // left-bottom corner
   virtual void    setPosL    (const Vec2 &p); // middle of the left edge
   virtual void    setPosR    (const Vec2 &p);
   virtual void    setPosD    (const Vec2 &p); // middle of the bottom edge
   virtual void    setPosU    (const Vec2 &p);
   virtual void    setPosC    (const Vec2 &p); // centre
   virtual void    move       (const Vec2 &delta);
   virtual GuiObj *test       (const GuiPC &gpc, const Vec2 &pos, GuiObj *&window);
   virtual void    nearest    (const GuiPC &gpc, GuiObjNearest &gon);
   virtual void    update     (const GuiPC &gpc);
   virtual void    draw       (const GuiPC &gpc);
   virtual Bool    save       (File &f)const;
   virtual Bool    load       (File &f);
   virtual        ~GuiObj     ();
   virtual void    parentClientRectChanged(const Rect *oldRect, const Rect *newRect);
   virtual void    childRectChanged       (const Rect *oldRect, const Rect *newRect, GuiObj &child);
   virtual GuiObj *parent     ()const;

   Bool            is         ()const { return type != GO_NONE; } // created
   GuiObj         &kbSet      ();          // the keyboard candidate of its containers; the focus recomputed
   void            kbClear    ();          // the keyboard focus taken off this subtree
   void            removeChild(GuiObj &child);
   GuiObjChildren *children   ();          // by kind (6, 8, 11, 19, 20), else null
   void            notifyChildren(const Rect *oldRect, const Rect *newRect);
   Bool            canTakeKeyboardFocus()const;
   virtual Bool    ownFocusFlag()const { return false; } // the kind's own accepts-keyboard-focus flag
   Vec2            screenPos  ()const;
   Vec2            clientSize ()const;
   Rect            localClientRect()const;
   static Int      compareStacking(const GuiObj &a, const GuiObj &b); // <0, 0, >0

protected:
   void clearBase(Bool freeDesc);
   void rectChangedTellParent(const Rect &oldRect);
};

// The base of the container kinds (desktop, window, tab): what 'children' returns for them.
struct GuiObjContainer : GuiObj {
   GuiObjChildren childList;

  ~GuiObjContainer() override { childList.clear(); }
};

} // namespace TG
