// Panels: the "GSTL" reader in every version with its conversions, the references it resolves
// under the panel's folder, what a bad file leaves, the cache and the geometry of the rectangles
// a panel draws into. Files come from the GUI data writer; images from a pak of the test's own.
#include "Gui/Panel.h"

#include "File/Cache.h"
#include "File/File.h"
#include "File/PakSet.h"
#include "Graphics/Image/ImageCache.h"
#include "Gui/PanelImage.h"
#include "Misc/Str.h"
#include "Misc/UID.h"

#include "GuiData.h"
#include "PakWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace TG {
namespace {

namespace Gd = GuiData;
using Bytes = Gd::Bytes;

// The pixel values play no part in these tests, which look at image sizes, names and reference
// counts, so one flat colour serves for them.
std::array<std::uint8_t, 4> Grey(int, int) { return {128, 128, 128, 255}; }

// Four images of known aspects, by name and by id, and a panel image, under "Gui/Panels".
constexpr const char *Folder = "Gui/Panels";
// Distinct values of k give distinct ids, and the fixed byte 5 keeps an id from being all zero
// even for k = 0.
std::array<std::uint8_t, 16> IdBytes(std::uint8_t k) { std::array<std::uint8_t, 16> b{}; b[0] = k; b[5] = 7; return b; }
// Gives the file name under which an object with this id is stored. It builds the UID from the
// same IdBytes that Named writes into a panel, so a pak entry and a reference with the same k
// meet. The character-by-character narrowing relies on the short text being plain ASCII and
// zero-terminated.
std::string IdName(std::uint8_t k)
{
   UID id;
   const auto b = IdBytes(k);
   std::memcpy(id.b, b.data(), 16);
   Char text[25];
   id.asShortText(text);
   std::string s;
   for(Int i = 0; text[i]; i++) s += char(text[i]);
   return s;
}

// Gives each test a freshly mounted pak and empties the caches afterwards, because the caches and
// Paks are globals that would otherwise carry elements and reference counts from one test into the
// next.
struct Panels : ::testing::Test {
   std::filesystem::path dir;

   void SetUp() override
   {
      // The process id keeps test processes running side by side out of each other's folder. Tests
      // within one process reuse the path, which TearDown has removed by then.
      dir = std::filesystem::temp_directory_path() / ("panels_" + std::to_string(getpid()));
      std::filesystem::create_directories(dir);
      Gd::PanelImageFields pi;
      // The padding test computes with these numbers and the reference test expects the 0.4, so a
      // change here has to be carried over to both.
      pi.minSize = {0.4f, 0.2f};
      pi.innerPadding = {0.02f, 0.04f, 0.06f, 0.08f};
      std::vector<PakWriter::Item> items = {
         item("Gui/Panels/wide.img", Gd::Image(20, 10, Grey)),   // aspect 2
         item("Gui/Panels/tall.img", Gd::Image(10, 20, Grey)),   // aspect 0.5
         item("Gui/Panels/square.img", Gd::Image(8, 8, Grey)),
         item("Gui/Panels/frame.pimg", Gd::PanelImage(1, pi, Gd::Image(4, 4, Grey))),
         item("Gui/Other/far.img", Gd::Image(4, 4, Grey)),
      };
      // Ids 1, 2 and 3 repeat wide, tall and frame. A version that refers by id therefore finds an
      // image of the same size as one that refers by name, and the same checks can serve both.
      items.push_back(item(("Gui/Panels/" + IdName(1)).c_str(), Gd::Image(20, 10, Grey)));
      items.push_back(item(("Gui/Panels/" + IdName(2)).c_str(), Gd::Image(10, 20, Grey)));
      items.push_back(item(("Gui/Panels/" + IdName(3)).c_str(), Gd::PanelImage(1, pi, Gd::Image(4, 4, Grey))));
      mount(items);
   }
   void TearDown() override
   {
      // Panels go first because they hold references into the other two caches. The mode is put
      // back as well, so that a test which changes it does not affect the next one.
      for(Cache *c : {&PanelCache, &ImageCache, &PanelImageCache}) { c->del(); c->mode = CACHE_FAIL_NULL; }
      Paks.del();
      std::filesystem::remove_all(dir);
   }
   // Each call writes the same file name, so a second list must again contain whatever the test
   // still needs. An ASSERT here leaves only this function: from SetUp that makes gtest skip the
   // test body, but a test body that calls mount itself carries on.
   void mount(const std::vector<PakWriter::Item> &items)
   {
      std::string error;
      const std::string pak = (dir / "gui.pak").string();
      ASSERT_TRUE(PakWriter::Write(pak, items, PakWriter::Options(), error)) << error;
      ASSERT_TRUE(Paks.add(Str(pak.c_str())));
   }
   static PakWriter::Item item(const char *path, Bytes data) { PakWriter::Item i; i.path = path; i.data = std::move(data); return i; }
   // A null element gives an empty string, so a missing image shows up as a name mismatch and not
   // as a crash. The cast needs Char to be 16 bits wide.
   static std::u16string Name(ImageCacheElm *e)
   {
      const Str name = e ? ImageCache.name(e) : Str();
      return name.is() ? std::u16string(reinterpret_cast<const char16_t *>(name.data())) : u"";
   }
   // Sums holders, not elements: an image that is still cached but held by nobody adds nothing.
   // Zero therefore means that every reference was released, not that the cache is empty. The
   // cache stays locked while its elements are walked by index.
   static Int ImageRefs()
   {
      Int refs = 0;
      ImageCache.lockMain();
      for(Int i = 0; i < ImageCache.elms(); i++) refs += ImageCache.header(ImageCache[i]).refs;
      ImageCache.unlockMain();
      return refs;
   }
   static Int PanelImageRefs()
   {
      Int refs = 0;
      PanelImageCache.lockMain();
      for(Int i = 0; i < PanelImageCache.elms(); i++) refs += PanelImageCache.header(PanelImageCache[i]).refs;
      PanelImageCache.unlockMain();
      return refs;
   }
};

// Loads in place, so a panel that already holds images can be loaded again. Folder is what the
// names and ids in the file are resolved against.
Bool Load(Panel &p, const Bytes &b)
{
   File f(b.data(), Long(b.size()));
   return p.load(f, Str(Folder));
}

void ExpectColor(const Color &c, Byte r, Byte g, Byte b, Byte a)
{
   EXPECT_EQ(c.r, r); EXPECT_EQ(c.g, g); EXPECT_EQ(c.b, b); EXPECT_EQ(c.a, a);
}

// The defaults are spelled out as numbers and not compared with a fresh Panel, so changing a
// default in the class means changing it here too.
void ExpectDefaults(const Panel &p)
{
   EXPECT_EQ(p.shadowOpacity, 170); EXPECT_EQ(p.imageMode, 0); EXPECT_FALSE(p.centerStretch); EXPECT_FALSE(p.shadowShifted);
   ExpectColor(p.centerColor, 255, 255, 255, 255); ExpectColor(p.barColor, 0, 0, 0, 0); ExpectColor(p.borderColor, 255, 255, 255, 255);
   ExpectColor(p.imageColor, 255, 255, 255, 255); ExpectColor(p.blurColor, 0, 0, 0, 0);
   EXPECT_FLOAT_EQ(p.shadowSize, 0.035f); EXPECT_EQ(p.shadowOffset, 0); EXPECT_EQ(p.centerScale, 1); EXPECT_EQ(p.barHeight, 0);
   EXPECT_EQ(p.borderSize, 0); EXPECT_EQ(p.imageMinScale, 1);
   for(Flt v : {p.topHeight, p.bottomHeight, p.sideWidth, p.topCornerHeight, p.bottomCornerHeight}) EXPECT_FLOAT_EQ(v, 0.1f);
   EXPECT_EQ(p.topOffset, 0); EXPECT_EQ(p.bottomOffset, 0);
   for(const Vec2 &v : {p.sideOffset, p.topCornerOffset, p.bottomCornerOffset}) { EXPECT_EQ(v.x, 0); EXPECT_EQ(v.y, 0); }
   // Goes through pointers so that the loop does not copy the image pointers and disturb the
   // reference counts checked after this function.
   for(const ImagePtr *i : {&p.centerImage, &p.barImage, &p.borderImage, &p.topImage, &p.bottomImage, &p.sideImage, &p.topCornerImage, &p.bottomCornerImage})
      EXPECT_FALSE(*i);
   EXPECT_FALSE(p.panelImage);
}

// Fills in names and ids together, since versions up to 5 refer by name and later ones by id, and
// the writer takes what the version asks for. The two sets differ on purpose: the border has a
// name but no id, the bar an id but no name, and the reference test tells the versions apart by
// that.
Gd::PanelFields Named(Gd::PanelFields p)
{
   p.names[Gd::PANEL_CENTER] = u"wide.img";
   p.names[Gd::PANEL_TOP] = u"tall.img";
   p.names[Gd::PANEL_TOP_CORNER] = u"square.img";
   p.names[Gd::PANEL_BORDER] = u"../Other/far.img";    // climbs, but stays inside the data
   p.names[Gd::PANEL_BOTTOM] = u"wide.img";
   p.names[Gd::PANEL_SIDE] = u"square.img";
   p.names[Gd::PANEL_BOTTOM_CORNER] = u"tall.img";
   p.names[Gd::PANEL_IMAGE] = u"frame.pimg";
   p.ids[Gd::PANEL_CENTER] = IdBytes(1);
   p.ids[Gd::PANEL_BAR] = IdBytes(2);
   p.ids[Gd::PANEL_TOP] = IdBytes(2);
   p.ids[Gd::PANEL_IMAGE] = IdBytes(3);
   return p;
}

// Each row changes a few fields of the Named set, writes them in an old version, loads the bytes
// and checks what the reader made of them. Some rows set fields which that version does not store,
// to show that the value does not come through.
TEST_F(Panels, oldVersionsConvertToTheCurrentFields)
{
   struct Case {
      const char *what;
      std::uint32_t version;
      std::function<void(Gd::PanelFields &)> write;
      std::function<void(const Panel &)> check;
   };
   const Case cases[] = {
      {"a blur colour with alpha swaps with the centre", 8,
       [](Gd::PanelFields &f) { f.blurColor = {10, 20, 30, 40}; f.centerColor = {1, 2, 3, 4}; },
       [](const Panel &p) { ExpectColor(p.centerColor, 10, 20, 30, 40); ExpectColor(p.blurColor, 1, 2, 3, 0); }},
      {"version 9 keeps both", 9,
       [](Gd::PanelFields &f) { f.blurColor = {10, 20, 30, 40}; f.centerColor = {1, 2, 3, 4}; },
       [](const Panel &p) { ExpectColor(p.centerColor, 1, 2, 3, 4); ExpectColor(p.blurColor, 10, 20, 30, 40); }},
      {"the top image becomes the bar", 6,
       [](Gd::PanelFields &f) { f.barFromTop = 1; f.topHeight = 0.07f; f.imageColor = {9, 8, 7, 6}; },
       [](const Panel &p) {
          EXPECT_FALSE(p.topImage);
          ASSERT_TRUE(p.barImage);
          // 10 by 20 is id 2, which Named gives to both the top and the bar. A version 6 file
          // without the flag loads no bar image, as the reference test shows, so this one must
          // have come from the top.
          EXPECT_EQ(p.barImage->w, 10); EXPECT_EQ(p.barImage->h, 20);
          EXPECT_FLOAT_EQ(p.barHeight, 0.07f);
          ExpectColor(p.barColor, 9, 8, 7, 6);
       }},
      {"the flag without a top image leaves no bar", 5,
       [](Gd::PanelFields &f) { f.barFromTop = 1; f.names[Gd::PANEL_TOP].clear(); },
       [](const Panel &p) { EXPECT_FALSE(p.barImage); EXPECT_EQ(p.barHeight, 0); EXPECT_EQ(p.barColor.a, 0); }},
      {"the one size of version 1", 1,
       [](Gd::PanelFields &f) { f.size = 0.02f; },
       [](const Panel &p) {
          // One size s sets everything: the border becomes -s, the heights s and the offsets -s /
          // 2. With s = 0.02 that is -0.02, 0.02 and -0.01. The bottom corner mirrors the vertical
          // offset, hence +0.01.
          EXPECT_FLOAT_EQ(p.borderSize, -0.02f); EXPECT_FLOAT_EQ(p.topHeight, 0.02f); EXPECT_FLOAT_EQ(p.topOffset, -0.01f);
          EXPECT_FLOAT_EQ(p.topCornerHeight, 0.02f); EXPECT_FLOAT_EQ(p.topCornerOffset.x, -0.01f); EXPECT_FLOAT_EQ(p.topCornerOffset.y, -0.01f);
          EXPECT_FLOAT_EQ(p.bottomCornerOffset.y, 0.01f);
       }},
      {"version 0 has no blur", 0,
       [](Gd::PanelFields &f) { f.blurColor = {1, 1, 1, 1}; f.centerColor = {5, 6, 7, 8}; f.centerScale = 3; },
       [](const Panel &p) { ExpectColor(p.blurColor, 0, 0, 0, 0); ExpectColor(p.centerColor, 5, 6, 7, 8); EXPECT_EQ(p.centerScale, 3); }},
      {"shadow factor 0", 4,
       [](Gd::PanelFields &f) { f.shadowFactor = 0; f.shadowSize = 0.04f; },
       [](const Panel &p) { EXPECT_FALSE(p.shadowShifted); EXPECT_EQ(p.shadowOffset, 0); }},
      {"shadow factor 0.5", 4,
       [](Gd::PanelFields &f) { f.shadowFactor = 0.5f; f.shadowSize = 0.04f; },
       [](const Panel &p) { EXPECT_TRUE(p.shadowShifted); EXPECT_FLOAT_EQ(p.shadowOffset, 0.02f); EXPECT_FLOAT_EQ(p.shadowSize, 0.04f); }},
      {"version 7 has no image mode", 7,
       [](Gd::PanelFields &f) {
          // The mode 2 is expected to be lost and read back as 0, while the other fields set here
          // must survive.
          f.imageMode = 2; f.centerColor = {1, 2, 3, 4}; f.imageMinScale = 0.5f; f.bottomCornerOffset = {0.3f, 0.4f}; f.barHeight = 0.05f;
       },
       [](const Panel &p) {
          EXPECT_EQ(p.imageMode, 0); ExpectColor(p.centerColor, 1, 2, 3, 4); EXPECT_FLOAT_EQ(p.imageMinScale, 0.5f);
          EXPECT_FLOAT_EQ(p.bottomCornerOffset.x, 0.3f); EXPECT_FLOAT_EQ(p.bottomCornerOffset.y, 0.4f); EXPECT_FLOAT_EQ(p.barHeight, 0.05f);
       }},
      {"versions 0 to 3 copy the top corners and default the sides", 3,
       [](Gd::PanelFields &f) { f.topCornerHeight = 0.05f; f.topCornerOffset = {0.01f, 0.02f}; f.borderColor = {4, 3, 2, 1}; f.sideWidth = 0.3f; },
       [](const Panel &p) {
          // The bottom corners take the top corners' height and horizontal offset, but the
          // vertical offset changes sign: 0.02 becomes -0.02, so both lie equally far outwards or
          // inwards.
          EXPECT_FLOAT_EQ(p.bottomCornerHeight, 0.05f);
          EXPECT_FLOAT_EQ(p.bottomCornerOffset.x, 0.01f); EXPECT_FLOAT_EQ(p.bottomCornerOffset.y, -0.02f);
          ASSERT_TRUE(p.topCornerImage);
          // Compares the pointers, so both corners must share one cached image and not merely look
          // alike.
          EXPECT_EQ(p.bottomCornerImage, p.topCornerImage);
          EXPECT_FALSE(p.bottomImage); EXPECT_FALSE(p.sideImage); EXPECT_FALSE(p.panelImage);
          // The side width written was 0.3; reading 0.1 shows that version 3 falls back to the
          // default.
          EXPECT_FLOAT_EQ(p.sideWidth, 0.1f); EXPECT_FLOAT_EQ(p.bottomHeight, 0.1f);
          ExpectColor(p.imageColor, 4, 3, 2, 1);
       }},
      {"version 4 stores bottom and side", 4,
       [](Gd::PanelFields &f) { f.bottomHeight = 0.2f; f.bottomOffset = 0.03f; f.sideWidth = 0.06f; f.sideOffset = {0.01f, 0.02f}; f.topOffset = 0.04f; },
       [](const Panel &p) {
          EXPECT_FLOAT_EQ(p.bottomHeight, 0.2f); EXPECT_FLOAT_EQ(p.bottomOffset, 0.03f); EXPECT_FLOAT_EQ(p.sideWidth, 0.06f);
          EXPECT_FLOAT_EQ(p.sideOffset.x, 0.01f); EXPECT_FLOAT_EQ(p.sideOffset.y, 0.02f); EXPECT_FLOAT_EQ(p.topOffset, 0.04f);
          EXPECT_TRUE(p.bottomImage); EXPECT_TRUE(p.sideImage);
       }},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.what);
      // Starts from new fields and a new panel for each row, so nothing set by one case can make
      // the next one pass.
      Gd::PanelFields f = Named({});
      c.write(f);
      Panel p;
      ASSERT_TRUE(Load(p, Gd::Panel(c.version, f)));
      c.check(p);
   }
}

// The stored forms of the older versions, as bytes: the colour order, the negated border and the
// offsets stored as image centres.
TEST_F(Panels, storedFormsAreReadAsTheyLie)
{
   Gd::PanelFields f;
   // Pure red shows a swap of the channels: read in the wrong order it would come back as blue.
   f.centerColor = {255, 0, 0, 255};
   const Bytes v2 = Gd::Panel(2, f);
   ASSERT_GT(v2.size(), 11u);
   // The body starts after four magic bytes and the version byte, and the centre colour lies two
   // bytes into it. Red is stored as 0, 0, 255, 255, that is blue, green, red, alpha.
   EXPECT_EQ((std::vector<std::uint8_t>(v2.begin() + 7, v2.begin() + 11)), (std::vector<std::uint8_t>{0, 0, 255, 255}));
   Panel p;
   ASSERT_TRUE(Load(p, v2));
   ExpectColor(p.centerColor, 255, 0, 0, 255);

   f.topHeight = 0.1f; f.topOffset = 0.02f; f.borderSize = 0.03f;
   Bytes v5 = Gd::Panel(5, f);
   // Reads a float at an offset counted from the body, past the five header bytes. Those offsets
   // are not aligned, 5 + 28 = 33 for instance, so the value is copied out and not read through a
   // float pointer.
   const auto at = [&](size_t offset) { Flt v; std::memcpy(&v, v5.data() + 5 + offset, 4); return v; };
   EXPECT_FLOAT_EQ(at(28), -0.03f);
   EXPECT_FLOAT_EQ(at(56), 0.07f);         // the centre: 0.02 + 0.1 / 2
   // Patching the bytes tests the reader apart from the writer, whose matching mistake could
   // otherwise cancel out. A stored centre of 0.5 with the height 0.1 must give the offset 0.5 -
   // 0.1 / 2 = 0.45.
   const Flt centre = 0.5f;
   std::memcpy(v5.data() + 5 + 56, &centre, 4);
   ASSERT_TRUE(Load(p, v5));
   EXPECT_FLOAT_EQ(p.topOffset, 0.45f);
   EXPECT_FLOAT_EQ(p.borderSize, 0.03f);
}

TEST_F(Panels, everyVersionResolvesItsReferencesUnderThePanelsFolder)
{
   for(std::uint32_t version = 0; version <= 9; version++)
   {
      SCOPED_TRACE(version);
      Panel p;
      ASSERT_TRUE(Load(p, Gd::Panel(version, Named({}))));
      ASSERT_TRUE(p.centerImage);
      // The width 20 holds for both ways of referring, since wide.img and id 1 have the same size.
      EXPECT_EQ(p.centerImage->w, 20);
      if(version >= 6)
      {
         const std::string id = IdName(1);
         EXPECT_EQ(Name(p.centerImage.elm()), u"Gui/Panels/" + std::u16string(id.begin(), id.end()));
         ASSERT_TRUE(p.panelImage);
         EXPECT_FLOAT_EQ(p.panelImage->minSize.x, 0.4f);
         EXPECT_EQ(p.barImage.is(), version >= 7);
         EXPECT_FALSE(p.borderImage);     // no id written
      }
      else
      {
         EXPECT_EQ(Name(p.centerImage.elm()), u"Gui/Panels/wide.img");
         ASSERT_TRUE(p.borderImage);
         // The step up is resolved before the cache sees the name: Gui/Panels with
         // ../Other/far.img becomes Gui/Other/far.img.
         EXPECT_EQ(Name(p.borderImage.elm()), u"Gui/Other/far.img");
         EXPECT_EQ(Name(p.topCornerImage.elm()), u"Gui/Panels/square.img");
         EXPECT_EQ(p.panelImage.is(), version == 5);
         EXPECT_EQ(p.bottomImage.is(), version >= 4);
      }
   }
}

// One name is absolute, the other climbs three levels from a folder that is two deep. Such a name
// does not fail the load; it just leaves the image empty. The versions listed are ones that store
// names.
TEST_F(Panels, namesLeavingTheDataAreNotRequired)
{
   for(const char16_t *name : {u"/etc/passwd", u"../../../etc/passwd"})
      for(std::uint32_t version : {1u, 3u, 4u, 5u})
      {
         SCOPED_TRACE(version);
         Gd::PanelFields f;
         f.names[Gd::PANEL_CENTER] = name;
         Panel p;
         ASSERT_TRUE(Load(p, Gd::Panel(version, f)));
         EXPECT_FALSE(p.centerImage);
      }
   // No element at all, not even for a failed attempt. This count is why the test sets a single
   // name and does not use Named.
   EXPECT_EQ(ImageCache.elms(), 0);
}

// A held panel reloaded from a bad file: defaults, false, and every reference it held released.
TEST_F(Panels, badFilesGiveDefaultsAndReleaseEveryReference)
{
   std::vector<Bytes> bad;
   Bytes wrongMagic = Gd::Panel(9, Named({}));
   wrongMagic[0] = 'X';
   bad.push_back(wrongMagic);
   Bytes ten = Gd::Panel(9, Named({}));
   // Byte 4 holds the version; 10 is one past the newest that the reader accepts.
   ten[4] = 10;
   bad.push_back(ten);
   for(std::uint32_t version : {0u, 4u, 5u, 8u})
   {
      const Bytes whole = Gd::Panel(version, Named({}));
      // Cuts the file at each length from empty to one byte short, so that the reader runs out of
      // data at each field in turn. The full length is left out because it would load.
      for(size_t n = 0; n < whole.size(); n++) bad.emplace_back(whole.begin(), whole.begin() + long(n));
   }
   const Bytes good = Gd::Panel(9, Named({}));
   for(size_t i = 0; i < bad.size(); i++)
   {
      SCOPED_TRACE(i);
      Panel p;
      ASSERT_TRUE(Load(p, good));
      // Without this the zero counts below would prove nothing, as the good file might have loaded
      // no images. The counts cover the whole cache, so p has to be the only holder at this point.
      ASSERT_GT(ImageRefs(), 0);
      EXPECT_FALSE(Load(p, bad[i]));
      ExpectDefaults(p);
      EXPECT_EQ(ImageRefs(), 0);
      EXPECT_EQ(PanelImageRefs(), 0);
   }
}

TEST_F(Panels, theCacheLoadsPanelsWithTheirFolderAndCountsHolders)
{
   Gd::PanelFields f;
   f.names[Gd::PANEL_CENTER] = u"wide.img";
   f.shadowOpacity = 7;
   const Bytes five = Gd::Panel(5, f);
   // The same bytes are stored under a name and under id 9. They are version 5, which refers by
   // name, so wide.img must be in this pak too and is looked up beside the panel.
   mount({item("Gui/Panels/window.gstl", five), item("Gui/Panels/wide.img", Gd::Image(20, 10, Grey)),
          item(("Gui/Panels/" + IdName(9)).c_str(), five)});
   PanelPtr a;
   a.requireName(u"Gui/Panels/window.gstl");
   ASSERT_TRUE(a);
   EXPECT_EQ(a->shadowOpacity, 7);
   ASSERT_TRUE(a->centerImage);
   EXPECT_EQ(Name(a->centerImage.elm()), u"Gui/Panels/wide.img");
   {
      // a, b and the assigned c make three holders; leaving the block drops two of them.
      PanelPtr b(a), c;
      c = a;
      EXPECT_EQ(PanelCache.header(a.get()).refs, 3);
   }
   EXPECT_EQ(PanelCache.header(a.get()).refs, 1);
   UID id;
   const auto b9 = IdBytes(9);
   std::memcpy(id.b, b9.data(), 16);
   PanelPtr byId;
   byId.requireId(id, u"Gui/Panels");
   ASSERT_TRUE(byId);
   // Equal contents do not make one element: the two panels were loaded from different paths.
   EXPECT_NE(byId.get(), a.get());
   EXPECT_EQ(byId->shadowOpacity, 7);
   EXPECT_FALSE(PanelPtr().requireName(u"").is());
   EXPECT_FALSE(PanelPtr().requireId(UID()).is());
   a.clear();
   byId.clear();
   // Clearing the last pointer to a panel must also release the images which that panel holds.
   EXPECT_EQ(ImageRefs(), 0);
}

// ---------------------------------------------------------------------------------------------
// geometry

const Rect R{{-0.5f, -0.2f}, {0.5f, 0.2f}};

// R is 1 wide and 0.4 high around the origin. A fitted image is height times aspect wide, centred,
// and starts at the edge of R plus the offset: 0.2 x 2 = 0.4 wide, from 0.2 + 0.1 = 0.3 up to 0.5.
TEST_F(Panels, topAndBottomImagesFitTheirAspectAndShrinkNoFurtherThanTheMinimum)
{
   Panel p;
   p.topImage.requireName(u"Gui/Panels/wide.img");            // aspect 2
   p.topHeight = 0.2f; p.topOffset = 0.1f;
   // Shrinking uses k = the rectangle's width over the image's, but not below minScale. In the
   // last row 1 / 2 is raised to 0.8: the width becomes 1.6, the offset 0.08, and the image runs
   // from 0.28 to 1.08.
   struct { Byte mode; Flt minScale, height; Flt x0, y0, x1, y1; } cases[] = {
      {0, 1, 0.2f, -0.2f, 0.3f, 0.2f, 0.5f},                 // 0.4 wide, centred, 0.1 above the top
      {1, 1, 0.2f, -0.5f, 0.3f, 0.5f, 0.5f},                 // stretched: the rectangle's width
      {2, 0.5f, 0.2f, -0.5f, 0.3f, 0.5f, 0.5f},              // tiled: no shrinking
      {0, 1, 1.0f, -1.0f, 0.3f, 1.0f, 1.3f},                 // 2 wide, never shrinks
      {0, 0.25f, 1.0f, -0.5f, 0.25f, 0.5f, 0.75f},           // k = 1 / 2: width, height and offset halved
      {0, 0.8f, 1.0f, -0.8f, 0.28f, 0.8f, 1.08f},            // k stops at 0.8
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(testing::Message() << int(c.mode) << " " << c.minScale << " " << c.height);
      p.imageMode = c.mode; p.imageMinScale = c.minScale; p.topHeight = c.height;
      const Rect t = p.topImageRect(R);
      EXPECT_NEAR(t.min.x, c.x0, 1e-6); EXPECT_NEAR(t.min.y, c.y0, 1e-6); EXPECT_NEAR(t.max.x, c.x1, 1e-6); EXPECT_NEAR(t.max.y, c.y1, 1e-6);
   }
   // Undoes the mode and scale left by the last row, so that the bottom image is measured without
   // shrinking.
   p.imageMode = 0; p.imageMinScale = 1;
   p.bottomImage.requireName(u"Gui/Panels/tall.img");         // aspect 0.5
   // The bottom image hangs down from the lower edge: its top is at -0.2 - 0.05 = -0.25, and the
   // height 0.2 takes it to -0.45. With aspect 0.5 it is 0.1 wide.
   p.bottomHeight = 0.2f; p.bottomOffset = -0.05f;
   Rect b = p.bottomImageRect(R);
   EXPECT_NEAR(b.min.x, -0.05f, 1e-6); EXPECT_NEAR(b.max.x, 0.05f, 1e-6);
   EXPECT_NEAR(b.min.y, -0.45f, 1e-6); EXPECT_NEAR(b.max.y, -0.25f, 1e-6);
   // The flip is expressed by swapping the vertical ends, so min.y is greater than max.y here.
   // Code that takes the height as max.y - min.y gets a negative number.
   p.bottomImage = p.topImage;                                 // the same image: upside down
   b = p.bottomImageRect(R);
   EXPECT_NEAR(b.min.y, -0.25f, 1e-6); EXPECT_NEAR(b.max.y, -0.45f, 1e-6);
   EXPECT_NEAR(b.max.x - b.min.x, 0.4f, 1e-6);
}

TEST_F(Panels, innerPaddingScalesBelowTheMinimumSizeAndTakesTheBar)
{
   Panel p;
   PanelPadding none = p.innerPadding(R);
   EXPECT_EQ(none.padding.max.y, 0);
   EXPECT_FALSE(none.scaled);
   p.panelImage.requireName(u"Gui/Panels/frame.pimg");        // minSize 0.4 x 0.2, padding 0.02, 0.04, 0.06, 0.08
   ASSERT_TRUE(p.panelImage);
   // The factor is the smaller of width / 0.4 and height / 0.2, capped at 1. For 0.2 x 0.5 that is
   // min(0.5, 2.5) = 0.5, and the top padding becomes 0.08 x 0.5 = 0.04. The top is then the
   // larger of this padding and the bar height.
   struct { Rect r; Flt k; Bool scaled; Flt bar, top; } cases[] = {
      {R, 1, false, 0, 0.08f},
      {{{0, 0}, {0.2f, 0.5f}}, 0.5f, true, 0, 0.04f},         // half as wide as the minimum
      {{{0, 0}, {1, 0.05f}}, 0.25f, true, 0, 0.02f},          // a quarter as high
      {R, 1, false, 0.1f, 0.1f},                              // the bar raises the top
      {R, 1, false, 0.05f, 0.08f},                            // but never lowers it
   };
   for(const auto &c : cases)
   {
      p.barHeight = c.bar;
      const PanelPadding got = p.innerPadding(c.r);
      EXPECT_NEAR(got.padding.min.x, 0.02f * c.k, 1e-6); EXPECT_NEAR(got.padding.min.y, 0.04f * c.k, 1e-6);
      EXPECT_NEAR(got.padding.max.x, 0.06f * c.k, 1e-6); EXPECT_NEAR(got.padding.max.y, c.top, 1e-6);
      EXPECT_EQ(got.scaled, c.scaled);
   }
   // Without a panel image the bar alone still sets the top padding.
   p.panelImage.clear();
   p.barHeight = 0.03f;
   EXPECT_NEAR(p.innerPadding(R).padding.max.y, 0.03f, 1e-6);
}

TEST_F(Panels, theExtendedRectangleReachesTheShadowBorderAndImages)
{
   Panel p;
   Rect e = p.extendedRect(R);                // the default shadow ring
   EXPECT_NEAR(e.min.x, -0.535f, 1e-6); EXPECT_NEAR(e.max.y, 0.235f, 1e-6);
   // Hides the shadow so that the border is measured by itself; the shadow's ring would otherwise
   // hide part of its reach.
   p.shadowOpacity = 0;
   p.borderSize = 0.05f;
   e = p.extendedRect(R);
   EXPECT_NEAR(e.min.x, -0.55f, 1e-6); EXPECT_NEAR(e.max.y, 0.25f, 1e-6);
   // A fully transparent border adds nothing, although its size is still 0.05.
   p.borderColor.a = 0;
   e = p.extendedRect(R);
   EXPECT_NEAR(e.min.x, -0.5f, 1e-6);
   // A shifted shadow moves right and down: 0.5 + 0.1 + 0.02 = 0.62 and -0.2 - 0.1 - 0.02 = -0.32.
   // Its left edge, -0.5 + 0.1 - 0.02 = -0.42, lies inside R, so the result keeps R's own edge
   // there.
   p.shadowOpacity = 10; p.shadowShifted = true; p.shadowOffset = 0.1f; p.shadowSize = 0.02f;
   e = p.extendedRect(R);
   EXPECT_NEAR(e.max.x, 0.62f, 1e-6); EXPECT_NEAR(e.min.y, -0.32f, 1e-6); EXPECT_NEAR(e.min.x, -0.5f, 1e-6); EXPECT_NEAR(e.max.y, 0.2f, 1e-6);
   p.shadowOpacity = 0;
   p.topImage.requireName(u"Gui/Panels/wide.img");
   // Upwards the image counts in full, 0.2 + 1 = 1.2, but sideways it would reach from -1 to 1 and
   // is held to 0.01 beyond R.
   p.topHeight = 1;                           // 2 wide: faded within 0.01 beyond the sides
   e = p.extendedRect(R);
   EXPECT_NEAR(e.min.x, -0.51f, 1e-6); EXPECT_NEAR(e.max.x, 0.51f, 1e-6); EXPECT_NEAR(e.max.y, 1.2f, 1e-6);
   // The image is still set, but with no alpha in its colour it no longer extends the rectangle.
   p.imageColor.a = 0;
   e = p.extendedRect(R);
   EXPECT_NEAR(e.max.y, 0.2f, 1e-6);
}

} // namespace
} // namespace TG
