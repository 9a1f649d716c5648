#include "RmlUi/Core/ElementDocument.h"

#include "ElementTree.h"

namespace Rml {

ElementDocument::ElementDocument(const String &tag) : Element(tag), header(std::make_unique<DocumentHeader>()) {}
ElementDocument::~ElementDocument() = default;

// What the flags do to the focus belongs with the input handling; here a document is shown or not.
void ElementDocument::Show(ModalFlag, FocusFlag, ScrollFlag) { shown = true; }
void ElementDocument::Hide() { shown = false; }

void ElementDocument::Close()
{
   shown = false;
   ElementTree::Remove(*this);
}

const String &ElementDocument::GetSourceURL()const { return header->source_url; }
const String &ElementDocument::GetTitle()const { return header->title; }

} // namespace Rml
