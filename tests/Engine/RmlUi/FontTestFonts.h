#pragma once
// Debian's fonts and the generated ones the font engine tests load, and the document engine
// started with the program's own font engine and a recording log.
#include <fstream>
#include <iterator>
#include <list>
#include <string>
#include <vector>

#include "RmlTestEnv.h"
#include "RmlUi/Core/FontEngineInterface.h"

namespace FontFiles {

inline const std::string Lato = "/usr/share/fonts/truetype/lato/Lato-Regular.ttf";
inline const std::string LatoBold = "/usr/share/fonts/truetype/lato/Lato-Bold.ttf";
inline const std::string LatoItalic = "/usr/share/fonts/truetype/lato/Lato-Italic.ttf";
inline const std::string DejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string CjkRegular = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
inline const std::string CjkBold = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
inline const std::string Emoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
inline const std::string Variable = VARIABLE_FONT;
inline const std::string WidthVariable = WIDTH_VARIABLE_FONT;

inline std::vector<Rml::byte> read(const std::string &path)
{
   std::ifstream in(path, std::ios::binary);
   return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace FontFiles

// The library initialised with the program's font engine (or the one given), its log recorded
// from the start, files read by path; shut down after each test.
class FontEngineTest : public testing::Test {
protected:
   void SetUp() override
   {
      Rml::SetSystemInterface(&system);
      if(engine) Rml::SetFontEngineInterface(engine);
      ASSERT_TRUE(Rml::Initialise());
      fonts = Rml::GetFontEngineInterface();
      ASSERT_NE(fonts, nullptr);
   }
   void TearDown() override
   {
      Rml::Shutdown();
      Rml::SetFontEngineInterface(nullptr);
      Rml::SetSystemInterface(nullptr);
   }

   std::vector<std::string> messages(Rml::Log::Type type)const
   {
      std::vector<std::string> out;
      for(const LoggedLine &line : system.linesOf(type)) out.push_back(line.message);
      return out;
   }
   Rml::FontFaceHandle handle(const char *family, int size = 16, Rml::Style::FontWeight weight = Rml::Style::FontWeight::Normal,
                              Rml::Style::FontStyle style = Rml::Style::FontStyle::Normal)
   {
      return fonts->GetFontFaceHandle(family, style, weight, size);
   }

   const std::vector<Rml::byte> &kept(const std::string &path)   // memory that outlives the engine's faces
   {
      return keep.emplace_back(FontFiles::read(path));
   }

   std::list<std::vector<Rml::byte>> keep;       // freed only after the engine has shut down
   Rml::FontEngineInterface *engine = nullptr;   // set before SetUp for an engine of the test's own
   Rml::FontEngineInterface *fonts = nullptr;
   RecordingSystemInterface  system;
};
