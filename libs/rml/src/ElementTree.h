#pragma once
// The library's own access to the tree: building, attaching and the deferred removal that the
// public interface leaves out.
#include <memory>
#include <vector>

#include <set>

#include "ElementLayout.h"
#include "ElementRender.h"
#include "ElementStyle.h"
#include "RmlUi/Core/Context.h"
#include "RmlUi/Core/ElementDocument.h"
#include "RmlUi/Core/Event.h"
#include "RmlUi/Core/Input.h"
#include "StyleSheet.h"

namespace Rml {

struct DocumentHeader {
   struct StyleSource {
      bool   link;   // true: text is the href of a <link type="text/rcss">, as written; false: a <style> block, decoded
      String text;
      int    line;   // of the <link> or <style> element in the source
   };
   String                      source_url, title;
   std::vector<StyleSource>    styles;   // in document order
   std::shared_ptr<StyleSheet> sheet;    // the base sheet, then every source above in order
   bool                        layout_dirty = true;
   Element                    *focused = nullptr;   // what of it had the focus last, when not the document itself
};

// The focused text field's caret and sideways scroll.
struct FieldState {
   size_t caret = 0;        // byte offset into the value, at a cluster boundary
   float  scroll_x = 0.f;   // single line: how far the text is moved left, to keep the caret in view
};

struct InputState {
   Vector2f               pointer{-1000.f, -1000.f};
   Element               *hover = nullptr, *focus = nullptr;
   Element               *pressed = nullptr;      // where button 0 went down
   std::vector<Element *> hover_chain, active_chain;   // what the pointer marked, target first
   FieldState             field;
};

// Lines the wheel scrolls per unit.
inline constexpr float WheelLines = 3.f;

class TextLayoutCache;
struct LayoutState {
   std::unique_ptr<TextLayoutCache> text;
   LayoutCounts                     last;
   bool                             everything = true;   // the size or the ratio changed
   std::set<String>                 warned_families;     // warned once each of having no face
   LayoutState();
   ~LayoutState();
};

struct ElementTree {
   static void Append        (Element &parent, std::unique_ptr<Element> child);   // takes on the parent's context and document
   static void RemoveChildren(Element &parent);                 // detached at once, freed at the context's next Update
   static void Remove        (Element &child);                  // the same for one element with a parent
   static void SetAttribute  (Element &element, const String &name, const String &value);   // id and class kept in step
   static void MoveChildren  (Element &from, Element &to);
   static int  Depth         (const Element &element);          // 1 for a document, 0 for the root element
   static std::unique_ptr<Element>         MakeRoot    (Context &context);
   static std::unique_ptr<ElementDocument> MakeDocument(Context &context, const String &source_url);
   static std::unique_ptr<Element>         MakeHolder  (const Element &target);   // of target's context and document

   static const std::vector<std::unique_ptr<Element>> &Children(const Element &e) { return e.children; }
   static DocumentHeader &Header(ElementDocument &document) { return *document.header; }
   static bool            Shown (const ElementDocument &document) { return document.shown; }
   static void            FreeRemoved(Context &context);
   static void            Changed    (const Element &element);   // its context draws something else now
   static void            Changed    (Context &context) { ++context.change_count; }
   static long            LiveElements();                       // elements constructed and not yet freed

   // Style.
   static void                   LoadStyleSheets(ElementDocument &document);   // missing sheets logged, the rest kept
   static void                   LoadFontFaces  (ElementDocument &document);   // its sheet's @font-face sources, each once
   static void                   MarkDefinition (Element &element);
   static void                   MarkValues     (Element &element);
   static void                   MarkBelow      (Element &ancestor);   // it and its ancestors lead to something marked
   static void                   Restyle        (Context &context);   // what is marked, or all values after a ratio change
   static const ComputedValues  &Computed       (const Element &element) { return element.style->computed; }
   static ElementStyle          *Style          (const Element &element) { return element.style.get(); }
   static const StylePassCounts &LastStylePass  (const Context &context) { return *context.style_pass; }
   static void                   AdvanceFades   (Context &context, double now);   // and forgets the finished ones
   static void                   ForgetFade     (Element &element);                // it stops, or the element goes
   static std::vector<Element *> &Fading        (Context &context) { return context.fading; }

   // Layout.
   static ElementLayout      &Layout    (const Element &element) { return *element.layout; }
   static void                MarkLayout(Element &element);   // its document is laid out at the next update
   static void                Relayout  (Context &context);
   static void                RelayoutAll(Context &context) { context.layout_state->everything = true; Changed(context); }
   static bool                WarnOnce  (Context &context, const String &family);   // true the first time for the family
   static const LayoutCounts &LastLayout(const Context &context) { return context.layout_state->last; }

   // Events, pointer and focus.
   static bool             Dispatch       (Element &target, EventId id, const Dictionary &parameters);
   static void             DetachListeners(Element &element);   // and of everything below it
   static void             Forget         (Context &context, Element &subtree);   // taken out: no pointer of the context stays in it
   static ElementDocument *TopDocument    (Context &context);   // the topmost one shown, or null
   static bool             isTextField    (const Element &e);
   static bool             isText         (const Element &e);
   static bool             Focusable      (const Element &e);
   // A document given the focus by hand-over, not by a press, keeps what it remembers of its own.
   static void             SetFocus       (Context &context, Element *element, bool remember = true);
   static Element         *Focus          (Context &context) { return context.input->focus; }
   static const FieldState &Field         (Context &context) { return context.input->field; }
   static Element         *ElementAt      (Context &context, Vector2f point);   // the topmost box there that takes the pointer
   static void             MoveChain      (std::vector<Element *> &chain, std::vector<Element *> next, const char *pseudo_class);
   static float            LineHeight     (const Element &e);
   static void             PullToFront    (ElementDocument &document);

   // The text field.
   static bool FieldKey   (Context &context, Element &field, Input::KeyIdentifier key, int modifiers);   // true when the key did something
   static void FieldInsert(Context &context, Element &field, const String &text);
   static void FieldMoved (Context &context);   // the caret kept in view, the keyboard told where it is

   // Drawing.
   static ElementRender &Render(const Element &element) { return *element.render; }
};

} // namespace Rml
