// Faces per style and weight, handles per size. A family frees its font files only after every
// one of its faces is closed, because further named instances read the same block.
#include "FontFamily.h"

#include <cstdlib>

#include "Platform/FileIO.h"
#include "RmlUi/Core/Log.h"
#include "SizedFontFace.h"

namespace TG {

// Finds a face by exact style and nearest weight, then hands out that face's handle for a pixel
// size, building it on first demand. AddFace takes charge of the FreeType face whatever the
// outcome: it wraps it or closes it. ReleaseFontResources empties the handle caches but leaves the
// faces open, so a later lookup builds new handles.
LoadedFontFace::LoadedFontFace(const FT_Face face_, const Rml::Style::FontStyle style_, const Rml::Style::FontWeight weight_)
   : style(style_), weight(weight_), face(face_)
{
}

LoadedFontFace::~LoadedFontFace()
{
   handles.clear();   // they read the face
   if(face) FontSource::ReleaseFace(face);
}

SizedFontFace *LoadedFontFace::GetHandle(const int32_t size, const bool defaultGlyphs)
{
   if(const auto found = handles.find(size); found != handles.end()) return found->second.get();
   if(!face)
   {
      Rml::Log::Message(Rml::Log::LT_WARNING, "Font face has been released, unable to generate new handle.");
      return nullptr;
   }
   auto handle = std::make_unique<SizedFontFace>();
   if(!handle->Prepare(face, size, defaultGlyphs)) handle.reset();
   // A failed size is stored as an empty pointer, so later calls return null at the lookup without
   // preparing it again.
   return (handles[size] = std::move(handle)).get();
}

void LoadedFontFace::ReleaseFontResources() { handles.clear(); }

FontFamilyEntry::FontFamilyEntry(const Rml::String &name_) : name(name_) {}

void FontFileRelease::operator()(Rml::byte *const bytes)const
{
   if(mappedSize) Platform::FileUnmap(bytes, mappedSize);
   else delete[] bytes;
}

FontFamilyEntry::~FontFamilyEntry()
{
   // One entry may hold the block that faces in other entries read, so all faces close before the
   // vector destroys any block.
   for(Entry &entry : faces) entry.face.reset();
}

FontFamilyEntry::Added FontFamilyEntry::AddFace(const FT_Face face, const Rml::Style::FontStyle style, const Rml::Style::FontWeight weight,
                                                FontFileBlock &block)
{
   for(const Entry &entry : faces)
      if(entry.face->GetStyle() == style && entry.face->GetWeight() == weight)
      {
         FontSource::ReleaseFace(face);
         return {true, nullptr};
      }
   // The first kept face of a file takes the block; further instances find it already moved out
   // and store none.
   faces.push_back({std::make_unique<LoadedFontFace>(face, style, weight), std::move(block)});
   return {false, faces.back().face.get()};
}

SizedFontFace *FontFamilyEntry::GetFaceHandle(const Rml::Style::FontStyle style, const Rml::Style::FontWeight weight, const int32_t size)
{
   LoadedFontFace *best = nullptr;
   int bestDistance = 0;
   for(const Entry &entry : faces)
   {
      if(entry.face->GetStyle() != style) continue;
      const int distance = std::abs(int(uint16_t(entry.face->GetWeight())) - int(uint16_t(weight)));
      // On a tie the face added first stays: for 500 with 400 and 600 loaded, both are 100 away.
      if(best && distance >= bestDistance) continue;
      best = entry.face.get();
      bestDistance = distance;
      if(distance == 0) break;
   }
   return best ? best->GetHandle(size, true) : nullptr;
}

void FontFamilyEntry::ReleaseFontResources()
{
   for(Entry &entry : faces) entry.face->ReleaseFontResources();
}

} // namespace TG
