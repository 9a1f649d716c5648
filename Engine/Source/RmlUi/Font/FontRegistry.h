#pragma once
// The process-wide font provider: the loaded families by lower-cased name and the fallback faces in
// the order they were registered. It exists from a successful Create to Destroy; without it every
// operation answers false, 0 or none. Messages go to the document engine's log. User-interface
// thread only.
#include <cstdint>

#include "FontFamily.h"
#include "RmlUi/Core/Span.h"

namespace TG {

namespace FontRegistry {

enum RegisterResult : int32_t { REGISTER_ADDED = 0, REGISTER_PRESENT = 1, REGISTER_REFUSED = 2 };

bool Create ();   // false, logged by the glyph source, when FreeType refuses
void Destroy();   // the families, their faces, handles and font files; then FreeType
bool Exists ();

bool LoadFile  (const Rml::String &fileName, int32_t faceIndex, bool fallback, Rml::Style::FontWeight weight);   // family and style from the face
bool LoadFileAs(const Rml::String &fileName, int32_t faceIndex, const Rml::String &family, Rml::Style::FontStyle style,
                Rml::Style::FontWeight weight, bool fallback);
bool LoadMemory(Rml::Span<const Rml::byte> data, int32_t faceIndex, const Rml::String &family, Rml::Style::FontStyle style,
                Rml::Style::FontWeight weight, bool fallback);   // the data stays the caller's and in use
// Every chosen named instance of the face at the index; a kept face takes the block.
bool LoadFaces(Rml::Span<const Rml::byte> data, int32_t faceIndex, bool fallback, FontFileBlock block, const Rml::String &source,
               Rml::String family, Rml::Style::FontStyle style, Rml::Style::FontWeight weight);
RegisterResult RegisterFace(FT_Face face, const Rml::String &family, Rml::Style::FontStyle style, Rml::Style::FontWeight weight,
                            bool fallback, FontFileBlock &block);

SizedFontFace *FindFaceHandle    (const Rml::String &family, Rml::Style::FontStyle style, Rml::Style::FontWeight weight, int32_t size);
int32_t        CountFallbackFaces();
SizedFontFace *FallbackFaceHandle(int32_t index, int32_t size);   // without the default glyph set
void           ReleaseAllHandles ();                              // faces and files stay loaded

} // namespace FontRegistry

} // namespace TG
