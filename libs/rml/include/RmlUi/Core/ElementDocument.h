#pragma once
// A loaded document: the element of its <body>, a child of its context's root element.
// Hidden until shown; closing hides it and takes it out of the context.
#include <memory>

#include "Element.h"

namespace Rml {

struct DocumentHeader;

enum class ModalFlag  { None, Modal, Keep };
enum class FocusFlag  { None, Document, Keep, Auto };
enum class ScrollFlag { None, Auto };

class ElementDocument : public Element {
public:
   explicit ElementDocument(const String &tag);
   ~ElementDocument() override;

   // FocusFlag::None leaves the focus where it is; any other flag gives it to the document, or
   // to the element of it that last had it. Hiding or closing drops a focus inside it.
   void Show (ModalFlag modal_flag = ModalFlag::None, FocusFlag focus_flag = FocusFlag::Auto,
              ScrollFlag scroll_flag = ScrollFlag::Auto);
   void Hide ();
   void Close();   // detached now, freed by the context's next Update
   void PullToFront();   // drawn and hit above every other document

   const String &GetSourceURL()const;   // the path it was loaded from, or the name given for memory
   const String &GetTitle    ()const;

private:
   friend struct ElementTree;

   std::unique_ptr<DocumentHeader> header;
   bool                            shown = false;
};

} // namespace Rml
