#pragma once
// Drawing for a head-mounted display through a back-end. The base class does nothing and is the
// current back-end unless another is made current; VirtualRealityDummyApi simulates a headset
// without hardware. VirtualReality holds the current back-end, the shared render depth and
// references to the back-end's images.
#include "Graphics/Renderer/ImageRT.h"
#include "Misc/Base.h"
#include "Misc/Vec.h"

namespace TG {

struct VirtualRealityPose { Flt rows[3][4]; }; // the head pose: three rows of four floats

struct VirtualRealityApi {                 // the do-nothing back-end
   virtual Bool init  () { return false; }
   virtual void shut  () {}
   virtual Bool active()const { return false; }
   virtual const VirtualRealityPose &pose()const { return _pose; }
   virtual void changed0() {}              // five notifications a hardware back-end defines
   virtual void changed1() {}
   virtual void changed2() {}
   virtual void changed3() {}
   virtual void changed4() {}
   virtual void delImages() {}
   virtual Bool createRender(const Vec2i &) { return false; }
   virtual Bool createGuiImage() { return false; }
   virtual ImageRT *guiImage   () { return nullptr; }
   virtual ImageRT *renderImage() { return nullptr; }
   virtual ~VirtualRealityApi() = default;

private:
   VirtualRealityPose _pose{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
};

struct VirtualRealityDummyApi : VirtualRealityApi { // a simulated headset
   Bool init  () override;
   void shut  () override;
   Bool active()const override { return _active; }
   const VirtualRealityPose &pose()const override { return _pose; }
   void delImages() override;
   Bool createRender(const Vec2i &size) override;
   Bool createGuiImage() override;
   ImageRT *guiImage   () override { return _gui.vkImage ? &_gui : nullptr; }
   ImageRT *renderImage() override { return _render.vkImage ? &_render : nullptr; }
  ~VirtualRealityDummyApi() override;

private:
   Bool    _active = false;
   ImageRT _gui, _render;
   VirtualRealityPose _pose{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
};

struct VirtualRealityClass {
   Char8  name[64]       = {};             // the back-end's display name
   Flt    eyeDistance    = 0;              // metres
   Flt    refreshRate    = 0;
   Flt    mirrorAspect   = 1;              // the desktop mirror of the GUI image: its aspect
   Flt    mirrorRect[4]  = {0, 0, 1, 1};   // and the part of the texture it shows
   Flt    fov[2]         = {};             // horizontal, vertical, radians
   Flt    eyeOffset[2]   = {};             // the left and right eye's projection offsets
   Int    resolution[2]  = {};             // the headset's pixels
   Vec2i  renderSize{0, 0};                // what the eyes render at; the display keeps it up to date
   ImageRT    renderDepth;                 // shared by the back-end's render image
   ImageRTPtr gui, render;                 // the back-end's images, held
   VirtualRealityApi *api;                 // the current back-end, never null

   VirtualRealityClass();
  ~VirtualRealityClass();

   Bool active        ()const { return api->active(); }
   Bool isDefault     ()const;             // the do-nothing back-end is current
   void shut          ();                  // the current back-end shut and the do-nothing one current
   void delImages     ();
   Bool createRender  ();                  // true without a device or an active back-end
   Bool createGuiImage();
   Vec2i clampSize    (Vec2i size)const;   // within the display's maximum texture size, each side at least 1
   ImageRT *uiColor   ();                  // the back-end's render image while it is active, else null
   void rebindMain    ();                  // the renderer's main targets and the display's aspect follow the back-end
};
extern VirtualRealityClass VirtualReality;

} // namespace TG
