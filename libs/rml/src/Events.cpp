// Events along their path, the pointer's hover and press, the focus, the wheel, and the text field's editing.
#include <algorithm>

#include "DrawOrder.h"
#include "ElementTree.h"
#include "RmlUi/Core/Core.h"
#include "RmlUi/Core/ElementText.h"
#include "RmlUi/Core/Event.h"
#include "RmlUi/Core/EventListener.h"
#include "RmlUi/Core/Log.h"
#include "RmlUi/Core/SystemInterface.h"

namespace Rml {

namespace {

// Still in the tree its context draws: reached from the root through its parents.
bool attached(const Element &e)
{
   // An element is in the tree when its topmost ancestor is the context's root, known by its tag
   // "#root". The top of a subtree that was taken out has another tag, so the answer is false.
   const Element *top = &e;
   while(top->GetParentNode()) top = top->GetParentNode();
   return top->GetTagName() == "#root";
}

bool contains(const std::vector<Element *> &chain, const Element *e) { return std::find(chain.begin(), chain.end(), e) != chain.end(); }

// The element and its ancestors up to its document.
std::vector<Element *> chainOf(Element *e)
{
   // Target first, document last, and the root is left out. A null element gives an empty chain,
   // which MoveChain takes as "unmark everything".
   std::vector<Element *> chain;
   for(; e && e->GetTagName() != "#root"; e = e->GetParentNode()) chain.push_back(e);
   return chain;
}

bool inside(const Element &e, const Element &ancestor)
{
   // The element counts as inside itself, so removing or blurring exactly the focused element is
   // covered as well.
   for(const Element *a = &e; a; a = a->GetParentNode())
      if(a == &ancestor) return true;
   return false;
}

} // namespace

EventListener::~EventListener() = default;
void EventListener::OnAttach(Element *) {}
void EventListener::OnDetach(Element *) {}

Event::Event(EventId id_, Element *target_, const Dictionary &parameters_) : id(id_), target(target_), parameters(parameters_) {}
EventId Event::GetId()const { return id; }
Element *Event::GetCurrentElement()const { return current; }
Element *Event::GetTargetElement()const { return target; }
const Dictionary &Event::GetParameters()const { return parameters; }
// Dispatch looks at this flag only between elements, so the remaining listeners of the current
// element still hear the event.
void Event::StopPropagation() { propagating = false; }
bool Event::IsPropagating()const { return propagating; }

void Element::AddEventListener(EventId event_id, EventListener *listener, bool in_capture_phase)
{
   // A null listener is ignored without a message.
   if(!listener) return;
   if(in_capture_phase)
   {
      Log::Message(Log::LT_WARNING, "Element <%s id=\"%s\">: capture listeners are not heard, listener not added.", tag.c_str(), id.c_str());
      return;
   }
   // Nothing checks for duplicates: a pair added twice is kept twice and called twice for one
   // event.
   listeners.emplace_back(event_id, listener);
   listener->OnAttach(this);
}

bool Element::DispatchEvent(EventId event_id, const Dictionary &parameters) { return ElementTree::Dispatch(*this, event_id, parameters); }

void Element::Blur()
{
   // Blurring an ancestor of the focused element works too; when the focus is elsewhere, nothing
   // happens.
   Element *focus = context ? ElementTree::Focus(*context) : nullptr;
   if(!focus || !inside(*focus, *this)) return;
   // The focus falls back to the owning document, and a document that blurs itself leaves the
   // context with no focus. The default remember applies, so the document also forgets which
   // element had it.
   ElementTree::SetFocus(*context, owner_document && owner_document != this ? owner_document : nullptr);
}

// The path is fixed before any listener runs; an element taken out meanwhile is passed over.
bool ElementTree::Dispatch(Element &target, EventId id, const Dictionary &parameters)
{
   // Plain pointers are enough here, because removed elements are freed at the context's next
   // Update and not while listeners run.
   const std::vector<Element *> path = chainOf(&target);
   Event event(id, &target, parameters);
   for(Element *e : path)
   {
      // The target itself is exempt from the test, so an event can be sent to an element outside
      // the tree.
      if(e != &target && !attached(*e)) continue;
      event.current = e;
      // The copy also keeps the loop valid when a listener adds or detaches others, which would
      // change the vector being walked.
      const auto heard = e->listeners;   // a listener may add others; they hear the next event
      for(const auto &[listened, listener] : heard)
      {
         if(listened != id) continue;
         // One that a call before it detached is not called.
         if(std::find(e->listeners.begin(), e->listeners.end(), std::make_pair(listened, listener)) == e->listeners.end()) continue;
         listener->ProcessEvent(event);
      }
      // Tested after all listeners of this element have run. The result is false when some
      // listener stopped the event on its way up.
      if(!event.propagating) break;
   }
   return event.propagating;
}

void ElementTree::DetachListeners(Element &element)
{
   // The list is emptied before the first OnDetach, so a listener that touches the element's list
   // from there cannot disturb this loop.
   const auto listeners = std::move(element.listeners);
   element.listeners.clear();
   for(const auto &entry : listeners) entry.second->OnDetach(&element);
   for(const auto &child : element.children) DetachListeners(*child);
}

// What the context keeps of a subtree taken out of the tree: nothing.
void ElementTree::Forget(Context &context, Element &subtree)
{
   InputState &in = *context.input;
   // The chains hold plain pointers that would dangle once the subtree is freed, so they are
   // trimmed here, before that happens.
   std::erase_if(in.hover_chain, [&](Element *e) { return inside(*e, subtree); });
   std::erase_if(in.active_chain, [&](Element *e) { return inside(*e, subtree); });
   if(in.hover && inside(*in.hover, subtree)) in.hover = nullptr;
   if(in.pressed && inside(*in.pressed, subtree)) in.pressed = nullptr;
   // Every document is searched, since each remembers an element of its own for when the focus
   // comes back to it.
   for(const auto &child : context.root->children)
      if(auto *document = dynamic_cast<ElementDocument *>(child.get()); document && document->header->focused && inside(*document->header->focused, subtree))
         document->header->focused = nullptr;
   if(in.focus && inside(*in.focus, subtree))
   {
      // The removed subtree has lost its document already; the one it was taken from is above it.
      ElementDocument *document = subtree.GetParentNode() ? subtree.GetParentNode()->GetOwnerDocument() : nullptr;
      Element *lost = in.focus;
      // Cleared before SetFocus is called, so that SetFocus finds no old element and sends no Blur
      // into the removed subtree. The pseudo class and the keyboard, which SetFocus would have
      // handled, are therefore undone here by hand.
      in.focus = nullptr;
      lost->style->pseudo_classes.erase(std::remove(lost->style->pseudo_classes.begin(), lost->style->pseudo_classes.end(), String("focus")),
                                        lost->style->pseudo_classes.end());
      if(isTextField(*lost)) if(SystemInterface *system = GetSystemInterface()) system->DeactivateKeyboard();
      // The new holder is the document the subtree came from, if that is still in the tree, else
      // the topmost shown one. Remember is false, so an element the document still remembers is
      // kept.
      SetFocus(context, document && attached(*document) ? document : TopDocument(context), false);
   }
}

ElementDocument *ElementTree::TopDocument(Context &context)
{
   // The list runs from bottom to top, as ElementAt also relies on, so the last entry is the
   // topmost document.
   const std::vector<ElementDocument *> shown = shownDocuments(*context.root);
   return shown.empty() ? nullptr : shown.back();
}

bool ElementTree::isTextField(const Element &e)
{
   if(e.tag == "textarea") return true;
   if(e.tag != "input") return false;
   // An input without a type attribute counts as text. Types not listed below, such as a checkbox,
   // get neither caret nor keyboard.
   const String type = e.GetAttribute<String>("type", "text");
   return type == "text" || type == "password" || type == "search" || type == "email" || type == "number" || type == "url";
}

bool ElementTree::Focusable(const Element &e)
{
   // For the two form tags only the disabled attribute decides; any other element needs a tab
   // index of auto in its computed style.
   if(e.tag == "input" || e.tag == "textarea") return !e.HasAttribute("disabled");
   return e.style->computed.tab_index == Style::TabIndex::Auto;
}

void ElementTree::SetFocus(Context &context, Element *element, bool remember)
{
   InputState &in = *context.input;
   // Focusing the focused element again sends no events and leaves the caret where it is.
   if(element == in.focus) return;
   Changed(context);
   SystemInterface *system = GetSystemInterface();
   if(Element *old = in.focus)
   {
      // Cleared before the Blur event goes out, so a listener that asks for the focus does not get
      // the element that is losing it.
      in.focus = nullptr;
      old->SetPseudoClass("focus", false);
      if(isTextField(*old) && system) system->DeactivateKeyboard();
      Dispatch(*old, EventId::Blur, {});
   }
   in.focus = element;
   if(!element) return;
   if(ElementDocument *document = element->GetOwnerDocument(); document && document != element) document->header->focused = element;
   else if(document && remember) document->header->focused = nullptr;
   element->SetPseudoClass("focus", true);
   if(isTextField(*element))
   {
      // A field starts with no sideways scroll and the caret behind its last byte: at 3 for "abc".
      // This comes before the Focus event, so its listeners meet a field that is ready for
      // editing.
      in.field = {};
      in.field.caret = element->GetAttribute<String>("value", "").size();
      FieldMoved(context);
   }
   Dispatch(*element, EventId::Focus, {});
}

Element *ElementTree::ElementAt(Context &context, Vector2f point)
{
   // Documents are tried from the top down and each one's paint order is read backwards, so the
   // first hit is what was painted last at that point.
   const std::vector<ElementDocument *> documents = shownDocuments(*context.root);
   for(auto d = documents.rbegin(); d != documents.rend(); ++d)
   {
      std::vector<Element *> order;
      paintOrder(**d, order);
      for(auto it = order.rbegin(); it != order.rend(); ++it)
      {
         Element &e = **it;
         // Text nodes are never a target; a point on a word finds the element around it.
         if(isText(e)) continue;
         const ComputedValues &c = e.style->computed;
         if(c.pointer_events == Style::PointerEvents::None || c.visibility == Style::Visibility::Hidden || !e.layout->laid_out) continue;
         const Vector2f at = e.GetAbsoluteOffset(BoxArea::Border), size = e.GetBox().GetSize(BoxArea::Border);
         // The near edges belong to the box and the far ones do not: a box at 10 of width 20 takes
         // 10 up to, but not including, 30. Two touching boxes thus never both claim a point.
         if(point.x < at.x || point.y < at.y || point.x >= at.x + size.x || point.y >= at.y + size.y) continue;
         // A point within the box still misses when an enclosing clip hides that part of it.
         if(const std::optional<Rectanglef> clip = clipRectOf(e); clip && !(point.x >= clip->p0.x && point.y >= clip->p0.y && point.x < clip->p1.x && point.y < clip->p1.y))
            continue;
         return &e;
      }
   }
   return nullptr;
}

bool ElementTree::isText(const Element &e) { return dynamic_cast<const ElementText *>(&e) != nullptr; }

// Marks what the new chain has and the old lacks, unmarks what the old had and the new lacks; an
// element marked by hand and in neither keeps its mark.
void ElementTree::MoveChain(std::vector<Element *> &chain, std::vector<Element *> next, const char *pseudo_class)
{
   // Both loops compare with the old chain, so it is replaced after them. Elements in both chains
   // are not touched and their style is not marked again.
   for(Element *e : chain)
      if(!contains(next, e)) e->SetPseudoClass(pseudo_class, false);
   for(Element *e : next)
      if(!contains(chain, e)) e->SetPseudoClass(pseudo_class, true);
   chain = std::move(next);
}

bool Context::ProcessMouseMove(int x, int y, int key_modifier_state)
{
   InputState &in = *input;
   // Kept because the button events carry no position and test against this one.
   in.pointer = {float(x), float(y)};
   in.hover = ElementTree::ElementAt(*this, in.pointer);
   ElementTree::MoveChain(in.hover_chain, chainOf(in.hover), "hover");
   if(in.hover) ElementTree::Dispatch(*in.hover, EventId::Mousemove, {{"mouse_x", Variant(x)}, {"mouse_y", Variant(y)}, {"modifiers", Variant(key_modifier_state)}});
   // As in the other Process calls, true means that the interface did not use the input and the
   // application may.
   return !in.hover;
}

bool Context::ProcessMouseButtonDown(int button_index, int key_modifier_state)
{
   InputState &in = *input;
   // Tested again because the tree or the layout may have changed since the pointer last moved.
   in.hover = ElementTree::ElementAt(*this, in.pointer);
   Element *target = in.hover;
   Element *focus = target;
   while(focus && !ElementTree::Focusable(*focus)) focus = focus->GetParentNode();
   // With nothing focusable on the way up, the target's document gets the focus. A press beside
   // every element hands it to the document of the currently focused one. The climb can also end
   // at the root, which the next line refuses.
   if(!focus) focus = target ? target->GetOwnerDocument() : in.focus ? in.focus->GetOwnerDocument() : nullptr;
   if(focus && focus->GetTagName() != "#root") ElementTree::SetFocus(*this, focus);
   if(button_index == 0)
   {
      in.pressed = target;
      ElementTree::MoveChain(in.active_chain, chainOf(target), "active");
   }
   if(target) ElementTree::Dispatch(*target, EventId::Mousedown, {{"button", Variant(button_index)}, {"modifiers", Variant(key_modifier_state)}});
   return !target;
}

bool Context::ProcessMouseButtonUp(int button_index, int key_modifier_state)
{
   InputState &in = *input;
   Element *target = ElementTree::ElementAt(*this, in.pointer);
   in.hover = target;
   const Dictionary parameters = {{"button", Variant(button_index)}, {"modifiers", Variant(key_modifier_state)}};
   // Mouseup goes out before the press is resolved, so its listeners still see the active marks.
   if(target) ElementTree::Dispatch(*target, EventId::Mouseup, parameters);
   if(button_index == 0)
   {
      Element *pressed = in.pressed;
      in.pressed = nullptr;
      ElementTree::MoveChain(in.active_chain, {}, "active");
      // A click needs press and release on the same element, still in the tree after the Mouseup
      // listeners ran. Pressing one button and releasing over another gives no click.
      if(pressed && pressed == target && attached(*target)) ElementTree::Dispatch(*target, EventId::Click, parameters);
   }
   return !target;
}

bool Context::ProcessMouseWheel(float wheel_delta, int key_modifier_state)
{
   InputState &in = *input;
   if(wheel_delta == 0.f || !in.hover) return !in.hover;
   // The nearest scrolling ancestor that can still move in the wheel's direction takes the step;
   // one already at its end passes it on to the next one outside.
   for(Element *e = in.hover; e && e->GetTagName() != "#root"; e = e->GetParentNode())
   {
      const ComputedValues &c = ElementTree::Computed(*e);
      if(c.overflow != Style::Overflow::Auto && c.overflow != Style::Overflow::Scroll) continue;
      ElementLayout &l = ElementTree::Layout(*e);
      if(!l.laid_out || (wheel_delta > 0.f ? l.scroll.y >= l.scroll_max.y : l.scroll.y <= 0.f)) continue;
      // With a line height of 20, one unit moves 3 * 20 = 60; from 50 with a maximum of 80 the
      // clamp stops it at 80.
      const float step = WheelLines * ElementTree::LineHeight(*e);
      l.scroll.y = std::clamp(l.scroll.y + wheel_delta * step, 0.f, l.scroll_max.y);
      ElementTree::MarkLayout(*e);
      // Sent after the scrolling is done and its result is not used, so a listener cannot prevent
      // the scroll.
      ElementTree::Dispatch(*in.hover, EventId::Mousescroll, {{"wheel_delta", Variant(wheel_delta)}, {"modifiers", Variant(key_modifier_state)}});
      return false;
   }
   return true;
}

bool Context::ProcessKeyDown(Input::KeyIdentifier key_identifier, int key_modifier_state)
{
   Element *focus = GetFocusElement();
   if(!focus) return true;
   ElementTree::Dispatch(*focus, EventId::Keydown, {{"key_identifier", Variant(int(key_identifier))}, {"modifiers", Variant(key_modifier_state)}});
   // A listener may have removed the element or moved the focus, so both are checked before
   // editing. This also ends the case where the key went to the top document because nothing had
   // the focus.
   if(!attached(*focus) || input->focus != focus || !ElementTree::isTextField(*focus)) return true;
   return !ElementTree::FieldKey(*this, *focus, key_identifier, key_modifier_state);
}

bool Context::ProcessKeyUp(Input::KeyIdentifier key_identifier, int key_modifier_state)
{
   Element *focus = GetFocusElement();
   if(!focus) return true;
   ElementTree::Dispatch(*focus, EventId::Keyup, {{"key_identifier", Variant(int(key_identifier))}, {"modifiers", Variant(key_modifier_state)}});
   return !(input->focus == focus && ElementTree::isTextField(*focus));
}

bool Context::ProcessTextInput(Character character) { return ProcessTextInput(StringUtilities::ToUTF8(character)); }

bool Context::ProcessTextInput(const String &string)
{
   Element *focus = GetFocusElement();
   if(!focus) return true;
   ElementTree::Dispatch(*focus, EventId::Textinput, {{"text", Variant(string)}});
   // The same checks as for a key: the text goes in only if the field survived the Textinput
   // listeners with its focus.
   if(!attached(*focus) || input->focus != focus || !ElementTree::isTextField(*focus)) return true;
   ElementTree::FieldInsert(*this, *focus, string);
   return false;
}

Element *Context::GetHoverElement() { return input->hover; }

// With nothing focused, the topmost shown document hears the keys; the result is null when none is
// shown.
Element *Context::GetFocusElement() { return input->focus ? input->focus : ElementTree::TopDocument(*this); }

} // namespace Rml
