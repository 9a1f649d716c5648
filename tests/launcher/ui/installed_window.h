/*
 * Builds a throwaway installation in a temporary folder and turns the X root window into numbers a
 * test can count. A test makes an InstalledCopy, runs its exe in app and reads the log back with
 * log(); RootPicture takes the screen, count judges its colours and WritePpm keeps it on disk.
 */
#pragma once
// The launcher as an installed game holds it, for the window runs of the launcher and of its test
// children, and the X root window kept as a picture.
#include "Engine/Application/ShellRun.h"
#include "Engine/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace launcher_window_test {

namespace fs = std::filesystem;
using TG::Fixture::ReadAll;
using TG::Fixture::TempFolder;

// What an installed game holds beside the launcher, copied from the build (links stay links).
struct InstalledCopy {
   explicit InstalledCopy(const char *program = LAUNCHER_EXE)
   {
      const fs::path build = LAUNCHER_BUILD_DIR;
      // Makes app as well as Bin; the copies below do not create missing parents, so this comes
      // first.
      fs::create_directories(app / "Bin");
      fs::copy_file(program, exe);
      fs::copy_file(build / "Bin" / "Engine.pak", app / "Bin" / "Engine.pak");
      for(const char *folder : {"Bin/Data", "fonts", "i18n"})
         fs::copy(build / folder, app / folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
   }
   std::string log()const { return ReadAll((app / "log_launcher.txt").string()); }

   // Members initialise in this order, before the constructor body runs: app is built from
   // folder.path and exe from app, so the three cannot be swapped.
   TempFolder  folder;
   fs::path    app = folder.path / "app";
   std::string exe = (app / "VarnhollowLauncher").string();
};

struct Picture {
   int width = 0, height = 0;
   std::vector<unsigned long> pixels;   // 0xRRGGBB
   // Pixels whose three channels each lie within the tolerance, ends included: for 0xC5 and 3, red
   // 194 to 200 counts.
   int count(const int r, const int g, const int b, const int tolerance)const
   {
      int n = 0;
      for(const unsigned long p : pixels)
         n += std::abs(int(p >> 16 & 0xFF) - r) <= tolerance && std::abs(int(p >> 8 & 0xFF) - g) <= tolerance && std::abs(int(p & 0xFF) - b) <= tolerance;
      return n;
   }
};

inline Picture RootPicture(::Display *const x)
{
   Picture picture;
   XWindowAttributes attributes;
   XGetWindowAttributes(x, DefaultRootWindow(x), &attributes);
   picture.width = attributes.width;
   picture.height = attributes.height;
   XImage *const image = XGetImage(x, DefaultRootWindow(x), 0, 0, picture.width, picture.height, AllPlanes, ZPixmap);
   // Without an image the size stays set but pixels is empty, so count gives 0.
   if(!image) return picture;
   for(int y = 0; y < picture.height; y++)
      for(int px = 0; px < picture.width; px++) picture.pixels.push_back(XGetPixel(image, px, y) & 0xFFFFFF);
   XDestroyImage(image);
   return picture;
}

inline void WritePpm(const Picture &picture, const fs::path &file)
{
   fs::create_directories(file.parent_path());
   std::ofstream out(file, std::ios::binary);
   out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
   for(const unsigned long p : picture.pixels)
   {
      const char rgb[3] = {char(p >> 16 & 0xFF), char(p >> 8 & 0xFF), char(p & 0xFF)};
      out.write(rgb, 3);
   }
}

} // namespace launcher_window_test
