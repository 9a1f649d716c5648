#pragma once
// The launcher document started for real over the engine's device on lavapipe, in a fresh working
// folder that holds the build's document, with a font engine that records what is registered and a
// file interface that serves made-up font files (each file's bytes are its own path) beside the
// real files of the folder.
#include "Engine/RmlUi/BackendFixture.h"
#include "Engine/TempFolder.h"

#include "feed/feed_document.h"
#include "i18n/languages.h"
#include "i18n/messages.h"
#include "ui/launcher_fonts.h"
#include "ui/launcher_ui.h"
#include "ui/launcher_ui_internal.h"

#include "ElementTree.h"

#include <RmlUi/Core/FileInterface.h>
#include <RmlUi/Core/FontEngineInterface.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace launcher_ui_test {

namespace fs = std::filesystem;

struct FontLoad {
   std::string file;          // the made-up file's path, or the path an engine load named
   std::string family;        // empty for the engine's loads, which take it from the file
   int         weight = 0;
   bool        fallback = false;
   int         face = 0;
   bool operator==(const FontLoad &o)const
   {
      return file == o.file && family == o.family && weight == o.weight && fallback == o.fallback && face == o.face;
   }
};

inline std::ostream &operator<<(std::ostream &out, const FontLoad &l)
{
   return out << l.file << " '" << l.family << "' " << l.weight << (l.fallback ? " fallback" : "") << " face " << l.face;
}

struct RecordingFonts : Rml::FontEngineInterface {
   std::vector<FontLoad> loads;
   bool LoadFontFace(Rml::Span<const Rml::byte> data, const int face, const Rml::String &family, Rml::Style::FontStyle,
                     const Rml::Style::FontWeight weight, const bool fallback)override
   {
      loads.push_back({std::string(reinterpret_cast<const char *>(data.data()), data.size()), family, int(weight), fallback, face});
      return true;
   }
   bool LoadFontFace(const Rml::String &file, const int face, const bool fallback, const Rml::Style::FontWeight weight)override
   {
      loads.push_back({file, "", int(weight), fallback, face});
      return true;
   }
};

struct MadeUpFiles : Rml::FileInterface {
   std::map<std::string, std::string> files;   // path: bytes
   std::map<std::string, int>         opens;   // per made-up path
   struct Open { const std::string *bytes; std::FILE *real; std::size_t at; };
   std::vector<Open> handles;                  // handle = index + 1

   void add(const std::string &path, std::string bytes = {}) { files[path] = bytes.empty() ? path : bytes; }

   Rml::FileHandle Open(const Rml::String &path)override
   {
      const auto made = files.find(path);
      if(made != files.end())
      {
         opens[path]++;
         handles.push_back({&made->second, nullptr, 0});
      }
      else
      {
         std::FILE *const real = std::fopen(path.c_str(), "rb");
         if(!real || path.find("/fonts/") != std::string::npos || path.rfind("fonts/", 0) == 0)
         {
            if(real) std::fclose(real);
            return 0;                          // every font the test wants is made up
         }
         handles.push_back({nullptr, real, 0});
      }
      return Rml::FileHandle(handles.size());
   }
   void Close(const Rml::FileHandle h)override
   {
      if(handles[h - 1].real) std::fclose(handles[h - 1].real);
      handles[h - 1] = {};
   }
   std::size_t Read(void *buffer, const std::size_t size, const Rml::FileHandle h)override
   {
      auto &o = handles[h - 1];
      if(o.real) return std::fread(buffer, 1, size, o.real);
      const std::size_t n = std::min(size, o.bytes->size() - o.at);
      std::memcpy(buffer, o.bytes->data() + o.at, n);
      o.at += n;
      return n;
   }
   bool Seek(const Rml::FileHandle h, const long offset, const int origin)override
   {
      auto &o = handles[h - 1];
      if(o.real) return std::fseek(o.real, offset, origin) == 0;
      const long base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? long(o.at) : long(o.bytes->size());
      o.at = std::size_t(base + offset);
      return true;
   }
   std::size_t Tell(const Rml::FileHandle h)override
   {
      auto &o = handles[h - 1];
      return o.real ? std::size_t(std::ftell(o.real)) : o.at;
   }
};

// An element's inline property as the document engine keeps it; null when not set.
inline const Rml::Property *inlineProperty(const Rml::Element &element, const Rml::PropertyId id)
{
   for(const auto &[which, property] : Rml::ElementTree::Style(element)->inline_properties)
      if(which == id) return &property;
   return nullptr;
}

// The document and its sheets as the build lays them out, in the working folder.
inline void placeDocument(const fs::path &folder)
{
   const fs::path target = folder / "Bin/Data/RmlUi";
   fs::create_directories(target);
   fs::copy(std::string(LAUNCHER_ASSETS) + "/RmlUi", target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
   fs::copy_file(std::string(LAUNCHER_ASSETS) + "/splash.png", target / "splash.png", fs::copy_options::overwrite_existing);
}

// The launcher's UI started in its own folder; `start` runs initUi after the test arranged the
// language, the files and the environment.
class LauncherUi : public TG::Fixture::EngineDevice {
protected:
   void SetUp() override
   {
      EngineDevice::SetUp();
      if(HasFatalFailure()) return;
      TG::ImageTypeUsageFill(gpu.physicalDevice);
      TG::Fixture::UseDisplay(1280, 760);
      TG::Fixture::DrawRecord::install();
      TG::Fixture::ImeRecord::install();
      previousFolder = fs::current_path();
      fs::current_path(folder.path);
      placeDocument(folder.path);
      setLanguage("en");
   }
   void TearDown() override
   {
      shutdownUi();
      showNews(FeedNews{});                // the news panel lives for the process: the links the start seeded go
      dropLauncherFontData();
      fs::current_path(previousFolder);
      installCatalogs(LanguageInfo(), {});
      TG::RmlUiBackend::DrawCalls = TG::RmlUiBackend::EngineDrawCalls;
      TG::RmlUiBackend::Ime = TG::RmlUiBackend::EngineIme;
      for(TG::Int slot = 0; slot < TG::VkFrameSlots; slot++) TG::VkRetireFrameSlot(slot);
      EngineDevice::TearDown();
   }

   void setLanguage(const std::string &code, const bool rtl = false, std::vector<LanguageCatalog> chain = {})
   {
      LanguageInfo info;
      info.code = info.name = code;
      info.rtl = rtl;
      installCatalogs(info, std::move(chain));
   }
   // Every font file of a complete installation, made up.
   void addAllFonts()
   {
      files.add("fonts/NotoSansCJK-Regular.ttc");
      files.add("Bin/Data/RmlUi/fonts/Lato-Regular.ttf");
      files.add("Bin/Data/RmlUi/fonts/Lato-Bold.ttf");
      for(const char *script : {"NotoNastaliqUrdu", "NotoSansArabic", "NotoSansThai", "NotoSansDevanagari", "NotoSansBengali", "NotoSansTamil"})
         for(const char *weight : {"-Regular.ttf", "-Bold.ttf"}) files.add(std::string("fonts/") + script + weight);
   }
   bool start()
   {
      Rml::SetFontEngineInterface(&fonts);
      Rml::SetFileInterface(&files);
      return initUi();
   }
   // The made-up faces registered under one family, in order.
   std::vector<FontLoad> family(const std::string &name)const
   {
      std::vector<FontLoad> found;
      for(const FontLoad &l : fonts.loads)
         if(l.family == name) found.push_back(l);
      return found;
   }
   Rml::Element *element(const char *id) { return findElement(id); }

   TG::Fixture::TempFolder folder;
   fs::path                previousFolder;
   RecordingFonts          fonts;
   MadeUpFiles             files;
   LogLines                log;
};

} // namespace launcher_ui_test
