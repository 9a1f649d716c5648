#pragma once
// A run of text inside an element: already translated and entity-decoded, never markup.
#include "Element.h"

namespace Rml {

class ElementText : public Element {
public:
   explicit ElementText(const String &tag);   // tag "#text"
   ~ElementText() override;

   const String &GetText()const;
   void          SetText(const String &text);

private:
   String text;
};

} // namespace Rml
