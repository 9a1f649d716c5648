#pragma once
// What the shell uses of the engine's GUI. Until the GUI exists there is no desktop: no object
// lies under any point, and a DPI change has nobody to tell.
#include "Application/Seams.h"
#include "Misc/Vec.h"

namespace TG {

struct GuiObj;

struct GUIClass {
   GuiObj *test      (const Vec2 &)const { return nullptr; } // the object under a screen point; null without a visible desktop
   void    dpiChanged()const { SeamCalled("GUI.dpiChanged"); } // the objects resized for a new DPI
};

inline GUIClass GUI;

} // namespace TG
