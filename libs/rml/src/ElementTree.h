#pragma once
// The library's own access to the tree: building, attaching and the deferred removal that the
// public interface leaves out.
#include <memory>
#include <vector>

#include "RmlUi/Core/Context.h"
#include "RmlUi/Core/ElementDocument.h"

namespace Rml {

struct DocumentHeader {
   struct StyleSource {
      bool   link;   // true: text is the href of a <link type="text/rcss">, as written; false: a <style> block, decoded
      String text;
      int    line;   // of the <link> or <style> element in the source
   };
   String                   source_url, title;
   std::vector<StyleSource> styles;   // in document order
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
   static long            LiveElements();                       // elements constructed and not yet freed
};

} // namespace Rml
