/*
 * Checks the cache that turns a FreeType face and a pixel size into a HarfBuzz font, and the two
 * questions that decide whether a text needs complex shaping. The fixture reads the font file into
 * memory, and the tests open faces over those bytes, ask the cache for fonts and read back their
 * scale, variation coordinates or shaped advances. The cache is global to the tests and its
 * entries belong to face addresses, so a face has to leave the cache before it is closed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include "RmlUi/Font/HarfBuzzCache.h"

namespace {

// Faces of the variable test font (weight 100 to 900; instances Thin, Regular, Bold, Black),
// opened from memory as the font engine opens them; the cache emptied after every test.
class HarfBuzzCache : public testing::Test {
protected:
   void SetUp() override
   {
      std::ifstream in(VARIABLE_FONT, std::ios::binary);
      file.assign(std::istreambuf_iterator<char>(in), {});
      ASSERT_FALSE(file.empty()) << VARIABLE_FONT;
      ASSERT_EQ(FT_Init_FreeType(&library), 0);
   }
   void TearDown() override
   {
      // The order matters: the cache goes while the faces behind its entries are still open, and
      // the faces go before the library, since FT_Done_FreeType closes the faces it still owns and
      // would leave the pointers in the list dangling.
      TG::ClearHarfBuzzCache();
      for(FT_Face face : faces) FT_Done_Face(face);
      FT_Done_FreeType(library);
   }
   FT_Face open(FT_Long index)
   {
      FT_Face face = nullptr;
      // FreeType reads the bytes in place, so file must outlive the face. The index holds the face
      // number in its low 16 bits and the named instance above them. The check is an EXPECT
      // because ASSERT cannot be used in a function that returns a value.
      EXPECT_EQ(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte *>(file.data()), FT_Long(file.size()), index, &face), 0);
      if(face) faces.push_back(face);
      return face;
   }
   static std::vector<float> designCoordinates(hb_font_t *font)
   {
      // A font without variations reports length 0, which gives an empty vector.
      unsigned length = 0;
      const float *coords = hb_font_get_var_coords_design(font, &length);
      return std::vector<float>(coords, coords + length);
   }

   std::vector<char>    file;
   FT_Library           library = nullptr;
   std::vector<FT_Face> faces;
};

TEST_F(HarfBuzzCache, oneFontPerFaceAndSizeWhateverTheOrderOfCalls)
{
   FT_Face face = open(0), other = open(0);
   std::vector<std::pair<int, hb_font_t *>> first;
   // Unsorted on purpose: 10 goes before 20, 30 after it, 15 between 10 and 20, and 12 between 10
   // and 15.
   for(const int size : {20, 10, 30, 15, 12})
   {
      hb_font_t *font = TG::GetHarfBuzzFont(face, size);
      ASSERT_NE(font, nullptr);
      int x = 0, y = 0;
      hb_font_get_scale(font, &x, &y);
      EXPECT_EQ(x, size * 64);
      EXPECT_EQ(y, size * 64);
      unsigned ppemX = 0, ppemY = 0;
      hb_font_get_ppem(font, &ppemX, &ppemY);
      EXPECT_EQ(ppemX, unsigned(size));
      for(const auto &[earlier, earlierFont] : first) EXPECT_NE(font, earlierFont);
      first.emplace_back(size, font);
   }
   // Asked again once all five exist, so a later size must not have moved or replaced an earlier
   // font.
   for(const auto &[size, font] : first) EXPECT_EQ(TG::GetHarfBuzzFont(face, size), font) << size;
   EXPECT_EQ(hb_font_get_face(TG::GetHarfBuzzFont(face, 10)), hb_font_get_face(TG::GetHarfBuzzFont(face, 30)));
   EXPECT_NE(TG::GetHarfBuzzFont(other, 20), first[0].second);   // another face, another font

   // 26.6 pixels: "A" advances 600 units of 1000 at 20 px.
   hb_buffer_t *buffer = TG::GetSharedShapingBuffer();
   EXPECT_EQ(TG::GetSharedShapingBuffer(), buffer);
   hb_buffer_add_utf8(buffer, "A", 1, 0, 1);
   hb_buffer_guess_segment_properties(buffer);
   hb_shape(TG::GetHarfBuzzFont(face, 20), buffer, nullptr, 0);
   unsigned count = 0;
   // The scale at 20 px is 20 * 64 = 1280, so 600 * 1280 / 1000 = 768 = 12 * 64.
   EXPECT_EQ(hb_buffer_get_glyph_positions(buffer, &count)[0].x_advance, 12 * 64);
}

TEST_F(HarfBuzzCache, nullFaceOrNoSizeGivesNothing)
{
   FT_Face face = open(0);
   EXPECT_EQ(TG::GetHarfBuzzFont(nullptr, 16), nullptr);
   EXPECT_EQ(TG::GetHarfBuzzFont(face, 0), nullptr);
   EXPECT_EQ(TG::GetHarfBuzzFont(face, -4), nullptr);
   EXPECT_NE(TG::GetHarfBuzzFont(face, 16), nullptr);
   TG::ReleaseHarfBuzzFace(nullptr);   // absent: nothing happens
}

TEST_F(HarfBuzzCache, namedInstanceCountsFromOneInFreeTypeAndFromZeroInHarfBuzz)
{
   // Instance 3 counted from one is Bold, which HarfBuzz knows as index 2; passing 3 on unchanged
   // would select Black. Index 0 names no instance, so no coordinates are set.
   FT_Face bold = open(3 << 16), regular = open(0);
   EXPECT_EQ(designCoordinates(TG::GetHarfBuzzFont(bold, 16)), std::vector<float>{700.f});
   EXPECT_EQ(designCoordinates(TG::GetHarfBuzzFont(regular, 16)), std::vector<float>{});
}

TEST_F(HarfBuzzCache, releasedFaceGetsAFreshEntryForTheNextFaceAtItsAddress)
{
   FT_Face face = open(3 << 16);
   EXPECT_EQ(designCoordinates(TG::GetHarfBuzzFont(face, 16)), std::vector<float>{700.f});
   // The address taken by another face of the same file, opened as its Thin instance.
   TG::ReleaseHarfBuzzFace(face);
   // Rewriting the index of the same face object imitates a reused address without depending on
   // the allocator. An entry that survived the release would still answer 700.
   face->face_index = 1 << 16;
   EXPECT_EQ(designCoordinates(TG::GetHarfBuzzFont(face, 16)), std::vector<float>{100.f});
   TG::ReleaseHarfBuzzFace(face);
   face->face_index = 3 << 16;
   EXPECT_EQ(designCoordinates(TG::GetHarfBuzzFont(face, 16)), std::vector<float>{700.f});
}

// A face read through a stream callback: FreeType keeps in the stream's base only the frame it is
// reading, never the whole file, so there is nothing for HarfBuzz to read in place.
TEST_F(HarfBuzzCache, faceNotOpenedFromMemoryGivesNothingEachTime)
{
   FT_StreamRec stream{};
   stream.size = static_cast<unsigned long>(file.size());
   stream.descriptor.pointer = file.data();
   stream.read = [](FT_Stream s, unsigned long offset, unsigned char *buffer, unsigned long count) -> unsigned long {
      // Refusing an offset past the end first keeps the subtraction below from wrapping. A count
      // of 0 is FreeType's seek request, for which returning 0 means success.
      if(offset > s->size) return 0;
      count = std::min(count, s->size - offset);
      if(count) std::memcpy(buffer, static_cast<const char *>(s->descriptor.pointer) + offset, count);
      return count;
   };
   FT_Open_Args args{};
   args.flags = FT_OPEN_STREAM;
   args.stream = &stream;
   FT_Face face = nullptr;
   ASSERT_EQ(FT_Open_Face(library, &args, 0, &face), 0);
   EXPECT_EQ(TG::GetHarfBuzzFont(face, 16), nullptr);
   EXPECT_EQ(TG::GetHarfBuzzFont(face, 16), nullptr);
   TG::ReleaseHarfBuzzFace(face);
   // Closed here and not through faces, because the stream is a local that would be gone by the
   // time TearDown runs.
   FT_Done_Face(face);
}

TEST_F(HarfBuzzCache, complexShapingIsAskedForByMarksScriptsAndControls)
{
   // The mark after "e" asks for shaping while the precomposed letter does not. "\xcc" is a lead
   // byte with nothing after it, which must count as plain text.
   for(const auto &[text, complex] : std::vector<std::pair<std::string, bool>>{
          {"abc", false}, {"e\u0301", true}, {"\u00e9", false}, {"\u05d0", true}, {"\u0915\u094d", true}, {"\u200d", true}, {"\u2067", true},
          {"\u4e00\u3002", false}, {"\ufe0f", true}, {"\U0001F600", false}, {"\xcc", false}, {"", false}})
      EXPECT_EQ(TG::NeedsComplexShaping(text), complex) << text;
   // Narrower than the question about whole texts: 0x05D0 and 0x0300 are false here although texts
   // holding Hebrew or a combining mark are complex above. The pair 0x109F and 0x10A0 pins the end
   // of a range.
   for(const auto &[c, complex] : std::vector<std::pair<char32_t, bool>>{
          {0x05D0, false}, {0x0600, true}, {0x109F, true}, {0x10A0, false}, {0x1780, true}, {0xFB50, true}, {0xFEFF, true}, {0x0300, false}})
      EXPECT_EQ(TG::IsComplexScriptCharacter(Rml::Character(c)), complex) << std::hex << unsigned(c);
}

} // namespace
