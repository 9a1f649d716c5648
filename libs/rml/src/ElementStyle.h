#pragma once
// An element's style state: what it says of itself, what the sheets gave it, what it computes.
#include "Properties.h"

namespace Rml {

// Opacity on its way from the value on screen to the computed one.
struct OpacityFade {
   float        from = 1.f, to = 1.f;
   double       start = 0.0;   // seconds of the system interface's clock
   float        duration = 0.f;
   Style::Tween tween = Style::Tween::Linear;
   bool         running = false;
};

struct ElementStyle {
   PropertyList    inline_properties;    // SetProperty; one entry per property
   StringList      pseudo_classes;
   SpecifiedValues matched{};            // the winning sheet declarations, into the document's sheet
   ComputedValues  computed;

   // The style pass visits only what these mark. definition: the rules that match may differ;
   // values: the computed values may differ; below: some descendant is marked.
   bool definition_dirty = true, values_dirty = true, below_dirty = false;

   bool        styled = false;        // its first style shows at once
   float       shown_opacity = 1.f;   // own opacity on screen: the computed one, or a fade's value
   OpacityFade fade;
};

struct StylePassCounts {
   int visited = 0;     // elements the pass walked through
   int restyled = 0;    // elements whose values were computed again
   int matched = 0;     // elements matched against the sheet again
};

} // namespace Rml
