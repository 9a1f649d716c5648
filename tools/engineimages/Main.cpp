// engineimages FOLDER: writes the renderer's start-up images below FOLDER ("Img/...").
#include "EngineImages.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

int main(int argc, char **argv)
{
   if(argc != 2) { std::fprintf(stderr, "usage: engineimages FOLDER\n"); return 2; }
   std::vector<TG::EngineImages::Output> files;
   // Every image is made before the folder is touched, so a failure here leaves the existing files
   // as they were.
   if(!TG::EngineImages::MakeAll(files)) { std::fprintf(stderr, "engineimages: an image could not be made\n"); return 1; }
   for(const TG::EngineImages::Output &file : files) {
      // The temporary file lies beside its target, so the rename stays within one folder and
      // replaces the old file in one step.
      const fs::path target = fs::path(argv[1]) / file.name, part = target.string() + ".part";
      std::error_code e;
      // An error here is not tested by itself: without the folder the stream below can't open, and
      // that is reported.
      fs::create_directories(target.parent_path(), e);
      {
         std::ofstream out(part, std::ios::binary | std::ios::trunc);
         out.write(reinterpret_cast<const char *>(file.bytes.data()), std::streamsize(file.bytes.size()));
         if(!out.good()) { std::fprintf(stderr, "engineimages: can't write %s\n", part.c_str()); return 1; }
      }
      fs::rename(part, target, e);
      if(e) { std::fprintf(stderr, "engineimages: can't move %s into place\n", target.c_str()); return 1; }
   }
   return 0;
}
