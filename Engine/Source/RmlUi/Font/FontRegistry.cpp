// The font provider: reads font files through the document engine's file interface, chooses the
// named instances of variable faces, and keeps the faces in families and the fallback list.
#include "FontRegistry.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <unordered_map>
#include <vector>

#include "Platform/FileIO.h"
#include "RmlUi/Core/Core.h"
#include "RmlUi/Core/FileInterface.h"
#include "RmlUi/Core/FontEngineInterface.h"
#include "RmlUi/Core/Log.h"

namespace TG {

namespace {

struct Registry {
   std::unordered_map<Rml::String, std::unique_ptr<FontFamilyEntry>> families;        // by lower-cased name
   std::vector<LoadedFontFace *>                                     fallbackFaces;   // registration order, owned by the families
};

std::unique_ptr<Registry> registry;

Rml::String lowerAscii(Rml::String text)
{
   for(char &c : text)
      if(c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
   return text;
}

struct InstanceChoice {
   Rml::Style::FontWeight weight = Rml::Style::FontWeight::Auto;
   int32_t                instance = 0;
};

// Per weight taken, the instance whose width is nearest to 100, the first of equally near ones.
std::vector<InstanceChoice> chooseInstances(const std::vector<NamedInstanceInfo> &instances, const Rml::Style::FontWeight weight)
{
   if(instances.empty()) return {InstanceChoice{}};
   std::vector<InstanceChoice> choices;
   for(size_t i = 0; i < instances.size();)
   {
      size_t end = i + 1;
      while(end < instances.size() && instances[end].weight == instances[i].weight) ++end;
      if(weight == Rml::Style::FontWeight::Auto || uint16_t(weight) == instances[i].weight)
      {
         size_t best = i;
         for(size_t j = i + 1; j < end; ++j)
            if(std::abs(int(instances[j].width) - 100) < std::abs(int(instances[best].width) - 100)) best = j;
         choices.push_back({Rml::Style::FontWeight(instances[best].weight), instances[best].instance});
      }
      i = end;
   }
   return choices;
}

} // namespace

bool FontRegistry::Create()
{
   if(registry) return true;
   if(!FontSource::Initialise()) return false;
   registry = std::make_unique<Registry>();
   return true;
}

void FontRegistry::Destroy()
{
   if(registry)
   {
      registry->fallbackFaces.clear();
      registry->families.clear();
      registry.reset();
   }
   FontSource::Shutdown();
}

bool FontRegistry::Exists() { return registry != nullptr; }

namespace {

// A plain file mapped: its faces touch a few of its tables and the glyphs drawn, so the bytes
// stay the system's file cache instead of a private copy of the whole file. Only a file the
// document engine's own plain-file reading would open; an empty one is left to that reading.
bool mapFontFile(const Rml::String &fileName, FontFileBlock &block, size_t &length)
{
   const int fd = Platform::FileOpenRead(fileName.c_str());
   if(fd < 0) return false;
   const int64_t size = Platform::FileLength(fd);
   const void *const mapped = size > 0 ? Platform::FileMapRead(fd, size) : nullptr;
   Platform::FileClose(fd);
   if(!mapped) return false;
   block = FontFileBlock(static_cast<Rml::byte *>(const_cast<void *>(mapped)), FontFileRelease(size));
   length = size_t(size);
   return true;
}

// The whole file in a block of its own; none, logged, when it cannot be opened or read whole.
bool readFontFile(const Rml::String &fileName, FontFileBlock &block, size_t &length)
{
   if(mapFontFile(fileName, block, length)) return true;
   Rml::FileInterface *const files = Rml::GetFileInterface();
   const Rml::FileHandle file = files ? files->Open(fileName) : Rml::FileHandle(0);
   if(!file)
   {
      Rml::Log::Message(Rml::Log::LT_ERROR, "Failed to load font face from %s, could not open file.", fileName.c_str());
      return false;
   }
   length = files->Length(file);
   block = FontFileBlock(new Rml::byte[std::max<size_t>(length, 1)]());
   const size_t read = files->Read(block.get(), length, file);
   files->Close(file);
   if(read == length) return true;
   Rml::Log::Message(Rml::Log::LT_ERROR, "Failed to load font face from %s, could not open file.", fileName.c_str());
   block.reset();
   return false;
}

bool loadFileForm(const Rml::String &fileName, const int32_t faceIndex, const Rml::String &family, const Rml::Style::FontStyle style,
                  const Rml::Style::FontWeight weight, const bool fallback)
{
   if(!registry) return false;
   FontFileBlock block;
   size_t length = 0;
   if(!readFontFile(fileName, block, length)) return false;
   const Rml::Span<const Rml::byte> data(block.get(), length);
   return FontRegistry::LoadFaces(data, faceIndex, fallback, std::move(block), fileName, family, style, weight);
}

} // namespace

bool FontRegistry::LoadFile(const Rml::String &fileName, const int32_t faceIndex, const bool fallback, const Rml::Style::FontWeight weight)
{
   return loadFileForm(fileName, faceIndex, Rml::String(), Rml::Style::FontStyle::Normal, weight, fallback);
}

bool FontRegistry::LoadFileAs(const Rml::String &fileName, const int32_t faceIndex, const Rml::String &family, const Rml::Style::FontStyle style,
                              const Rml::Style::FontWeight weight, const bool fallback)
{
   return loadFileForm(fileName, faceIndex, family, style, weight, fallback);
}

bool FontRegistry::LoadMemory(const Rml::Span<const Rml::byte> data, const int32_t faceIndex, const Rml::String &family,
                              const Rml::Style::FontStyle style, const Rml::Style::FontWeight weight, const bool fallback)
{
   if(!registry) return false;
   return LoadFaces(data, faceIndex, fallback, nullptr, "memory", family, style, weight);
}

bool FontRegistry::LoadFaces(const Rml::Span<const Rml::byte> data, const int32_t faceIndex, const bool fallback, FontFileBlock block,
                             const Rml::String &source, Rml::String family, Rml::Style::FontStyle style, Rml::Style::FontWeight weight)
{
   if(!registry) return false;
   // FreeType takes a signed length: a larger span is no font it could read whole.
   const bool fits = data.size() <= size_t(std::numeric_limits<int32_t>::max());
   const int32_t length = fits ? int32_t(data.size()) : 0;
   std::vector<NamedInstanceInfo> instances;
   if(!fits || !FontSource::ListNamedInstances(data.data(), length, faceIndex, instances))
   {
      Rml::Log::Message(Rml::Log::LT_ERROR, "Failed to load font face from '%s': Invalid or unsupported font face file format.", source.c_str());
      return false;
   }
   const std::vector<InstanceChoice> choices = chooseInstances(instances, weight);
   if(choices.empty())
   {
      Rml::Log::Message(Rml::Log::LT_ERROR, "Failed to load font face from '%s': Could not locate face with weight %d.", source.c_str(), int(weight));
      return false;
   }
   // The block outlives every face opened from it: a kept face takes it, and it is freed on return
   // only when none did, by which time every face made from it that was not kept is closed.
   for(const InstanceChoice &choice : choices)
   {
      const FT_Face face = FontSource::LoadFace(data.data(), length, source, faceIndex, choice.instance);
      if(!face) return false;
      if(family.empty()) FontSource::GetFaceStyle(face, &family, &style, nullptr);
      if(weight == Rml::Style::FontWeight::Auto) FontSource::GetFaceStyle(face, nullptr, nullptr, &weight);
      const Rml::Style::FontWeight faceWeight = choice.weight != Rml::Style::FontWeight::Auto ? choice.weight : weight;
      const Rml::String description = Rml::GetFontFaceDescription(family, style, faceWeight);
      switch(RegisterFace(face, family, style, faceWeight, fallback, block))
      {
         case REGISTER_ADDED:
            Rml::Log::Message(Rml::Log::LT_INFO, "Loaded font face %s from '%s'.", description.c_str(), source.c_str());
            break;
         case REGISTER_PRESENT:
            Rml::Log::Message(Rml::Log::LT_INFO, "Font face %s from '%s' already loaded, proceeding.", description.c_str(), source.c_str());
            break;
         case REGISTER_REFUSED:
            Rml::Log::Message(Rml::Log::LT_ERROR, "Failed to load font face %s from '%s'.", description.c_str(), source.c_str());
            return false;
      }
   }
   return true;
}

FontRegistry::RegisterResult FontRegistry::RegisterFace(const FT_Face face, const Rml::String &family, const Rml::Style::FontStyle style,
                                                        const Rml::Style::FontWeight weight, const bool fallback, FontFileBlock &block)
{
   if(!registry || family.empty() || weight == Rml::Style::FontWeight::Auto)
   {
      FontSource::ReleaseFace(face);
      return REGISTER_REFUSED;
   }
   std::unique_ptr<FontFamilyEntry> &entry = registry->families[lowerAscii(family)];
   if(!entry) entry = std::make_unique<FontFamilyEntry>(family);
   const FontFamilyEntry::Added added = entry->AddFace(face, style, weight, block);
   if(added.alreadyPresent) return REGISTER_PRESENT;
   std::vector<LoadedFontFace *> &fallbacks = registry->fallbackFaces;
   if(fallback && std::find(fallbacks.begin(), fallbacks.end(), added.face) == fallbacks.end()) fallbacks.push_back(added.face);
   return REGISTER_ADDED;
}

SizedFontFace *FontRegistry::FindFaceHandle(const Rml::String &family, const Rml::Style::FontStyle style, const Rml::Style::FontWeight weight,
                                            const int32_t size)
{
   if(!registry) return nullptr;
   const auto found = registry->families.find(family);
   return found == registry->families.end() ? nullptr : found->second->GetFaceHandle(style, weight, size);
}

int32_t FontRegistry::CountFallbackFaces() { return registry ? int32_t(registry->fallbackFaces.size()) : 0; }

SizedFontFace *FontRegistry::FallbackFaceHandle(const int32_t index, const int32_t size)
{
   if(index < 0 || index >= CountFallbackFaces()) return nullptr;
   return registry->fallbackFaces[size_t(index)]->GetHandle(size, false);
}

void FontRegistry::ReleaseAllHandles()
{
   if(!registry) return;
   for(auto &[key, family] : registry->families) family->ReleaseFontResources();
}

} // namespace TG
