// GUI skins: the defaults, the button look per subType, the "GSKN" reader in its versions and
// record versions with what older ones leave, what a bad or cut file leaves (every reference
// back), and the counted references of skins. Files come from the GUI data writer; the
// resources they name from a pak of the test's own.
#include "Gui/GuiSkin.h"

#include "File/Cache.h"
#include "File/Caches.h"
#include "File/File.h"
#include "File/PakSet.h"
#include "Gui/GUI.h"
#include "Gui/GuiSkinId.h"
#include "Graphics/Pixel/ImageType.h"
#include "Misc/UID.h"

#include "GuiData.h"
#include "PakWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace TG {
namespace {

namespace Gd = GuiData;
using Bytes = Gd::Bytes;

// Pixel source for the generated images: it ignores the coordinates, so an image of any size comes
// out in one opaque grey. The tests here look at references and never at these pixels.
std::array<std::uint8_t, 4> Grey(int, int) { return {128, 128, 128, 255}; }

// Used twice and it has to match: as the path prefix of the fixture's pak items and as the folder
// Load hands to the skin reader. A reference named "frame.pimg" is therefore found as
// "Gui/Skin/frame.pimg".
constexpr const char *Folder = "Gui/Skin";
// Byte 0 tells the resources apart and byte 9 is fixed, so two different k give two different ids
// and none of them is all zero, which matters because requiring a default UID only drops the
// pointer. IdBytes(2) has 2 at index 0, 3 at index 9 and 0 elsewhere.
std::array<std::uint8_t, 16> IdBytes(std::uint8_t k) { std::array<std::uint8_t, 16> b{}; b[0] = k; b[9] = 3; return b; }
UID IdOf(std::uint8_t k) { UID id; const auto b = IdBytes(k); std::memcpy(id.b, b.data(), 16); return id; }
// The file name under which a resource is found by id. SetUp packs the items under these names and
// the skin reader looks the ids up in the same folder, so both sides have to agree on this text
// form.
std::string IdName(std::uint8_t k)
{
   // Room for 24 characters and the terminating zero, on which the copying loop below relies to
   // stop.
   Char text[25];
   IdOf(k).asShortText(text);
   std::string s;
   for(Int i = 0; text[i]; i++) s += char(text[i]);
   return s;
}
// ById and ByName each fill one half of a reference and leave the other at its default. Which half
// ends up in the file depends on the version of the record that holds it, so a test has to pick
// the helper that fits that version.
Gd::SkinRef ById(std::uint8_t k) { Gd::SkinRef r; r.id = IdBytes(k); return r; }
Gd::SkinRef ByName(const char16_t *n) { Gd::SkinRef r; r.name = n; return r; }

// Ids of the fixture's resources: 1 an image, 2 a panel image, 3 a panel, 4 a text style, 5 a skin.
enum : std::uint8_t { ID_IMAGE = 1, ID_PIMG, ID_PANEL, ID_STYLE, ID_SKIN };

// Sums the reference counts over all entries of a cache, placeholders included. It counts
// references and not entries, so a resource that stays cached with nobody holding it adds 0. The
// main lock is held for the whole walk, so the list of entries and their headers stay consistent.
Int Refs(Cache &c)
{
   Int refs = 0;
   c.lockMain();
   for(Int i = 0; i < c.elms(); i++) refs += c.header(c[i]).refs;
   c.unlockMain();
   return refs;
}

// Reference totals of the five caches a skin's members can point into. Tests compare a fresh now()
// with the one taken in SetUp: equal totals mean a skin has given back what it took. GuiSkinCache
// is left out, since Load fills a skin directly without going through that cache.
struct Counts {
   Int image, panelImage, panel, style, font;
   static Counts now() { return {Refs(ImageCache), Refs(PanelImageCache), Refs(PanelCache), Refs(TextStyleCache), Refs(FontCache)}; }
   bool operator==(const Counts &) const = default;
};

// Checks channel by channel so that a failure names the one that differs. Same, below, returns a
// bool instead, for the tests that expect a colour to match in some versions and to differ in
// others.
void ExpectColor(const Color &c, Byte r, Byte g, Byte b, Byte a)
{
   EXPECT_EQ(c.r, r); EXPECT_EQ(c.g, g); EXPECT_EQ(c.b, b); EXPECT_EQ(c.a, a);
}
bool Same(const Color &c, const Gd::Rgba &e) { return c.r == e[0] && c.g == e[1] && c.b == e[2] && c.a == e[3]; }

// Covers the four state images and the text style of a plain button. NoImageButtonRefs adds the
// one image that the wrapping type holds on top of these.
bool NoButtonRefs(const ButtonSkin &b) { return !b.normal && !b.pushed && !b.disabled && !b.pushedDisabled && !b.textStyle; }
bool NoImageButtonRefs(const ImageButtonSkin &b) { return NoButtonRefs(b.button) && !b.image; }

// Every reference of the skin null, and a sample of the defaults of every table.
void ExpectDefaults(const GuiSkin &s)
{
   ExpectColor(s.colors[0], 128, 128, 128, 255); ExpectColor(s.colors[3], 86, 157, 229, 255);
   ExpectColor(s.button.normalColor, 255, 255, 255, 255);
   ExpectColor(s.button.pushedColor, 192, 192, 192, 255);
   ExpectColor(s.button.disabledColor, 255, 255, 255, 127);
   ExpectColor(s.button.pushedDisabledColor, 192, 192, 192, 127);
   EXPECT_FLOAT_EQ(s.button.textSize, 0.85f);
   ExpectColor(s.list.selectionColors[0], 0, 108, 255, 56);
   ExpectColor(s.list.selectionColors[1], 0, 108, 255, 29);
   ExpectColor(s.list.selectionColors[2], 0, 108, 255, 56);
   EXPECT_FLOAT_EQ(s.window.textSize, 0.87f);
   // This size and the field's factor below are also what older record versions leave behind,
   // because they do not store them; recordVersionsReadBackTheirFields expects the same 0.043 and
   // 0.8.
   EXPECT_FLOAT_EQ(s.panelImagePair.size1, 0.043f);
   EXPECT_FLOAT_EQ(s.field.factor, 0.8f);
   ExpectColor(s.field.color4, 0, 0, 0, 112);
   EXPECT_EQ(s.window.buttonOffset.x, 0); EXPECT_EQ(s.window.buttonOffset.y, 0);
   ExpectColor(s.colorPanel.color, 255, 255, 255, 255);

   // From here on references only. The failure tests call this function on a skin whose load has
   // failed, so a member missing from these checks could keep its reference unnoticed here, and
   // only the Counts comparison would show it.
   EXPECT_FALSE(s.font); EXPECT_FALSE(s.textStyle); EXPECT_FALSE(s.text);
   for(const ButtonSkin &b : s.tabs.buttons) EXPECT_TRUE(NoButtonRefs(b));
   EXPECT_TRUE(NoButtonRefs(s.button)); EXPECT_TRUE(NoButtonRefs(s.list.button));
   for(const ImageButtonSkin *b : {&s.imageButtonA, &s.imageButtonB, &s.region.button, &s.slideBar.endA, &s.slideBar.middle,
                                   &s.slideBar.endB, &s.field.button, &s.window.buttons[0], &s.window.buttons[1], &s.window.buttons[2]})
      EXPECT_TRUE(NoImageButtonRefs(*b));
   for(const PanelImagePtr &p : s.threeImage.images) EXPECT_FALSE(p);
   for(const PanelImagePtr &p : s.list.images) EXPECT_FALSE(p);
   for(const PanelImagePtr &p : s.flagThreeImage.images) EXPECT_FALSE(p);
   EXPECT_FALSE(s.list.image); EXPECT_FALSE(s.list.textStyle);
   EXPECT_FALSE(s.panelImagePair.panel); EXPECT_FALSE(s.panelImagePair.image0); EXPECT_FALSE(s.panelImagePair.image1);
   EXPECT_FALSE(s.description.panel); EXPECT_FALSE(s.description.textStyle); EXPECT_FALSE(s.inputMethod.panel);
   EXPECT_FALSE(s.line.image0); EXPECT_FALSE(s.line.textStyle); EXPECT_FALSE(s.flagText.image1);
   EXPECT_FALSE(s.region.panel); EXPECT_FALSE(s.slideBar.background); EXPECT_FALSE(s.colorPanel.panel);
   EXPECT_FALSE(s.field.image0); EXPECT_FALSE(s.field.image1); EXPECT_FALSE(s.field.textStyle); EXPECT_FALSE(s.field.image);
   for(const PanelPtr *p : {&s.window.normalPanel, &s.window.activePanel, &s.window.normalNoBarPanel, &s.window.activeNoBarPanel})
      EXPECT_FALSE(*p);
   EXPECT_FALSE(s.window.normalTextStyle); EXPECT_FALSE(s.window.activeTextStyle);
}

// Fixture with a pak of its own in a temporary folder. SetUp writes the pak, adds it to Paks and
// records the reference totals before a test loads anything; TearDown empties the caches, so each
// test starts without entries left by the one before.
struct GuiSkins : ::testing::Test {
   std::filesystem::path dir;
   Counts before{};

   void SetUp() override
   {
      // The process id keeps test processes running at the same time from writing over each
      // other's pak.
      dir = std::filesystem::temp_directory_path() / ("guiskins_" + std::to_string(getpid()));
      std::filesystem::create_directories(dir);
      Gd::PanelImageFields pi;
      pi.minSize = {0.1f, 0.1f};
      Gd::TextStyleFields ts;              // no font of its own
      const std::string at = std::string(Folder) + "/";
      // The image, panel image, panel and text style are each packed twice, once under a readable
      // name and once under their id's name. The two copies are separate cache entries in spite of
      // equal contents, which lets a test tell a reference coded by name from one coded by id.
      std::vector<PakWriter::Item> items = {
         item(at + "arrow.img", Gd::Image(4, 4, Grey)),
         item(at + "frame.pimg", Gd::PanelImage(1, pi, Gd::Image(4, 4, Grey))),
         item(at + "box.gstl", Gd::Panel(9, Gd::PanelFields())),
         item(at + "label.txds", Gd::TextStyle(4, ts)),
         item(at + IdName(ID_IMAGE), Gd::Image(4, 4, Grey)),
         item(at + IdName(ID_PIMG), Gd::PanelImage(1, pi, Gd::Image(4, 4, Grey))),
         item(at + IdName(ID_PANEL), Gd::Panel(9, Gd::PanelFields())),
         item(at + IdName(ID_STYLE), Gd::TextStyle(4, ts)),
         item(at + IdName(ID_SKIN), Gd::Skin(2, Gd::SkinFields())),
      };
      std::string error;
      const std::string pak = (dir / "skin.pak").string();
      ASSERT_TRUE(PakWriter::Write(pak, items, PakWriter::Options(), error)) << error;
      ASSERT_TRUE(Paks.add(Str(pak.c_str())));
      // Taken after the pak is added but before any load, so it is the level to which the totals
      // must return.
      before = Counts::now();
   }
   void TearDown() override
   {
      // Goes from holders to what they hold: skins first, then panels and text styles, then fonts,
      // panel images and images. Deleting a skin releases its references, and the entries they
      // point to must still exist at that moment. The mode is set as well, so a change to it does
      // not reach the next test.
      for(Cache *c : {&GuiSkinCache, &PanelCache, &TextStyleCache, &FontCache, &PanelImageCache, &ImageCache})
      { c->del(); c->mode = CACHE_FAIL_NULL; }
      // The caches are emptied before the pak goes, and the pak leaves Paks before its file is
      // removed with the folder.
      Paks.del();
      std::filesystem::remove_all(dir);
   }
   static PakWriter::Item item(const std::string &path, Bytes data) { PakWriter::Item i; i.path = path; i.data = std::move(data); return i; }
};

// Reads a skin from memory, so the skin file itself needs neither pak nor cache entry. The
// resources it refers to are still looked up under Folder in the fixture's pak. The bytes belong
// to the caller and outlive the File.
Bool Load(GuiSkin &s, const Bytes &b)
{
   File f(b.data(), Long(b.size()));
   return s.load(f, Str(Folder));
}

// A skin of the given version that sets a reference in every record, by name where the record
// version codes names and by id where it codes ids.
Gd::SkinFields Full(const std::uint32_t version)
{
   Gd::SkinFields s;
   // File version 0 goes with records that code names, and later ones with records that can code
   // ids. The list, pair, field and window records carry versions of their own, set below to
   // match, because the reader decides by the record's version how a reference is coded.
   const bool ids = version >= 1;
   s.font = Gd::SkinRef();                 // no font file in the fixture
   s.textStyle = ids ? ById(ID_STYLE) : ByName(u"label.txds");
   s.button.normal = ByName(u"frame.pimg");
   s.button.textStyle = ByName(u"label.txds");
   s.threeImage.images[1] = ByName(u"frame.pimg");
   s.imageButtonA.image = ByName(u"arrow.img");
   s.description.panel = ByName(u"box.gstl");
   s.inputMethod.textStyle = ByName(u"label.txds");
   s.list.version = ids ? 1 : 0;
   s.list.images[2] = ids ? ById(ID_PIMG) : ByName(u"frame.pimg");
   // Set by id in every version, since a version 0 list record does not store this image at all.
   s.list.image = ById(ID_IMAGE);
   s.panelImagePair.version = ids ? 1 : 0;
   s.panelImagePair.panel = ids ? ById(ID_PANEL) : ByName(u"box.gstl");
   s.line.image0 = ByName(u"frame.pimg");
   s.flagText.textStyle = ByName(u"label.txds");
   s.imageButtonB.image = ByName(u"arrow.img");
   s.region.color = {10, 20, 30, 40};
   // By name in every version, while colorPanel below is by id. In a version 2 file the two are
   // thus different cache entries, so a colorPanel that wrongly shared the region's panel would be
   // noticed.
   s.region.panel = ByName(u"box.gstl");
   s.slideBar.middle.button.pushed = ByName(u"frame.pimg");
   s.flagThreeImage.images[0] = ByName(u"frame.pimg");
   // Just one tab is set, in the middle of the array, so a reader that is off by one button fills
   // a neighbour; the version test checks that index 3 stays empty.
   s.tabs.buttons[4].disabled = ByName(u"frame.pimg");
   s.text = ByName(u"label.txds");
   s.field.version = ids ? 3 : 0;
   s.field.image = ids ? ById(ID_IMAGE) : ByName(u"arrow.img");
   s.field.button.image = ByName(u"arrow.img");
   s.colorPanel.panel = ById(ID_PANEL);
   s.window.version = ids ? 1 : 0;
   s.window.activePanel = ids ? ById(ID_PANEL) : ByName(u"box.gstl");
   s.window.buttons[2].image = ByName(u"arrow.img");
   return s;
}

// Needs no fixture, as default skins load nothing. The shared GuiSkinDefault has to pass the same
// checks as a skin just constructed.
TEST(GuiSkin, aDefaultSkinHasTheTablesDefaultsAndNoReference)
{
   const GuiSkin s;
   ExpectDefaults(s);
   ExpectDefaults(GuiSkinDefault);
}

// The table pairs a subType with the skin part that draws it. 8 to 17 index the tab buttons, so 12
// gives buttons[12 - 8] = buttons[4], and 19 to 21 index the window buttons. 0, 22 and 25 all end
// at the plain button. The image part is null wherever the skin has only a ButtonSkin.
TEST(GuiSkin, eachButtonSubTypeTakesItsSkinPart)
{
   const GuiSkin s;
   const struct { Int subType; const ButtonSkin *button; const ImageButtonSkin *image; } cases[] = {
      {0, &s.button, nullptr},           {25, &s.button, nullptr},          {22, &s.button, nullptr},
      {1, &s.imageButtonA.button, &s.imageButtonA},
      {2, &s.list.button, nullptr},      {3, &s.imageButtonB.button, &s.imageButtonB},
      {4, &s.region.button.button, &s.region.button},
      {5, &s.slideBar.endA.button, &s.slideBar.endA}, {6, &s.slideBar.middle.button, &s.slideBar.middle},
      {7, &s.slideBar.endB.button, &s.slideBar.endB},
      {8, &s.tabs.buttons[0], nullptr},  {12, &s.tabs.buttons[4], nullptr}, {17, &s.tabs.buttons[9], nullptr},
      {18, &s.field.button.button, &s.field.button},
      {19, &s.window.buttons[0].button, &s.window.buttons[0]}, {20, &s.window.buttons[1].button, &s.window.buttons[1]},
      {21, &s.window.buttons[2].button, &s.window.buttons[2]},
   };
   for(const auto &c : cases)
   {
      // The pointer is only compared, never dereferenced. It starts non-null so that a case whose
      // answer is null passes only if the function really writes the null.
      const ImageButtonSkin *image = &s.imageButtonA + 1;  // something else than every answer
      EXPECT_EQ(&GuiSkinButton(s, c.subType, &image), c.button) << c.subType;
      EXPECT_EQ(image, c.image) << c.subType;
   }
}

TEST_F(GuiSkins, eachFileVersionReadsItsRecordsAndLeavesWhatOlderOnesLack)
{
   for(const std::uint32_t version : {0u, 1u, 2u})
   {
      SCOPED_TRACE(version);
      Gd::SkinFields fields = Full(version);
      // Values unlike the defaults, on the two parts that older file versions do not store. Seeing
      // them after a load proves the part was read, and not seeing them proves it was left alone.
      fields.imageButtonB.imageColor = {1, 2, 3, 4};
      fields.colorPanel.color = {5, 6, 7, 8};
      {
         // The inner scope destroys the skin before the totals are compared at the end of the loop
         // body.
         GuiSkin s;
         ASSERT_TRUE(Load(s, Gd::Skin(version, fields)));
         EXPECT_TRUE(s.textStyle); EXPECT_TRUE(s.button.normal); EXPECT_TRUE(s.button.textStyle);
         EXPECT_TRUE(s.threeImage.images[1]); EXPECT_TRUE(s.imageButtonA.image); EXPECT_TRUE(s.description.panel);
         EXPECT_TRUE(s.inputMethod.textStyle); EXPECT_TRUE(s.list.images[2]); EXPECT_TRUE(s.panelImagePair.panel);
         EXPECT_TRUE(s.line.image0); EXPECT_TRUE(s.flagText.textStyle); EXPECT_TRUE(s.region.panel);
         EXPECT_TRUE(s.slideBar.middle.button.pushed); EXPECT_TRUE(s.flagThreeImage.images[0]);
         EXPECT_TRUE(s.tabs.buttons[4].disabled); EXPECT_FALSE(s.tabs.buttons[3].disabled);
         EXPECT_TRUE(s.text); EXPECT_TRUE(s.field.image); EXPECT_TRUE(s.window.activePanel);
         EXPECT_TRUE(s.window.buttons[2].image); EXPECT_FALSE(s.window.buttons[1].image);
         EXPECT_FALSE(s.font);
         // Version 0: the list's image is not stored, the field's button is its default.
         EXPECT_EQ(bool(s.list.image), version >= 1);
         // Full gives the field record version 0 in a version 0 file and version 3 in the others,
         // and only the latter stores a button.
         EXPECT_EQ(bool(s.field.button.image), version >= 1);
         // imageButtonB only from version 1.
         EXPECT_EQ(bool(s.imageButtonB.image), version >= 1);
         EXPECT_EQ(Same(s.imageButtonB.imageColor, {1, 2, 3, 4}), version >= 1);
         if(version <= 1)
         {
            // colorPanel shares the region's panel (one more reference) and takes its colour.
            EXPECT_TRUE(s.colorPanel.panel == s.region.panel);
            ExpectColor(s.colorPanel.color, 10, 20, 30, 40);
            // Counts how many members of this skin point to the region's panel, then requires the
            // cache to report the same number. In version 0 that is 5; had colorPanel copied the
            // pointer without taking a reference, the cache would say 4, and destroying the skin
            // would release one too many.
            Int holders = 0;
            for(const PanelPtr *p : {&s.description.panel, &s.inputMethod.panel, &s.panelImagePair.panel, &s.region.panel,
                                     &s.colorPanel.panel, &s.window.normalPanel, &s.window.activePanel,
                                     &s.window.normalNoBarPanel, &s.window.activeNoBarPanel})
               holders += *p == s.region.panel;
            EXPECT_EQ(holders, version == 0 ? 5 : 3); // description, region, colorPanel (+ pair and window in 0)
            PanelCache.lockMain();
            EXPECT_EQ(PanelCache.header(s.region.panel.get()).refs, holders);
            PanelCache.unlockMain();
         }
         else
         {
            EXPECT_TRUE(s.colorPanel.panel);
            EXPECT_FALSE(s.colorPanel.panel == s.region.panel);
            ExpectColor(s.colorPanel.color, 5, 6, 7, 8);
         }
      }
      EXPECT_EQ(Counts::now(), before);    // the skin gone, every reference with it
   }
}

// Each case breaks one version number or the magic and leaves the rest valid, so the failure comes
// from that one value. The broken records sit at different depths of the file: by the last tab
// button, many references have already been read and must be given back.
TEST_F(GuiSkins, aBadFileOrABadRecordLeavesTheDefaultsAndNoReference)
{
   Gd::SkinFields badColorPanel = Full(2);
   badColorPanel.colorPanel.version = 1;
   Gd::SkinFields badTabs = Full(2);
   badTabs.tabs.buttons[9].version = 1;
   Gd::SkinFields badWrapper = Full(1);
   // Tried in a version 1 file, unlike the tab and list cases, and the text record below in a
   // version 0 file.
   badWrapper.imageButtonB.wrapVersion = 1;
   Gd::SkinFields badText = Full(0);
   badText.textVersion = 2;
   Bytes wrongMagic = Gd::Skin(2, Full(2));
   wrongMagic[0] = 'X';
   Gd::SkinFields badList = Full(2);
   badList.list.version = 2;
   const struct { const char *what; Bytes file; } cases[] = {
      {"colorPanel version 1", Gd::Skin(2, badColorPanel)},
      {"last tab button version 1", Gd::Skin(2, badTabs)},
      {"wrapped image button version 1", Gd::Skin(1, badWrapper)},
      {"text record version 2", Gd::Skin(0, badText)},
      {"list version 2", Gd::Skin(2, badList)},
      {"file version 3", Gd::Skin(3, Full(2))},
      {"wrong magic", wrongMagic},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.what);
      GuiSkin s;
      ASSERT_TRUE(Load(s, Gd::Skin(2, Full(2))));      // held references the failure must release
      EXPECT_FALSE(Load(s, c.file));
      ExpectDefaults(s);
      // Compared while the skin is still alive, so it is the failed load that has to release the
      // references, both those held from the first load and those read before the error. The
      // destructor cannot hide a leak here.
      EXPECT_EQ(Counts::now(), before);
   }
}

TEST_F(GuiSkins, aFileCutAtAnyLengthFailsAndReleasesEverything)
{
   for(const std::uint32_t version : {0u, 1u, 2u})
   {
      const Bytes whole = Gd::Skin(version, Full(version));
      // Starts at 0, the empty file, and stops one byte short of the whole. Every shorter length
      // has to fail, so the reader may not accept a file that lacks even its last byte.
      for(size_t n = 0; n < whole.size(); n++)
      {
         const Bytes cut(whole.begin(), whole.begin() + Long(n));
         GuiSkin s;
         ASSERT_FALSE(Load(s, cut)) << version << " cut at " << n;
         // Stops at the first leak, since the cuts after it would most likely report the same one
         // again and the totals would stay off.
         if(Counts::now() != before) { ADD_FAILURE() << version << " cut at " << n << " kept a reference"; break; }
         ExpectDefaults(s);
         // HasFailure looks at the whole test and not at this cut alone, so once something has
         // failed, a later version ends after its first cut.
         if(HasFailure()) break;
      }
   }
}

TEST_F(GuiSkins, recordVersionsReadBackTheirFields)
{
   // No two of the colours share a byte value, so a swapped field or channel cannot pass by
   // chance.
   const Gd::Rgba A{1, 2, 3, 4}, B{5, 6, 7, 8}, C{9, 10, 11, 12}, D{13, 14, 15, 16}, E{17, 18, 19, 20};
   // FieldSkin: version 0 stores three colours; 0 and 1 leave factor 0.8 and the button at its defaults.
   for(const std::uint32_t v : {0u, 1u, 2u, 3u})
   {
      SCOPED_TRACE("field " + std::to_string(v));
      // A version 0 field record codes names, so it starts from Full(0), whose field image is a
      // name. The other versions start from Full(2), where the image is an id. Only the field's
      // own version is changed after that.
      Gd::SkinFields f = Full(v == 0 ? 0 : 2);
      f.field.version = v;
      f.field.color0 = A; f.field.color1 = B; f.field.color2 = C; f.field.color3 = D; f.field.color4 = E;
      f.field.factor = 0.25f;
      f.field.textStyle = v == 0 ? ByName(u"label.txds") : ById(ID_STYLE);
      f.field.button.imageColor = A;
      GuiSkin s;
      ASSERT_TRUE(Load(s, Gd::Skin(v == 0 ? 0 : 2, f)));
      if(v == 0)
      {  // A, B and C are the three stored colours
         // Of the five colours set, A, C and E come back. The first fills color0 and color1, the
         // second color2 and color3, the third color4, so B and D do not survive a version 0
         // record.
         EXPECT_TRUE(Same(s.field.color0, A)); EXPECT_TRUE(Same(s.field.color1, A));
         EXPECT_TRUE(Same(s.field.color2, C)); EXPECT_TRUE(Same(s.field.color3, C));
         EXPECT_TRUE(Same(s.field.color4, E));
      }
      else
      {
         EXPECT_TRUE(Same(s.field.color0, A)); EXPECT_TRUE(Same(s.field.color1, B)); EXPECT_TRUE(Same(s.field.color2, C));
         EXPECT_TRUE(Same(s.field.color3, D)); EXPECT_TRUE(Same(s.field.color4, E));
      }
      // Only version 3 stores the factor. The 0.25 written into the fields is therefore expected
      // once, and 0.8 for versions 0, 1 and 2.
      EXPECT_FLOAT_EQ(s.field.factor, v == 3 ? 0.25f : 0.8f);
      // Full sets neither image0 nor image1, so the two are equal here by both being null.
      EXPECT_TRUE(s.field.textStyle); EXPECT_TRUE(s.field.image); EXPECT_TRUE(s.field.image0 == s.field.image1);
      EXPECT_EQ(Same(s.field.button.imageColor, A), v >= 2);
      EXPECT_EQ(bool(s.field.button.image), v >= 2);
   }
   // ListSkin, PanelImagePairSkin and WindowSkin in both their versions.
   for(const std::uint32_t v : {0u, 1u})
   {
      SCOPED_TRACE("list, pair, window " + std::to_string(v));
      // The file stays at version 2 while the three records go through versions 0 and 1, which
      // shows that a record is read by its own version and not by the file's.
      Gd::SkinFields f = Full(2);
      f.list.version = f.panelImagePair.version = f.window.version = v;
      f.list.selectionColors = {A, B, C};
      // The middle image stays empty on purpose: an empty reference must come back as null without
      // shifting the one after it.
      f.list.images = {ById(ID_PIMG), Gd::SkinRef(), ById(ID_PIMG)};
      if(v == 0) f.list.images = {ByName(u"frame.pimg"), Gd::SkinRef(), ByName(u"frame.pimg")};
      f.list.textStyle = v ? ById(ID_STYLE) : ByName(u"label.txds");
      f.list.button.textSize = 0.5f;
      f.panelImagePair.color2 = D; f.panelImagePair.size0 = 0.2f; f.panelImagePair.size1 = 0.3f;
      f.panelImagePair.panel = v ? ById(ID_PANEL) : ByName(u"box.gstl");
      f.panelImagePair.image1 = v ? ById(ID_IMAGE) : ByName(u"arrow.img");
      f.window.normalColor = A; f.window.activeColor = B; f.window.textSize = 0.6f; f.window.textPadding = 0.1f;
      f.window.buttonOffset = {0.01f, -0.02f};
      f.window.normalTextStyle = v ? ById(ID_STYLE) : ByName(u"label.txds");
      f.window.activeNoBarPanel = v ? ById(ID_PANEL) : ByName(u"box.gstl");
      f.window.buttons[1].imageColor = C;
      GuiSkin s;
      ASSERT_TRUE(Load(s, Gd::Skin(2, f)));
      EXPECT_TRUE(Same(s.list.selectionColors[0], A)); EXPECT_TRUE(Same(s.list.selectionColors[2], C));
      EXPECT_TRUE(s.list.images[0]); EXPECT_FALSE(s.list.images[1]); EXPECT_TRUE(s.list.images[2]);
      EXPECT_TRUE(s.list.textStyle); EXPECT_FLOAT_EQ(s.list.button.textSize, 0.5f);
      EXPECT_EQ(bool(s.list.image), v == 1);
      EXPECT_TRUE(Same(s.panelImagePair.color2, D)); EXPECT_FLOAT_EQ(s.panelImagePair.size0, 0.2f);
      // size0 is stored in both versions, but size1 only from version 1, so version 0 leaves the
      // default 0.043 instead of 0.3.
      EXPECT_FLOAT_EQ(s.panelImagePair.size1, v ? 0.3f : 0.043f);
      EXPECT_TRUE(s.panelImagePair.panel); EXPECT_TRUE(s.panelImagePair.image1); EXPECT_FALSE(s.panelImagePair.image0);
      EXPECT_TRUE(Same(s.window.normalColor, A)); EXPECT_TRUE(Same(s.window.activeColor, B));
      EXPECT_FLOAT_EQ(s.window.textSize, 0.6f); EXPECT_FLOAT_EQ(s.window.textPadding, 0.1f);
      // A version 0 window record has no button offset, so the default of 0 stays for both axes.
      EXPECT_FLOAT_EQ(s.window.buttonOffset.x, v ? 0.01f : 0.0f); EXPECT_FLOAT_EQ(s.window.buttonOffset.y, v ? -0.02f : 0.0f);
      EXPECT_TRUE(s.window.normalTextStyle); EXPECT_FALSE(s.window.activeTextStyle);
      EXPECT_TRUE(s.window.activeNoBarPanel); EXPECT_FALSE(s.window.normalNoBarPanel);
      EXPECT_TRUE(Same(s.window.buttons[1].imageColor, C));
   }
}

TEST_F(GuiSkins, referencesAreCountedPerMemberAndOnlySafeNamesAreOpened)
{
   {
      Gd::SkinFields f;
      // One file in three members gives one cache entry with three references, which is the + 3
      // expected below.
      f.button.normal = f.button.pushed = f.threeImage.images[0] = ByName(u"frame.pimg");
      f.description.panel = ByName(u"/etc/box.gstl");          // outside the data: never opened
      f.inputMethod.panel = ByName(u"../../../box.gstl");
      f.line.textStyle = ByName(u"missing.txds");              // a missing file does not fail the skin
      GuiSkin s;
      ASSERT_TRUE(Load(s, Gd::Skin(2, f)));
      EXPECT_EQ(Refs(PanelImageCache), before.panelImage + 3);
      EXPECT_TRUE(s.button.normal == s.threeImage.images[0]);
      EXPECT_FALSE(s.description.panel); EXPECT_FALSE(s.inputMethod.panel);
      // Stronger than the two null checks above: a missing file can leave a placeholder entry, so
      // an empty cache shows that neither path reached it. This relies on TearDown emptying the
      // caches between tests.
      EXPECT_EQ(PanelCache.elms(), 0);
      // The cache's require gives a placeholder for a missing file, never an error of the skin.
      if(s.line.textStyle)
      {
         TextStyleCache.lockMain();
         EXPECT_TRUE(TextStyleCache.header(s.line.textStyle.get()).flags & CACHE_DUMMY);
         TextStyleCache.unlockMain();
      }
   }
   EXPECT_EQ(Refs(PanelImageCache), before.panelImage);
}

TEST_F(GuiSkins, aSkinPointerRequiresByNameAndIdAndTheZeroIdOnlyDrops)
{
   GuiSkinPtr p;
   // The temporary Str lives until the end of the full expression, so the pointer from data() is
   // valid for the whole call but must not be kept beyond it.
   p.requireId(IdOf(ID_SKIN), Str(Folder).data());
   ASSERT_TRUE(p);
   EXPECT_EQ(Refs(GuiSkinCache), 1);
   GuiSkinPtr same;
   // The full path spelled out here is the one requireId builds from folder and id, so both
   // pointers meet in one cache entry and its count goes from 1 to 2.
   same.require(Str((std::string(Folder) + "/" + IdName(ID_SKIN)).c_str()).data());
   EXPECT_TRUE(same == p);
   EXPECT_EQ(Refs(GuiSkinCache), 2);
   same.clear();
   // With same cleared one reference is left, and a default UID releases it without taking
   // another, so the total ends at 0.
   p.requireId(UID(), Str(Folder).data());
   EXPECT_FALSE(p);
   EXPECT_EQ(Refs(GuiSkinCache), 0);
}

// getId takes what is there and leaves a missing skin null, even once a require has left a
// placeholder for it in the cache.
TEST_F(GuiSkins, aSkinPointerGotByIdIsNullForAMissingFile)
{
   GuiSkinPtr p;
   p.getId(IdOf(ID_SKIN), Str(Folder).data());
   ASSERT_TRUE(p);
   UID missing;
   // Bytes 0xA0 to 0xAF, an id that no packed item has.
   for(Int i = 0; i < 16; i++) missing.b[i] = Byte(0xA0 + i);
   GuiSkinPtr placeholder, got;
   // Asked twice, before and after the placeholder exists. The first call finds no entry, the
   // second finds one that is only a placeholder, and both must leave the pointer null.
   got.getId(missing, Str(Folder).data());
   EXPECT_FALSE(got);
   placeholder.requireId(missing, Str(Folder).data());
   ASSERT_TRUE(placeholder);               // the require's placeholder
   got.getId(missing, Str(Folder).data());
   EXPECT_FALSE(got);
   EXPECT_EQ(Refs(GuiSkinCache), 2);       // the file's skin and the placeholder, nothing held for got
}

TEST_F(GuiSkins, theTextStylesAskTheGuisSkinForTheirDefaults)
{
   GUI.skin.require(Str((std::string(Folder) + "/" + IdName(ID_SKIN)).c_str()).data());
   ASSERT_TRUE(GUI.skin);
   EXPECT_EQ(GuiSkinTextStyle(), GUI.skin->textStyle.get());
   // GUI is global and this fixture's TearDown does not touch its skin, so the test has to clear
   // it before the caches are emptied. Without a skin both helpers have to return null rather than
   // reach through the pointer.
   GUI.skin.clear();
   EXPECT_EQ(GuiSkinTextStyle(), nullptr);
   EXPECT_EQ(GuiSkinFont(), nullptr);
}

} // namespace
} // namespace TG

namespace TG {
namespace {

// The engine's own GUI data as the build packs it into the engine pak.
struct EngineGuiData : ::testing::Test {
   void SetUp() override { ASSERT_TRUE(Paks.add(ENGINE_PAK)); }
   void TearDown() override
   {
      // The global pointer lets go first, while the cache entry it refers to still exists.
      GUI.skin.clear();
      for(Cache *c : {&GuiSkinCache, &PanelCache, &TextStyleCache, &FontCache, &PanelImageCache, &ImageCache})
      { c->del(); c->mode = CACHE_FAIL_NULL; }
      Paks.del();
   }
   // True only for an element that came from its file: null and the placeholder for a missing file
   // both give false. The element must belong to the given cache, since its header is looked up
   // there, and the flags are read under that cache's lock.
   template<typename T> static bool Loaded(Cache &c, T *elm)
   {
      if(!elm) return false;
      c.lockMain();
      const bool ok = !(c.header(elm).flags & CACHE_DUMMY);
      c.unlockMain();
      return ok;
   }
};

TEST_F(EngineGuiData, thePakHoldsTheImagesAndTheDefaultSkinWithEveryReference)
{
   for(const char *name : {"Gui/shadow.img", "Gui/drag.img", "Gui/resize_x.img", "Gui/resize_y.img", "Gui/resize_ru.img", "Gui/resize_rd.img"})
   {
      // Read as stored: loading a texture needs a device, which the display suite gives it.
      File f;
      ASSERT_TRUE(f.readFromPaks(Str(name), nullptr, nullptr, false)) << name;
      Byte head[19];
      // Just the start of the stream is needed: the magic in bytes 0 to 2, the pixel type in byte
      // 17 and the image mode in byte 18.
      ASSERT_TRUE(f.get(head, 19)) << name;
      EXPECT_EQ(std::memcmp(head, "IMG", 3), 0) << name;
      EXPECT_EQ(head[17], IMAGE_R8G8B8A8_SRGB) << name; // shows the colours drawn
      EXPECT_EQ(head[18], IMAGE_2D) << name;            // a texture the 2D draws sample
      f.del();
   }
   UID id;
   std::memcpy(id.b, GuiDefaultSkinIdBytes, 16);
   GuiSkinPtr skin;
   // No folder is passed, unlike in the tests above, so the engine's default place for skins has
   // to be where the build packed this one.
   skin.requireId(id);
   ASSERT_TRUE(skin);
   ASSERT_TRUE(Loaded(GuiSkinCache, skin.get()));
   const GuiSkin &s = *skin;
   EXPECT_TRUE(s.font);                          // its sheets are textures: loaded and drawn in the display suite
   for(const TextStylePtr *t : {&s.textStyle, &s.text, &s.description.textStyle, &s.inputMethod.textStyle, &s.button.textStyle,
                                &s.window.normalTextStyle, &s.window.activeTextStyle, &s.tabs.buttons[0].textStyle})
      EXPECT_TRUE(Loaded(TextStyleCache, t->get()));
   EXPECT_EQ(s.textStyle->font, s.font.get());  // the styles refer to the skin's font by id
   for(const PanelPtr *p : {&s.window.normalPanel, &s.window.activePanel, &s.window.normalNoBarPanel, &s.description.panel,
                            &s.inputMethod.panel, &s.region.panel, &s.colorPanel.panel})
      EXPECT_TRUE(Loaded(PanelCache, p->get()));
   // The style of the active window has to come with a title bar, which a height of 0 would leave
   // out.
   EXPECT_GT(s.window.activePanel->barHeight, 0);
   // The panel images hold textures: set here, loaded and drawn in the display suite.
   for(const ButtonSkin *b : {&s.button, &s.tabs.buttons[4], &s.window.buttons[2].button, &s.slideBar.middle.button})
      for(const PanelImagePtr *p : {&b->normal, &b->pushed, &b->disabled, &b->pushedDisabled})
         EXPECT_TRUE(*p);
   EXPECT_TRUE(s.slideBar.background);
   ExpectColor(s.colors[3], 86, 157, 229, 255);   // focusColor as the default
}

} // namespace
} // namespace TG

namespace TG {
namespace {

// Generates the GUI data twice from the same font and compares path and bytes item by item, so
// anything that varies between runs, such as an unstable order or unset bytes, fails here. The
// font has to be installed at this path, or the first list is empty and the test stops with the
// writer's error.
TEST(EngineGuiDataWriter, twoRunsWriteTheSameFilesAndTheShadowFadesOutFromItsMiddleThird)
{
   std::string error;
   const auto a = GuiData::EngineGui("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", error);
   ASSERT_FALSE(a.empty()) << error;
   const auto b = GuiData::EngineGui("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", error);
   ASSERT_EQ(a.size(), b.size());
   for(size_t i = 0; i < a.size(); i++)
   {
      EXPECT_EQ(a[i].path, b[i].path);
      EXPECT_TRUE(a[i].bytes == b[i].bytes) << a[i].path;
   }
   // 48 x 48 RGBA after the stream's header: the last 48 x 48 x 4 bytes. Alpha of the middle row.
   const auto &shadow = a[0];
   ASSERT_EQ(shadow.path, "Gui/shadow.img");
   ASSERT_GE(shadow.bytes.size(), size_t(48 * 48 * 4));
   // Counted back from the end, so the test does not depend on the length of the header. The size
   // check above keeps the pointer inside the buffer.
   const std::uint8_t *pixels = shadow.bytes.data() + shadow.bytes.size() - 48 * 48 * 4;
   // Four bytes a pixel, row by row, alpha last: for (0, 24) the offset is (24 * 48 + 0) * 4 + 3 =
   // 4611.
   const auto alpha = [&](int x, int y) { return int(pixels[(y * 48 + x) * 4 + 3]); };
   for(int x = 16; x < 32; x++) EXPECT_EQ(alpha(x, 24), 255) << x;       // the middle third full
   EXPECT_LT(alpha(0, 24), 8); EXPECT_LT(alpha(47, 24), 8);               // nearly 0 at the edges
   // The corner lies outside the middle third in both directions, so its limit is tighter than the
   // 8 allowed at the middle of an edge.
   EXPECT_LT(alpha(0, 0), 2);
   for(int x = 1; x < 16; x++) EXPECT_GE(alpha(x, 24), alpha(x - 1, 24)) << x; // rising smoothly inwards
   EXPECT_EQ(pixels[(24 * 48 + 24) * 4], 0);                              // black
}

} // namespace
} // namespace TG
