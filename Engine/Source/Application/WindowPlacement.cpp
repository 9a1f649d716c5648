/*
 * Works out window styles from the application's flags, and window rectangles from the monitor,
 * the work area and the borders. PlaceNewWindow picks the mode, size and place of a window about
 * to be made; PlaceWindowed serves a later change to windowed mode and sends its result through
 * KeepReachable. Window rectangles include the frame, whose left and top borders are negative. No
 * state is kept here; the one thing changed outside is the caller's pos.
 */
#include "Application/WindowPlacement.h"

#include "Platform/Window.h"

#include <algorithm>

namespace TG {
namespace {

constexpr Int Reach = 32;                        // pixels of a window that stay on the work area

Int Width (const WindowRect &r) { return r.right - r.left; }
Int Height(const WindowRect &r) { return r.bottom - r.top; }

// Half of an odd sum rounds away from zero.
Int Middle(Int low, Int high)
{
   const Int sum = low + high;
   // Division cuts towards zero, so one is added on the side of the sign: 0 and 1919 give 960,
   // -1919 and 0 give -960.
   return sum >= 0 ? (sum + 1) / 2 : (sum - 1) / 2;
}

Int PlaceX(const WindowArea &a, Int width)
{
   // The frame may hang over the edge and the client starts one pixel inside: with a left border
   // of -8 on a work area from 0, the window goes to -7 and its client to 1.
   if(a.x < 0) return a.work.left + a.borderNormal.left + 1;
   if(a.x > 0) return a.work.right + a.borderNormal.right - width - 1;
   return Middle(a.work.left, a.work.right) - width / 2;
}

Int PlaceY(const WindowArea &a, Int height)
{
   // The sign runs opposite to PlaceX: positive means the top. There the whole frame stays on the
   // work area, caption included.
   if(a.y > 0) return a.work.top;
   if(a.y < 0) return a.work.bottom + a.borderNormal.bottom - height - 1;
   return Middle(a.work.top, a.work.bottom) - height / 2;
}

WindowRect At(Int x, Int y, Int width, Int height) { return {x, y, x + width, y + height}; }

} // namespace

WindowStyles StylesOf(const UInt flags)
{
   // The menu goes only when closing is forbidden and there is neither a minimise nor a maximise
   // box.
   const Bool noMenu = (flags & APP_NO_CLOSE) && !(flags & (APP_MINIMIZABLE | APP_MAXIMIZABLE));
   const UInt menu = noMenu ? 0u : UInt(WS_SYSMENU);
   UInt base = (flags & APP_NO_FRAME) ? WS_POPUP : WS_CAPTION;
   if(flags & APP_MINIMIZABLE) base |= WS_MINIMIZEBOX;
   if(flags & APP_MAXIMIZABLE) base |= WS_MAXIMIZEBOX;
   if(flags & APP_RESIZABLE  ) base |= WS_THICKFRAME;
   const UInt normal = base | WS_VISIBLE | menu;
   return {normal, normal | WS_MAXIMIZE, WS_POPUP | WS_VISIBLE | menu};
}

NewWindow PlaceNewWindow(const WindowArea &a, Int requestWidth, Int requestHeight, const Bool full)
{
   const Int monitorWidth = Width(a.monitor), monitorHeight = Height(a.monitor);
   // The left border is negative, so equal sides cancel out; in height, a work area of 1040 with
   // borders of -31 and 8 leaves 1017.
   const Int maxWidth  = Width (a.work) + a.borderMaximized.left + a.borderMaximized.right;
   const Int maxHeight = Height(a.work) + a.borderMaximized.top  + a.borderMaximized.bottom;
   NewWindow w{};
   w.windowedWidth  = std::min((monitorWidth  + 1) / 2, maxWidth);
   w.windowedHeight = std::min((monitorHeight + 1) / 2, maxHeight);
   if(full || (requestWidth >= monitorWidth && requestHeight >= monitorHeight))
   {
      w.mode = WINDOW_FULL;
      w.clientWidth  = requestWidth  ? requestWidth  : monitorWidth;
      w.clientHeight = requestHeight ? requestHeight : monitorHeight;
      w.window = At(a.monitor.left, a.monitor.top, monitorWidth, monitorHeight);
      return w;
   }
   // Zeros are filled in after the full-screen test, which must see the request as it was made.
   if(!requestWidth ) requestWidth  = w.windowedWidth;
   if(!requestHeight) requestHeight = w.windowedHeight;
   const Int frameWidth  = a.borderNormal.right  - a.borderNormal.left;
   const Int frameHeight = a.borderNormal.bottom - a.borderNormal.top;
   const Int monitorClientWidth = monitorWidth - frameWidth, monitorClientHeight = monitorHeight - frameHeight;
   // On a 1920 x 1080 monitor with a work area of 1920 x 1040 and borders of -8, -31, 8 and 8, the
   // limits are 1905 and 1017: a request of 1905 x 1017 is maximised, 1904 x 1017 is not.
   if(requestWidth  >= std::min(maxWidth , monitorClientWidth  + 1)
   && requestHeight >= std::min(maxHeight, monitorClientHeight + 1))
   {
      w.mode = WINDOW_MAXIMIZED;
      w.clientWidth  = maxWidth;
      w.clientHeight = maxHeight;
      const Int width  = maxWidth  + a.borderMaximized.right  - a.borderMaximized.left;
      const Int height = maxHeight + a.borderMaximized.bottom - a.borderMaximized.top;
      // With those numbers the window starts at -8, -8 and is 1936 x 1056, which puts the client
      // at 0 to 1920 across and 23 to 1040 down.
      w.window = At(a.work.left + a.borderMaximized.left, a.work.top - a.borderMaximized.bottom, width, height);
      return w;
   }
   w.mode = WINDOW_NORMAL;
   w.clientWidth  = w.windowedWidth  = std::min(requestWidth , monitorClientWidth);
   w.clientHeight = w.windowedHeight = std::min(requestHeight, monitorClientHeight);
   const Int width = w.clientWidth + frameWidth, height = w.clientHeight + frameHeight;
   w.window = At(PlaceX(a, width), PlaceY(a, height), width, height);
   return w;
}

Int ReachableMargin(const UInt flags)
{
   if(flags & APP_NO_FRAME) return Reach;
   Int margin = Reach;
   if(!(flags & APP_NO_CLOSE)) margin += Platform::CaptionButtonWidth;
   // Room for two buttons is added even when only one of the flags is set.
   if(flags & (APP_MINIMIZABLE | APP_MAXIMIZABLE)) margin += 2 * Platform::CaptionButtonWidth;
   return margin;
}

WindowRect KeepReachable(const WindowRect &r, const WindowRect &work, const Int margin)
{
   const Int width = Width(r), height = Height(r);
   Int x = r.left, y = r.top;
   // On a work area from 0 to 1920, a window at 1910 moves back to 1888. One 816 wide at -800 with
   // a margin of 32 shows only 16 pixels and moves to -784. The outer max and min matter when the
   // work area is narrower than the reach.
   if(x > work.right - Reach)          x = std::max(work.right - Reach, work.left);
   else if(x + width < work.left + margin) x = std::min(work.left + margin, work.right) - width;
   if(y > work.bottom - Reach)         y = std::max(work.bottom - Reach, work.top);
   else if(y + height < work.top + Reach) y = std::min(work.top + Reach, work.bottom) - height;
   return At(x, y, width, height);
}

WindowRect PlaceWindowed(const WindowArea &a, const Int displayWidth, const Int displayHeight, Int pos[2])
{
   const Int width  = displayWidth  + a.borderNormal.right  - a.borderNormal.left;
   const Int height = displayHeight + a.borderNormal.bottom - a.borderNormal.top;
   // Each coordinate is filled on its own and written to the caller's pos before KeepReachable,
   // whose shift shows only in the returned rectangle.
   if(pos[0] == INT_MAX_)
      pos[0] = a.x < 0 ? a.work.left
             : a.x > 0 ? a.work.right + a.borderNormal.left - displayWidth - 1
             : Middle(a.work.left, a.work.right) - width / 2;
   if(pos[1] == INT_MAX_)
      pos[1] = a.y > 0 ? a.work.top
             : a.y < 0 ? a.work.bottom + a.borderNormal.top - displayHeight - 1
             : Middle(a.work.top, a.work.bottom) - height / 2;
   return KeepReachable(At(pos[0], pos[1], width, height), a.work, ReachableMargin(a.flags));
}

} // namespace TG
