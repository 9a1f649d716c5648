#pragma once
// RCSS style sheets: rules of selectors and declarations, and @font-face records.
#include <memory>
#include <vector>

#include "Properties.h"

namespace Rml {

struct Selector {
   struct Compound {
      String     tag;   // empty: any
      String     id;
      StringList classes, pseudo_classes;
      bool       child_of_next = false;   // joined to the compound on its left by ">" rather than a blank
   };
   std::vector<Compound> compounds;   // right-most (the element itself) first
   int                   specificity = 0;   // ids, then classes and pseudo-classes, then types

   bool matches(const Element &element)const;
};

struct StyleRule {
   Selector                            selector;
   std::shared_ptr<const PropertyList> properties;
   int                                 order;   // position in the document's sheets
};

struct FontFaceRecord {
   String            family;
   Style::FontStyle  style = Style::FontStyle::Normal;
   Style::FontWeight weight = Style::FontWeight::Auto;
   StringList        sources;   // each url() joined against the sheet's path
   bool              fallback_face = false;
   int               face_index = 0;
};

class StyleSheet {
public:
   // Adds the rules and font faces of one sheet, after those already held. Bad declarations and
   // selectors are skipped with one warning each, naming source_name and the line.
   void parse(const String &text, const String &sheet_path, const String &source_name, int first_line);

   const std::vector<StyleRule>      &rules     ()const { return rule_list; }
   const std::vector<FontFaceRecord> &font_faces()const { return face_list; }

private:
   std::vector<StyleRule>      rule_list;
   std::vector<FontFaceRecord> face_list;
};

// Built in and first in every document: body, div and p are blocks, input and textarea
// inline blocks, everything else inline.
const char *baseStyleSheet();

} // namespace Rml
