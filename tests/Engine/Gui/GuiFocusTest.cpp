// The focus pointers under activate, deactivate, deletion and disabling, the manager's hit test
// and its call queue, over a desktop of plain objects.
#include "Gui/GUI.h"

#include "Graphics/Display/Display.h"
#include "Gui/Font.h"
#include "Gui/Window.h"
#include "Input/Keyboard.h"
#include "Input/Touch.h"
#include "RmlUi/RmlUiKeyboard.h"

#include <gtest/gtest.h>

#include <vector>

namespace TG {
namespace {

struct Plain : GuiObj {
   Bool focusable = false;
   explicit Plain(Byte kind, Bool canFocus = false) { type = kind; visible = true; focusable = canFocus; rect = {{0, 0}, {0.5f, 0.5f}}; }
   Bool ownFocusFlag()const override { return focusable; }
};

struct Box : Window {                   // a shown window without a skin: its client area is its rectangle
   Box() { setup(); visible = true; rect = clientRect = {{-0.5f, -0.5f}, {0.5f, 0.5f}}; }
};

struct GuiFocus : ::testing::Test {
   Desktop desk;
   Desktop *before = nullptr;              // a display created earlier in this process made one
   GuiObj  *kbBefore = nullptr, *kbWindowBefore = nullptr, *menuBefore = nullptr;
   Byte     kbTypeBefore = 0;
   void SetUp() override
   {
      desk.rect = {{-1, -1}, {1, 1}};
      before = GUI.desktop; kbBefore = GUI.kb; kbWindowBefore = GUI.kbWindow; menuBefore = GUI.menu; kbTypeBefore = GUI.keyboardFocusType;
      GUI.desktop = nullptr;
      GUI.kb = GUI.kbWindow = GUI.menu = nullptr;
   }
   void TearDown() override
   {
      desk.childList.clear();
      GUI.kb = GUI.ms = GUI.msPressed = GUI.menu = GUI.kbWindow = GUI.msWindow = GUI.delWatch = nullptr;
      GUI.auxPointer1 = GUI.auxPointer2 = GUI.auxPointer3 = GUI.auxPointer4 = nullptr;
      GUI.calls.clear();
      TouchList.clear();
      GUI.desktop = before; GUI.kb = kbBefore; GUI.kbWindow = kbWindowBefore; GUI.menu = menuBefore; GUI.keyboardFocusType = kbTypeBefore;
   }
};

TEST_F(GuiFocus, ActivatingAFocusableObjectMovesTheKeyboardThroughItsContainers)
{
   Box win;
   Plain button(GO_BUTTON, true), other(GO_BUTTON, true);
   desk.childList.add(win, desk);
   win.childList.add(button, win);
   win.childList.add(other, win);
   desk.activate();
   EXPECT_EQ(GUI.desktop, &desk);
   button.activate();
   EXPECT_EQ(GUI.kb, &button);
   EXPECT_EQ(GUI.kbWindow, &win);
   EXPECT_EQ(GUI.keyboardFocusType, GO_BUTTON);

   Plain unfocusable(GO_BUTTON, false);
   win.childList.add(unfocusable, win);
   unfocusable.activate();                 // the window keeps the focus itself
   EXPECT_EQ(GUI.kb, &win);
}

TEST_F(GuiFocus, HiddenWindowAndHiddenDesktop)
{
   Box win;
   Plain button(GO_BUTTON, true);
   Plain menu(GO_MENU);
   desk.childList.add(win, desk);
   desk.childList.add(menu, desk);
   win.childList.add(button, win);
   win.visible = false;
   button.visible = false;
   GUI.menu = &menu;
   desk.visible = false;
   desk.activate();
   EXPECT_TRUE(desk.visible);
   EXPECT_EQ(GUI.desktop, &desk);
   EXPECT_FALSE(menu.visible);             // not this desktop's ancestor: closed by the activation
   GUI.menu = &win;                        // a marker: the open menu must stay as it is
   button.activate();
   EXPECT_TRUE(button.visible);
   EXPECT_FALSE(win.visible);
   EXPECT_EQ(GUI.menu, &win);
}

TEST_F(GuiFocus, DeletingOrDisablingTheFocusMovesItToTheNearestFocusableAncestor)
{
   Box win;
   Plain a(GO_BUTTON, true), b(GO_BUTTON, true);
   desk.childList.add(win, desk);
   win.childList.add(a, win);
   win.childList.add(b, win);
   desk.activate();
   a.activate();
   a.del();
   EXPECT_EQ(GUI.kb, &win);                // not the sibling b
   EXPECT_EQ(win.childList.kb, nullptr);

   b.activate();
   EXPECT_EQ(GUI.kb, &b);
   b.setEnabled(false);
   EXPECT_EQ(GUI.kb, &win);
   win.setDisabled(true);
   EXPECT_EQ(GUI.kb, nullptr);
   EXPECT_EQ(GUI.keyboardFocusType, 0);
}

TEST_F(GuiFocus, DeactivateMovesThePointersOffTheSubtree)
{
   Box win;
   Plain inner(GO_BUTTON), elsewhere(GO_BUTTON);
   desk.childList.add(win, desk);
   desk.childList.add(elsewhere, desk);
   win.childList.add(inner, win);
   GUI.ms = GUI.msPressed = GUI.auxPointer1 = GUI.auxPointer4 = &inner;
   GUI.auxPointer2 = &elsewhere;
   GUI.msWindow = &win;
   Touch &t = AddTouch();
   t.touched = &inner;
   win.deactivate();
   EXPECT_EQ(GUI.msPressed, &desk);
   EXPECT_EQ(GUI.ms, nullptr);
   EXPECT_EQ(GUI.auxPointer1, nullptr);
   EXPECT_EQ(GUI.auxPointer4, nullptr);
   EXPECT_EQ(GUI.auxPointer2, &elsewhere);
   EXPECT_EQ(GUI.msWindow, nullptr);
   EXPECT_EQ(TouchList[0].touched, nullptr);
}

TEST_F(GuiFocus, TextInputFocusAttachesTheInputMethod)
{
   const Bool textInput = Keyboard.textInput, active = RmlUiBackend::KeyboardActive;
   Plain field(17), button(GO_BUTTON, true);
   desk.childList.add(field, desk);
   desk.childList.add(button, desk);
   desk.activate();
   field.activate();
   EXPECT_TRUE(Keyboard.imeWanted);
   EXPECT_TRUE(Keyboard.imeAssociated);
   EXPECT_TRUE(GUI.keyboardTextInput());
   button.activate();                      // off the field: detached
   EXPECT_FALSE(Keyboard.imeAssociated);
   field.activate();
   RmlUiBackend::KeyboardActive = true;    // a document field has the keyboard: stays attached
   button.activate();
   EXPECT_TRUE(Keyboard.imeAssociated);
   RmlUiBackend::KeyboardActive = false;
   button.deactivate();
   EXPECT_FALSE(Keyboard.imeAssociated);
   Keyboard.textInput = textInput;
   RmlUiBackend::KeyboardActive = active;
   Keyboard.imeAssociate(false);
   Keyboard.imeWanted = false;
}

TEST_F(GuiFocus, ManagerHitTest)
{
   EXPECT_EQ(GUI.test({0, 0}), nullptr);   // no desktop
   Plain low(GO_BUTTON), high(GO_BUTTON);
   high.rect = {{0.25f, 0.25f}, {1, 1}};
   desk.childList.add(low, desk);
   desk.childList.add(high, desk);
   desk.activate();
   EXPECT_EQ(GUI.test({0.4f, 0.4f}), &high); // last first
   EXPECT_EQ(GUI.test({0.1f, 0.1f}), &low);
   EXPECT_EQ(GUI.test({-0.5f, -0.5f}), &desk);
   EXPECT_EQ(GUI.test({-1 - 1.0f / 65536, 0}), &desk); // inside the 2^-15 margin
   EXPECT_EQ(GUI.test({-1 - 1.0f / 16384, 0}), nullptr);
   desk.visible = false;
   EXPECT_EQ(GUI.test({0, 0}), nullptr);
}

// A 200 x 100 pixel window over the screen -2..2 x -1..1: 0.02 units a pixel.
TEST_F(GuiFocus, ATextFieldUnderTheScreenKeyboardIsHitWhereItIsLiftedTo)
{
   const Flt screen[4] = {D.screenRect[0], D.screenRect[1], D.screenRect[2], D.screenRect[3]};
   const Vec2 unit = D.unitPerPixel;
   D.screenRect[0] = -2; D.screenRect[1] = -1; D.screenRect[2] = 2; D.screenRect[3] = 1;
   D.unitPerPixel = {0.02f, 0.02f};
   desk.rect = {{-2, -1}, {2, 1}};
   struct Case { const char *name; Recti keyboard; Rect field; Bool lifted; Rect at; };
   const Case cases[] = {
      // covered: centred over the keyboard (x 0), its bottom on the keyboard's top (y -0.2)
      {"covered", {{0, 60}, {200, 100}}, {{-1.8f, -0.9f}, {-1.0f, -0.7f}}, true, {{-0.4f, -0.2f}, {0.4f, 0.0f}}},
      // lifted onto a tall keyboard it would leave the top: centred at the screen's bottom
      {"too tall", {{0, 20}, {200, 100}}, {{-1.8f, -0.95f}, {-1.0f, 0.05f}}, true, {{-0.4f, -1.0f}, {0.4f, 0.0f}}},
      // clear of a keyboard in the top right, but below the screen's bottom: over the keyboard it
      // would leave the top, so it goes to the bottom centre
      {"below the screen", {{180, 0}, {200, 20}}, {{-1.8f, -1.05f}, {-1.0f, -0.85f}}, true, {{-0.4f, -1.0f}, {0.4f, -0.8f}}},
      {"clear", {{0, 60}, {200, 100}}, {{-1.8f, 0.7f}, {-1.0f, 0.9f}}, false, {{-1.8f, 0.7f}, {-1.0f, 0.9f}}},
   };
   Plain field(17);
   desk.childList.add(field, desk);
   desk.activate();
   GUI.kb = &field;
   Keyboard.screenKeyboardShown = true;
   for(const Case &c : cases) {
      SCOPED_TRACE(c.name);
      Keyboard.screenKeyboardRect = c.keyboard;
      field.rect = c.field;
      const Flt midY = (c.at.min.y + c.at.max.y) / 2;
      EXPECT_EQ(GUI.test({(c.at.min.x + c.at.max.x) / 2, midY}), &field);
      // beside the lifted field, anywhere across the screen in its span: still the field
      EXPECT_EQ(GUI.test({1.99f, midY}), c.lifted ? static_cast<GuiObj *>(&field) : &desk);
      EXPECT_EQ(GUI.test({1.99f, c.at.max.y + 0.01f}), &desk);
   }
   Keyboard.screenKeyboardShown = false;   // hidden: the field is hit where it lies
   Keyboard.screenKeyboardRect = cases[0].keyboard;
   field.rect = cases[0].field;
   EXPECT_EQ(GUI.test({0, -0.1f}), &desk);
   EXPECT_EQ(GUI.test({-1.4f, -0.8f}), &field);
   Keyboard.screenKeyboardShown = true;    // and so is a focus of another kind
   field.type = GO_BUTTON;
   EXPECT_EQ(GUI.test({0, -0.1f}), &desk);
   Keyboard.screenKeyboardShown = false;
   Keyboard.screenKeyboardRect = {};
   for(Int i = 0; i < 4; i++) D.screenRect[i] = screen[i];
   D.unitPerPixel = unit;
}

TEST_F(GuiFocus, CallsRunInOrderAndTheQueueEmpties)
{
   static std::vector<int> order;
   order.clear();
   int one = 1, two = 2;
   GUI.queueCall([](Ptr u) { order.push_back(*static_cast<int *>(u)); }, &one);
   GUI.queueCall([](Ptr u) { order.push_back(*static_cast<int *>(u)); }, &two);
   GUI.runCalls();
   EXPECT_EQ(order, (std::vector<int>{1, 2}));
   EXPECT_EQ(GUI.calls.elms(), 0);
}

TEST_F(GuiFocus, AScreenChangeReachesEveryDesktop)
{
   const Int had = GUI.desktops.elms();
   Desktop &a = GUI.desktops.New(), &b = GUI.desktops.New();
   GUI.screenRectChanged(Rect{{-1, -1}, {1, 1}}, Rect{{-2, -1}, {2, 1}});
   EXPECT_EQ(a.rect.min.x, -2);
   EXPECT_EQ(b.rect.max.x, 2);
   const Flt saved = D.screenRect[3];
   D.screenRect[3] = 0.75f;                // a DPI change: every desktop takes the display's rectangle
   GUI.dpiChanged();
   EXPECT_EQ(a.rect.max.y, 0.75f);
   EXPECT_EQ(b.rect.max.y, 0.75f);
   D.screenRect[3] = saved;
   GUI.desktops.setNum(had);
   const Rect screen{{D.screenRect[0], D.screenRect[1]}, {D.screenRect[2], D.screenRect[3]}};
   GUI.screenRectChanged(Rect{}, screen);  // the display's own desktops back to its rectangle
}

// A display shut down and made again in one process: the shut-down drops the skin and the images,
// and the second creation takes them again without a second mount or a second desktop.
TEST_F(GuiFocus, CreateAfterADisplayShutDownMakesNoSecondDesktop)
{
   const Bool createdOnce = GUI.createdOnce, released = GUI.refsReleased;
   const Int  desktops    = GUI.desktops.elms();
   const Pak *emoji       = GuiEmojiPak;
   GUI.createdOnce = true;
   GUI.releaseLists();
   EXPECT_TRUE(GUI.refsReleased);
   EXPECT_FALSE(GUI.skin.is());
   EXPECT_EQ(GUI.imageShadow, nullptr);
   GUI.create();
   EXPECT_EQ(GUI.desktops.elms(), desktops);
   EXPECT_EQ(GuiEmojiPak, emoji);
   EXPECT_FALSE(GUI.refsReleased);
   GUI.releaseLists();                     // nothing held past this test
   GUI.createdOnce  = createdOnce;
   GUI.refsReleased = released;
}

} // namespace
} // namespace TG
