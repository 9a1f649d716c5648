/*
 * Shows, hides, closes and raises documents, moving the context's focus along with them. Being
 * shown is a flag, while stacking follows the order of the parent's children, where a later
 * document lies higher.
 */
#include "RmlUi/Core/ElementDocument.h"

#include <algorithm>

#include "ElementTree.h"

namespace Rml {

ElementDocument::ElementDocument(const String &tag) : Element(tag), header(std::make_unique<DocumentHeader>()) {}
ElementDocument::~ElementDocument() = default;

void ElementDocument::Show(ModalFlag, FocusFlag focus_flag, ScrollFlag)
{
   shown = true;
   ElementTree::Changed(*this);
   Context *owner = GetContext();
   if(!owner || !GetParentNode() || focus_flag == FocusFlag::None || focus_flag == FocusFlag::Keep) return;
   Element *remembered = header->focused;
   // Auto goes back to the remembered element while it can still take focus; otherwise the
   // document itself gets it.
   ElementTree::SetFocus(*owner, focus_flag == FocusFlag::Auto && remembered && ElementTree::Focusable(*remembered) ? remembered : this);
}

void ElementDocument::Hide()
{
   shown = false;
   ElementTree::Changed(*this);
   Context *owner = GetContext();
   if(!owner || !GetParentNode()) return;
   Element *focus = ElementTree::Focus(*owner);
   // Focus held by another document stays where it is.
   if(focus && focus->GetOwnerDocument() == this)
   {
      ElementTree::SetFocus(*owner, ElementTree::TopDocument(*owner), false);
   }
}

void ElementDocument::Close()
{
   shown = false;
   // The context keeps the removed document until its next Update.
   ElementTree::Remove(*this);
}

void ElementDocument::PullToFront() { ElementTree::PullToFront(*this); }

const String &ElementDocument::GetSourceURL()const { return header->source_url; }
const String &ElementDocument::GetTitle()const { return header->title; }

void ElementTree::PullToFront(ElementDocument &document)
{
   Element *parent = document.parent;
   if(!parent) return;
   auto &siblings = parent->children;
   const auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto &p) { return p.get() == &document; });
   // Moves this document to the end and keeps the others in order: raising A in A B C gives B C A.
   std::rotate(it, it + 1, siblings.end());
}

} // namespace Rml
