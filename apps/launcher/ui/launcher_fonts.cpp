#include "ui/launcher_fonts.h"

#include "i18n/languages.h"
#include "shell/launcher_log.h"

#include "Misc/Str.h"
#include "Misc/Text.h"
#include "Platform/FileIO.h"
#include "RmlUi/RmlUiBackend.h"

#include <RmlUi/Core/Core.h>
#include <RmlUi/Core/FileInterface.h>

#include <cstdint>
#include <map>
#include <vector>

namespace {

using Rml::Style::FontStyle;
using Rml::Style::FontWeight;

constexpr const char *CjkCollection = "NotoSansCJK-Regular.ttc";
constexpr const char *FontFolders[] = {"fonts/", "../client/fonts/"};
constexpr FontWeight  Regular = FontWeight::Normal, Bold = FontWeight::Bold;

// Font files are mapped rather than read: a face touches a few of its file's tables (and the
// glyphs the texts draw), so the start-up neither copies whole files nor keeps private copies of
// them resident; the pages it reads are the system's file cache, shared and reclaimable.

// One font file's bytes, mapped from the file or read whole; they stay where they are while kept.
class FontBytes {
public:
   FontBytes() = default;
   FontBytes(const FontBytes &) = delete;
   FontBytes &operator=(const FontBytes &) = delete;
   ~FontBytes() { TG::Platform::FileUnmap(mapped, mappedSize); }

   bool load(const std::string &path, bool quiet);
   const Rml::byte *data()const { return mapped ? static_cast<const Rml::byte *>(mapped) : read.data(); }
   std::size_t      size()const { return mapped ? std::size_t(mappedSize) : read.size(); }

private:
   bool map(const std::string &path);
   bool readWhole(const std::string &path, bool quiet);

   const void            *mapped = nullptr;
   std::int64_t           mappedSize = 0;
   std::vector<Rml::byte> read;
};

bool FontBytes::load(const std::string &path, const bool quiet) { return map(path) || readWhole(path, quiet); }

// Only a file the document engine's own plain-file reading would open; an empty one is left to
// that reading, which reports it.
bool FontBytes::map(const std::string &path)
{
   const int fd = TG::Platform::FileOpenRead(path.c_str());
   if(fd < 0) return false;
   const std::int64_t length = TG::Platform::FileLength(fd);
   if(length > 0) mapped = TG::Platform::FileMapRead(fd, length);
   TG::Platform::FileClose(fd);
   if(mapped) mappedSize = length;
   return mapped != nullptr;
}

// The whole file through the document engine's file interface; false (and its line) when absent or short.
bool FontBytes::readWhole(const std::string &path, const bool quiet)
{
   Rml::FileInterface *const files = Rml::GetFileInterface();
   const Rml::FileHandle file = files ? files->Open(path) : 0;
   if(!file)
   {
      if(!quiet) launcherLog("[launcher] font not found: " + path);
      return false;
   }
   const std::size_t length = files->Length(file);
   read.assign(length, 0);
   const std::size_t got = length ? files->Read(read.data(), length, file) : 0;
   files->Close(file);
   if(length == 0 || got != length)
   {
      launcherLog("[launcher] font unreadable: " + path);
      read.clear();
      return false;
   }
   return true;
}

// Every file loaded so far, by path; never shrinks while faces are loaded, since they read their bytes in place.
std::map<std::string, FontBytes> &fontData()
{
   static std::map<std::string, FontBytes> data;
   return data;
}

// A face whose family the engine takes from the file.
void loadEngineFont(const char *path, const bool fallback)
{
   TG::RmlUiBackend::LoadFontFace(TG::FromUTF8(path), fallback);
}

// The regular and bold faces of one script from the first folder that has the regular one; quiet,
// since a script the installation lacks is simply not offered.
void loadScriptFaces(const std::string &file, const std::string &family)
{
   for(const char *const folder : FontFolders)
   {
      if(!loadLauncherFont(std::string(folder) + file + "-Regular.ttf", family, FontStyle::Normal, Regular, true, 0, true)) continue;
      loadLauncherFont(std::string(folder) + file + "-Bold.ttf", family, FontStyle::Normal, Bold, true, 0, true);
      return;
   }
}

} // namespace

bool loadLauncherFont(const std::string &path, const std::string &family, const FontStyle style, const FontWeight weight,
                      const bool fallbackFace, const int faceIndex, const bool quiet)
{
   auto &cache = fontData();
   auto found = cache.find(path);
   if(found == cache.end())
   {
      found = cache.try_emplace(path).first;
      if(!found->second.load(path, quiet))
      {
         cache.erase(found);
         return false;
      }
   }
   const FontBytes &bytes = found->second;
   const bool loaded = Rml::LoadFontFace(Rml::Span<const Rml::byte>(bytes.data(), bytes.size()), family, style, weight, fallbackFace, faceIndex);
   if(!loaded) launcherLog("[launcher] LoadFontFace failed: " + path);
   return loaded;
}

namespace {

// The faces after the Latin fallback, in search order: the CJK collection's fallback face, then one
// script each. Nothing searched before them serves their scripts, so loading them later changes no
// earlier choice; those the current language does not write wait until after the first frame.
enum LateFace : int { LATE_CJK, LATE_THAI, LATE_DEVANAGARI, LATE_BENGALI, LATE_TAMIL, LATE_FACES };

struct LateFaces {
   std::string cjkPath;    // the collection that loaded, empty when none did
   int         cjkFace = 0;
   int         next = LATE_FACES;   // the first not loaded yet
} late;

void loadLateFace(const int face)
{
   switch(face)
   {
      case LATE_CJK:
         if(!late.cjkPath.empty()) loadLauncherFont(late.cjkPath, "cjk-fallback-face", FontStyle::Normal, Regular, true, late.cjkFace, false);
         break;
      case LATE_THAI:       loadScriptFaces("NotoSansThai", "thai-fallback"); break;
      case LATE_DEVANAGARI: loadScriptFaces("NotoSansDevanagari", "devanagari-fallback"); break;
      case LATE_BENGALI:    loadScriptFaces("NotoSansBengali", "bengali-fallback"); break;
      case LATE_TAMIL:      loadScriptFaces("NotoSansTamil", "tamil-fallback"); break;
   }
}

void loadLateFacesBefore(const int end)
{
   for(; late.next < end; ++late.next) loadLateFace(late.next);
}

// How many of the late faces the language's own texts need at once: up to its script's face.
int lateFacesNeeded(const std::string &language, const CjkScript script)
{
   if(script != CjkScript::None) return LATE_CJK + 1;
   const std::string primary = language.substr(0, language.find_first_of("-_"));
   const struct { const char *code; int face; } scripts[] = {
      {"th", LATE_THAI}, {"hi", LATE_DEVANAGARI}, {"mr", LATE_DEVANAGARI}, {"ne", LATE_DEVANAGARI},
      {"bn", LATE_BENGALI}, {"as", LATE_BENGALI}, {"ta", LATE_TAMIL},
   };
   for(const auto &entry : scripts)
      if(primary == entry.code) return entry.face + 1;
   return 0;
}

} // namespace

void loadLauncherFonts(const std::string &language)
{
   const CjkScript script = cjkScriptOf(language);
   const int cjkFace = cjkFaceIndex(script);
   std::string cjkPath = std::string(FontFolders[0]) + CjkCollection;
   if(!loadLauncherFont(cjkPath, "cjk-fallback", FontStyle::Normal, Regular, false, cjkFace, true))
   {
      cjkPath = std::string(FontFolders[1]) + CjkCollection;
      if(!loadLauncherFont(cjkPath, "cjk-fallback", FontStyle::Normal, Regular, false, cjkFace, false)) cjkPath.clear();
   }
   // A CJK language writes its Latin too with the collection's own glyphs, which match its ideographs.
   if(!cjkPath.empty() && script != CjkScript::None)
   {
      loadLauncherFont(cjkPath, "LatoLatin", FontStyle::Normal, Regular, false, cjkFace, false);
      loadLauncherFont(cjkPath, "LatoLatin", FontStyle::Normal, Bold, false, cjkFace, false);
   }
   else
   {
      loadLauncherFont("Bin/Data/RmlUi/fonts/Lato-Regular.ttf", "LatoLatin", FontStyle::Normal, Regular, false, 0, false);
      loadLauncherFont("Bin/Data/RmlUi/fonts/Lato-Bold.ttf", "LatoLatin", FontStyle::Normal, Bold, false, 0, false);
   }
   loadEngineFont("Bin/Data/RmlUi/fonts/EBGaramond12-Bold.ttf", false);
   loadEngineFont("Bin/Data/RmlUi/fonts/Blankenburg_UNZ1A.ttf", false);
   // Fallback faces in search order: Urdu's Nastaliq only for Urdu itself, before the Arabic face.
   if(language == "ur") loadScriptFaces("NotoNastaliqUrdu", "urdu-fallback");
   loadScriptFaces("NotoSansArabic", "arabic-fallback");
   loadEngineFont("Bin/Data/RmlUi/fonts/DejaVuSans.ttf", true);
   late = LateFaces{cjkPath, cjkFace, LATE_CJK};
   loadLateFacesBefore(lateFacesNeeded(language, script));
}

void loadLateLauncherFonts() { loadLateFacesBefore(LATE_FACES); }

void dropLauncherFontData()
{
   if(!TG::RmlUiBackend::Initialised()) fontData().clear();
}
