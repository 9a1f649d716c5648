#pragma once
// One HarfBuzz face per FreeType face and one font per pixel size, kept process-wide and shared by
// every handle that shapes with them, and the one buffer all shaping reuses. Fonts stay owned by
// the cache: never destroyed by callers, never kept past ReleaseHarfBuzzFace of their face.
#include <cstdint>

#include "RmlUi/Core/StringUtilities.h"

struct FT_FaceRec_;
struct hb_font_t;
struct hb_buffer_t;

namespace TG {

using FT_Face = FT_FaceRec_ *;

hb_font_t   *GetHarfBuzzFont        (FT_Face face, int32_t pixelSize);   // null for a null face, a size below 1 or a face not opened from memory
hb_buffer_t *GetSharedShapingBuffer ();                                  // made on first use
void         ReleaseHarfBuzzFace    (FT_Face face);                      // before FreeType closes the face
void         ClearHarfBuzzCache     ();                                  // every face, font and the shared buffer

bool NeedsComplexShaping     (Rml::StringView text);        // combining marks, complex scripts, bidi controls
bool IsComplexScriptCharacter(Rml::Character c);

} // namespace TG
