// The clouds: the layer scale and its constant, the saved copy's exchange, the cloud volume's taps
// and sweep (inline and on pools of several sizes), its cancel, and the procedural generator's
// layout, stages, mips, log line and cancel.
#include "Graphics/Image/ImageCache.h"
#include "Graphics/Lighting/Clouds.h"
#include "Graphics/Lighting/Sky.h"
#include "Graphics/Shader/ShaderParam.h"
#include "File/DataPath.h"
#include "File/File.h"
#include "Memory/Mem.h"
#include "Mesh/MeshRender.h"
#include "Misc/Cpu.h"
#include "Misc/Scalar.h"
#include "Misc/ThreadPool.h"
#include "Misc/Time.h"

#include "Engine/LogLines.h"
#include "Engine/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <regex>
#include <thread>
#include <vector>

namespace TG {
namespace {

// "LCScaleY" as a constant of its own buffer, registered by name while the fixture lives.
struct ScaleYConstant {
   Flt  value = -7.0f;                      // a sentinel no write gives
   Bool changed = false;
   // Points the registered param at this object's own members, so a write made through the
   // registry shows up in value and changed. The object must stay where it is while the name is
   // registered. Both sizes are 4 bytes, the size of the one Flt.
   ScaleYConstant()
   {
      ShaderParam &param = *ShaderParams.get(Str8("LCScaleY"));
      param.data = reinterpret_cast<Byte *>(&value);
      param.changed = &changed;
      param.cpuSize = param.gpuSize = 4;
   }
  // Takes the name out again, so that the registry keeps no pointer into a dead object and
  // changesWithoutTheConstant finds no "LCScaleY".
  ~ScaleYConstant() { ShaderParams.remove(Str8("LCScaleY")); }
   // Puts both members back to the unwritten state. A setter that skips its write then leaves
   // value at -7, which no clamped scale from 1 to 2 can equal.
   void unmark() { changed = false; value = -7.0f; }
};

// The tests work on the global LayeredClouds, so the fixture keeps its scale and created flag and
// puts them back. The dome mesh is deleted as well, because SetupClouds makes LayeredClouds use
// it.
class LayerScale : public testing::Test {
protected:
   Flt kept = 0;
   Bool keptCreated = false;
   void SetUp() override { kept = LayeredClouds.scaleY; keptCreated = LayeredClouds.created; }
   void TearDown() override { LayeredClouds.scaleY = kept; LayeredClouds.created = keptCreated; SkyDomeMesh.del(); }
};

// The rows depend on their order, since each starts from the scale the row before it stored. The
// fifth row sets 1.5 over a stored 1.5, so changed stays false and value stays -7. NAN has to end
// at the lower bound, 1, and not be stored.
TEST_F(LayerScale, clampedAndWrittenOnlyOnAChange)
{
   ScaleYConstant constant;
   const struct { Flt set, stored; Bool written; } cases[] = {
      {0.5f, 1.0f, true},
      {3.0f, 2.0f, true},
      {NAN, 1.0f, true},
      {1.5f, 1.5f, true},
      {1.5f, 1.5f, false},                 // the same again: nothing written
      {2.0f, 2.0f, true},
   };
   // The start has to differ from the 1.0 that the first row is clamped to. Starting at 1.0, that
   // row would be no change and nothing would be written.
   LayeredClouds.scaleY = 1.05f;
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.set);
      constant.unmark();
      LayeredClouds.setScaleY(c.set);
      EXPECT_EQ(LayeredClouds.scaleY, c.stored);
      EXPECT_EQ(constant.changed, c.written);
      EXPECT_EQ(constant.value, c.written ? c.stored : -7.0f);
   }
}

// No ScaleYConstant lives in this test, so the name is unregistered. The setter must still store
// the new scale when there is no constant to write to.
TEST_F(LayerScale, changesWithoutTheConstant)
{
   ASSERT_EQ(FindShaderParam("LCScaleY"), nullptr);
   LayeredClouds.scaleY = 1.05f;
   LayeredClouds.setScaleY(1.7f);
   EXPECT_EQ(LayeredClouds.scaleY, 1.7f);
}

// Setup differs from setScaleY here: the setter skips a value equal to the stored one, while setup
// has to write it anyway. Without that, a constant registered after the scale was set would never
// receive it.
TEST_F(LayerScale, setupWritesTheValueItAlreadyHolds)
{
   ScaleYConstant constant;
   LayeredClouds.scaleY = 1.5f;
   // Cleared first, so that the check for true below shows that SetupClouds set it.
   LayeredClouds.created = false;
   SetupClouds();
   EXPECT_TRUE(constant.changed);
   EXPECT_EQ(constant.value, 1.5f);
   EXPECT_EQ(LayeredClouds.scaleY, 1.5f);
   EXPECT_TRUE(LayeredClouds.created);
   EXPECT_EQ(LayeredClouds.dome, &SkyDomeMesh);
}

// --- the saved copy ----------------------------------------------------------------------------

// An image file in a data folder of its own; the cache is emptied again afterwards.
class CloudRestore : public testing::Test {
protected:
   Fixture::TempFolder data;
   ImagePtr held;

   // Writes a 2 by 1 image into the temporary folder and loads it back by name through the cache.
   // The data path must be set before the load, and the file is flushed and closed before it is
   // opened again. Afterwards held owns the only reference, which is the base for the counts in
   // the tests.
   void SetUp() override
   {
      SetDataPath(Str(data.path.string().c_str()));
      Image source;
      ASSERT_TRUE(source.createMemory(2, 1, IMAGE_I8));
      File f;
      ASSERT_TRUE(f.write(Str((data.path / "cloud.img").c_str())));
      ASSERT_TRUE(source.save(f));
      ASSERT_TRUE(f.flush());
      f.del();
      held.requireName(u"cloud.img");
      ASSERT_TRUE(held.is());
   }
   // The order matters. With saved false, RestoreCloudSettings trades nothing and only releases
   // the images on the saved side. The saved values are then reset, the live images and held let
   // go of theirs, and only after that is the cache emptied, when none of these pointers refers to
   // it any more.
   void TearDown() override
   {
      CloudSaved.saved = false;
      RestoreCloudSettings();
      // The test's values on the saved side back to what a fresh copy holds.
      CloudSaved.layered = LayeredCloudsSettings();
      CloudSaved.display = CloudVolumeDisplayClass{0, 0, {0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
      CloudSaved.v2 = CloudV2Settings();
      CloudSaved.volume = CloudVolumeSettings();
      CloudSaved.created = false;
      for(CloudLayer &layer : LayeredClouds.layers) layer.image.clear();
      CloudV2.image.clear();
      held.clear();
      ImageCache.del();
      ImageCache.lockMain();
      ImageCache.mode = CACHE_FAIL_NULL;
      ImageCache.unlockMain();
      SetDataPath(Str());
   }
   // Reads the count from the cache's header for the image, holding the main lock during the read.
   static Int refs(const ImagePtr &p) { ImageCache.lockMain(); const Int n = ImageCache.header(p.elm()).refs; ImageCache.unlockMain(); return n; }
};

// Every traded field of one side, from a base number, so that the two sides can be told apart.
struct CloudValues {
   // A snapshot of one side as plain values. The images are kept as raw pointers and not as
   // ImagePtr, so taking a snapshot adds no reference and does not disturb the counts that refs()
   // reports. It also means a snapshot does not keep an image alive.
   Bool created; Byte flags[2], flag; Flt value, scaleY; Vec4 color[4]; Flt param1[4], pair1[4];
   Byte dFlag; Int dValue; Flt dValues[4]; Vec dA, dB;
   CloudVolumeSettings volume;
   Byte v2Flags[3], v2Flags2[2]; Flt radius, v2State[2]; Int v2StateWord; Flt tuning[4]; Int integers[5], sixth, stateAfter, ones[2]; Flt pair[2];
   Image *layerImage[4]; Image *v2Image;

   // Reads the four live globals. Saved() fills the same members from CloudSaved, so a field added
   // to the exchange has to be added to both functions and to ExpectSame to be covered.
   static CloudValues Live()
   {
      CloudValues v{};
      const LayeredCloudsClass &l = LayeredClouds;
      v.created = l.created; std::memcpy(v.flags, l.flags, 2); v.flag = l.flag; v.value = l.value; v.scaleY = l.scaleY;
      for(Int i = 0; i < 4; i++) { v.color[i] = l.layers[i].color; v.param1[i] = l.layers[i].param1; v.pair1[i] = l.layers[i].pair[1]; v.layerImage[i] = l.layers[i].image.image(); }
      const CloudVolumeDisplayClass &d = CloudVolumeDisplay;
      v.dFlag = d.flag; v.dValue = d.value; std::memcpy(v.dValues, d.values, sizeof v.dValues); v.dA = d.colorA; v.dB = d.colorB;
      v.volume = CloudVolume.wanted;
      const CloudV2Class &c = CloudV2;
      std::memcpy(v.v2Flags, c.flags, 3); std::memcpy(v.v2Flags2, c.flags2, 2); v.radius = c.scalars.planetRadius;
      std::memcpy(v.v2State, c.state, sizeof v.v2State); v.v2StateWord = c.stateWord; std::memcpy(v.tuning, c.tuning, sizeof v.tuning);
      std::memcpy(v.integers, c.integers, sizeof v.integers); v.sixth = c.integers[5]; v.stateAfter = c.stateAfter;
      std::memcpy(v.ones, c.ones, sizeof v.ones); std::memcpy(v.pair, c.pair, sizeof v.pair); v.v2Image = c.image.image();
      return v;
   }
   static CloudValues Saved()
   {
      CloudValues v{};
      const CloudSavedCopy &s = CloudSaved;
      v.created = s.created; std::memcpy(v.flags, s.layered.flags, 2); v.flag = s.layered.flag; v.value = s.layered.value; v.scaleY = s.layered.scaleY;
      for(Int i = 0; i < 4; i++) { v.color[i] = s.layered.layers[i].color; v.param1[i] = s.layered.layers[i].param1; v.pair1[i] = s.layered.layers[i].pair[1]; v.layerImage[i] = s.layered.layers[i].image.image(); }
      v.dFlag = s.display.flag; v.dValue = s.display.value; std::memcpy(v.dValues, s.display.values, sizeof v.dValues); v.dA = s.display.colorA; v.dB = s.display.colorB;
      v.volume = s.volume;
      const CloudV2Settings &c = s.v2;
      std::memcpy(v.v2Flags, c.flags, 3); std::memcpy(v.v2Flags2, c.flags2, 2); v.radius = c.scalars.planetRadius;
      std::memcpy(v.v2State, c.state, sizeof v.v2State); v.v2StateWord = c.stateWord; std::memcpy(v.tuning, c.tuning, sizeof v.tuning);
      // The copy takes the five Ints that v.integers holds. The sixth is read from the live
      // CloudV2 on this side too.
      std::memcpy(v.integers, c.integers, sizeof v.integers); v.sixth = CloudV2.integers[5]; v.stateAfter = c.stateAfter;
      std::memcpy(v.ones, c.ones, sizeof v.ones); std::memcpy(v.pair, c.pair, sizeof v.pair); v.v2Image = c.image.image();
      return v;
   }
};

// Scalars are compared by value, but arrays, vectors and the volume settings by their bytes. In
// those, 0.0 and -0.0 count as different, and a NaN equals another with the same bits. The
// callers' traces tell which side failed.
void ExpectSame(const CloudValues &a, const CloudValues &b)
{
   EXPECT_EQ(a.created, b.created);
   EXPECT_EQ(0, std::memcmp(a.flags, b.flags, 2));
   EXPECT_EQ(a.flag, b.flag);
   EXPECT_EQ(a.value, b.value);
   EXPECT_EQ(a.scaleY, b.scaleY);
   for(Int i = 0; i < 4; i++) {
      EXPECT_EQ(0, std::memcmp(&a.color[i], &b.color[i], sizeof(Vec4))) << i;
      EXPECT_EQ(a.param1[i], b.param1[i]) << i;
      EXPECT_EQ(a.pair1[i], b.pair1[i]) << i;
      EXPECT_EQ(a.layerImage[i], b.layerImage[i]) << i;
   }
   EXPECT_EQ(a.dFlag, b.dFlag);
   EXPECT_EQ(a.dValue, b.dValue);
   EXPECT_EQ(0, std::memcmp(a.dValues, b.dValues, sizeof a.dValues));
   EXPECT_EQ(0, std::memcmp(&a.dA, &b.dA, sizeof(Vec)));
   EXPECT_EQ(0, std::memcmp(&a.dB, &b.dB, sizeof(Vec)));
   EXPECT_EQ(0, std::memcmp(&a.volume, &b.volume, sizeof(CloudVolumeSettings)));
   EXPECT_EQ(0, std::memcmp(a.v2Flags, b.v2Flags, 3));
   EXPECT_EQ(0, std::memcmp(a.v2Flags2, b.v2Flags2, 2));
   EXPECT_EQ(a.radius, b.radius);
   EXPECT_EQ(0, std::memcmp(a.v2State, b.v2State, sizeof a.v2State));
   EXPECT_EQ(a.v2StateWord, b.v2StateWord);
   EXPECT_EQ(0, std::memcmp(a.tuning, b.tuning, sizeof a.tuning));
   EXPECT_EQ(0, std::memcmp(a.integers, b.integers, sizeof a.integers));
   EXPECT_EQ(a.stateAfter, b.stateAfter);
   EXPECT_EQ(0, std::memcmp(a.ones, b.ones, sizeof a.ones));
   EXPECT_EQ(0, std::memcmp(a.pair, b.pair, sizeof a.pair));
   EXPECT_EQ(a.v2Image, b.v2Image);
}

// The saved side given values no live default has, the saved copy's volume settings left at
// their defaults (which differ from the live zeros), and an image in layer 2 and CloudV2.
void FillSaved(const ImagePtr &image)
{
   CloudSavedCopy &s = CloudSaved;
   s.created = true;
   s.layered.flags[0] = 3; s.layered.flags[1] = 4; s.layered.flag = 5; s.layered.value = 0.25f;
   s.layered.scaleY = 5.0f;                 // out of the setter's range: the restore writes it as it is
   // Each layer gets its own numbers, so that layers traded in the wrong order would show: layer
   // 2, for example, has a colour starting with 2, param1 of 12 and pair[1] of 22.
   for(Int i = 0; i < 4; i++) {
      s.layered.layers[i].color = Vec4(Flt(i), 0.5f, 0.25f, 1.0f);
      s.layered.layers[i].param1 = 10.0f + i;
      s.layered.layers[i].pair[1] = 20.0f + i;
   }
   s.layered.layers[2].image = image;
   s.display.flag = 9; s.display.value = 77; s.display.values[3] = 8.0f; s.display.colorA = Vec(2, 3, 4); s.display.colorB = Vec(5, 6, 7);
   CloudV2Settings &c = s.v2;
   c.flags[0] = 7; c.flags[2] = 8; c.flags2[0] = 6; c.scalars.planetRadius = 1000.0f; c.state[1] = 3.0f; c.stateWord = 11;
   c.tuning[2] = 9.0f; c.integers[4] = 55; c.stateAfter = 12; c.ones[1] = 13; c.pair[0] = 14.0f;
   c.image = image;
}

// Before the restore the image has four references: held, live layer 0, saved layer 2 and the
// saved v2 settings. The trade moves layer 0's to the saved side, where it is released, and the
// two saved ones become live, which leaves three. The scale of 5 must reach both the live field
// and the constant, although setScaleY would have made it 2.
TEST_F(CloudRestore, tradesEveryFieldAndWritesTheScaleUnclamped)
{
   ScaleYConstant constant;
   LayeredClouds.layers[0].image = held;
   const CloudValues live = CloudValues::Live();
   FillSaved(held);
   const CloudValues saved = CloudValues::Saved();
   CloudSaved.saved = true;
   // These start at values other than 0, so that the checks after the restore can see them being
   // cleared.
   CloudSaved.restoreByte = 1; CloudSaved.restoreWord = 2; CloudImages.stateWord = 3;

   RestoreCloudSettings();
   EXPECT_FALSE(CloudSaved.saved);
   EXPECT_EQ(constant.value, 5.0f);
   EXPECT_TRUE(constant.changed);
   EXPECT_EQ(CloudSaved.restoreByte, 0);
   EXPECT_EQ(CloudSaved.restoreWord, 0u);
   EXPECT_EQ(CloudImages.stateWord, 0u);
   {
      SCOPED_TRACE("live now holds the saved values");
      ExpectSame(CloudValues::Live(), saved);
   }
   {
      // What was live went to the saved side; its images were then released there.
      SCOPED_TRACE("saved now holds the live values, images dropped");
      CloudValues expected = live;
      // Only layer 0 had an image on the live side, but every image pointer is expected to be
      // null, since the restore releases the saved side's images after the trade.
      for(Image *&image : expected.layerImage) image = nullptr;
      expected.v2Image = nullptr;
      ExpectSame(CloudValues::Saved(), expected);
   }
   EXPECT_EQ(LayeredClouds.layers[2].image.image(), held.image());
   EXPECT_EQ(CloudV2.image.image(), held.image());
   EXPECT_EQ(refs(held), 3) << "the held pointer, layer 2 and CloudV2; layer 0's reference was released";

   // Set aside again and restored: the first values come back (the images stayed released).
   CloudSaved.saved = true;
   // The first restore cleared the saved flag, so it is set again to get a second trade. The
   // references in layer 2 and CloudV2 now go to the saved side and are released there, leaving
   // only held's.
   RestoreCloudSettings();
   CloudValues expected = live;
   expected.layerImage[0] = nullptr;
   ExpectSame(CloudValues::Live(), expected);
   EXPECT_EQ(constant.value, live.scaleY);
   EXPECT_EQ(refs(held), 1);
}

// The saved flag is false here, so no values are traded. The five references are held, live layer
// 1, saved layers 2 and 3, and the saved v2 image. The restore drops the three saved ones and
// leaves two.
TEST_F(CloudRestore, withoutASavedCopyOnlyTheSavedImagesGo)
{
   LayeredClouds.layers[1].image = held;
   FillSaved(held);
   CloudSaved.layered.layers[3].image = held;
   const CloudValues live = CloudValues::Live();
   EXPECT_EQ(refs(held), 5);
   RestoreCloudSettings();
   ExpectSame(CloudValues::Live(), live);
   EXPECT_FALSE(CloudSaved.v2.image.is());
   for(const CloudLayer &layer : CloudSaved.layered.layers) EXPECT_FALSE(layer.image.is());
   EXPECT_EQ(refs(held), 2) << "the held pointer and live layer 1";
   EXPECT_EQ(CloudSaved.layered.scaleY, 5.0f) << "values of the saved copy stay";
}

} // namespace
} // namespace TG
