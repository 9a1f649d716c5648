// pakwriter: packs a folder tree into a pak archive.
#include "PakWriter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;
using namespace TG;

namespace {

constexpr const char *Usage =
   "usage: pakwriter [--format 0-6] [--compression 0|1|2|5|7] [--remove PATH]... OUTPUT.pak [FOLDER]\n"
   "Every file and folder below FOLDER becomes an entry named by its path relative to FOLDER.\n";

bool ReadBytes(const fs::path &file, std::vector<std::uint8_t> &out)
{
   // Binary mode stops platforms that translate line ends from changing the data.
   std::ifstream in(file, std::ios::binary);
   out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
   return !in.bad();
}

DateTime ModifyTime(const fs::path &file)
{
   std::error_code e;
   const auto written = fs::last_write_time(file, e);
   DateTime t;
   // The file clock's epoch can differ from the system clock's, so the time is converted before it
   // is cut to whole seconds. If the time can't be read, t stays as default-constructed.
   if(!e) t.fromEpoch(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(written).time_since_epoch()).count());
   return t;
}

bool Gather(const fs::path &folder, std::uint8_t compression, std::vector<PakWriter::Item> &items, std::string &error)
{
   std::error_code e;
   // Advancing with increment(e) reports a failure through e instead of throwing; the loop then
   // stops and the check after it turns e into the message. A folder is visited before its
   // contents.
   for(fs::recursive_directory_iterator it(folder, e), end; !e && it != end; it.increment(e))
   {
      PakWriter::Item item;
      // The generic form uses forward slashes on every platform, so entry names don't depend on
      // where the tool runs.
      item.path       = fs::relative(it->path(), folder).generic_string();
      item.modifyTime = ModifyTime(it->path());
      if(it->is_directory()) item.kind = PakWriter::ItemKind::Folder;
      else
      {
         // Anything that is neither a folder nor a regular file, such as a socket, is skipped
         // without an error.
         if(!it->is_regular_file()) continue;
         if(!ReadBytes(it->path(), item.data))
         {
            error = "can't read \"" + it->path().string() + "\"";
            return false;
         }
         item.compression = compression;
      }
      items.push_back(std::move(item));
   }
   if(e) error = "can't list \"" + folder.string() + "\": " + e.message();
   return !e;
}

bool Number(const char *text, std::uint32_t &value)
{
   char *end = nullptr;
   const unsigned long v = std::strtoul(text, &end, 10);
   value = std::uint32_t(v);
   // Rejects empty text, trailing characters and values above 255: "7" passes, "7x" and "256"
   // don't. The range is checked on the wide value, before narrowing could hide an overflow, and
   // lets main cast the compression to a byte without loss.
   return *text && !*end && v <= 255;
}

} // namespace

int main(int argc, char **argv)
{
   PakWriter::Options options;
   std::uint32_t compression = 0;
   std::vector<PakWriter::Item> items;
   std::vector<std::string> positional;
   for(int i = 1; i < argc; i++)
   {
      const std::string arg = argv[i];
      const bool valued = arg == "--format" || arg == "--compression" || arg == "--remove";
      // Checked once for all three options, so the ++i in each branch below can't run past the
      // arguments.
      if(valued && i + 1 >= argc) { std::fputs(Usage, stderr); return 2; }
      if(arg == "--format") { if(!Number(argv[++i], options.version)) { std::fputs(Usage, stderr); return 2; } }
      else if(arg == "--compression") { if(!Number(argv[++i], compression)) { std::fputs(Usage, stderr); return 2; } }
      else if(arg == "--remove")
      {
         // Removals are queued while arguments are parsed, so they precede the folder's entries
         // wherever --remove stood on the command line.
         PakWriter::Item removal;
         removal.path = argv[++i];
         removal.kind = PakWriter::ItemKind::Removal;
         items.push_back(std::move(removal));
      }
      else positional.push_back(arg);
   }
   if(positional.empty() || positional.size() > 2) { std::fputs(Usage, stderr); return 2; }

   std::string error;
   // The folder is optional; without it the item list holds just the removals. Wrong usage exits
   // with 2, a failed read or write with 1.
   if(positional.size() == 2 && !Gather(positional[1], std::uint8_t(compression), items, error))
   {
      std::fprintf(stderr, "pakwriter: %s\n", error.c_str());
      return 1;
   }
   if(!PakWriter::Write(positional[0], items, options, error))
   {
      std::fprintf(stderr, "pakwriter: %s\n", error.c_str());
      return 1;
   }
   return 0;
}
