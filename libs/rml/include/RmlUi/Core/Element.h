#pragma once
// A node of a document tree: a tag, an id, classes, attributes and children in document order.
#include <memory>
#include <vector>

#include "Box.h"
#include "Dictionary.h"
#include "Types.h"

namespace Rml {

class EventListener;
enum class EventId : unsigned char;
struct ElementLayout;
struct ElementRender;
struct ElementStyle;

class Element {
public:
   explicit Element(const String &tag);
   Element(const Element &) = delete;
   Element &operator=(const Element &) = delete;
   virtual ~Element();

   const String &GetTagName()const;
   const String &GetId     ()const;

   void   SetClass     (const String &class_name, bool activate);
   bool   IsClassSet   (const String &class_name)const;
   String GetClassNames()const;                                   // space-separated, in the order set

   Variant       *GetAttribute(const String &name);               // null when absent
   const Variant *GetAttribute(const String &name)const;
   template<typename T> T GetAttribute(const String &name, const T &default_value)const;   // default when absent or not convertible
   bool           HasAttribute(const String &name)const;
   const ElementAttributes &GetAttributes()const;

   void SetInnerRML(const String &rml);   // replaces the children; on a parse error logs and keeps them

   // Inline properties win over every rule. Shorthands set and remove their longhands. An unknown
   // name or a value that does not parse logs, changes nothing and gives false.
   bool SetProperty     (const String &name, const String &value);
   void RemoveProperty  (const String &name);
   void SetPseudoClass  (const String &pseudo_class, bool activate);   // hover, active, focus
   bool IsPseudoClassSet(const String &pseudo_class)const;
   // As of the last style pass; with ancestors also false below display none or in a document not shown.
   bool IsVisible       (bool include_ancestors = false)const;

   // As of the last layout, in context pixels.
   const Box &GetBox           ()const;
   Vector2f   GetAbsoluteOffset(BoxArea area = BoxArea::Border)const;
   Element   *GetOffsetParent  ()const;   // the nearest positioned ancestor, else the document
   float      GetOffsetLeft    ()const;   // border box from the offset parent's padding box
   float      GetOffsetTop     ()const;
   float      GetOffsetWidth   ()const;   // border box
   float      GetOffsetHeight  ()const;

   // Listeners run in the order added, as the event bubbles from its target up to the document.
   // Only the bubble phase is heard: a capture listener is refused.
   void AddEventListener(EventId id, EventListener *listener, bool in_capture_phase = false);
   bool DispatchEvent   (EventId id, const Dictionary &parameters);   // false when a listener stopped it
   void Blur            ();   // the focus, when here or below, goes to the document

   Element         *GetElementById  (const String &id);           // first in document order among the descendants
   int              GetNumChildren  (bool include_non_dom_elements = false)const;   // text nodes count
   Element         *GetChild        (int index)const;             // null out of range
   Element         *GetParentNode   ()const;                      // null for the root element and once removed
   ElementDocument *GetOwnerDocument()const;                      // a document is its own; null once removed
   Context         *GetContext      ()const;

private:
   friend struct ElementTree;

   String                                tag, id;
   StringList                            classes;
   ElementAttributes                     attributes;
   Element                              *parent = nullptr;
   ElementDocument                      *owner_document = nullptr;
   Context                              *context = nullptr;
   std::vector<std::unique_ptr<Element>> children;
   std::unique_ptr<ElementStyle>         style;
   std::unique_ptr<ElementLayout>        layout;
   std::unique_ptr<ElementRender>        render;
   std::vector<std::pair<EventId, EventListener *>> listeners;
};

template<typename T> T Element::GetAttribute(const String &name, const T &default_value)const
{
   const Variant *value = GetAttribute(name);
   return value ? value->Get<T>(default_value) : default_value;
}

} // namespace Rml
