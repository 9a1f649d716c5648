// The GUI's creation by a real display under the test display with the built engine pak, the
// validation layer watching: the default skin and the eight images taken, one desktop over the
// screen, and a display deleted and made again in the same process taking them again without a
// second desktop. Without the engine's data the references stay null.
#include "Gui/GUI.h"

#include "File/Cache.h"
#include "File/Caches.h"
#include "File/PakSet.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Image/ImageCache.h"
#include "Graphics/SRGBTables.h"
#include "Gui/GuiSkin.h"

#include "Engine/Graphics/Display/OwnDisplayDraw.h"
#include "Engine/LogLines.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace TG {
namespace {

class GuiCreate : public Fixture::OwnDisplayDraw {
protected:
   static void SetUpTestSuite()
   {
      FillSRGBTables();
      StartWindow("gui create");
   }
   void SetUp() override
   {
      for(Int i = 0; i < 3; i++) savedSelection[i] = GuiSkinDefault.list.selectionColors[i];
      savedRegion = GuiSkinDefault.region.color;
      if(withEnginePak) { ASSERT_TRUE(Paks.add(ENGINE_PAK)); }
      // A creation by another test without a display (and so without a shut-down after it) stands
      // for an earlier display's life: shut down as that display would have been.
      if(GUI.createdOnce && !GUI.refsReleased) GUI.releaseLists();
      desktopsBefore = GUI.desktops.elms();
      OwnDisplayDraw::SetUp();
   }
   void TearDown() override
   {
      OwnDisplayDraw::TearDown();          // the display's shut-down drops the skin and the images first
      for(Cache *c : {&GuiSkinCache, &PanelCache, &TextStyleCache, &FontCache, &PanelImageCache, &ImageCache})
      { c->del(); c->mode = CACHE_FAIL_NULL; }
      Paks.del();
      for(Int i = 0; i < 3; i++) GuiSkinDefault.list.selectionColors[i] = savedSelection[i];
      GuiSkinDefault.region.color = savedRegion;
   }
   Int lines(const char *text)const
   {
      const std::vector<std::string> all = log.all();
      return Int(std::count(all.begin(), all.end(), std::string(text)));
   }
   static Bool same(const Color &a, const Color &b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }
   static const Image *image(const ImagePtr &p) { return p.image(); }

   LogLines log;                           // made before the display, so its creation is seen
   Bool     withEnginePak = true;
   Int      desktopsBefore = 0;
   Color    savedSelection[3], savedRegion;
};

// The skin and the images as a creation with the engine pak leaves them.
void ExpectSkinAndImages()
{
   ASSERT_TRUE(GUI.skin);
   GuiSkinPtr byId;
   byId.requireId(GUI.defaultSkinId);
   EXPECT_EQ(GUI.skin.get(), byId.get());
   for(Int i = 0; i < 3; i++) {
      const Color &got = GuiSkinDefault.list.selectionColors[i], &want = GUI.skin->list.selectionColors[i];
      EXPECT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b && got.a == want.a) << "selection colour " << i;
   }
   EXPECT_EQ(GuiSkinDefault.region.color.a, 0);
   const ImagePtr *all[] = {&GUI.shadowRef, &GUI.dragRef, &GUI.imageResizeX, &GUI.imageResizeY,
                            &GUI.imageResizeLD, &GUI.imageResizeLU, &GUI.imageResizeRU, &GUI.imageResizeRD};
   for(const ImagePtr *p : all) EXPECT_TRUE(p->is()) << "image " << (p - all[0]);
   EXPECT_EQ(GUI.imageShadow, GUI.shadowRef.image());
   EXPECT_EQ(GUI.imageDrag, GUI.dragRef.image());
   EXPECT_EQ(GUI.imageResizeLD.image(), GUI.imageResizeRU.image()); // one file for both ends of a diagonal
   EXPECT_EQ(GUI.imageResizeLU.image(), GUI.imageResizeRD.image());
   EXPECT_NE(GUI.imageResizeLD.image(), GUI.imageResizeLU.image());
   EXPECT_NE(GUI.imageResizeX.image(), GUI.imageResizeY.image());
   EXPECT_EQ(GuiShadowImage(), GUI.imageShadow);
}

void ExpectOneDesktopOverTheScreen(Int before)
{
   // the process's first creation makes the desktop; every later one keeps it
   EXPECT_EQ(GUI.desktops.elms(), before ? before : 1);
   ASSERT_TRUE(GUI.desktop);
   EXPECT_TRUE(GUI.desktop->visible);
   const Rect &r = GUI.desktop->rect;
   EXPECT_TRUE(r.min.x == D.screenRect[0] && r.min.y == D.screenRect[1] && r.max.x == D.screenRect[2] && r.max.y == D.screenRect[3]);
}

TEST_F(GuiCreate, theDisplayTakesTheSkinAndTheImagesAndARecreationTakesThemAgainOnTheSameDesktop)
{
   if(IsSkipped()) return;
   EXPECT_EQ(lines("GUI.create"), 1);
   ExpectSkinAndImages();
   ExpectOneDesktopOverTheScreen(desktopsBefore);
   const Int desktops = GUI.desktops.elms();
   Desktop *const desktop = GUI.desktop;

   D.del();
   EXPECT_TRUE(GUI.refsReleased);
   EXPECT_FALSE(GUI.skin);
   EXPECT_EQ(GUI.imageShadow, nullptr);
   EXPECT_FALSE(GUI.imageResizeRD.is());
   // built-in members changed meanwhile are written again by the next creation
   GuiSkinDefault.list.selectionColors[1] = Color{1, 2, 3, 4};
   GuiSkinDefault.region.color.a = 200;
   desktop->rect = Rect{{0, 0}, {1, 1}};   // as a display of another size left it
   ASSERT_TRUE(D.create());
   EXPECT_EQ(lines("GUI.create"), 2);
   ExpectSkinAndImages();
   ExpectOneDesktopOverTheScreen(desktopsBefore);
   EXPECT_EQ(GUI.desktops.elms(), desktops);
   EXPECT_EQ(GUI.desktop, desktop);
}

class GuiCreateWithoutData : public GuiCreate {
protected:
   GuiCreateWithoutData() { withEnginePak = false; }
};

TEST_F(GuiCreateWithoutData, theReferencesStayNull)
{
   if(IsSkipped()) return;
   EXPECT_FALSE(GUI.skin);
   EXPECT_EQ(GUI.imageShadow, nullptr);
   EXPECT_EQ(GUI.imageDrag, nullptr);
   for(const ImagePtr *p : {&GUI.imageResizeX, &GUI.imageResizeY, &GUI.imageResizeLD, &GUI.imageResizeLU, &GUI.imageResizeRU, &GUI.imageResizeRD})
      EXPECT_FALSE(p->is());
   EXPECT_EQ(GuiSkinDefault.region.color.a, 0);
   ExpectOneDesktopOverTheScreen(desktopsBefore);
}

} // namespace
} // namespace TG
