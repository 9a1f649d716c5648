// The GI probe diagnostics over memory images the tests fill. Both read their switches and count
// their calls once per process, so each case runs in a process of its own (see CMakeLists).
#include "Graphics/Lighting/GI.h"

#include "Misc/Color.h"

#include "Engine/Graphics/Shader/ShaderFileFixture.h"
#include "Engine/Graphics/Shader/ShaderState.h"
#include "Engine/LogLines.h"
#include "Engine/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace TG {
namespace {

// True when the variable exists and, if a value is given, holds exactly that text. With a null
// value an empty variable still counts as set. The cases call it first, to skip when run without
// their own variables.
Bool Set(const char *name, const char *value = nullptr)
{
   const char *const v = std::getenv(name);
   return v && (!value || std::string(v) == value);
}

// rfind with start 0 can match at position 0 alone, so this is a prefix test that keeps log order.
// The tag "[GI_" gathers the VERIFY, M3 and CAPTURE lines into one list, which the cases then
// index by position.
std::vector<std::string> Tagged(const LogLines &log, const std::string &tag)
{
   std::vector<std::string> out;
   for(const std::string &line : log.all()) if(line.rfind(tag, 0) == 0) out.push_back(line);
   return out;
}

// The image has to be locked for writing before setColor and unlocked after it. ASSERT needs a
// void return, so a failure reaches the caller through the test result and not as a Bool.
void Fill(Image &image, const Int w, const Int h, const Color &c)
{
   ASSERT_TRUE(image.createMemory(w, h, IMAGE_R8G8B8A8));
   ASSERT_TRUE(image.lock(LOCK_WRITE));
   for(Int y = 0; y < h; y++) for(Int x = 0; x < w; x++) image.setColor(x, y, c);
   image.unlock();
}

// The GI object as the probe renderer would leave it, restored afterwards.
class GIDiagnostics : public testing::Test {
protected:
   void SetUp() override
   {
      // TearDown reads these back by index: 0 to 2 the grid, 3 the cascades, 4 the cursor. A
      // change of order here needs the same change there.
      saved = {GI.gridX, GI.gridY, GI.gridZ, GI.cascades, GI._next_probe[0]};
   }
   void TearDown() override
   {
      GI.unlinkShaderParams();
      GI.gridX = saved[0]; GI.gridY = saved[1]; GI.gridZ = saved[2]; GI.cascades = saved[3]; GI._next_probe[0] = saved[4];
   }
   // A 2 x 2 x 2-tile atlas for a grid of gx x gy x gz probes: probe i's interior in red (i + 1) * 10,
   // or one shade for every probe when same.
   void atlas(const Int gx, const Int gy, const Int gz, const Bool same)
   {
      GI.gridX = gx; GI.gridY = gy; GI.gridZ = gz;
      // The tiles lie gx across and gy * gz down. The 2 x 2 x 2 grid is logged as 36x72, so a tile
      // is 18 texels a side. The black written here remains as a one-texel border round each 16 x
      // 16 interior.
      Fill(GI.atlas, gx * GIAtlasTile, gy * gz * GIAtlasTile, Color{0, 0, 0, 255});
      ASSERT_TRUE(GI.atlas.lock(LOCK_WRITE));
      for(Int i = 0; i < gx * gy * gz; i++)
      {
         // Probe numbers run along x, then y, then z, but tile rows run along z before y. In a 4 x
         // 2 x 2 grid probe 14 is (2, 1, 1), so its tile is column 2, row 1 + 1 * 2 = 3.
         const Int x = i % gx, y = (i / gx) % gy, z = i / (gx * gy);
         // 16 probes reach 160. The shade fits a byte up to 25 probes (250); a 26th would give 260
         // and wrap to 4.
         const Byte red = Byte(same ? 70 : (i + 1) * 10);
         for(Int ty = 1; ty <= 16; ty++) for(Int tx = 1; tx <= 16; tx++)
            GI.atlas.setColor(x * GIAtlasTile + tx, (z + y * gz) * GIAtlasTile + ty, Color{red, 0, 0, 255});
      }
      GI.atlas.unlock();
      GI.created = GI.filled = true;
   }

   LogLines       log;
   std::vector<Int> saved;
};

using GIStaleApart  = GIDiagnostics;
using GIVerifyApart = GIDiagnostics;

TEST_F(GIStaleApart, withoutImagesEveryProbeCountsAsVisibleAndNeverUpdated)
{
   if(!Set("TG_GI_STALE", "1") || Set("TG_GI_STALE_EVERY") || Set("GI_TEST_AGES")) GTEST_SKIP() << "runs only under its ctest entry";
   for(Int call = 1; call < 120; call++) GI.reportStale();
   EXPECT_TRUE(Tagged(log, "[GI_STALE]").empty());
   GI.reportStale();
   const std::vector<std::string> lines = Tagged(log, "[GI_STALE]");
   ASSERT_EQ(lines.size(), 1u);
   // 6144 is 16 * 16 * 8 * 3, the size of the demand map the next case fills. With no update list,
   // all of them count as never updated, and the ages and buckets stay 0.
   EXPECT_EQ(lines[0], "[GI_STALE] f120 probes=6144 visible=n/a(6144 vis_never=6144 vis_worst_age=0 vis_mean_age=0"
                       "  buckets(<120/<240/<480/<960/older)=0/0/0/0/0"
                       "  [demand map unreadable -- numbers include off-screen probes and mean nothing]");
}

// The update list at call 100 names probe 5 among entries that name nothing; the demand map asks
// for every probe at call 240.
TEST_F(GIStaleApart, agesCountFromTheCallThatListedTheProbe)
{
   if(!Set("TG_GI_STALE", "1") || !Set("GI_TEST_AGES")) GTEST_SKIP() << "runs only under its ctest entry";
   for(Int call = 1; call < 100; call++) GI.reportStale();
   ASSERT_TRUE(GI.probeUpdateList.createMemory(8, 1, IMAGE_R8G8B8A8));
   ASSERT_TRUE(GI.probeUpdateList.lock(LOCK_WRITE));
   // Valid probe numbers end at 6143, so 6144 is the first one out of range. One entry counts,
   // which leaves 6143 probes never updated.
   const UInt entries[8] = {0xFFFFFFFFu, 6144, 5, 0xFFFFFFFFu, 7000, 0x80000005u, 0xFFFFFFFFu, 0xFFFFFFFFu};
   for(Int i = 0; i < 8; i++) GI.probeUpdateList.setPixel(i, 0, entries[i]);
   GI.probeUpdateList.unlock();
   GI.reportStale();
   // With the list gone, calls 101 to 240 cannot name probe 5 again. Its age at the report is 240
   // - 100 = 140, which falls in the <240 bucket and is both worst and mean.
   GI.probeUpdateList.del();
   Fill(GI.probeDemand, 16, 16 * 8 * 3, Color{0, 1, 0, 0});
   for(Int call = 101; call <= 240; call++) GI.reportStale();
   const std::vector<std::string> lines = Tagged(log, "[GI_STALE]");
   ASSERT_EQ(lines.size(), 2u);
   EXPECT_EQ(lines[1], "[GI_STALE] f240 probes=6144 visible=6144 vis_never=6143 vis_worst_age=140 vis_mean_age=140"
                       "  buckets(<120/<240/<480/<960/older)=0/1/0/0/0");
}

TEST_F(GIStaleApart, aPeriodBelowOneReportsEveryCall)
{
   if(!Set("TG_GI_STALE", "1") || !Set("TG_GI_STALE_EVERY", "0")) GTEST_SKIP() << "runs only under its ctest entry";
   for(Int call = 0; call < 3; call++) GI.reportStale();
   const std::vector<std::string> lines = Tagged(log, "[GI_STALE]");
   ASSERT_EQ(lines.size(), 3u);
   EXPECT_EQ(lines[2].substr(0, 16), "[GI_STALE] f3 pr");
   // The bucket bounds are 1, 2, 4 and 8 times the period, so a period taken as 1 gives these
   // where 120 gives 120, 240, 480 and 960.
   EXPECT_NE(lines[2].find("buckets(<1/<2/<4/<8/older)=0/0/0/0/0"), std::string::npos) << lines[2];
}

// Without capture only the state and the centre texel are written, on the first call when the
// frame asked for is 0; no GI file exists and the cache gives null for it.
TEST_F(GIVerifyApart, firstCallWritesTheStateAndTheCentreTexel)
{
   if(!Set("TG_GI_VERIFY", "1") || !Set("TG_GI_VERIFY_AT", "0")) GTEST_SKIP() << "runs only under its ctest entry";
   Fixture::TempFolder folder;
   Fixture::ShaderState shaders(folder);
   atlas(2, 2, 2, false);
   ASSERT_TRUE(GI.atlas.lock(LOCK_WRITE));
   // Texel (9, 9) is the one reported as the centre of tile 0. Three different channel values
   // would show a swapped order.
   GI.atlas.setColor(9, 9, Color{10, 20, 30, 255});
   GI.atlas.unlock();
   GI.verifyProbes();
   GI.verifyProbes();
   const std::vector<std::string> lines = Tagged(log, "[GI_");
   ASSERT_EQ(lines.size(), 2u);
   EXPECT_EQ(lines[0], "[GI_VERIFY] state: active=0 created=1 filled=1 GI_shader=null atlas=36x72");
   EXPECT_EQ(lines[1], "[GI_VERIFY] probe(0,0,0) center texel=(10, 20, 30)  => FILLED OK");
}

// Once the cache is in dummy mode a missing file comes back as its placeholder.
TEST_F(GIVerifyApart, runsOnceOnTheFourHundredthCallByDefault)
{
   if(!Set("TG_GI_VERIFY", "1") || Set("TG_GI_VERIFY_AT")) GTEST_SKIP() << "runs only under its ctest entry";
   Fixture::TempFolder folder;
   Fixture::ShaderState shaders(folder);
   ASSERT_TRUE(ShaderFileCache.require(u"Missing", nullptr, false));
   for(Int call = 1; call < 400; call++) GI.verifyProbes();
   EXPECT_TRUE(Tagged(log, "[GI_").empty());
   // Call 400 writes and calls 401 to 899 add nothing. No atlas was made, so the centre texel line
   // is missing too.
   for(Int call = 400; call < 900; call++) GI.verifyProbes();
   const std::vector<std::string> lines = Tagged(log, "[GI_");
   ASSERT_EQ(lines.size(), 1u);
   EXPECT_EQ(lines[0], "[GI_VERIFY] state: active=0 created=0 filled=0 GI_shader=DUMMY atlas=none");
}

// GI keeps plain pointers to the caller's images, so the caller has to unlink them before the
// array goes out of scope.
void CaptureFaces(ImageRT (&faces)[GICaptureFaces])
{
   for(Int f = 0; f < GICaptureFaces; f++)
   {
      Fill(faces[f], 32, 48, Color{Byte(10 * f), 20, 30, 255});
      GI.captureColor[0][f] = &faces[f];
   }
}

TEST_F(GIVerifyApart, captureLinesReportTheCursorFacesAndDistinctProbes)
{
   if(!Set("TG_GI_VERIFY", "1") || !Set("TG_GI_CAPTURE", "1") || Set("GI_TEST_SAME_TILES")) GTEST_SKIP() << "runs only under its ctest entry";
   Fixture::TempFolder folder;
   Fixture::ShaderState shaders(folder);
   Fixture::ShaderFileSpec gi;
   gi.code[4] = {{1, 2, 3, 4}};
   gi.computes = {{"GIProbeRelight", 0, 0, 0, 0, {}, {}}, {"GIProbeMoments", 0, 0, 0, 0, {}, {}}};
   gi.write((folder.path / "Shader" / "Vulkan" / "GI").string());
   ImageRT faces[GICaptureFaces];
   CaptureFaces(faces);
   atlas(4, 2, 2, false);
   GI._next_probe[0] = 5;
   GI.verifyProbes();
   GI.unlinkShaderParams();                // the faces go before their references' targets do
   const std::vector<std::string> lines = Tagged(log, "[GI_");
   ASSERT_EQ(lines.size(), 11u);
   EXPECT_EQ(lines[0], "[GI_VERIFY] state: active=1 created=1 filled=1 GI_shader=real(cs=2) atlas=72x72");
   EXPECT_EQ(lines[1], "[GI_VERIFY] probe(0,0,0) center texel=(10, 0, 0)  => FILLED OK");
   EXPECT_EQ(lines[2], "[GI_M3] round-robin cursor _next_probe[0]=5/16 (~5 probes captured) budget/frame=12");
   EXPECT_EQ(lines[3], "[GI_CAPTURE] face R 32x48 avg=(0,20,30) maxSum=50");
   EXPECT_EQ(lines[8], "[GI_CAPTURE] face B 32x48 avg=(50,20,30) maxSum=100");
   EXPECT_EQ(lines[9], "[GI_M3] CENTER probe(2,1,1) tile avg=(150,0,0) sum[min 150,max 150] "
                       "(irradiance ~= cube_avg/6 for a 1-of-6-faces-lit probe)");
   // Neighbouring tiles differ by 10 over 16 * 16 texels, 2560 a pair, and five probes make four
   // pairs: 10240. Probes 0 and 15 differ by 160 - 10 = 150, times 256 gives 38400.
   EXPECT_EQ(lines[10], "[GI_M3] scan 5 probes: nonblack=5 brightest=probe#4 avg=(50,0,0) max=50  adjacent-probe variation=10240"
                        "  diff(captured#0,analytic#15)=38400  => TIME-SLICED integration writes distinct per-probe radiance OK");
}

TEST_F(GIVerifyApart, identicalTilesFailTheVerdict)
{
   if(!Set("TG_GI_VERIFY", "1") || !Set("GI_TEST_SAME_TILES")) GTEST_SKIP() << "runs only under its ctest entry";
   // Equal tiles make both differences 0, which alone turns the verdict to FAIL although all 16
   // probes are lit. On a tie the first probe is named brightest.
   atlas(4, 2, 2, true);
   GI._next_probe[0] = 16;
   GI.verifyProbes();
   const std::vector<std::string> lines = Tagged(log, "[GI_M3] scan");
   ASSERT_EQ(lines.size(), 1u);
   EXPECT_EQ(lines[0], "[GI_M3] scan 16 probes: nonblack=16 brightest=probe#0 avg=(70,0,0) max=70  adjacent-probe variation=0"
                       "  diff(captured#0,analytic#15)=0  => FAIL");
}

} // namespace
} // namespace TG
