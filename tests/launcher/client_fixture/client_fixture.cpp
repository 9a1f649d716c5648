// A stand-in game client: writes "client_record.txt" beside its own executable with what it was
// started with, then ends. One line each:
//   arg <argument>          the argument vector, argv[0] first
//   cwd <folder>            the working folder
//   env <NAME=value>        the environment, in the order received
//   fd <n>                  an open descriptor (the listing's own is left out)
// The record is written to a temporary and renamed, so a reader never sees half of it.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

std::vector<int> OpenDescriptors()
{
   std::vector<int> found;
   std::error_code error;
   const fs::path listing = fs::canonical("/proc/self/fd", error);
   for(const auto &entry : fs::directory_iterator("/proc/self/fd", error))
   {
      std::error_code linkError;
      if(fs::read_symlink(entry.path(), linkError) == listing) continue;
      found.push_back(std::stoi(entry.path().filename().string()));
   }
   return found;
}

} // namespace

int main(int argc, char **argv)
{
   const std::vector<int> descriptors = OpenDescriptors();
   std::error_code error;
   const fs::path beside = fs::read_symlink("/proc/self/exe", error).parent_path();
   if(error) return 2;
   const fs::path record = beside / "client_record.txt", temporary = beside / "client_record.txt.tmp";
   {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      for(int i = 0; i < argc; ++i) out << "arg " << argv[i] << '\n';
      out << "cwd " << fs::current_path(error).string() << '\n';
      for(char **entry = environ; entry && *entry; ++entry) out << "env " << *entry << '\n';
      for(const int fd : descriptors) out << "fd " << fd << '\n';
      if(!out.flush()) return 3;
   }
   fs::rename(temporary, record, error);
   return error ? 4 : 0;
}
