#pragma once
// An element's style state: what it says of itself, what the sheets gave it, what it computes.
#include "Properties.h"

namespace Rml {

struct ElementStyle {
   PropertyList    inline_properties;    // SetProperty; one entry per property
   StringList      pseudo_classes;
   SpecifiedValues matched{};            // the winning sheet declarations, into the document's sheet
   ComputedValues  computed;

   // The style pass visits only what these mark. definition: the rules that match may differ;
   // values: the computed values may differ; below: some descendant is marked.
   bool definition_dirty = true, values_dirty = true, below_dirty = false;
};

struct StylePassCounts {
   int visited = 0;     // elements the pass walked through
   int restyled = 0;    // elements whose values were computed again
   int matched = 0;     // elements matched against the sheet again
};

} // namespace Rml
