/*
 * Feeds mouse, wheel, key and text input into a context and checks which elements hear clicks,
 * carry hover, active and focus, scroll, or change their value. Documents are built from short
 * strings, then laid out by a frame, because the pointer positions are computed from the finished
 * boxes. Results come back through listeners that write into one shared list, through the recorded
 * calls to the on-screen keyboard, and through the quads the renderer drew. Input takes effect on
 * the elements at once, while positions and drawing need another frame before they are read.
 */
#include <algorithm>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "ElementTree.h"
#include "RecordingRender.h"

namespace {

using namespace Rml::Input;

// Each call as "<current> <target>" by id, or "body" for a document.
class PathListener : public Rml::EventListener {
public:
   explicit PathListener(std::vector<std::string> &heard_) : heard(heard_) {}
   // The names are written down first, before the action runs, so an action that removes the
   // elements can't alter what was heard.
   void ProcessEvent(Rml::Event &event) override
   {
      heard.push_back(name(event.GetCurrentElement()) + " " + name(event.GetTargetElement()));
      if(stop) event.StopPropagation();
      if(action) action();
   }
   // Only counts; the listener is owned by the test and doesn't delete itself.
   void OnDetach(Rml::Element *) override { ++detached; }
   // An element without an id falls back to its tag, which is how a document comes out as "body".
   static std::string name(const Rml::Element *e) { return e->GetId().empty() ? e->GetTagName() : e->GetId(); }

   // Shared by the listeners of a test, so the list also shows the order in which different
   // listeners were called.
   std::vector<std::string> &heard;
   bool                      stop = false;
   std::function<void()>     action;
   int                       detached = 0;
};

class RmlInputTest : public RmlRenderTest {
protected:
   void TearDown() override
   {
      // A test's hooks are locals and already destroyed when this runs, so the pointer has to be
      // cleared before the base class tears the library down.
      Rml::SetTextLayoutHooks(nullptr);   // a test's own hooks go with it, also when it failed
      RmlRenderTest::TearDown();
   }
   // Gives a document with a known layout: a 16 px font, a body 600 px high and divs of 40 px. The
   // test's own style comes after these rules and can override them. The frame runs even for a
   // hidden document.
   Rml::ElementDocument *load(const std::string &style, const std::string &body, bool shown = true)
   {
      Rml::ElementDocument *document = context->LoadDocumentFromMemory(
         "<rml><head><style>body { font-family: Stub; font-size: 16px; height: 600px; } div { height: 40px; } " + style + "</style></head><body>" +
         body + "</body></rml>");
      EXPECT_NE(document, nullptr);
      if(document && shown) document->Show();
      frame();
      return document;
   }
   // The middle of the border box in whole pixels. It reads the last layout, so an element made
   // since then needs a frame before it can be clicked.
   static Rml::Vector2i centre(const Rml::Element *e)
   {
      const Rml::Vector2f at = e->GetAbsoluteOffset(), size = e->GetBox().GetSize(Rml::BoxArea::Border);
      return {int(at.x + size.x / 2), int(at.y + size.y / 2)};
   }
   void press(Rml::Vector2i at)
   {
      // The button event carries no position and acts on what the last move found under the
      // pointer, so the move has to come first.
      context->ProcessMouseMove(at.x, at.y, 0);
      context->ProcessMouseButtonDown(0, 0);
   }
   void release(Rml::Vector2i at)
   {
      context->ProcessMouseMove(at.x, at.y, 0);
      context->ProcessMouseButtonUp(0, 0);
   }
   void click(const Rml::Element *e)
   {
      press(centre(e));
      release(centre(e));
   }
   void type(const char *text) { context->ProcessTextInput(Rml::String(text)); }
   std::string valueOf(const Rml::Element *e) { return e->GetAttribute<Rml::String>("value", "<none>"); }
   // Counts the requests of one kind: true for showing the keyboard, false for dismissing it. The
   // comparison adds 1 for a match and 0 otherwise.
   int keyboardCalls(bool activate)const
   {
      int n = 0;
      for(const auto &call : system.keyboard) n += call.activate == activate;
      return n;
   }

   // Kept until the library has let go of them at Shutdown.
   PathListener &listen(Rml::Element *e)
   {
      // The element is given the listener's address, so the container must not move its entries
      // when it grows; a list keeps them in place, a vector would not.
      PathListener &listener = listeners.emplace_back(heard);
      e->AddEventListener(Rml::EventId::Click, &listener);
      return listener;
   }

   std::vector<std::string> heard;
   std::list<PathListener>  listeners;
};

// The span inside the button makes the click's target differ from the element that listens, which
// shows current and target apart.
const char *const ButtonRml = R"(<div id="button"><span id="label">Go</span></div><div id="other"/>)";

TEST_F(RmlInputTest, aClickBubblesFromItsTargetToTheDocumentAndStopsWhereAsked)
{
   Rml::ElementDocument *d = load("", ButtonRml);
   Rml::Element *button = d->GetElementById("button"), *label = d->GetElementById("label");
   // The label has no listener, so the first entry heard comes from its parent, with the label as
   // target.
   PathListener &onButton = listen(button);
   listen(d);

   click(label);
   EXPECT_EQ(heard, (std::vector<std::string>{"button label", "body label"}));

   // A dispatched click takes the path a real one takes.
   heard.clear();
   // The result is true when the event ran its whole path, and false below, where the button stops
   // it. Dispatched on the button, the target is the button itself and the label takes no part.
   EXPECT_TRUE(button->DispatchEvent(Rml::EventId::Click, {{"button", Rml::Variant(0)}}));
   EXPECT_TRUE(d->DispatchEvent(Rml::EventId::Click, {{"button", Rml::Variant(0)}}));
   EXPECT_EQ(heard, (std::vector<std::string>{"button button", "body button", "body body"}));

   heard.clear();
   onButton.stop = true;
   click(label);
   EXPECT_FALSE(button->DispatchEvent(Rml::EventId::Click, {}));
   EXPECT_EQ(heard, (std::vector<std::string>{"button label", "button button"}));
}

TEST_F(RmlInputTest, onlyAPressAndReleaseOfTheLeftButtonOverOneElementClick)
{
   // The listener sits on the document because clicks bubble up to it; a click given to an element
   // inside it by mistake would be heard too.
   Rml::ElementDocument *d = load("", ButtonRml);
   listen(d);
   const Rml::Vector2i button = centre(d->GetElementById("button")), other = centre(d->GetElementById("other"));

   press(button);
   release(other);   // released over another element
   press(button);
   release({900, 900});   // outside everything
   context->ProcessMouseMove(button.x, button.y, 0);
   context->ProcessMouseButtonDown(1, 0);   // the right button
   context->ProcessMouseButtonUp(1, 0);
   EXPECT_TRUE(heard.empty());

   press(button);
   // A press marks the pressed element and its ancestors up to the document, and the release takes
   // the mark away again.
   EXPECT_TRUE(d->GetElementById("button")->IsPseudoClassSet("active"));
   EXPECT_TRUE(d->IsPseudoClassSet("active"));
   release(button);
   EXPECT_FALSE(d->GetElementById("button")->IsPseudoClassSet("active"));
   // One entry for the whole test: none of the earlier attempts left a click behind that a later
   // release could complete.
   EXPECT_EQ(heard, (std::vector<std::string>{"body button"}));
}

TEST_F(RmlInputTest, hoverFollowsThePointerThroughBoxesThatLetItPass)
{
   // The overlay lies over the whole area and comes last in the markup, so it would catch the
   // pointer if it weren't for pointer-events: none.
   Rml::ElementDocument *d = load("#overlay { position: absolute; left: 0; top: 0; width: 800px; height: 600px; pointer-events: none; }"
                                  "#hidden { visibility: hidden; }",
                                  R"(<div id="button"/><div id="hidden"/><div id="far"/><div id="overlay"/>)");
   Rml::Element *button = d->GetElementById("button"), *far = d->GetElementById("far");
   listen(button);

   // Marked by the program and not by the pointer, to check that moves and updates elsewhere leave
   // such a mark alone.
   far->SetPseudoClass("hover", true);   // by hand, away from the pointer
   context->ProcessMouseMove(centre(button).x, centre(button).y, 0);
   EXPECT_EQ(context->GetHoverElement(), button);
   EXPECT_TRUE(button->IsPseudoClassSet("hover"));
   EXPECT_TRUE(d->IsPseudoClassSet("hover"));
   click(button);   // through the overlay
   EXPECT_EQ(heard, (std::vector<std::string>{"button button"}));

   const Rml::Vector2i hidden = centre(d->GetElementById("hidden"));
   context->ProcessMouseMove(hidden.x, hidden.y, 0);
   // The hidden box keeps its place in the layout but takes no pointer, so the hover falls to the
   // body behind it.
   EXPECT_EQ(context->GetHoverElement(), d);
   EXPECT_FALSE(button->IsPseudoClassSet("hover"));

   // True means that no element is under the pointer, and the hover is dropped along the whole
   // chain.
   EXPECT_TRUE(context->ProcessMouseMove(-1000, -1000, 0));
   EXPECT_EQ(context->GetHoverElement(), nullptr);
   EXPECT_FALSE(d->IsPseudoClassSet("hover"));
   frame();
   frame();
   // Two frames have passed and the mark set by hand is still there, since the pointer has not
   // been over this element.
   EXPECT_TRUE(far->IsPseudoClassSet("hover"));

   // Once the pointer's chain has been in and out, the mark is the pointer's.
   context->ProcessMouseMove(centre(far).x, centre(far).y, 0);
   context->ProcessMouseMove(-1000, -1000, 0);
   EXPECT_FALSE(far->IsPseudoClassSet("hover"));
}

TEST_F(RmlInputTest, aListenerThatRebuildsItsParentStillLetsTheDocumentHearTheClick)
{
   // Replacing the parent's content removes the very element whose listener is running.
   Rml::ElementDocument *d = load("", R"(<div id="rows"><div id="row"/></div>)");
   Rml::Element *rows = d->GetElementById("rows"), *row = d->GetElementById("row");
   PathListener &onRow = listen(row);
   listen(d);
   onRow.action = [rows] { rows->SetInnerRML(R"(<div id="row2"/>)"); };
   const long live = Rml::ElementTree::LiveElements();

   click(row);
   // The document still hears the click, with the removed row as its target. The path can't depend
   // on the row's parent link, which is gone by then.
   EXPECT_EQ(heard, (std::vector<std::string>{"row row", "body row"}));
   // Removal tells the listener that it is detached, one time, even though it happens inside its
   // own call.
   EXPECT_EQ(onRow.detached, 1);
   EXPECT_EQ(context->GetHoverElement(), nullptr);   // the hovered row went
   // Frees the old row and lays out the new one; the count below needs the first, the click on
   // row2 the second.
   frame();
   EXPECT_EQ(Rml::ElementTree::LiveElements(), live);   // one row out, one in
   click(d->GetElementById("row2"));
   EXPECT_EQ(heard.back(), "body row2");
}

TEST_F(RmlInputTest, theWheelScrollsTheNearestListThatCanMove)
{
   // Ten items of 20 px make 200 px of content in a 100 px list, so it can scroll by at most 100.
   // The second list holds a single item and can't scroll.
   std::string items;
   for(int i = 0; i < 10; ++i) items += "<div class=\"item\">x</div>";
   Rml::ElementDocument *d = load(".list { height: 100px; overflow: auto; line-height: 20px; } .item { height: 20px; }",
                                  "<div class=\"list\" id=\"long\">" + items + "</div><div class=\"list\" id=\"short\"><div class=\"item\" id=\"only\"/></div>");
   Rml::Element *first = d->GetElementById("long")->GetChild(0);
   // Scrolling moves the content up, so the distance is read from the position of the first item.
   const float top = first->GetAbsoluteOffset().y;

   context->ProcessMouseMove(centre(first).x, centre(first).y, 0);
   // False means the wheel was used up by a list; the list that can't move gives true further
   // down, which leaves the wheel to the program.
   EXPECT_FALSE(context->ProcessMouseWheel(1.f, 0));
   frame();
   // One step is three lines of 20 px, 60 in all. A second step would reach 120 and is held at
   // 100; half a step back gives 100 - 30 = 70.
   EXPECT_FLOAT_EQ(first->GetAbsoluteOffset().y, top - 60.f);   // three lines
   context->ProcessMouseWheel(1.f, 0);
   frame();
   EXPECT_FLOAT_EQ(first->GetAbsoluteOffset().y, top - 100.f);   // the end: 200 of content in 100
   context->ProcessMouseWheel(-0.5f, 0);
   frame();
   EXPECT_FLOAT_EQ(first->GetAbsoluteOffset().y, top - 70.f);

   Rml::Element *only = d->GetElementById("only");
   const float fixed = only->GetAbsoluteOffset().y;
   context->ProcessMouseMove(centre(only).x, centre(only).y, 0);
   EXPECT_TRUE(context->ProcessMouseWheel(1.f, 0));
   frame();
   EXPECT_FLOAT_EQ(only->GetAbsoluteOffset().y, fixed);
}

TEST_F(RmlInputTest, documentsStackByPullToFrontAndKeepTheFocusWhereTheFlagsSay)
{
   Rml::ElementDocument *lower = load("#box { width: 50px; background-color: #ff0000; } input { width: 80px; height: 20px; }",
                                      R"(<div id="box"/><input id="field" type="text"/>)");
   // Loaded but not shown. Both boxes take the same place on the screen, so the order of the
   // documents decides which one is drawn on top and which gets the pointer.
   Rml::ElementDocument *upper = load("#box { width: 50px; background-color: #00ff00; }", R"(<div id="box"/>)", false);
   Rml::Element *field = lower->GetElementById("field");
   click(field);
   ASSERT_EQ(context->GetFocusElement(), field);

   upper->SetProperty("pointer-events", "none");
   upper->Show(Rml::ModalFlag::None, Rml::FocusFlag::None, Rml::ScrollFlag::Auto);
   frame();
   EXPECT_EQ(context->GetFocusElement(), field);
   // Shown without taking the focus, the document leaves the field as it was, so the keyboard is
   // not dismissed.
   EXPECT_EQ(keyboardCalls(false), 0);
   context->ProcessMouseMove(centre(lower->GetElementById("box")).x, centre(lower->GetElementById("box")).y, 0);
   EXPECT_EQ(context->GetHoverElement(), lower->GetElementById("box"));   // through the upper body
   // The position of the first quad of a colour in the frame. Quads are drawn in this order, so a
   // higher index lies on top.
   const auto drawnAt = [this](Rml::ColourbPremultiplied colour) {
      return std::find_if(render.frame.begin(), render.frame.end(), [&](const Quad &q) { return q.colour == colour; }) - render.frame.begin();
   };
   const Rml::ColourbPremultiplied red(255, 0, 0, 255), green(0, 255, 0, 255);
   EXPECT_GT(drawnAt(green), drawnAt(red));

   // The upper document takes the pointer again, so the lower box can be hit only because its
   // document is moved to the front.
   upper->SetProperty("pointer-events", "auto");
   lower->PullToFront();
   frame();
   context->ProcessMouseMove(centre(lower->GetElementById("box")).x, centre(lower->GetElementById("box")).y, 0);
   EXPECT_EQ(context->GetHoverElement(), lower->GetElementById("box"));
   EXPECT_LT(drawnAt(green), drawnAt(red));
   upper->PullToFront();
   frame();
   context->ProcessMouseMove(centre(lower->GetElementById("box")).x, centre(lower->GetElementById("box")).y, 0);
   EXPECT_EQ(context->GetHoverElement(), upper->GetElementById("box"));

   // Shown with the focus, a document takes it; hidden, it gives it to the topmost still shown,
   // and shown again its field has it back.
   upper->Show();
   // Showing with the default flags moves the focus to the document itself; the field loses it,
   // and the keyboard is dismissed for the first time.
   EXPECT_EQ(context->GetFocusElement(), upper);
   EXPECT_EQ(keyboardCalls(false), 1);
   upper->Hide();
   lower->Show();
   // The document remembers which of its elements had the focus and returns it to the field, not
   // to its body.
   EXPECT_EQ(context->GetFocusElement(), field);

   const long live = Rml::ElementTree::LiveElements();
   upper->Close();
   frame();
   // The upper document is two elements, its body and the box.
   EXPECT_EQ(Rml::ElementTree::LiveElements(), live - 2);
   lower->Close();
   // With no document left nobody holds the focus, already before the frame that frees the closed
   // one.
   EXPECT_EQ(context->GetFocusElement(), nullptr);
   frame();
}

TEST_F(RmlInputTest, aFieldTellsTheKeyboardWhereItsCaretIsAndWhenItGoes)
{
   Rml::ElementDocument *d = load("input { width: 100px; height: 20px; padding: 2px; }", R"(<input id="field" type="text" value="ab"/>)");
   Rml::Element *field = d->GetElementById("field");
   click(field);
   // Press and release together ask for the keyboard one time.
   ASSERT_EQ(system.keyboard.size(), 1u);
   const Rml::Vector2f content = field->GetAbsoluteOffset(Rml::BoxArea::Content);
   EXPECT_TRUE(system.keyboard[0].activate);
   // Two code points of 8 px put the caret 16 px from the left edge of the content box, and Home
   // below brings it back to 0.
   EXPECT_EQ(system.keyboard[0].caret, content + Rml::Vector2f(16.f, 0.f));   // after "ab", 8 px a code point
   EXPECT_FLOAT_EQ(system.keyboard[0].line_height, 20.f);
   context->ProcessKeyDown(KI_HOME, 0);
   EXPECT_EQ(system.keyboard.back().caret, content);

   // The middle of the body lies well below the field, so the click hits the document, which then
   // takes the focus.
   click(d);   // the background
   EXPECT_EQ(context->GetFocusElement(), d);
   EXPECT_FALSE(field->IsPseudoClassSet("focus"));
   EXPECT_EQ(keyboardCalls(false), 1);

   click(field);
   field->Blur();
   // Blur hands the focus to the document and dismisses the keyboard, the second time in this
   // test.
   EXPECT_EQ(context->GetFocusElement(), d);
   EXPECT_EQ(keyboardCalls(false), 2);

   click(field);
   d->Hide();
   // Hiding a hidden document dismisses nothing more, so the count goes from 2 to 3 and not to 4.
   d->Hide();
   EXPECT_EQ(keyboardCalls(false), 3);
   EXPECT_EQ(context->GetFocusElement(), nullptr);
}

// Everything right to left, in one run.
class RightToLeftHooks : public Rml::TextLayoutHooks {
public:
   bool ContainsRightToLeft(Rml::StringView) override { return true; }
   Rml::Style::Direction FirstStrongDirection(Rml::StringView) override { return Rml::Style::Direction::Rtl; }
   Rml::Style::Direction BuildBidiRuns(Rml::StringView text, Rml::Style::Direction, std::vector<Rml::BidiRun> &runs) override
   {
      // One run over the whole text, from byte 0 to its size in bytes. Its level is 1, and odd
      // levels run right to left.
      runs.assign(1, Rml::BidiRun{0, int32_t(text.size()), 1});
      return Rml::Style::Direction::Rtl;
   }
};

TEST_F(RmlInputTest, aRightToLeftValuePutsTheCaretFromTheRight)
{
   RightToLeftHooks hooks;
   // Installed before the load, so the value is laid out with these hooks from the start.
   Rml::SetTextLayoutHooks(&hooks);
   Rml::ElementDocument *d = load("input { width: 100px; height: 20px; }", R"(<input id="field" value="abc"/>)");
   click(d->GetElementById("field"));
   const Rml::Vector2f content = d->GetElementById("field")->GetAbsoluteOffset(Rml::BoxArea::Content);
   EXPECT_EQ(system.keyboard.back().caret, content);   // after the last code point: its left end
   context->ProcessKeyDown(KI_HOME, 0);
   // Three code points take 24 px. Home goes to the start of the text, which is its right end
   // here, so the caret moves right and not left.
   EXPECT_EQ(system.keyboard.back().caret, content + Rml::Vector2f(24.f, 0.f));
}

class ClusterHooks : public Rml::TextLayoutHooks {
public:
   // U+0301, the combining acute accent, belongs to the character before it; other characters
   // start a cluster of their own.
   bool JoinsCluster(Rml::Character, Rml::Character current) override { return current == Rml::Character(0x301); }
};

TEST_F(RmlInputTest, editingKeysMoveAndRemoveWholeClusters)
{
   Rml::ElementDocument *d = load("input { width: 100px; height: 20px; } textarea { width: 200px; height: 80px; }", R"(<input id="field"/><textarea id="area">one
two</textarea>)");
   Rml::Element *field = d->GetElementById("field"), *area = d->GetElementById("area");
   click(field);
   type("a");
   type("b");
   // The caret goes between a and b, so the c typed next lands there.
   context->ProcessKeyDown(KI_LEFT, 0);
   context->ProcessTextInput(Rml::Character('c'));
   EXPECT_EQ(valueOf(field), "acb");

   type("\xc3\xa4\n\x01");   // a single line drops the break and control characters
   // The literal is split because "b" is a hex digit and would otherwise be read as part of the
   // escape before it.
   EXPECT_EQ(valueOf(field), "ac\xc3\xa4" "b");
   // Removes the two bytes of the "ä" as one character and leaves the caret after the c, with only
   // the b behind it.
   context->ProcessKeyDown(KI_BACK, 0);
   EXPECT_EQ(valueOf(field), "acb");
   context->ProcessKeyDown(KI_DELETE, 0);
   context->ProcessKeyDown(KI_DELETE, 0);   // nothing after the caret
   EXPECT_EQ(valueOf(field), "ac");

   ClusterHooks hooks;
   Rml::SetTextLayoutHooks(&hooks);
   // Gives "ac", an e with its accent, and x. Left steps over the x, so Backspace meets the
   // accented letter and takes its three bytes in one stroke.
   type("e\xcc\x81x");
   context->ProcessKeyDown(KI_LEFT, 0);
   context->ProcessKeyDown(KI_BACK, 0);   // "e" and its accent together
   EXPECT_EQ(valueOf(field), "acx");
   type("e\xcc\x81");
   // Steps back over letter and accent at once; stopping between them would let Delete take the
   // accent alone.
   context->ProcessKeyDown(KI_LEFT, 0);
   context->ProcessKeyDown(KI_DELETE, 0);
   EXPECT_EQ(valueOf(field), "acx");

   // A text area starts from its content, breaks lines, and moves between them.
   EXPECT_EQ(valueOf(area), "one\ntwo");
   click(area);
   // From the last line up to the first, then to the end of "one". Return opens a line there, and
   // the typed text brings one more break, which a text area keeps.
   context->ProcessKeyDown(KI_UP, 0);
   context->ProcessKeyDown(KI_END, 0);
   context->ProcessKeyDown(KI_RETURN, 0);
   type("1\n2");
   EXPECT_EQ(valueOf(area), "one\n1\n2\ntwo");
   // The caret is after the 2; Down reaches the line "two" and Home its start, so the sign is put
   // before the word.
   context->ProcessKeyDown(KI_DOWN, 0);
   context->ProcessKeyDown(KI_HOME, 0);
   type(">");
   EXPECT_EQ(valueOf(area), "one\n1\n2\n>two");
   // False means that the focused field used the key.
   EXPECT_TRUE(context->ProcessKeyDown(KI_UP, 0) == false);
}

TEST_F(RmlInputTest, theClipboardAndFieldsThatTakeNoEdit)
{
   Rml::ElementDocument *d = load("input { width: 100px; height: 20px; }", R"(<input id="text" value="seen"/><input id="secret" type="password" value="hidden"/>)"
                                      R"(<input id="readonly" value="r" readonly=""/><input id="disabled" value="d" disabled=""/>)");
   Rml::Element *text = d->GetElementById("text"), *secret = d->GetElementById("secret");
   click(text);
   // Nothing was selected, and the whole value is copied.
   context->ProcessKeyDown(KI_C, KM_CTRL);
   std::string clipboard;
   system.GetClipboardText(clipboard);
   EXPECT_EQ(clipboard, "seen");

   // The paste goes in at the caret, after the last character, and the single line drops the
   // break: "seen" and "!x".
   system.SetClipboardText("!\nx");
   context->ProcessKeyDown(KI_V, KM_CTRL);
   EXPECT_EQ(valueOf(text), "seen!x");

   click(secret);
   context->ProcessKeyDown(KI_C, KM_CTRL);
   system.GetClipboardText(clipboard);
   // Copying from a password field leaves the clipboard as it was, still with the break that the
   // earlier paste dropped.
   EXPECT_EQ(clipboard, "!\nx");

   // Typed text, Backspace and paste are tried in turn, since each is a separate way into the
   // value.
   for(const char *id : {"readonly", "disabled"})
   {
      Rml::Element *field = d->GetElementById(id);
      const std::string before = valueOf(field);
      click(field);
      type("z");
      context->ProcessKeyDown(KI_BACK, 0);
      context->ProcessKeyDown(KI_V, KM_CTRL);
      EXPECT_EQ(valueOf(field), before) << id;
   }
   EXPECT_EQ(context->GetFocusElement(), d);   // a disabled field takes no focus
}

TEST_F(RmlInputTest, aFocusedFieldDrawsItsValueAndCaretInsideItsBox)
{
   // The value is three code points but six bytes in UTF-8 (2 + 1 + 3), so the mask shows whether
   // characters or bytes are counted.
   Rml::ElementDocument *d = load("input { width: 40px; height: 20px; }", R"(<input id="secret" type="password" value="äb€"/><input id="line"/>)");
   Rml::Element *secret = d->GetElementById("secret"), *line = d->GetElementById("line");
   click(secret);
   frame();
   const auto caretQuads = [&](const Rml::Element *e) {
      int n = 0;
      // The caret is recognised by its shape, 1 px wide and as high as the 20 px line; the glyph
      // quads don't match it.
      for(const Quad &q : render.quadsWithin(e)) n += q.x1 - q.x0 == 1.f && q.y1 - q.y0 == 20.f;
      return n;
   };
   ASSERT_FALSE(fonts.generations.empty());
   EXPECT_EQ(fonts.generations.back().text, "***");
   EXPECT_EQ(render.quadsWithin(secret).size(), 4u);   // three masks and the caret
   EXPECT_EQ(caretQuads(secret), 1);

   click(line);
   frame();
   // The focus moved to the other field, so the first one stops drawing a caret.
   EXPECT_EQ(caretQuads(secret), 0);
   // Ten characters of 8 px don't fit. The caret stands after the last one, so the text has to
   // shift left to keep it inside the box, and the scissor cuts off what sticks out.
   type("abcdefghij");   // 80 px in a 40 px box
   frame();
   ASSERT_EQ(caretQuads(line), 1);
   const Rml::Vector2f at = line->GetAbsoluteOffset(Rml::BoxArea::Padding);
   const std::string scissor = "scissor " + std::to_string(int(at.x)) + " " + std::to_string(int(at.y)) + " 40 20";
   EXPECT_NE(std::find(render.events.begin(), render.events.end(), scissor), render.events.end());
}

// The count a drawer compares to skip an unchanged frame: it stays while nothing changes, however
// many updates and renders pass, and grows with every change that shows.
TEST_F(RmlInputTest, theChangeCountStaysWhileNothingChangesAndGrowsWithEachChangeThatShows)
{
   // The styles give the changes something to act on: a hover colour, a list with 90 px of content
   // in 40, and an opacity that runs for half a second.
   Rml::ElementDocument *d = load("#button:hover { background-color: #00ff00; } #list { height: 40px; overflow: auto; } #list div { height: 30px; }"
                                  " input { width: 80px; height: 20px; } #fade { opacity: 0; transition: opacity 0.5s linear; } #fade.in { opacity: 1; }",
                                  std::string(ButtonRml) + R"(<div id="list"><div/><div/><div/></div><input id="field" type="text"/><div id="fade"/>)");
   ASSERT_NE(d, nullptr);
   Rml::Element *const button = d->GetElementById("button"), *const field = d->GetElementById("field");
   Rml::Element *const list = d->GetElementById("list");
   // The first frame takes in what is still pending; the three after it must leave the count where
   // it is.
   const auto settled = [&] {
      frame();
      const uint64_t count = context->GetChangeCount();
      for(int i = 0; i < 3; i++) frame();
      return context->GetChangeCount() == count;
   };
   ASSERT_TRUE(settled());
   // The order matters, since each change starts from the state the one before it left: the caret
   // can move left because a character was typed, and the document is shown after it was hidden.
   const struct { const char *change; std::function<void()> apply; } changes[] = {
      {"the pointer onto a box", [&] { const Rml::Vector2i at = centre(button); context->ProcessMouseMove(at.x, at.y, 0); }},
      {"a class", [&] { button->SetClass("lit", true); }},
      {"a property", [&] { button->SetProperty("width", "90px"); }},
      {"inner RML", [&] { button->SetInnerRML("<span>Stop</span>"); }},
      {"the wheel over a list", [&] { const Rml::Vector2i at = centre(list); context->ProcessMouseMove(at.x, at.y, 0); context->ProcessMouseWheel(1.f, 0); }},
      {"a click into a field", [&] { click(field); }},
      {"typing", [&] { type("x"); }},
      {"the caret moved", [&] { context->ProcessKeyDown(KI_LEFT, 0); }},
      {"the context's size", [&] { context->SetDimensions({700, 500}); }},
      {"the pixel ratio", [&] { context->SetDensityIndependentPixelRatio(2.f); }},
      {"the document hidden", [&] { d->Hide(); }},
      {"the document shown", [&] { d->Show(); }},
   };
   for(const auto &c : changes)
   {
      // Read before the change and compared after a frame, so it makes no difference whether the
      // count grows with the call or with the update that follows.
      const uint64_t before = context->GetChangeCount();
      c.apply();
      frame();
      EXPECT_GT(context->GetChangeCount(), before) << c.change;
      EXPECT_TRUE(settled()) << c.change << ": then still";
   }

   // A fade changes what is drawn at every update while it runs, and nothing once it has ended.
   Rml::Element *const fade = d->GetElementById("fade");
   fade->SetClass("in", true);
   // The test sets the clock itself, so the fade advances by the times given here and not by how
   // fast the test runs. The frame below starts it.
   const double start = system.now;
   frame();
   // Both times lie inside the 0.5 s: a linear fade is at an opacity of 0.2 after 0.1 s and at 0.6
   // after 0.3 s, so each frame shows a new value.
   for(const double t : {0.1, 0.3})
   {
      const uint64_t before = context->GetChangeCount();
      system.now = start + t;
      frame();
      EXPECT_GT(context->GetChangeCount(), before) << t;
   }
   // Past the end. The frame here may still draw the final value, so stillness is checked only
   // after it.
   system.now = start + 0.6;
   frame();
   EXPECT_TRUE(settled()) << "the fade ended";
}

} // namespace
