#pragma once
// SlideBar: the scroll bar scrollable GUI objects embed. Its rect is the track; an optional button
// at each end and a slider whose length shows the visible share of the content and whose place
// shows the offset. This is how the offset is set and the three buttons laid out; the bar's own
// update, drawing and dragging belong to the objects that embed one. Main thread only.
#include "Gui/Button.h"

namespace TG {

struct SlideBar : GuiObj {
   Button     slider;
   Button     buttonStart, buttonEnd;      // top and bottom of a vertical bar, left and right of a horizontal one; each counts while visible
   GuiSkinPtr skin;                        // null: the manager's
   Bool       vertical      = false;
   Bool       active        = true;        // clear: the offset is always 0
   Bool       smoothPending = false;       // a smooth scroll towards smoothTarget is under way
   Bool       immediateCall = false;       // onChange called at once instead of queued
   Flt        smoothTarget  = 0;
   Flt        offset        = 0;           // 0 .. length - view
   Flt        view          = 0;           // visible size of the content
   Flt        length        = 0;           // full size of the content
   Ptr        user          = nullptr;
   void     (*onChange)(Ptr user) = nullptr;
   Flt        buttonSize    = 0.05f;       // preferred length of the end buttons

   // mode 0 ends a smooth scroll under way; mode 1 moves its target by the same change
   SlideBar &setOffset(Flt o, Int mode = 0);
   void      layout   ();
};

} // namespace TG
