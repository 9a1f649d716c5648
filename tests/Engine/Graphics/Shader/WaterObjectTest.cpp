// The water object over the built "Water" file of the engine pak on lavapipe: a material applied
// to the shader set with its wave table, the placeholders, the grid, and the under-water pass
// observed through a recorder of the rectangle draws. A small file of the test's own declares the
// main set's material images and texture-index constants, as "Main" would.
#include "Graphics/Shader/WaterShader.h"

#include "File/File.h"
#include "File/PakSet.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/RenderingScope.h"
#include "Graphics/Display/RestingLayout.h"
#include "Graphics/Display/SpirvPatch.h"
#include "Graphics/Display/VulkanBinding.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Gpu/DrawRoutines.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Graphics/Shader/WaterMesh.h"
#include "Mesh/MeshGeometry.h"
#include "Misc/Text.h"

#include "Engine/Graphics/Gpu/EngineDevice.h"
#include "Engine/Graphics/Shader/ShaderFileFixture.h"
#include "Engine/Graphics/Shader/ShaderState.h"
#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/TempFolder.h"
#include "MeshFileFixtures.h"
#include "WaterFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace TG {
namespace {

// The ball is copied by value at the moment of the draw, because the parameter it comes from is a
// single buffer that a later draw may overwrite. The shader is kept as a pointer, since the cases
// compare it for identity and do not look inside it.
struct DrawnRect { const Shader *shader; Recti rect; Vec4 ball; };
std::vector<DrawnRect> Drawn;
// Installed as the rectangle draw hook by SetUp, and a free function, so it reports through the
// global list, which SetUp empties before each case. The ball is all zeros when the parameter is
// not linked.
void RecordRect(const Shader &shader, const Recti &rect)
{
   Vec4 ball{};
   if(Water.WaterBallPosRadius) std::memcpy(&ball, Water.WaterBallPosRadius->data, sizeof(ball));
   Drawn.push_back({&shader, rect, ball});
}

// Reads back what the engine wrote to the CPU side of a constant. Array elements lie 16 bytes
// apart, so element 7 starts at byte 112. The index is not checked against the parameter's size;
// the callers stay within 0 to 7.
Vec4 Read4(const ShaderParam *p, Int element = 0)
{
   Vec4 v;
   std::memcpy(&v, p->data + element * 16, sizeof(v));
   return v;
}
Flt Read1(const ShaderParam *p) { Flt v; std::memcpy(&v, p->data, sizeof(v)); return v; }

class WaterObject : public Fixture::EngineDevice {
protected:
   // The order matters: the pak has to be mounted before the link, which takes its shaders from
   // there, and the hook goes in last. A fatal failure in the base SetUp leaves only that
   // function, so it is asked for here before the device is used.
   void SetUp() override
   {
      EngineDevice::SetUp();
      if(HasFatalFailure()) return;
      ASSERT_TRUE(Paks.add(ENGINE_PAK));
      slotsBefore = VkBufferSlots().elms(); // the buffers "Water" brings give their slots back
      Fixture::ShaderFileSpec main;        // what the water object reads of the main set
      // Two constants of 16 bytes at offsets 0 and 16 fill the 32 bytes of the buffer. Material
      // cases read both back through MtrlTexIdx, and the three image names below are the ones they
      // look up with FindShaderImage.
      main.buffers.push_back({"WaterTestMain", 32, 255, {{"MtrlTexIdx", 16, 16, 0, {{0, 0, 16}}, 0, 0, {}},
                                                        {"MtrlTexIdx2", 16, 16, 0, {{0, 16, 16}}, 0, 0, {}}}});
      main.images = {"Col", "Ext", "Nrm"};
      main.write((folder.path / "Shader" / "Vulkan" / "WaterTestMain").string());
      ASSERT_TRUE(ShaderFileCache.require(u"WaterTestMain", nullptr, false));
      Water.linkShader();
      ASSERT_TRUE(Water.shader);
      ShaderDrawRectHook = RecordRect;
      Drawn.clear();
      // The display's rectangles and the alpha mode are process-wide and drawing cases change
      // them, so the values found here are put back by TearDown.
      alphaMode = DisplayStates[0].alphaMode();
      std::memcpy(screenRect, D.screenRect, sizeof(screenRect));
      std::memcpy(eyeRect, D.eyeRect, sizeof(eyeRect));
   }
   void TearDown() override
   {
      // Taken down from users to what they use: the material reference and the water object go
      // before the caches, the caches before the parameter buffers, and the device last. The water
      // and renderer fields are reset by hand because they are globals that would carry one case's
      // scene into the next.
      ShaderDrawRectHook = nullptr;
      SetAlphaMode(alphaMode);
      std::memcpy(D.screenRect, screenRect, sizeof(screenRect));
      std::memcpy(D.eyeRect, eyeRect, sizeof(eyeRect));
      Water.drawMaterial.clear();
      Water.identified = nullptr;
      Water.waveClock = -1;
      Water.waveOrigin[0] = Water.waveOrigin[1] = 0;
      Water.underStep = 0;
      Water.volume = WaterVolume{};
      Renderer.stereoEyes = false;
      Renderer.curDepth = nullptr;
      Renderer.cur[0] = nullptr;
      VkRenderingActive = false;
      VkDepthReadOnlyPass = false;
      Water.del();
      WaterMaterialCache.del();
      ImageCache.del();
      MtrlTexIdx = MtrlTexIdxParams{};
      ShaderFileCache.del();
      // Without a main set loaded first, "Water"'s own buffers took the lowest free slots, which
      // the main set's fixed buffers hold in a later case: the registry outlives this device.
      if(slotsBefore >= 0) VkForgetBufferSlotsFrom(slotsBefore);
      ShutShaderParams();                  // the buffers' rings go before the device
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      VkDestroyDescriptorObjects();
      Paks.del();
      EngineDevice::TearDown();
   }

   // Creates the parent folders, so a name may hold a subfolder such as "Img/Environment.img". The
   // stream is a temporary and closes at the end of its statement, so the bytes are on disk before
   // the caller asks a cache to load them.
   void writeFile(const std::string &name, const std::vector<std::uint8_t> &bytes)
   {
      std::filesystem::create_directories((folder.path / name).parent_path());
      std::ofstream(folder.path / name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
   }
   // A cached material of its own name, so no test sees another's changes.
   void useMaterial(CChar *name)
   {
      // The file has to exist before the cache is asked for it by name. The fields are the
      // fixture's defaults, which the cases below rely on for the density overrides.
      writeFile(Str8(name).data(), WaterFixtures::Write(7, WaterFixtures::Fields{}));
      Water.drawMaterial.require(name);
      ASSERT_TRUE(Water.drawMaterial);
   }
   // Lowers the flags so that a raised one afterwards can only come from the call under test. The
   // flag is reached through a pointer in the parameter, hence the double access.
   static void clearChanged() { for(ShaderParam *p : {Water.WaterMaterial, Water.WaterWave}) *p->changed = false; }

   // Declared ahead of the shader state, which is built from it: members are constructed in this
   // order and destroyed in reverse, so the folder outlives its user.
   Fixture::TempFolder  folder;
   Fixture::ShaderState state{folder};
   AlphaMode            alphaMode = 0;
   Int                  slotsBefore = -1;
   Flt                  screenRect[4];
   Rect                 eyeRect[2];
};

// --- applying a material ------------------------------------------------------------------------

TEST_F(WaterObject, theSameMaterialTwiceWritesNothingTheSecondTime)
{
   WaterMtrl m;
   m.colour = {0.25f, 0.5f, 0.75f};
   m.set();
   EXPECT_EQ(Read4(Water.WaterMaterial).y, 0.5f);
   clearChanged();
   // Wiping the stored colour makes a rewrite visible in the data as well as in the flag: had the
   // second call written, y would be back at 0.5 instead of staying 0.
   std::memset(Water.WaterMaterial->data, 0, 16);
   m.set();
   EXPECT_FALSE(*Water.WaterMaterial->changed);
   EXPECT_EQ(Read4(Water.WaterMaterial).y, 0.0f);

   WaterMtrl other;                         // a different one writes again
   other.set();
   EXPECT_TRUE(*Water.WaterMaterial->changed);
   EXPECT_EQ(Read4(Water.WaterMaterial).y, 1.0f);
}

// Each wave is spread over parallel arrays: direction, amplitude and wave number in the first,
// angular speed in the x of the second, phase in the third. The speed is rounded to whole turns an
// hour: 0.0017453294 is 2 pi / 3600, so 2755 turns make about 4.808 radians a second.
TEST_F(WaterObject, theWaveTableFollowsTheMaterial)
{
   WaterMtrl m;                              // length 24, amplitude 0.4, speed 1 by default
   m.waveCount = 1;
   m.set();
   EXPECT_EQ(Read1(Water.WaterWaveNum), 1.0f);
   const Vec4 w0 = Read4(Water.WaterWave, 0), b0 = Read4(Water.WaterWaveB, 0);
   EXPECT_NEAR(w0.x, 0.7071068f, 1e-6f);
   EXPECT_NEAR(w0.y, -0.7071068f, 1e-6f);
   EXPECT_FLOAT_EQ(w0.z, 0.4f);              // a, at lambda = 24
   EXPECT_NEAR(w0.w, 0.261799f, 1e-6f);      // 2 pi / 24
   EXPECT_NEAR(b0.x, 2755 * 0.0017453294f, 1e-5f); // 2755 whole cycles an hour
   // Entries past the wave count are overwritten too, with amplitude 0 and a unit direction, so
   // nothing of an earlier material with more waves stays in the table.
   for(Int i = 1; i < 8; i++)
   {
      const Vec4 w = Read4(Water.WaterWave, i), b = Read4(Water.WaterWaveB, i), p = Read4(Water.WaterWaveP, i);
      EXPECT_TRUE(w.x == 1 && w.y == 0 && w.z == 0 && w.w == 1) << i;
      EXPECT_TRUE(b.x == 0 && b.y == 0 && b.z == 0 && b.w == 0 && p.x == 0) << i;
   }

   WaterMtrl many;
   // A count of 12 is cut to the 8 entries the table has. The last wave's length is 24 x 0.5^4.2,
   // about 1.306, which gives a wave number near 4.81.
   many.waveCount = 12;
   many.waveDirection = 0.5f;
   many.set();
   EXPECT_EQ(Read1(Water.WaterWaveNum), 8.0f);
   EXPECT_EQ(Read4(Water.WaterWaveB, 0).z, 0.5f); // theta in place of the spread
   EXPECT_EQ(Read4(Water.WaterWaveB, 0).w, 0.0f);
   EXPECT_NEAR(Read4(Water.WaterWaveB, 7).z, 1.0f, 1e-6f);
   EXPECT_NEAR(Read4(Water.WaterWave, 7).w, 6.2831855f / (24 * std::pow(0.5f, 4.2f)), 1e-4f);
}

TEST_F(WaterObject, thePhaseStaysContinuousAcrossTheHour)
{
   WaterMtrl m;
   m.waveCount = 1;
   Water.waveClock = 3599.999;
   m.set();
   const Flt before = Read4(Water.WaterWaveP, 0).x;
   // Forgetting the applied material forces the second call to write. Without it the same material
   // would be skipped and the phase would not move with the clock.
   WaterMtrlApplied = nullptr;
   Water.waveClock = 3600.001;
   m.set();
   const Flt after = Read4(Water.WaterWaveP, 0).x;
   // Phases are kept within one turn, so the raw difference can be off by a full turn when the
   // wrap falls between the two samples. Folding it into -pi to pi leaves the true step, which is
   // negative because the phase falls as the clock rises.
   Flt step = after - before;
   if(step > 3.1415927f) step -= 6.2831855f;
   if(step < -3.1415927f) step += 6.2831855f;
   EXPECT_NEAR(step, -0.0096168f, 2e-5f);   // 2 pi x 0.002 s x 2755 / 3600 s
}

TEST_F(WaterObject, colourFoamAndMapsGoToTheirParameters)
{
   WaterMtrl m;
   // The depth is stored as its reciprocal, so 8 becomes 0.125, while a foam depth as small as
   // 0.0005 is stored as exactly 0. The material has no maps, so the placeholders stand in: white
   // for the colour, the flat normal for both others.
   m.colourDepth = 8;
   m.foamDepth = 0.0005f;
   m.set();
   EXPECT_EQ(Read1(Water.WaterColDepth), 0.125f);
   EXPECT_EQ(Read1(Water.WaterFoamDepth), 0.0f);
   EXPECT_EQ(FindShaderImage("Col")->image[0], &WaterDefaultImage(0));
   EXPECT_EQ(FindShaderImage("Nrm")->image[0], &WaterDefaultImage(1));
   EXPECT_EQ(FindShaderImage("Ext")->image[0], &WaterDefaultImage(1));
   Flt idx[4];
   std::memcpy(idx, MtrlTexIdx.mtrlTexIdx->data, sizeof(idx));
   EXPECT_TRUE(idx[0] == 0 && idx[1] == 0 && idx[2] == 0 && idx[3] == 0); // no bindless table: slot 0
   const Byte zero[16] = {};
   EXPECT_EQ(std::memcmp(MtrlTexIdx.mtrlTexIdx2->data, zero, 16), 0);
}

TEST_F(WaterObject, thePlaceholdersHoldWhiteAndTheFlatNormal)
{
   // The pixel is read as one little-endian word with red in the lowest byte, so the bytes 80 80
   // FF FF come out as 0xFFFF8080. As a normal that is x and y near 0 and z at 1.
   static constexpr UInt Expected[2] = {0xFFFFFFFFu, 0xFFFF8080u}; // FF FF FF FF and 80 80 FF FF
   for(Int i = 0; i < 2; i++)
   {
      TG::Image &image = WaterDefaultImage(i);
      ASSERT_EQ(image.w, 1);
      EXPECT_TRUE(image.vkImage);
      ASSERT_TRUE(image.lock(LOCK_READ));
      EXPECT_EQ(image.pixel(0, 0), Expected[i]) << i;
      image.unlock();
   }
}

// --- the grid -----------------------------------------------------------------------------------

TEST(WaterGrid, theBorderRingLiesSixTimesAsFarOut)
{
   // Needs no device, as only the geometry is built. Vertices run in rows of 128, and row 0 has
   // the largest y. A border coordinate is pushed out six times from the centre 0.5: 0 becomes 0.5
   // - 3 = -2.5 and 1 becomes 3.5. The first inner vertex keeps its plain place at 1/127 and 1 -
   // 1/191.
   MeshGeometry g;
   BuildWaterGrid(g);
   ASSERT_EQ(g.vtxs(), 128 * 192);
   const Vec corner = g.pos()[0], inner = g.pos()[1 * 128 + 1], last = g.pos()[191 * 128 + 127];
   EXPECT_FLOAT_EQ(corner.x, -2.5f);
   EXPECT_FLOAT_EQ(corner.y, 3.5f);
   EXPECT_EQ(corner.z, 0.0f);
   EXPECT_FLOAT_EQ(inner.x, 1.0f / 127);
   EXPECT_FLOAT_EQ(inner.y, 1 - 1.0f / 191);
   EXPECT_FLOAT_EQ(last.x, 3.5f);
   EXPECT_FLOAT_EQ(last.y, -2.5f);
}

TEST_F(WaterObject, createTakesTheEnvironmentOnceAndTheGridComesOnFirstUse)
{
   writeFile("Img/Environment.img", WaterFixtures::Map());
   // Walks the cache under its lock and gives 0 both for an image that is absent and for one that
   // is held by nobody, so the checks after the shut-down need not tell the two apart.
   const auto refs = [] {
      Int n = 0;
      ImageCache.lockMain();
      for(Int i = 0; i < ImageCache.elms(); i++)
         if(Equal(ImageCache.header(ImageCache[i]).name, Str(u"Img/Environment.img"))) n = ImageCache.header(ImageCache[i]).refs;
      ImageCache.unlockMain();
      return n;
   };
   Water.create();
   EXPECT_EQ(Water.grid.vb.vtxs(), 0);      // not built until asked for
   ASSERT_TRUE(Water.environment);
   EXPECT_EQ(refs(), 1);
   EXPECT_EQ(Water.gridRender().vb.vtxs(), 128 * 192);
   EXPECT_EQ(&Water.gridRender(), &Water.grid);
   EXPECT_EQ(Water.grid.vb.vtxs(), 128 * 192);
   WaterDefaultImage(0);
   Water.create();                          // what the first made goes
   EXPECT_EQ(Water.grid.vb.vtxs(), 0);
   // Still 1 and not 2: the second create gives up the first one's reference before or as it takes
   // its own.
   EXPECT_EQ(refs(), 1);
   EXPECT_EQ(WaterDefaultImage(0).w, 1);    // made again on need
   EXPECT_EQ(Water.gridRender().vb.vtxs(), 128 * 192);
   Water.del();
   EXPECT_EQ(refs(), 0);
   EXPECT_EQ(Water.grid.vb.vtxs(), 0);
   EXPECT_EQ(Water.gridRender().vb.vtxs(), 0); // nothing is due after the shut-down
   Water.create();
   Water.del();                             // due, never built: nothing to build afterwards either
   EXPECT_EQ(Water.gridRender().vb.vtxs(), 0);
}

// --- drawing ------------------------------------------------------------------------------------

TEST_F(WaterObject, aBallDrawsOncePerViewFromTheLastToTheFirst)
{
   useMaterial(u"ball.wmtrl");
   // The target carries only a size, which turns the eye rectangles into pixels. With the screen
   // from -1 to 1 across 64 pixels, the right eye's 0 to 1 becomes 32 to 64 and the left eye's -1
   // to 0 becomes 0 to 32. The right one is the last view and so is drawn first.
   ImageRT target;
   target.w = 64;
   target.h = 32;
   Renderer.cur[0] = &target;
   Renderer.stereoEyes = true;
   const Flt screen[4] = {-1, -1, 1, 1};
   std::memcpy(D.screenRect, screen, sizeof(screen));
   D.eyeRect[0] = Rect{{-1, -1}, {0, 1}};   // the left half
   D.eyeRect[1] = Rect{{0, -1}, {1, 1}};    // the right
   Water.volume.type = SHAPE_BALL;
   Water.volume.pos = {1, 2, 3};
   Water.volume.radius = 4;
   Water.draw();
   ASSERT_EQ(Drawn.size(), 2u);
   EXPECT_EQ(Drawn[0].shader, Water.UnderBall);
   EXPECT_EQ(Drawn[0].rect.min.x, 32);
   EXPECT_EQ(Drawn[0].rect.max.x, 64);
   EXPECT_EQ(Drawn[1].rect.min.x, 0);
   EXPECT_EQ(Drawn[1].rect.max.x, 32);
   EXPECT_EQ(Drawn[1].rect.max.y, 32);
   EXPECT_TRUE(Drawn[1].ball.x == 1 && Drawn[1].ball.y == 2 && Drawn[1].ball.z == 3 && Drawn[1].ball.w == 4);
   EXPECT_EQ(DisplayStates[0].alphaMode(), 7);
}

// Point and normal are handed over in two separate parameters, not joined into one plane equation.
// With stereo off there is one view and so one rectangle.
TEST_F(WaterObject, aPlaneDrawsWithItsPointAndNormal)
{
   useMaterial(u"plane.wmtrl");
   Water.volume.type = SHAPE_PLANE;
   Water.volume.pos = {0, -1, 0};
   Water.volume.normal = {0, 1, 0};
   Water.draw();
   ASSERT_EQ(Drawn.size(), 1u);
   EXPECT_EQ(Drawn[0].shader, Water.UnderPlane);
   EXPECT_EQ(Read4(Water.WaterPlanePos).y, -1.0f);
   EXPECT_EQ(Read4(Water.WaterPlaneNrm).y, 1.0f);
}

// The step is clamped to 0 to 1, so 1.5 is stored as 1 and -2 as 0. The draw puts the under-water
// colour in the block that set() uses for the surface colour, so it also clears the applied
// material; otherwise the next set() of that material would be skipped and leave the wrong colour
// there.
TEST_F(WaterObject, theUnderWaterValues)
{
   useMaterial(u"under.wmtrl");
   WaterMtrl &m = *Water.drawMaterial;
   Water.underStep = 1.5f;
   Water.volume.type = SHAPE_NONE;          // parameters only
   Water.draw();
   EXPECT_TRUE(Drawn.empty());
   EXPECT_EQ(Read1(Water.WaterUnderStep), 1.0f);
   const Vec4 density = Read4(Water.WaterUnderDensity);
   EXPECT_EQ(density.x, 0.65f);              // the file's overrides
   EXPECT_EQ(density.y, 0.35f);
   const Vec4 block = Read4(Water.WaterMaterial);
   EXPECT_EQ(block.x, m.underwaterColour.x); // the colour words carry the under-water colour
   EXPECT_EQ(block.z, m.underwaterColour.z);
   EXPECT_EQ(block.w, m.w3);
   EXPECT_EQ(WaterMtrlApplied, nullptr);

   // A negative override means none, and the densities then come from the material's own two
   // values.
   m.densityOverride[0] = m.densityOverride[1] = -1;
   Water.underStep = -2;
   Water.draw();
   EXPECT_EQ(Read1(Water.WaterUnderStep), 0.0f);
   EXPECT_EQ(Read4(Water.WaterUnderDensity).x, m.w10);
   EXPECT_EQ(Read4(Water.WaterUnderDensity).y, m.w11);
}

TEST_F(WaterObject, withoutADrawMaterialNothingIsDrawnOrWritten)
{
   Water.volume.type = SHAPE_BALL;
   Water.underStep = 1;
   *Water.WaterUnderStep->changed = false;
   // The step of 1 asked for above would show in both the flag and the value if the draw wrote its
   // parameters before testing for a material.
   Water.draw();
   EXPECT_TRUE(Drawn.empty());
   EXPECT_FALSE(*Water.WaterUnderStep->changed);
   EXPECT_EQ(Read1(Water.WaterUnderStep), 0.0f);
}

// With TG_VK_DEPTH_LAYOUTS=1 the same case runs again in a process of its own (tests/CMakeLists.txt).
TEST_F(WaterObject, anOpenScopeOnADepthTargetIsReopenedReadOnlyUnderDepthLayouts)
{
   useMaterial(u"scope.wmtrl");
   ImageRT depth;
   Renderer.curDepth = &depth;
   // The flag stands for an open scope. Whether the draw turns it read-only depends on the
   // depth-layout setting of the process, so the expectation follows that setting and holds for
   // either run.
   VkRenderingActive = true;
   Water.volume.type = SHAPE_PLANE;
   Water.draw();
   EXPECT_EQ(VkDepthReadOnlyPass, VkDepthLayoutsEnabled());
   // Lowered by hand, since the first draw may have raised it and the second check would then read
   // the old value.
   VkDepthReadOnlyPass = false;
   Renderer.curDepth = nullptr;              // no depth target: the scope is left alone
   Water.draw();
   EXPECT_FALSE(VkDepthReadOnlyPass);
}

// --- the water-mesh record ----------------------------------------------------------------------

namespace MF = MeshFixtures;

Bool LoadRecord(WaterMesh &w, const std::vector<std::uint8_t> &bytes)
{
   File f(bytes.data(), Long(bytes.size()));
   return w.load(f);
}

// Gives -1 for a name the cache does not hold, which differs from 0 for an entry that is held but
// unreferenced.
Int MaterialRefs(CChar *name)
{
   Int n = -1;
   WaterMaterialCache.lockMain();
   for(Int i = 0; i < WaterMaterialCache.elms(); i++)
      if(Equal(WaterMaterialCache.header(WaterMaterialCache[i]).name, Str(name))) n = WaterMaterialCache.header(WaterMaterialCache[i]).refs;
   WaterMaterialCache.unlockMain();
   return n;
}

TEST_F(WaterObject, aRecordOfVersion0LoadsAndLinksTheSetOnce)
{
   writeFile("lake.wmtrl", WaterFixtures::Write(7, WaterFixtures::Fields{}));
   // Undoes the link made by SetUp, so that loading a record has to make it again.
   Water.unlinkShader();
   const Fixture::LogLines log;
   MF::WaterMesh record;
   record.material = "lake.wmtrl";
   WaterMesh w, second;
   ASSERT_TRUE(LoadRecord(w, MF::WaterMeshRecord(record)));
   ASSERT_TRUE(LoadRecord(second, MF::WaterMeshRecord(record)));
   EXPECT_NE(Water.shader, nullptr);                                 // linked by the first
   EXPECT_LE(log.count("Warning: Shader \"WaterOnly\""), 1u);        // not again; the file logs a miss once
   EXPECT_EQ(w.flag, 1);
   EXPECT_EQ(w.value, -4);
   EXPECT_EQ(w.params[5], 6.0f);
   EXPECT_EQ(w.base.tris(), 1);
   ASSERT_TRUE(w.material);
   EXPECT_EQ(w.material->colourDepth, 2.5f);
   EXPECT_EQ(MaterialRefs(u"lake.wmtrl"), 2);
}

TEST_F(WaterObject, aDamagedRecordIsClearedWithEveryReferenceReleased)
{
   writeFile("lake.wmtrl", WaterFixtures::Write(7, WaterFixtures::Fields{}));
   MF::WaterMesh good;
   good.material = "lake.wmtrl";
   good.render = MF::Record("MSHR", MF::Section(13, MF::Grid(1)));
   // The intact bytes serve twice: loaded first in each round to fill the mesh, and cut by two
   // bytes at the end for the last case.
   const std::vector<std::uint8_t> whole = MF::WaterMeshRecord(good);
   MF::WaterMesh v1 = good;
   v1.version = 1;
   MF::WaterMesh cutGeometry = good;
   cutGeometry.geometry = MF::Record("MSHB", MF::GeometrySection(MF::Triangle()));
   cutGeometry.geometry.resize(cutGeometry.geometry.size() - 3);
   cutGeometry.render = {'M', 'S', 'H', 'R'};
   const struct { const char *what; std::vector<std::uint8_t> bytes; } cases[] = {
      {"version 1", MF::WaterMeshRecord(v1)},
      {"cut geometry", MF::WaterMeshRecord(cutGeometry)},
      {"short name", std::vector<std::uint8_t>(whole.begin(), whole.end() - 2)},
   };
   for(const auto &c : cases)
   {
      WaterMesh w;
      ASSERT_TRUE(LoadRecord(w, whole));   // a filled record first, so clearing shows
      ASSERT_GT(w.render.vb.vtxs(), 0);
      // Exactly 1 in every round also shows that the round before gave its reference back.
      ASSERT_EQ(MaterialRefs(u"lake.wmtrl"), 1);
      EXPECT_FALSE(LoadRecord(w, c.bytes)) << c.what;
      EXPECT_EQ(w.base.vtxs(), 0) << c.what;
      EXPECT_EQ(w.render.vb.vtxs(), 0) << c.what;
      EXPECT_FALSE(w.material) << c.what;
      EXPECT_TRUE(w.flag == 0 && w.value == 0 && w.params[0] == 0 && w.params[5] == 0) << c.what;
      EXPECT_LE(MaterialRefs(u"lake.wmtrl"), 0) << c.what; // unreferenced, or gone from the cache
   }
}

} // namespace
} // namespace TG
