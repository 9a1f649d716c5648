/*
 * Turns a manifest's JSON text into a Manifest and decides whether its contents may be installed.
 * parseManifest checks only the JSON shape and the number ranges, so a caller runs
 * validateManifest on its result before using a path or hash; that makes two passes over the tree,
 * checkWhole and then checkNames, and stops at the first fault. Versions are compared as digit
 * strings by versionLess, on which isRollback builds. Nothing here touches the disk or keeps state
 * between calls.
 */
#include "patcher/manifest.h"

#include "shell/json.h"
#include "shell/platform_helpers.h"

#include <array>
#include <cmath>
#include <set>

namespace vnhinstall {
namespace {

constexpr std::uint64_t MaxFileBytes = 4294967296ull; // 2^32, inclusive

// Returns false in every case, so a check can report and leave in one statement; error may be
// null.
bool fail(std::string *error, const std::string &text)
{
   if(error) *error = text;
   return false;
}

// A JSON number that is a whole count within lowest..MaxFileBytes.
bool readCount(const JsonValue &value, const std::uint64_t lowest, std::uint64_t &out)
{
   const double number = value.number;
   if(!std::isfinite(number) || std::floor(number) != number) return false;
   // The range is checked before the cast, because converting a double outside the target's range
   // is undefined. 2^32 is exact in a double.
   if(number < double(lowest) || number > double(MaxFileBytes)) return false;
   out = std::uint64_t(number);
   return true;
}

// Strings fall back to empty here and are left for validateManifest to refuse; the two sizes are
// checked at once.
bool readEntry(const JsonValue &item, ManifestEntry &entry, std::string *error)
{
   if(item.type != JsonType::Object) return fail(error, "tree entry is not an object");
   entry.path      = item.member("path").asString("");
   entry.sha256    = item.member("sha256").asString("");
   entry.component = item.member("component").asString("");
   entry.exec      = item.member("exec").asBool(false);
   const JsonValue &size = item.member("size");
   if(size.type != JsonType::Number) return fail(error, "tree entry " + entry.path + " has no size");
   if(!readCount(size, 0, entry.size)) return fail(error, "tree entry " + entry.path + " has a bad size");
   const JsonValue &zsize = item.member("zsize");
   entry.zsize = 0;
   // A zsize that is not a number leaves 0, meaning stored uncompressed, while a written 0 is
   // refused because the lowest count is 1.
   if(zsize.type == JsonType::Number && !readCount(zsize, 1, entry.zsize))
      return fail(error, "tree entry " + entry.path + " has a bad zsize");
   return true;
}

bool isLowerHex(const char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool isValidSha256(const std::string &text)
{
   if(text.size() != 64) return false;
   for(const char c : text)
      if(!isLowerHex(c)) return false;
   return true;
}

// "voice-ja" passes, "3d" fails on its first character, and 33 characters are one too many.
bool isValidComponent(const std::string &text)
{
   if(text.empty()) return true;
   if(text.size() > 32 || text[0] < 'a' || text[0] > 'z') return false;
   for(const char c : text)
      if(!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
   return true;
}

bool endsWith(const std::string &text, const std::string &tail)
{
   // The length test comes first, since the subtraction would wrap for a text shorter than the
   // tail.
   return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// For ".vnh-patch-state" this matches the name itself and ".vnh-patch-state/x", but not
// ".vnh-patch-state2"; the added slash keeps longer names apart. folded must already be lower
// case.
bool namesOrIsBelow(const std::string &folded, const std::string &name)
{
   return folded == name || folded.rfind(name + "/", 0) == 0;
}

bool checkWhole(const Manifest &manifest, std::string *error)
{
   if(manifest.tree.empty()) return fail(error, "manifest has an empty tree");
   if(manifest.buildId.empty()) return fail(error, "manifest has no buildId");
   std::set<std::string> seen;
   for(const ManifestEntry &entry : manifest.tree)
   {
      const std::string &path = entry.path;
      if(!isSafeManifestPath(path)) return fail(error, "unsafe path in manifest: " + path);
      // Windows file names ignore case, so "Data/A.pak" and "data/a.pak" would be one file and
      // count as a duplicate.
      const std::string folded = toLowerAscii(path);
      if(!seen.insert(folded).second) return fail(error, "duplicate path in manifest: " + path);
      if(!isValidSha256(entry.sha256)) return fail(error, "bad sha256 for " + path);
      if(entry.size > MaxFileBytes) return fail(error, "bad size for " + path);
      if(!isValidComponent(entry.component)) return fail(error, "bad component for " + path);
      const std::string first = folded.substr(0, folded.find('/'));
      if(first == ".vnh-patch-lock" || first == ".vnh-install")
         return fail(error, "manifest writes into .vnh-install/: " + path);
   }
   return true;
}

bool hasUnsafeByte(const std::string &path)
{
   for(const char c : path)
   {
      // Without the cast a UTF-8 byte above 0x7F could be a negative char and pass for a control
      // character.
      const unsigned char byte = static_cast<unsigned char>(c);
      if(byte < 0x20 || byte == 0x7F || c == ':') return true;
   }
   return false;
}

// Windows drops a trailing dot or space, so "a.txt." would land on "a.txt" although the duplicate
// test sees two names.
bool hasBadSegmentEnd(const std::string &path)
{
   for(std::size_t i = 0; i < path.size(); ++i)
   {
      const bool segmentEnd = i + 1 == path.size() || path[i + 1] == '/';
      if(segmentEnd && (path[i] == '.' || path[i] == ' ')) return true;
   }
   return false;
}

bool checkNames(const Manifest &manifest, std::string *error)
{
   static const std::array<const char *, 6> Reserved = {".vnh-patch-state", ".vnh-patch-aside", ".vnh-patch-version",
                                                        ".vnh-patch-incomplete", ".vnh-patch-lock", ".vnh-install-options"};
   for(const ManifestEntry &entry : manifest.tree)
   {
      const std::string &path = entry.path;
      const std::string folded = toLowerAscii(path);
      for(const char *name : Reserved)
         if(namesOrIsBelow(folded, name)) return fail(error, "manifest writes the patcher's own " + path);
      if(endsWith(folded, ".part")) return fail(error, "manifest path ends in .part: " + path);
      if(hasUnsafeByte(path)) return fail(error, "unsafe character in manifest path: " + path);
      if(hasBadSegmentEnd(path)) return fail(error, "path segment ends in '.' or ' ': " + path);
   }
   return true;
}

// Digit strings compare as numbers: the shorter is smaller, equal lengths byte by byte.
int compareComponent(const std::string &a, const std::string &b)
{
   if(a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
   return a.compare(b);
}

} // namespace

bool parseManifest(const std::string &text, Manifest &manifest, std::string *error)
{
   // Starting from an empty manifest keeps an earlier build's entries out; after a failure it may
   // still be partly filled.
   manifest = Manifest();
   JsonValue document;
   std::string jsonError;
   if(!parseJson(text, document, &jsonError)) return fail(error, "manifest is not JSON: " + jsonError);
   if(document.type != JsonType::Object) return fail(error, "manifest is not an object");
   if(document.member("schemaVersion").asInt64(-1) != 1) return fail(error, "unsupported manifest schemaVersion");
   manifest.buildId            = document.member("buildId").asString("");
   manifest.clientVersion      = document.member("clientVersion").asString("");
   manifest.minLauncherVersion = document.member("minLauncherVersion").asString("");
   manifest.platform           = document.member("platform").asString("");
   const JsonValue &tree = document.member("tree");
   if(tree.type != JsonType::Array) return fail(error, "manifest has no tree");
   manifest.tree.reserve(tree.elements.size());
   for(const JsonValue &item : tree.elements)
   {
      ManifestEntry entry;
      if(!readEntry(item, entry, error)) return false;
      manifest.tree.push_back(std::move(entry));
   }
   return true;
}

bool validateManifest(const Manifest &manifest, std::string *error)
{
   return checkWhole(manifest, error) && checkNames(manifest, error);
}

bool isSafeManifestPath(const std::string &path)
{
   if(path.empty() || path[0] == '/' || path[0] == '\\') return false;
   if(path.size() > 1 && path[1] == ':') return false;
   std::size_t start = 0;
   for(;;)
   {
      // Each pass takes one segment. "a//b" and "a/" both yield an empty one and are refused, as
      // is "a/../b".
      const std::size_t end = path.find('/', start);
      const std::string segment = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if(segment.empty() || segment == "." || segment == "..") return false;
      if(segment.find('\\') != std::string::npos || segment.find('\0') != std::string::npos) return false;
      if(end == std::string::npos) return true;
      start = end + 1;
   }
}

// "1.04.0" gives "1", "4" and "": a zero is dropped while its part is still empty, so zero is the
// empty string.
std::vector<std::string> splitVersion(const std::string &text)
{
   std::vector<std::string> parts(1);
   for(const char c : text)
   {
      if(c == '.') parts.emplace_back();
      else if(c >= '0' && c <= '9' && !(c == '0' && parts.back().empty())) parts.back() += c;
   }
   return parts;
}

// The shorter version is padded with empty parts, which equal zero, so 1.2 and 1.2.0 are equal.
// 1.9 is below 1.10, because "9" is shorter than "10".
bool versionLess(const std::string &a, const std::string &b)
{
   std::vector<std::string> left = splitVersion(a), right = splitVersion(b);
   const std::size_t count = std::max(left.size(), right.size());
   left.resize(count);
   right.resize(count);
   for(std::size_t i = 0; i < count; ++i)
      if(const int order = compareComponent(left[i], right[i])) return order < 0;
   return false;
}

// The build id decides only when neither client version is lower, and only if both ids are
// present. Installed 1.4 build 20 against incoming 1.4 build 18 is a rollback; with no installed
// version, or in a repair, nothing is.
bool isRollback(const InstalledVersion &installed, const InstalledVersion &incoming, const bool repair)
{
   if(repair || installed.first.empty()) return false;
   if(versionLess(incoming.first, installed.first)) return true;
   if(versionLess(installed.first, incoming.first)) return false;
   return !installed.second.empty() && !incoming.second.empty() && versionLess(incoming.second, installed.second);
}

} // namespace vnhinstall
