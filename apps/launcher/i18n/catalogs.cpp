/*
 * Builds one language's key-to-text table from its catalog.bundle and the loose .json files in the
 * same folder. Bundle members enter a map sorted by file name first, and loose files then fill in
 * only the names the bundle lacks. The sources are parsed in that order and flattened into a
 * single table, where the first text stored for a key wins. Problems are logged with the source's
 * label and loading goes on, so the caller gets a catalog even when it is partial or empty.
 */
#include "i18n/catalogs.h"

#include "shell/launcher_log.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

// The lowest byte comes first: bytes 01 02 give 0x0201, which is 513. A count above 8 would shift
// the high bytes out of the result.
std::uint64_t readLittle(const unsigned char *bytes, int count)
{
   std::uint64_t value = 0;
   for(int i = count - 1; i >= 0; i--) value = value << 8 | bytes[i];
   return value;
}

// A short read counts as failure even when some bytes arrived, so out may then be partly filled.
bool readExactly(std::ifstream &file, void *out, std::size_t count)
{
   file.read(static_cast<char *>(out), std::streamsize(count));
   return file.gcount() == std::streamsize(count);
}

// The error_code overload turns a missing or unreadable path into false instead of an exception.
bool isRegularFile(const std::string &path)
{
   std::error_code ec;
   return fs::is_regular_file(path, ec);
}

struct CatalogSource {
   std::string label;
   std::string text;
};

using SourcesByName = std::map<std::string, CatalogSource>; // std::string orders byte-wise

void addBundleSources(const std::string &path, SourcesByName &sources)
{
   std::vector<BundleMember> members;
   std::string error;
   // A failure is logged but does not end the function: members read before the failing one are
   // still in the vector and get used. After a bad index the vector is empty.
   if(!readBundleCatalogs(path, members, &error)) launcherLog("[i18n] " + error);
   for(BundleMember &member : members)
   {
      const std::string label = path + " (" + member.first + ")";
      // try_emplace keeps the first of two members with the same name.
      sources.try_emplace(member.first, CatalogSource{label, std::move(member.second)});
   }
}

void addLooseSources(const std::string &folder, const std::string &code, SourcesByName &sources)
{
   std::error_code ec;
   fs::directory_iterator it(folder, ec);
   int ignored = 0;
   // When the folder cannot be opened, or an increment fails, ec stops the loop and the names
   // gathered so far stay.
   for(; !ec && it != fs::directory_iterator(); it.increment(ec))
   {
      const std::string name = it->path().filename().string();
      if(!isCatalogFileName(name)) continue;
      // File names within one folder are distinct, so a name already present came from the bundle,
      // which takes precedence.
      if(sources.count(name)) { ignored++; continue; }
      const std::string path = it->path().string();
      std::string bytes;
      if(!readFileBytes(path, bytes)) { launcherLog("[i18n] cannot read " + path); continue; }
      sources.emplace(name, CatalogSource{path, std::move(bytes)});
   }
   if(ignored > 0)
      launcherLog("[i18n] " + code + ": " + std::to_string(ignored)
                  + " loose catalog file(s) beside the bundle ignored (left by an older release)");
}

} // namespace

const std::string *LanguageCatalog::find(std::string_view key) const
{
   const auto it = texts.find(key);
   return it == texts.end() ? nullptr : &it->second;
}

std::string bundlePath(const std::string &catalogDir, const std::string &code)
{
   return catalogDir + "/" + code + "/catalog.bundle";
}

bool isCatalogFileName(std::string_view name)
{
   // Six bytes means at least one character before the extension, so ".json" alone is refused. The
   // comparison is case-sensitive.
   return name.size() >= 6 && name.substr(name.size() - 5) == ".json" && name != "lore.json" && name != "help.json";
}

bool readFileBytes(const std::string &path, std::string &bytes)
{
   std::error_code ec;
   // On some platforms opening a directory as a stream succeeds, so directories are turned away
   // first.
   if(fs::is_directory(path, ec)) return false;
   std::ifstream file(path, std::ios::binary);
   if(!file) return false;
   file.seekg(0, std::ios::end);
   const std::streamoff size = file.tellg();
   if(size < 0) return false;
   file.seekg(0, std::ios::beg);
   bytes.resize(std::size_t(size));
   // An empty file succeeds with empty bytes, since zero bytes were wanted and zero were read.
   return readExactly(file, bytes.data(), bytes.size());
}

// Reads only the index: an 8-byte signature and a 4-byte count, then per member a 2-byte name
// length, the name, an 8-byte offset and an 8-byte length, all little-endian. On failure entries
// keeps the members accepted before the bad one, so callers must check the result.
bool loadCatalogBundle(const std::string &path, std::vector<BundleEntry> &entries, std::string *error)
{
   entries.clear();
   const auto failWith = [error](const std::string &text) { if(error) *error = text; return false; };
   std::error_code ec;
   std::ifstream file(path, std::ios::binary);
   if(!file || fs::is_directory(path, ec)) return failWith("cannot read " + path);
   file.seekg(0, std::ios::end);
   // tellg gives -1 on failure; without the clamp, the unsigned conversion would make that a huge
   // size.
   const std::uint64_t size = std::uint64_t(std::max<std::streamoff>(file.tellg(), 0));
   file.seekg(0, std::ios::beg);

   unsigned char head[12];
   if(!readExactly(file, head, sizeof head) || std::string_view(reinterpret_cast<char *>(head), 8) != "VNHI18B1")
      return failWith(path + " is not an i18n bundle");
   const std::uint64_t count = readLittle(head + 8, 4);
   if(count > MaxBundleMembers) return failWith(path + ": too many members");

   for(std::uint64_t i = 0; i < count; i++)
   {
      unsigned char lengthBytes[2];
      if(!readExactly(file, lengthBytes, 2)) return failWith(path + ": truncated index");
      BundleEntry entry;
      entry.name.resize(std::size_t(readLittle(lengthBytes, 2)));
      if(!entry.name.empty() && !readExactly(file, entry.name.data(), entry.name.size()))
         return failWith(path + ": truncated index");
      unsigned char place[16];
      if(!readExactly(file, place, 16)) return failWith(path + ": truncated index");
      if(entry.name.empty() || entry.name.find_first_of("/\\") != std::string::npos)
         return failWith(path + ": a member has a bad name");
      entry.offset = readLittle(place, 8);
      entry.length = readLittle(place + 8, 8);
      // Subtracting avoids the wrap that offset + length could cause. With size 100 and offset 90,
      // a length of 20 exceeds the remaining 10 and is refused; the first test keeps the
      // subtraction from going below zero.
      if(entry.offset > size || entry.length > size - entry.offset)
         return failWith(path + ": " + entry.name + " runs past the end");
      entries.push_back(std::move(entry));
   }
   return true;
}

bool readBundleCatalogs(const std::string &path, std::vector<BundleMember> &members, std::string *error)
{
   members.clear();
   std::vector<BundleEntry> entries;
   if(!loadCatalogBundle(path, entries, error)) return false;
   std::ifstream file(path, std::ios::binary);
   for(const BundleEntry &entry : entries)
   {
      if(!isCatalogFileName(entry.name)) continue;
      // loadCatalogBundle has checked the length against the file size, which bounds this
      // allocation.
      std::string data(std::size_t(entry.length), '\0');
      if(entry.length > 0)
      {
         // seekg does nothing on a stream in a failed state, so the state is reset before each
         // seek.
         file.clear();
         file.seekg(std::streamoff(entry.offset), std::ios::beg);
         if(!file || !readExactly(file, data.data(), data.size()))
         {
            if(error) *error = path + ": cannot read " + entry.name;
            return false;
         }
      }
      members.emplace_back(entry.name, std::move(data));
   }
   return true;
}

// Nested objects become dotted keys: {"menu":{"play":"Go"}} stores "menu.play". A key starting
// with '@' is skipped at any depth, together with what lies under it. A value that is neither
// string nor object is passed over; only the first one is reported in error, and the rest of the
// tree is still stored.
void flattenCatalogObject(const I18nJsonValue &object, const std::string &prefix, LanguageCatalog &catalog,
                          std::vector<std::string> *duplicates, std::string &error)
{
   for(const I18nJsonMember &member : object.members)
   {
      if(!member.key.empty() && member.key[0] == '@') continue;
      const std::string key = prefix.empty() ? member.key : prefix + "." + member.key;
      if(member.value.kind == I18nJsonKind::Object)
      {
         flattenCatalogObject(member.value, key, catalog, duplicates, error);
         continue;
      }
      if(member.value.kind != I18nJsonKind::String)
      {
         if(error.empty()) error = "\"" + key + "\" is not a string";
         continue;
      }
      // The table may already hold keys from earlier sources, so duplicates lists repeats across
      // files as well as within one.
      if(!catalog.texts.try_emplace(key, member.value.text).second && duplicates) duplicates->push_back(key);
   }
}

// False does not mean nothing was added: invalid JSON or a non-object top level leaves the catalog
// alone, but after a non-string value the good strings stay in it.
bool parseCatalogText(LanguageCatalog &catalog, std::string_view text, std::string *error,
                      std::vector<std::string> *duplicates)
{
   I18nJsonValue root;
   std::string message;
   if(!parseI18nJson(text, root, &message))
   {
      if(error) *error = message;
      return false;
   }
   if(root.kind != I18nJsonKind::Object)
   {
      if(error) *error = "top level is not an object";
      return false;
   }
   // message is still empty here because a successful parse leaves it untouched, so any text in it
   // afterwards comes from flattening.
   flattenCatalogObject(root, "", catalog, duplicates, message);
   if(message.empty()) return true;
   if(error) *error = message;
   return false;
}

LanguageCatalog loadLanguageCatalog(const std::string &catalogDir, const std::string &code)
{
   LanguageCatalog catalog;
   catalog.code = code;
   if(catalogDir.empty()) return catalog;

   SourcesByName sources;
   const std::string bundle = bundlePath(catalogDir, code);
   // The bundle has to go first, because addLooseSources decides what to ignore by looking at what
   // is already in the map.
   if(isRegularFile(bundle)) addBundleSources(bundle, sources);
   addLooseSources(catalogDir + "/" + code, code, sources);

   // Going by sorted name makes the winner of a repeated key independent of directory order:
   // a.json beats b.json.
   for(const auto &[name, source] : sources)
   {
      std::string error;
      std::vector<std::string> duplicates;
      if(!parseCatalogText(catalog, source.text, &error, &duplicates))
         launcherLog("[i18n] " + source.label + ": " + error);
      for(const std::string &key : duplicates) launcherLog("[i18n] duplicate key " + key + " in " + source.label);
   }
   return catalog;
}
