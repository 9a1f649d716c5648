// guidata: writes a sample file of one GUI data format and version, for looking at the layout or
// starting a resource by hand.
//   guidata pimg <version 0|1> <out>
//   guidata imga <version 0, 1 or 2> <out>
//   guidata txds <version 0 to 4> <out>
//   guidata gstl <version 0 to 9> <out>
//   guidata gskn <version 0 to 2> <out>
//   guidata font <version 5|6> <out> <face file> <pixel height>   (drawn through FreeType)
//   guidata engine <folder> <face file>   the engine's own GUI data below folder (the build runs it)
#include "GuiData.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace Gd = TG::GuiData;

namespace {

std::array<std::uint8_t, 4> White(int, int) { return {255, 255, 255, 255}; }

int Usage()
{
   std::fprintf(stderr, "usage: guidata pimg <0|1> <out> | guidata imga <0|1|2> <out> | guidata txds <0-4> <out> | guidata gstl <0-9> <out> | guidata gskn <0-2> <out>"
                        " | guidata font <5|6> <out> <face file> <pixel height> | guidata engine <folder> <face file>\n");
   return 2;
}

} // namespace

// Every file written whole, or a message and nothing half-written left under its name.
int WriteEngine(const std::string &folder, const std::string &face)
{
   std::string error;
   const std::vector<Gd::EngineFile> files = Gd::EngineGui(face, error);
   if(files.empty()) { std::fprintf(stderr, "guidata: %s\n", error.c_str()); return 1; }
   for(const Gd::EngineFile &f : files)
   {
      const std::filesystem::path path = std::filesystem::path(folder) / f.path;
      std::error_code ec;
      std::filesystem::create_directories(path.parent_path(), ec);
      const std::filesystem::path temp = path.string() + ".part";
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char *>(f.bytes.data()), std::streamsize(f.bytes.size()));
      out.close();
      if(!out) { std::fprintf(stderr, "guidata: %s could not be written\n", path.c_str()); std::filesystem::remove(temp, ec); return 1; }
      std::filesystem::rename(temp, path, ec);
      if(ec) { std::fprintf(stderr, "guidata: %s could not be written\n", path.c_str()); std::filesystem::remove(temp, ec); return 1; }
   }
   return 0;
}

int main(int argc, char **argv)
{
   if(argc == 4 && !std::strcmp(argv[1], "engine")) return WriteEngine(argv[2], argv[3]);
   if(argc != 4 && !(argc == 6 && !std::strcmp(argv[1], "font"))) return Usage();
   char *end = nullptr;
   const unsigned long version = std::strtoul(argv[2], &end, 10);
   if(!*argv[2] || *end) return Usage();
   Gd::Bytes bytes;
   const Gd::Bytes image = Gd::Image(4, 4, White);
   if(!std::strcmp(argv[1], "pimg") && version <= 1)
   {
      Gd::PanelImageFields p;
      p.borders = {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f};
      p.top = p.bottom = 0.1f;
      p.texColumns = {0.25f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f};
      p.texTop = 0.25f;
      p.texBottom = 0.75f;
      p.minSize = {0.2f, 0.2f};
      p.innerPadding = {0.1f, 0.1f, 0.1f, 0.1f};
      bytes = Gd::PanelImage(std::uint32_t(version), p, image);
   }
   else if(!std::strcmp(argv[1], "imga") && version <= 2)
   {
      Gd::AtlasPart part;
      part.name = u"sample";
      part.area = {0, 0, 4, 4};
      bytes = Gd::ImageAtlas(std::uint32_t(version), {part}, {image});
   }
   else if(!std::strcmp(argv[1], "txds") && version <= 4 && argc == 4)
   {
      Gd::TextStyleFields t;
      t.font = u"Gui/sample.font";
      bytes = Gd::TextStyle(std::uint32_t(version), t);
   }
   else if(!std::strcmp(argv[1], "gstl") && version <= 9 && argc == 4)
   {
      Gd::PanelFields p;
      p.borderSize = 0.01f;
      p.size = 0.01f;
      p.names[Gd::PANEL_CENTER] = u"sample.img";
      bytes = Gd::Panel(std::uint32_t(version), p);
   }
   else if(!std::strcmp(argv[1], "gskn") && version <= 2 && argc == 4)
   {
      Gd::SkinFields s;                    // every record in the newest version the file version takes
      if(version == 0) s.list.version = s.panelImagePair.version = s.field.version = s.window.version = 0;
      s.button.normal.name = u"sample.pimg";
      bytes = Gd::Skin(std::uint32_t(version), s);
   }
   else if(!std::strcmp(argv[1], "font") && (version == 5 || version == 6) && argc == 6)
   {
      Gd::RasterOptions o;
      o.version = std::uint32_t(version);
      o.pixelHeight = std::atoi(argv[5]);
      std::string error;
      bytes = Gd::RasterFont(argv[4], o, error);
      if(bytes.empty()) { std::fprintf(stderr, "guidata: %s\n", error.c_str()); return 1; }
   }
   else return Usage();
   if(image.empty()) { std::fprintf(stderr, "guidata: the sample image could not be made\n"); return 1; }
   std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
   out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
   out.close();
   if(!out) { std::fprintf(stderr, "guidata: %s could not be written\n", argv[3]); std::remove(argv[3]); return 1; }
   return 0;
}
