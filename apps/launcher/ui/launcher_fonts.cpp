#include "ui/launcher_fonts.h"

#include "i18n/languages.h"
#include "shell/launcher_log.h"

#include "Misc/Str.h"
#include "Misc/Text.h"
#include "RmlUi/RmlUiBackend.h"

#include <RmlUi/Core/Core.h>
#include <RmlUi/Core/FileInterface.h>

#include <map>
#include <vector>

namespace {

using Rml::Style::FontStyle;
using Rml::Style::FontWeight;

constexpr const char *CjkCollection = "NotoSansCJK-Regular.ttc";
constexpr const char *FontFolders[] = {"fonts/", "../client/fonts/"};
constexpr FontWeight  Regular = FontWeight::Normal, Bold = FontWeight::Bold;

// Every file read so far, by path; never shrinks, since loaded faces read their bytes in place.
std::map<std::string, std::vector<Rml::byte>> &fontData()
{
   static std::map<std::string, std::vector<Rml::byte>> data;
   return data;
}

// The whole file through the document engine's file interface; false (and its line) when absent or short.
bool readFontFile(const std::string &path, const bool quiet, std::vector<Rml::byte> &bytes)
{
   Rml::FileInterface *const files = Rml::GetFileInterface();
   const Rml::FileHandle file = files ? files->Open(path) : 0;
   if(!file)
   {
      if(!quiet) launcherLog("[launcher] font not found: " + path);
      return false;
   }
   const std::size_t length = files->Length(file);
   bytes.assign(length, 0);
   const std::size_t read = length ? files->Read(bytes.data(), length, file) : 0;
   files->Close(file);
   if(length == 0 || read != length)
   {
      launcherLog("[launcher] font unreadable: " + path);
      bytes.clear();
      return false;
   }
   return true;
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
      std::vector<Rml::byte> bytes;
      if(!readFontFile(path, quiet, bytes)) return false;
      found = cache.emplace(path, std::move(bytes)).first;
   }
   const std::vector<Rml::byte> &bytes = found->second;
   const bool loaded = Rml::LoadFontFace(Rml::Span<const Rml::byte>(bytes.data(), bytes.size()), family, style, weight, fallbackFace, faceIndex);
   if(!loaded) launcherLog("[launcher] LoadFontFace failed: " + path);
   return loaded;
}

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
   if(!cjkPath.empty()) loadLauncherFont(cjkPath, "cjk-fallback-face", FontStyle::Normal, Regular, true, cjkFace, false);
   loadScriptFaces("NotoSansThai", "thai-fallback");
   loadScriptFaces("NotoSansDevanagari", "devanagari-fallback");
   loadScriptFaces("NotoSansBengali", "bengali-fallback");
   loadScriptFaces("NotoSansTamil", "tamil-fallback");
}

void dropLauncherFontData()
{
   if(!TG::RmlUiBackend::Initialised()) fontData().clear();
}
