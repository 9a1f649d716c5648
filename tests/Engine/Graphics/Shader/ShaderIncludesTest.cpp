/*
 * Calls two shader include handlers directly and checks which file a name leads to and what text
 * comes back. Include11 resolves names against the including file's folder and ends the process on
 * a byte order mark; Include12 asks the pak set before the disk, strips the mark and reports its
 * code page. Each fixture writes sources into a temporary folder and wraps its handler's call so
 * that a test compares plain text, with "-" for a failure. The current folder and the pak set
 * belong to the whole process, so the fixtures put back or empty the ones they touch.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Engine/File/PakFixture.h"
#include "Engine/Graphics/Display/FatalText.h"
#include "Engine/Graphics/Shader/ShaderCompilerFiles.h"
#include "Engine/TempFolder.h"
#include "File/PakSet.h"
#include "Graphics/Shader/ShaderCompiler.h"
#include "Graphics/Shader/ShaderIncludes.h"
#include "Misc/Text.h"

#include <filesystem>
#include <fstream>
#include <string>

using namespace TG;
namespace fs = std::filesystem;

namespace {

// The length is passed along because the data may hold zero bytes and need not end in one.
std::string Text(CPtr data, UInt bytes) { return std::string(static_cast<const char *>(data), bytes); }

using Files = std::initializer_list<std::pair<CChar8 *, CChar8 *>>; // path below the test's folder, contents

// The handler rooted at a source's folder, as the stage compile sets it up.
struct Includes11 : testing::Test {
   void SetUp() override { root(folder.path / "Shaders"); }
   void TearDown() override
   {
      // Buffers are closed only here, not right after reading, because a later Open may name an
      // earlier buffer as its parent.
      for(CPtr d : opened) include.Close(d);
      fs::current_path(saved);
   }

   void write(const Files &files)
   {
      for(const auto &[path, text] : files) Fixture::WriteSourceFile(folder.path / path, text);
   }
   void root(const fs::path &dir)
   {
      const Str base = FromUTF8(dir.c_str());
      // The + 1 copies the terminating zero too; without it the tail of an earlier, longer folder
      // would remain when root() is called again.
      std::memcpy(include.baseDir, base.data(), size_t(base.length() + 1) * sizeof(Char));
   }
   // The file's bytes, or "-" when it cannot be opened.
   std::string open(CChar8 *name, CPtr parent = nullptr, CPtr *data = nullptr)
   {
      // Neither null nor zero at the start, so the checks below prove that a failing Open resets
      // both outputs itself.
      CPtr got = reinterpret_cast<CPtr>(1);
      UInt bytes = 7;
      const UInt result = include.Open(0, name, parent, &got, &bytes);
      if(data) *data = got;
      if(result == IncludeFailed)
      {
         EXPECT_EQ(got, nullptr) << name;
         EXPECT_EQ(bytes, 0u) << name;
         return "-";
      }
      EXPECT_EQ(result, 0u) << name;
      opened.push_back(got);
      return Text(got, bytes);
   }

   Fixture::TempFolder folder;
   Include11           include;
   std::vector<CPtr>   opened;
   fs::path            saved = fs::current_path();
};

} // namespace

TEST_F(Includes11, namesResolveAgainstTheIncludingFilesFolder)
{
   // From Shaders, "../Lib/Util.h" leads to Lib/Util.h beside it. The two wrong copies would turn
   // up if the ".." were ignored.
   write({{"Shaders/Common.h", "common"}, {"Lib/Util.h", "util"}, {"Shaders/Lib/Util.h", "wrong util"}, {"Other/Lib/Util.h", "wrong util"}});
   CPtr common = nullptr;
   EXPECT_EQ(open("Common.h", nullptr, &common), "common");
   EXPECT_EQ(open("Missing.h"), "-");
   root(folder.path / "Other"); // a nested include does not look at the handler's folder
   // The parent is given by the data pointer an earlier Open returned, and from it the handler
   // knows the including file's folder.
   EXPECT_EQ(open("../Lib/Util.h", common), "util");
   EXPECT_EQ(open("..\\Lib\\Util.h", common), "util");
}

TEST_F(Includes11, aSlashOrADriveMakesANameAbsolute)
{
   write({{"Inc/X.h", "absolute"}, {"Shaders/Common.h", "common"}, {"Shaders/Inc/X.h", "relative"}, {"C:/Inc/X.h", "drive"}});
   CPtr common = nullptr;
   open("Common.h", nullptr, &common);
   const std::string absolute = (folder.path / "Inc" / "X.h").string();
   EXPECT_EQ(open(absolute.c_str(), common), "absolute");
   EXPECT_EQ(open(absolute.c_str()), "absolute");
   // Here a drive is a folder named "C:" of the current folder.
   fs::current_path(folder.path);
   // Neither the handler's folder nor the parent's is put in front of such a name, so it is found
   // from the current folder.
   EXPECT_EQ(open("C:/Inc/X.h", common), "drive");
   EXPECT_EQ(open("C:\\Inc\\X.h"), "drive");
}

TEST_F(Includes11, onlyAMarkOfTwoOrThreeBytesIsLookedFor)
{
   // The literal is split before the "a" because that is a hex digit and would otherwise join the
   // escape. One.h has half of a two-byte mark and Half.h two thirds of a three-byte one, so both
   // stay ordinary text.
   write({{"Shaders/One.h", "\xFF"}, {"Shaders/Half.h", "\xEF\xBB" "a"}});
   EXPECT_EQ(open("One.h"), "\xFF");
   EXPECT_EQ(open("Half.h"), "\xEF\xBB" "a");
   Fixture::FatalTextToStderr();
   const std::string fatal = "File expected to be in ANSI encoding for performance reasons\nFile: \"Engine/Source/Graphics/Shader Compiler\"\nLine: 614";
   // Both marks are complete here: FF FE is all of Wide.h, which shows that two bytes are enough
   // to be recognised.
   write({{"Shaders/Wide.h", "\xFF\xFE"}, {"Shaders/Utf8.h", "\xEF\xBB\xBF" "a"}});
   // The process exits in a child, so the parent's list of opened buffers stays as it was.
   EXPECT_EXIT(open("Wide.h"), testing::ExitedWithCode(255), testing::HasSubstr(fatal));
   EXPECT_EXIT(open("Utf8.h"), testing::ExitedWithCode(255), testing::HasSubstr(fatal));
}

namespace {

struct Includes12 : testing::Test {
   // Paks left by an earlier test would win over the disk, so the set is emptied first. The names
   // in these tests are relative, hence the change of folder.
   void SetUp() override { Paks.del(); fs::current_path(folder.path); }
   void TearDown() override { Paks.del(); fs::current_path(saved); handler->Release(); }

   // The blob's text and code page, or "-" when LoadSource failed.
   std::pair<std::string, UInt> load(CChar8 *name)
   {
      // A bogus pointer to begin with, so that a failing LoadSource has to null it for the check
      // below to pass.
      ShaderTextBlob *blob = reinterpret_cast<ShaderTextBlob *>(1);
      const Int result = handler->LoadSource(Str(name).data(), &blob);
      if(result != S_OK)
      {
         EXPECT_EQ(result, E_FAIL) << name;
         EXPECT_EQ(blob, nullptr) << name;
         return {"-", 0};
      }
      // The text is copied out before the blob is deleted.
      const std::pair<std::string, UInt> got{Fixture::BytesText(blob->data), blob->codePage};
      delete blob;
      return got;
   }

   Fixture::TempFolder folder;
   fs::path            saved   = fs::current_path();
   // Starts with one reference, which TearDown gives back through Release; a plain delete would
   // bypass the count.
   Include12          *handler = new Include12;
};

} // namespace

// The pak set comes first for the front end's includes and for the sources themselves.
TEST_F(Includes12, thePakCopyOfANameWinsOverTheDisk)
{
   const std::string pak = folder / "shaders.pak";
   Fixture::WriteBytes(pak, Fixture::BuildPak({Fixture::FileItem("Inc/Common.h", "from the pak")}));
   ASSERT_TRUE(Paks.add(Str(pak.c_str())));
   Fixture::WriteSourceFile(folder.path / "Inc/Common.h", "from the disk");
   Fixture::WriteSourceFile(folder.path / "Inc/Other.h", "only on disk");
   EXPECT_EQ(load("Inc/Common.h").first, "from the pak");
   // Backslashes reach the same pak entry as forward slashes.
   EXPECT_EQ(load("Inc\\Common.h").first, "from the pak");
   EXPECT_EQ(load("Inc/Other.h").first, "only on disk");
   EXPECT_EQ(load("Inc/Missing.h").first, "-");

   ShaderCompiler group;
   ShaderCompiler::Source &source = group.sources.New();
   source.group = &group;
   source.path  = "Inc/Common.h";
   ASSERT_TRUE(source.load());
   EXPECT_EQ(Fixture::BytesText(source.data), "from the pak");
}

TEST_F(Includes12, theMarkIsDroppedAndItsCodePagePassedOn)
{
   // The UTF-16 strings get explicit lengths, as the zero byte after "x" would otherwise end them
   // early. Code pages 65001 and 1200 stand for UTF-8 and little-endian UTF-16; 0 means no mark
   // was found, and then the bytes come through unchanged, even part of a mark.
   const struct { CChar8 *name; std::string bytes; std::string text; UInt codePage; } cases[] = {
      {"utf8.h",  "\xEF\xBB\xBF" "float x;", "float x;", 65001},
      {"utf16.h", std::string("\xFF\xFE" "x\0", 4), std::string("x\0", 2), 1200},
      {"plain.h", "\xEF\xBB" "x", "\xEF\xBB" "x", 0},
      {"one.h",   "\xFF", "\xFF", 0},
      {"empty.h", "", "", 0},
   };
   for(const auto &c : cases)
   {
      Fixture::WriteSourceFile(folder.path / c.name, c.bytes);
      EXPECT_EQ(load(c.name), std::make_pair(c.text, c.codePage)) << c.name;
   }
   // The file exists, so the failure is due to the null output pointer alone.
   EXPECT_EQ(handler->LoadSource(u"utf8.h", nullptr), E_FAIL);
}

TEST_F(Includes12, itAnswersForItsInterfacesAndCountsReferences)
{
   Ptr object = reinterpret_cast<Ptr>(1);
   EXPECT_EQ(handler->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
   EXPECT_EQ(handler->QueryInterface(IID_IUnknown, &object), S_OK);
   EXPECT_EQ(object, handler);
   // The fixture's reference plus one for the query that succeeded; the one refused with E_POINTER
   // added none.
   EXPECT_EQ(handler->refs.load(), 2);
   EXPECT_EQ(handler->QueryInterface(IID_INoMarshal, &object), S_OK);
   EXPECT_EQ(handler->QueryInterface(IID_IDxcIncludeHandler, &object), S_OK);
   EXPECT_EQ(handler->refs.load(), 4);
   Guid other = IID_IDxcIncludeHandler;
   // One bit of the last byte differs, so a comparison that stopped early would accept this id.
   other.data4[7] ^= 1;
   EXPECT_EQ(handler->QueryInterface(other, &object), E_NOINTERFACE);
   EXPECT_EQ(object, nullptr);
   // The count goes from 4 to 5, which shows that the refused query took no reference.
   EXPECT_EQ(handler->AddRef(), 5);
   for(Int left = 4; left >= 1; left--) EXPECT_EQ(handler->Release(), left);
   // The fixture's own reference is the last: its Release frees the handler, which the leak check sees.
}
