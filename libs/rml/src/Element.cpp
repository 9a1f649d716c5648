/*
 * Implements the element tree: classes, attributes, inline properties and geometry queries on
 * Element, and the ElementTree functions that attach, detach and free nodes. Parents own their
 * children, while parent, owner_document and context are bare back pointers that Append and the
 * removal functions keep in step. A change to classes, properties or text only marks the element,
 * and the context restyles and lays out later. Removed subtrees move to the context's list and are
 * freed in FreeRemoved, so a pointer held by running code outlives the removal for a while.
 */
#include "RmlUi/Core/Element.h"

#include <algorithm>

#include "ElementTree.h"
#include "RmlParser.h"
#include "Strings.h"
#include "RmlUi/Core/Context.h"
#include "RmlUi/Core/ElementDocument.h"
#include "RmlUi/Core/ElementText.h"
#include "RmlUi/Core/EventListener.h"
#include "RmlUi/Core/Log.h"

namespace Rml {

namespace {

// Raised in the constructor and lowered in the destructor. It is a plain long, so elements must be
// made and freed on one thread.
long liveElements = 0;

// Descendants take the given document, except below a document, which owns its own subtree.
void setOwner(Element &e, ElementDocument *document, Context *context, auto &&assign)
{
   // A document passes itself down in place of the argument. Even when removal calls this with
   // null, a document and its subtree keep pointing to that document.
   if(auto *self = dynamic_cast<ElementDocument *>(&e)) document = self;
   assign(e, document, context);
   for(const auto &child : ElementTree::Children(e)) setOwner(*child, document, context, assign);
}

// Searches depth first in document order, so the first of several equal ids wins. The starting
// element itself is not tested.
Element *findById(const Element &e, const String &id)
{
   for(const auto &child : ElementTree::Children(e))
   {
      if(child->GetId() == id) return child.get();
      if(Element *found = findById(*child, id)) return found;
   }
   return nullptr;
}

} // namespace

Element::Element(const String &tag_)
   : tag(tag_), style(std::make_unique<ElementStyle>()), layout(std::make_unique<ElementLayout>()), render(std::make_unique<ElementRender>())
{
   ++liveElements;
}
Element::~Element()
{
   // Any derived part, such as a document's or a text node's, is already destroyed here, so
   // OnDetach must treat the pointer as a plain Element.
   for(const auto &entry : listeners) entry.second->OnDetach(this);
   ElementTree::ForgetFade(*this);
   --liveElements;
}

const String &Element::GetTagName()const { return tag; }
const String &Element::GetId()const { return id; }

void Element::SetClass(const String &class_name, bool activate)
{
   const auto it = std::find(classes.begin(), classes.end(), class_name);
   // Returns when the class is already in the wanted state. This keeps the list free of duplicates
   // and ensures that the erase below has a real entry to remove.
   if(activate == (it != classes.end()) || class_name.empty()) return;
   if(activate) classes.push_back(class_name);
   else classes.erase(it);
   ElementTree::MarkDefinition(*this);
   // Keeps the attribute in step with the list: classes a and b give "a b", and removing the last
   // class removes the attribute too.
   if(classes.empty()) attributes.erase("class");
   else attributes["class"] = GetClassNames();
}

bool Element::IsClassSet(const String &class_name)const
{
   return std::find(classes.begin(), classes.end(), class_name) != classes.end();
}

String Element::GetClassNames()const
{
   String names;
   for(const String &c : classes)
   {
      if(!names.empty()) names += ' ';
      names += c;
   }
   return names;
}

// The pointer leads into the stored attributes, so do not keep it across changes to them. Writing
// "id" or "class" through it does not update the id or the class list, which are held separately.
Variant *Element::GetAttribute(const String &name)
{
   const auto it = attributes.find(name);
   return it == attributes.end() ? nullptr : &it->second;
}

const Variant *Element::GetAttribute(const String &name)const
{
   const auto it = attributes.find(name);
   return it == attributes.end() ? nullptr : &it->second;
}

bool Element::HasAttribute(const String &name)const { return attributes.count(name) != 0; }
const ElementAttributes &Element::GetAttributes()const { return attributes; }

void Element::SetInnerRML(const String &rml)
{
   const std::unique_ptr<Element> parsed = parseFragment(*this, rml);
   // The markup is parsed into a separate holder first, so a failed parse leaves the old children
   // in place.
   if(!parsed) return;
   ElementTree::RemoveChildren(*this);
   ElementTree::MoveChildren(*parsed, *this);
}

// One declaration may yield several properties; each replaces the inline entry with the same id or
// is added. A declaration that fails to parse is logged and changes nothing.
bool Element::SetProperty(const String &name, const String &value)
{
   PropertyList parsed;
   // Relative paths in the value are joined against the document's URL; an element without a
   // document gives an empty base.
   const String base = owner_document ? owner_document->GetSourceURL() : String();
   const ParseOutcome outcome = parseDeclaration(name, value, base, parsed);
   if(outcome != ParseOutcome::Parsed)
   {
      if(outcome == ParseOutcome::UnknownName)
         Log::Message(Log::LT_WARNING, "Element <%s id=\"%s\">: unknown property '%s', not set.", tag.c_str(), id.c_str(), name.c_str());
      else
         Log::Message(Log::LT_WARNING, "Element <%s id=\"%s\">: property '%s' cannot take the value '%s', not set.", tag.c_str(),
                      id.c_str(), name.c_str(), value.c_str());
      return false;
   }
   PropertyList &own = style->inline_properties;
   for(auto &[property_id, property] : parsed)
   {
      // Inside the lambda, id is the property's id and hides the element's own id member.
      const auto it = std::find_if(own.begin(), own.end(), [&id = property_id](const auto &p) { return p.first == id; });
      if(it != own.end()) it->second = property;
      else own.emplace_back(property_id, property);
   }
   ElementTree::MarkValues(*this);
   return true;
}

void Element::RemoveProperty(const String &name)
{
   std::vector<PropertyId> ids;
   if(!longhandsOf(name, ids)) return;
   PropertyList &own = style->inline_properties;
   // Comparing sizes shows whether anything was removed, so taking away a property that was not
   // set causes no restyle.
   const size_t before = own.size();
   std::erase_if(own, [&](const auto &p) { return std::find(ids.begin(), ids.end(), p.first) != ids.end(); });
   if(own.size() != before) ElementTree::MarkValues(*this);
}

// Pseudo classes are kept with the style, apart from the ordinary classes, so they do not show up
// in the class attribute.
void Element::SetPseudoClass(const String &pseudo_class, bool activate)
{
   StringList &set = style->pseudo_classes;
   const auto it = std::find(set.begin(), set.end(), pseudo_class);
   if(activate == (it != set.end())) return;
   if(activate) set.push_back(pseudo_class);
   else set.erase(it);
   ElementTree::MarkDefinition(*this);
}

bool Element::IsPseudoClassSet(const String &pseudo_class)const
{
   return std::find(style->pseudo_classes.begin(), style->pseudo_classes.end(), pseudo_class) != style->pseudo_classes.end();
}

// Answers from the computed style, so a change not yet restyled is not seen. Of the ancestors only
// display counts: visibility is inherited, and a descendant may set it back to visible.
bool Element::IsVisible(bool include_ancestors)const
{
   const ComputedValues &own = style->computed;
   if(own.display == Style::Display::None || own.visibility == Style::Visibility::Hidden) return false;
   if(!include_ancestors) return true;
   // Leaves only through a return. The first pass looks at the element itself, so that a document
   // asked directly also has its own shown flag checked.
   for(const Element *e = this;; e = e->parent)
   {
      if(const auto *document = dynamic_cast<const ElementDocument *>(e); document && !ElementTree::Shown(*document)) return false;
      if(e != this && e->style->computed.display == Style::Display::None) return false;
      if(!e->parent) return e->tag == "#root";   // an element taken out of its document shows nowhere
   }
}

const Box &Element::GetBox()const { return layout->box; }

// The stored point is the border box's corner, and the box adds the step to the requested area:
// with absolute.x 10 and a left border of 2, the padding area starts at 12.
Vector2f Element::GetAbsoluteOffset(BoxArea area)const { return layout->absolute + layout->box.GetPosition(area); }

// Finds the nearest positioned ancestor, or else the owning document, and null when the walk meets
// neither.
Element *Element::GetOffsetParent()const
{
   for(Element *e = parent; e; e = e->parent)
      if(e->style->computed.position != Style::Position::Static || e == owner_document) return e;
   return nullptr;
}

// Goes from this border edge to the offset parent's padding edge. With this element at 50, the
// parent at 10 and its border 2 wide, the result is 50 - 12 = 38. Without an offset parent it is
// the position in the context.
float Element::GetOffsetLeft()const
{
   const Element *op = GetOffsetParent();
   return layout->absolute.x - (op ? op->GetAbsoluteOffset(BoxArea::Padding).x : 0.f);
}

float Element::GetOffsetTop()const
{
   const Element *op = GetOffsetParent();
   return layout->absolute.y - (op ? op->GetAbsoluteOffset(BoxArea::Padding).y : 0.f);
}

float Element::GetOffsetWidth()const { return layout->box.GetSize(BoxArea::Border).x; }
float Element::GetOffsetHeight()const { return layout->box.GetSize(BoxArea::Border).y; }

Element *Element::GetElementById(const String &element_id)
{
   // Elements without an id hold an empty one, so an empty search would match the first of them.
   return element_id.empty() ? nullptr : findById(*this, element_id);
}

int Element::GetNumChildren(bool)const { return int(children.size()); }

// An index outside the list, negative ones included, gives null.
Element *Element::GetChild(int index)const
{
   return index >= 0 && index < int(children.size()) ? children[size_t(index)].get() : nullptr;
}

Element *Element::GetParentNode()const { return parent; }
ElementDocument *Element::GetOwnerDocument()const { return owner_document; }
Context *Element::GetContext()const { return context; }

ElementText::ElementText(const String &tag) : Element(tag) {}
ElementText::~ElementText() = default;
const String &ElementText::GetText()const { return text; }
void ElementText::SetText(const String &text_)
{
   // Setting the same text again keeps the present layout.
   if(text == text_) return;
   text = text_;
   ElementTree::MarkLayout(*this);
}

// Takes ownership and gives the whole subtree the parent's document and context, except that a
// nested document stays the owner of its own part. The links are set before the push, because the
// move leaves child empty.
void ElementTree::Append(Element &parent, std::unique_ptr<Element> child)
{
   child->parent = &parent;
   setOwner(*child, parent.owner_document, parent.context, [](Element &e, ElementDocument *d, Context *c) {
      e.owner_document = d;
      e.context = c;
   });
   parent.children.push_back(std::move(child));
   MarkBelow(parent);
   MarkLayout(parent);
}

// Removed subtrees keep their context, so that the context can free them, and lose their
// document, so that nothing looks them up through it any more.
void ElementTree::RemoveChildren(Element &parent)
{
   MarkLayout(parent);
   // Every child is forgotten in a first pass, while the old links are all in place; the second
   // pass then cuts them.
   if(parent.context)
      for(auto &child : parent.children) Forget(*parent.context, *child);
   for(auto &child : parent.children)
   {
      DetachListeners(*child);
      child->parent = nullptr;
      setOwner(*child, nullptr, child->context, [](Element &e, ElementDocument *d, Context *) { e.owner_document = d; });
      // A child without a context stays in the vector and is freed by the clear below.
      if(Context *context = child->context) context->removed.push_back(std::move(child));
   }
   parent.children.clear();
}

void ElementTree::Remove(Element &child)
{
   Element *parent = child.parent;
   // An element without a parent is left alone, so a second removal does nothing.
   if(!parent) return;
   MarkLayout(*parent);
   if(child.context) Forget(*child.context, child);
   DetachListeners(child);
   const auto it = std::find_if(parent->children.begin(), parent->children.end(), [&](const auto &p) { return p.get() == &child; });
   // Ownership is taken out first, so the erase drops an empty pointer and not the element. If
   // there is no context to keep it, the subtree is freed on return and the caller's reference is
   // dead.
   std::unique_ptr<Element> owned = std::move(*it);
   parent->children.erase(it);
   owned->parent = nullptr;
   setOwner(*owned, nullptr, owned->context, [](Element &e, ElementDocument *d, Context *) { e.owner_document = d; });
   if(Context *context = owned->context) context->removed.push_back(std::move(owned));
}

void ElementTree::SetAttribute(Element &element, const String &name, const String &value)
{
   if(name == "id") element.id = value;
   if(name == "class")
   {
      // Rebuilds the list from the value, split at white space with repeats dropped, then writes
      // the attribute back from the list: " a  b a" becomes "a b". A value with no names in it
      // removes the attribute.
      element.classes.clear();
      for(size_t i = 0; i < value.size();)
      {
         while(i < value.size() && isWhiteSpace(value[i])) ++i;
         size_t end = i;
         while(end < value.size() && !isWhiteSpace(value[end])) ++end;
         if(end > i)
         {
            String name_ = value.substr(i, end - i);
            if(!element.IsClassSet(name_)) element.classes.push_back(std::move(name_));
         }
         i = end;
      }
      if(element.classes.empty()) { element.attributes.erase("class"); return; }
      element.attributes["class"] = element.GetClassNames();
      return;
   }
   element.attributes[name] = value;
}

void ElementTree::MoveChildren(Element &from, Element &to)
{
   // Taken into a local vector, then appended one by one so that each subtree gets the new
   // document and context. The source ends up empty and can be destroyed without harming them.
   std::vector<std::unique_ptr<Element>> moved = std::move(from.children);
   from.children.clear();
   for(auto &child : moved) Append(to, std::move(child));
}

// Counts the links up to the top: 0 for the root or a detached element, 1 for a document under the
// root.
int ElementTree::Depth(const Element &element)
{
   int depth = 0;
   for(const Element *e = &element; e->parent; e = e->parent) ++depth;
   return depth;
}

std::unique_ptr<ElementDocument> ElementTree::MakeDocument(Context &context, const String &source_url)
{
   auto document = std::make_unique<ElementDocument>("body");
   document->context = &context;
   // A document owns itself from the start, so elements appended to it get the right owner before
   // it joins the context's tree.
   document->owner_document = document.get();
   document->header->source_url = source_url;
   return document;
}

// Makes a loose parent for parsed markup that shares the target's context and document but is not
// linked into its tree.
std::unique_ptr<Element> ElementTree::MakeHolder(const Element &target)
{
   auto holder = std::make_unique<Element>("#fragment");
   holder->context = target.context;
   holder->owner_document = target.owner_document;
   return holder;
}

std::unique_ptr<Element> ElementTree::MakeRoot(Context &context)
{
   // IsVisible compares against this tag to tell a live tree from a detached one, so the two must
   // stay the same.
   auto root = std::make_unique<Element>("#root");
   root->context = &context;
   return root;
}

void ElementTree::FreeRemoved(Context &context)
{
   // Freeing cannot add to the list: destructors do not touch the tree.
   std::vector<std::unique_ptr<Element>> dead = std::move(context.removed);
   // Makes sure the list is empty after the move; the elements themselves are freed when dead goes
   // out of scope.
   context.removed.clear();
}

long ElementTree::LiveElements() { return liveElements; }

} // namespace Rml
