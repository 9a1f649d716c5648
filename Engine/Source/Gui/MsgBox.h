#pragma once
// MsgBox: a window showing a text and a row of answer buttons, optionally modal. A modal box
// catches every point outside it with its background object, darkens the screen behind it, keeps
// directional navigation inside it and closes on a tap beside it. Boxes live in the MsgBoxes pool
// and are destroyed, not just hidden, when closed: hide queues the removal for after the pass.
// Main thread only; the pool changes under the manager's lock.
#include "Gui/Button.h"
#include "Gui/Text.h"
#include "Gui/Window.h"
#include "Memory/Memx.h"

namespace TG {

struct ModalWindow : Window {
   GuiObj background;                      // what a modal box's hit test returns for every point outside it
   Bool   modal = false;
};

struct Dialog : ModalWindow {
   TextNoTest   text;                      // the message body
   Memx<Button> buttonPool{32};            // the answer buttons
};

struct MsgBox : Dialog {
   MsgBox() = default;
  ~MsgBox() override = default;            // the buttons, the body, the background, then the window

   void    hide   () override;             // queues the box's removal once; it stays as it is until the queue runs
   GuiObj *test   (const GuiPC &gpc, const Vec2 &pos, GuiObj *&window) override;
   void    nearest(const GuiPC &gpc, GuiObjNearest &gon) override;
   void    update (const GuiPC &gpc) override;
   void    draw   (const GuiPC &gpc) override;

   // The alpha of the black a modal box lays over the screen at a draw alpha: what is behind keeps
   // L(0.5 - 0.375 drawAlpha) / L(0.5) of its linear brightness.
   static Flt darkeningAlpha(Flt drawAlpha);

private:
   Bool _removalQueued = false;
};

// The pool of every message box, in blocks of 32. Changed only under GUI.lock.
struct MsgBoxPool : Memx<MsgBox> {
   MsgBoxPool() : Memx<MsgBox>(32) {}

   // The removal MsgBox::hide queues: the box at that address leaves the pool (destroyed) under
   // the lock; an address that is no box of the pool any more is left alone.
   static void removeDeferred(Ptr box);
};
extern MsgBoxPool MsgBoxes;

} // namespace TG
