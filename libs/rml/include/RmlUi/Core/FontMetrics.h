#pragma once
// The line metrics of one face at one pixel size.

namespace Rml {

struct FontMetrics {
   int   size = 0;                   // pixels
   float ascent = 0.f;               // above the baseline
   float descent = 0.f;              // below the baseline, positive
   float line_spacing = 0.f;         // baseline to baseline
   float x_height = 0.f;
   float underline_position = 0.f;   // below the baseline, positive
   float underline_thickness = 0.f;
   bool  has_ellipsis = false;       // the face has U+2026
};

} // namespace Rml
