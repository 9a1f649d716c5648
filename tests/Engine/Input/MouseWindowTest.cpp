// The mouse and fingers through a real window on an X server of the suite's own (other tests'
// windows on the shared test display could lie over this one): clicks and motion sent through
// the X server, finger events pushed into SDL's queue, the clip as SDL applies it.
#include "Application/Application.h"
#include "Application/Seams.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Input/Mouse.h"
#include "Input/Touch.h"
#include "Misc/Time.h"
#include "Platform/Pointer.h"
#include "Platform/Window.h"

#include "FakePointer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <memory>
#include <vector>

#include "Engine/Application/PrivateServer.h"   // last: Xlib's macros

namespace TG {
namespace {

constexpr Int WindowX = 900, WindowY = 420, Width = 320, Height = 240; // away from where other tests' windows appear

std::vector<Byte> Kinds()
{
   std::vector<Byte> out;
   for(Int i = 0; i < InputEventList.elms(); i++) out.push_back(InputEventList[i].kind);
   return out;
}

class MouseWindow : public ::testing::Test {
protected:
   static void SetUpTestSuite()
   {
      const char *const shared = std::getenv("TG_TEST_DISPLAY");
      if(!shared || !*shared) return;
      Server = std::make_unique<Fixture::PrivateServer>();
      if(!Server->x) return;
      const char *const display = Server->name.c_str();
      setenv("DISPLAY", display, 1);
      // The pointer first: until it is ours, no window of ours may lie over another test's.
      Reachable = FakePointer::open(display);
      if(!Reachable || !Platform::VideoStart()) return;
      App.window.handle = Platform::WindowCreate("mouse", WindowX, WindowY, Width, Height, Platform::WindowStyle{true, false, false, false, false, false}, false, false);
   }
   static void TearDownTestSuite()
   {
      Platform::WindowDestroy(App.window.handle);
      App.window.handle = nullptr;
      Platform::VideoStop();
      FakePointer::close();
      Server.reset();
   }
   void SetUp() override
   {
      if(!Reachable || !App.window.handle) GTEST_SKIP() << "no test display (TG_TEST_DISPLAY)";
      App.active = 1;
      D.clientWidth = Width;
      D.clientHeight = Height;
      D.pixelToScreenScale[0] = 2.0f / Width; D.pixelToScreenScale[1] = -1.5f / Height;
      D.pixelToScreenOffset[0] = -1;          D.pixelToScreenOffset[1] = 0.75f;
      D.screenRect[0] = -1; D.screenRect[1] = -0.75f; D.screenRect[2] = 1; D.screenRect[3] = 0.75f;
      D.scaleFactor = 1;
      Ms = Mouse();
      Ms.create();
      MousePendingList.clear();
      Time.appTime = 100;
      Time.delta = 0.02;
      moveTo(10, 10);
      frame();
   }
   void TearDown() override
   {
      Platform::CursorClip(App.window.handle, nullptr);
      App.active = 0;
      InputEventList.clear();
      TouchList.clear();
      RecentTaps.clear();
      D.pixelToScreenScale[0] = 1; D.pixelToScreenScale[1] = -1;
      D.pixelToScreenOffset[0] = D.pixelToScreenOffset[1] = 0;
   }

   static void moveTo(Int x, Int y)
   {
      FakePointer::moveTo(WindowX + x, WindowY + y);
      // The server's answer to a query comes after the move: the cursor is there once it says so.
      for(Int i = 0, cx = -1, cy = -1; i < 300 && !(Platform::CursorDesktopPos(cx, cy) && cx == WindowX + x && cy == WindowY + y); i++)
         std::this_thread::sleep_for(std::chrono::milliseconds(10));
   }
   static void press  (UInt b) { FakePointer::button(b, true); Expected++; }
   static void release(UInt b) { FakePointer::button(b, false); if(b < 4) Expected++; } // a wheel notch is one event

   // The message pump's two queues until every button and wheel event sent has come through,
   // then a short quiet pass for the motion behind them.
   static void pump()
   {
      Int seen = 0;
      for(Int i = 0; i < 300 && seen < Expected; i++)
      {
         std::this_thread::sleep_for(std::chrono::milliseconds(10));
         seen += drain();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      drain();
      Expected = 0;
   }
   static Int drain()
   {
      Int buttons = 0;
      Platform::WindowEventsPump();
      for(Platform::WindowEvent w; Platform::WindowEventNext(w);) {}
      for(Platform::PointerEvent e; Platform::PointerEventNext(e);)
      {
         buttons += e.type == Platform::POINTER_BUTTON_DOWN || e.type == Platform::POINTER_BUTTON_UP || e.type == Platform::POINTER_WHEEL;
         PointerProc(e);
      }
      return buttons;
   }
   void frame(Dbl seconds = 0.02)
   {
      pump();
      Time.delta = seconds;
      Time.appTime += seconds;
      Ms.update();
      UpdateTouches();
   }
   void endFrame() { InputEventList.clear(); Ms.clear(); ClearTouches(); }

   static inline std::unique_ptr<Fixture::PrivateServer> Server;
   static inline Bool Reachable = false;
   static inline Int  Expected = 0;     // button and wheel events sent and not seen yet
};

TEST_F(MouseWindow, cursorPositionInWindowPixelsAndScreenCoordinates)
{
   moveTo(80, 60);
   frame();
   EXPECT_EQ(Ms.windowPixel[0], 80);
   EXPECT_EQ(Ms.windowPixel[1], 60);
   EXPECT_EQ(Ms.screenPixel[0], WindowX + 80);
   EXPECT_FLOAT_EQ(Ms.pos.x, -0.5f);
   EXPECT_FLOAT_EQ(Ms.pos.y, 0.375f);
   EXPECT_TRUE(Ms.cursorInside);
   Ms.setPos({0.5f, -0.375f});
   EXPECT_EQ(Ms.windowPixel[0], 240);
   EXPECT_EQ(Ms.windowPixel[1], 180);
}

// The transform the display works out for this window on the test screen is the one the pointer uses.
TEST_F(MouseWindow, screenPositionIsTheDisplaysPixelToScreen)
{
   D.width = Width;
   D.height = Height;
   VkLogicalDevice = reinterpret_cast<VkDevice>(size_t(0x1000)); // seen only as "a device exists"
   D.updateRenderSize();
   D.updateAspect(true);
   VkLogicalDevice = VK_NULL_HANDLE;
   EXPECT_NE(D.screenRect[2], 1.0f);                              // the window's shape, not the default square
   for(const Vec2i p : {Vec2i{0, 0}, Vec2i{80, 60}, Vec2i{Width - 1, Height - 1}})
   {
      moveTo(p.x, p.y);
      frame();
      const Vec2 expected = D.pixelToScreen({Flt(p.x), Flt(p.y)});
      EXPECT_FLOAT_EQ(Ms.pos.x, expected.x) << p.x;
      EXPECT_FLOAT_EQ(Ms.pos.y, expected.y) << p.y;
   }
   D.width = D.height = 0;
}

TEST_F(MouseWindow, clicksGiveTheirKindsAndEngineButtonNumbers)
{
   moveTo(50, 50);
   frame();
   endFrame();
   press(1); release(1);        // quick and still: a tap
   frame();
   EXPECT_EQ(Kinds(), (std::vector<Byte>{2, 20}));
   endFrame();
   frame(0.05);
   endFrame();
   press(1);                    // the second quick click of the same button
   frame(0.05);
   EXPECT_EQ(Kinds(), (std::vector<Byte>{10}));
   endFrame();
   release(1);
   frame(0.05);
   endFrame();
   press(1);
   frame();
   EXPECT_EQ(Kinds(), (std::vector<Byte>{2}));
   endFrame();
   frame(0.4);
   frame();
   release(1);                  // held too long for a tap
   frame();
   EXPECT_EQ(Kinds(), (std::vector<Byte>{4}));
   endFrame();
   press(3); release(3); press(2); release(2);
   frame();
   ASSERT_EQ(InputEventList.elms(), 4);
   EXPECT_EQ(InputEventList[0].button, 1); // the right button is engine button 1
   EXPECT_EQ(InputEventList[2].button, 2);
}

TEST_F(MouseWindow, clickThatMovedWhileHeldIsNoTap)
{
   D.pixelToScreenScale[0] = 0.0101f; // a pixel is just over 0.01 screen units: float rounding at exactly 0.01 could go either way
   for(const Int moved : {0, 1})
   {
      moveTo(50, 50);
      frame();
      endFrame();
      press(1);
      frame();
      endFrame();
      moveTo(50 + moved, 50);
      frame();
      endFrame();
      release(1);
      frame();
      EXPECT_EQ(Kinds(), (std::vector<Byte>{Byte(moved ? 4 : 20)})) << moved;
      endFrame();
      frame(0.5);
      endFrame();
   }
}

TEST_F(MouseWindow, wheelClicksGiveWholeSteps)
{
   moveTo(50, 50);
   frame();
   endFrame();
   press(4); release(4); press(4); release(4); // two notches away from the user
   frame();
   EXPECT_EQ(Ms.wheelSteps[1], 2);
   endFrame();
   press(5); release(5);
   frame();
   EXPECT_EQ(Ms.wheelSteps[1], -1);
}

TEST_F(MouseWindow, clipIsThePixelRectangleAndGoesWithTheFocus)
{
   Ms.clipToRect = true;
   Ms.clipRect[0] = -0.5f; Ms.clipRect[1] = -0.375f; Ms.clipRect[2] = 0.5f; Ms.clipRect[3] = 0.375f;
   Ms.clip();
   Int rect[4];
   ASSERT_TRUE(Platform::CursorClipRect(App.window.handle, rect));
   EXPECT_EQ(rect[0], 80);  EXPECT_EQ(rect[1], 60);
   EXPECT_EQ(rect[2], 241); EXPECT_EQ(rect[3], 181);
   moveTo(10, 10);          // outside the rectangle: frozen, clamped into it
   pump();
   Ms.update();
   Ms.freezeWanted = true;
   Ms.update();
   ASSERT_TRUE(Platform::CursorClipRect(App.window.handle, rect));
   EXPECT_EQ(rect[0], 80);  EXPECT_EQ(rect[1], 60);
   EXPECT_EQ(rect[2], 81);  EXPECT_EQ(rect[3], 61);
   App.active = 0;
   MouseAcquire(false);
   EXPECT_FALSE(Platform::CursorClipRect(App.window.handle, rect));
}

TEST_F(MouseWindow, cursorFollowsVisibilityAndActivity)
{
   moveTo(40, 40);
   frame();
   ASSERT_TRUE(Ms.cursorInside);
   EXPECT_TRUE(Platform::CursorShown());
   Ms.show(false);
   EXPECT_FALSE(Platform::CursorShown());
   App.active = 0;             // an inactive application shows the system arrow
   Ms.updateCursor();
   EXPECT_TRUE(Platform::CursorShown());
   App.active = 1;
   Ms.updateCursor();
   EXPECT_FALSE(Platform::CursorShown());
   Ms.show(true);
   EXPECT_TRUE(Platform::CursorShown());
}

TEST_F(MouseWindow, fingerThroughThePumpMakesAndEndsATouch)
{
   const SDL_TouchID device = 7;
   const SDL_FingerID finger = 3;
   for(const Uint32 type : {Uint32(SDL_FINGERDOWN), Uint32(SDL_FINGERUP)})
   {
      SDL_Event e{};
      e.type = type;
      e.tfinger.touchId = device;
      e.tfinger.fingerId = finger;
      e.tfinger.x = 0.25f;
      e.tfinger.y = 0.5f;
      SDL_PushEvent(&e);
      frame();
      ASSERT_EQ(TouchList.elms(), 1);
      const Touch &t = TouchList[0];
      EXPECT_EQ(t.pointerId, (ULong(device) << 32) ^ ULong(finger));
      EXPECT_FLOAT_EQ(t.pos.x, -0.5f);
      EXPECT_FLOAT_EQ(t.pos.y, 0);
      EXPECT_EQ(t.state & (BS_PUSHED | BS_RELEASED), type == SDL_FINGERDOWN ? BS_PUSHED : BS_RELEASED);
      EXPECT_TRUE(Ms.button[0] == 0);  // never a click
      endFrame();
   }
   EXPECT_EQ(TouchList.elms(), 0);
}

} // namespace
} // namespace TG
