/*
 * Checks how the atmosphere's parameter block, a float array in the global Atmosphere, reaches a
 * bound shader buffer. The block tests put a FakeParameter's binding in ParamBlockTarget, or leave
 * it null, call an upload, clear or restore function, and then look at the buffer and its changed
 * flag. Since all of that state is global, the fixture resets it before a test and releases the
 * atmosphere afterwards. A last test covers pipeline preparation with the features off.
 */
#include "Graphics/Lighting/Bespoke.h"
#include "Graphics/Lighting/Sky.h"

#include "Engine/LogLines.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace TG;

namespace {

// A bound shader parameter: a constant buffer's CPU copy and its changed flag.
struct FakeParameter {
   Byte buffer[512];
   Bool changed = false;
   ParamBlockBinding binding{buffer, &changed, nullptr, 0};

   explicit FakeParameter(std::initializer_list<ParamBlockTranslation> list) : translations(list)
   {
      // The 0xEE fill tells a byte that no upload has touched from a written zero.
      std::memset(buffer, 0xEE, sizeof buffer);
      // The binding points into this object, so a copy of it would still write to the original's
      // buffer. The translations are declared after the binding and exist only once the
      // constructor body runs, hence this late hookup.
      binding.translations = translations.data();
      binding.translationCount = Int(translations.size());
   }
   Flt floatAt(Int byte)const { Flt f; std::memcpy(&f, buffer + byte, 4); return f; }

private:
   std::vector<ParamBlockTranslation> translations;
};

struct ParamBlock : testing::Test {
   void SetUp() override
   {
      static constexpr Byte StartFlags[4] = {1, 1, 0, 0};
      std::memcpy(Atmosphere.flags, StartFlags, sizeof StartFlags);
      Atmosphere.saved = false;
      std::memset(Atmosphere.ParamBlock, 0, sizeof Atmosphere.ParamBlock);
      std::memset(Atmosphere.uploadedBlock, 0, sizeof Atmosphere.uploadedBlock);
      std::memset(Atmosphere.savedBlock, 0, sizeof Atmosphere.savedBlock);
      ParamBlockTarget = nullptr;
      ParamBlockUploadedOnce = false;
   }
   // release() also clears ParamBlockTarget, which by now points at a parameter local to the
   // finished test.
   void TearDown() override { Atmosphere.release(); }
   Flt &sceneFactor = Atmosphere.ParamBlock[SceneFactorFloat];
};

TEST_F(ParamBlock, sceneFactorRuleUploadsOnlyWhenItClearsAFactor)
{
   // The block lands at offset 16, so the factor, at byte 204 of the block, is found at byte 220
   // of the buffer.
   FakeParameter parameter{{0, 16, ParamBlockBytes}};
   ParamBlockTarget = &parameter.binding;
   Atmosphere.ParamBlock[0] = 2.5f;

   // Minus zero compares equal to zero, so it counts as already cleared and causes no upload.
   const struct { const char *name; Flt factor; bool copies; } cases[] = {
      {"a factor of 1", 1.0f, true}, {"the factor already cleared", 0.0f, false}, {"minus zero", -0.0f, false},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      sceneFactor = c.factor;
      parameter.changed = false;
      parameter.buffer[16 + 204] = 0xEE;
      ClearSceneFactor();
      EXPECT_EQ(sceneFactor, 0.0f);
      EXPECT_EQ(parameter.changed, c.copies);
      if(c.copies) { EXPECT_EQ(parameter.floatAt(16 + 204), 0.0f); }
      else { EXPECT_EQ(parameter.buffer[16 + 204], 0xEE); }
   }
   EXPECT_EQ(parameter.floatAt(16), 2.5f);
   // Bytes 15 and 256 border the 240-byte copy and must keep their fill.
   EXPECT_EQ(parameter.buffer[15], 0xEE);
   EXPECT_EQ(parameter.buffer[16 + ParamBlockBytes], 0xEE);
}

TEST_F(ParamBlock, unchangedBlockIsNotCopiedAgainUntilTheAtmosphereIsReleased)
{
   FakeParameter parameter{{0, 0, ParamBlockBytes}};
   ParamBlockTarget = &parameter.binding;
   UploadParamBlock();                     // the first upload copies even the all-zero block
   EXPECT_TRUE(parameter.changed);
   EXPECT_EQ(parameter.buffer[0], 0);

   parameter.changed = false;
   parameter.buffer[0] = 0xEE;
   UploadParamBlock();
   EXPECT_FALSE(parameter.changed);
   EXPECT_EQ(parameter.buffer[0], 0xEE);

   Atmosphere.release();
   EXPECT_EQ(ParamBlockTarget, nullptr);
   // Bound again because release() dropped the target. The copy that follows shows that it forgot
   // the earlier upload too.
   ParamBlockTarget = &parameter.binding;
   UploadParamBlock();
   EXPECT_TRUE(parameter.changed);
   EXPECT_EQ(parameter.buffer[0], 0);
}

TEST_F(ParamBlock, withoutABindingTheFactorIsStillClearedAndNothingWritten)
{
   sceneFactor = 1.0f;
   ClearSceneFactor();
   EXPECT_EQ(sceneFactor, 0.0f);
   EXPECT_FALSE(ParamBlockUploadedOnce);

   Atmosphere.saved = true;
   Atmosphere.savedBlock[8] = 7;
   Atmosphere.flags[3] = 1;
   RestoreAtmosphereSettings();
   EXPECT_EQ(reinterpret_cast<const Byte *>(Atmosphere.ParamBlock)[8], 7);
   EXPECT_FALSE(Atmosphere.saved);
   EXPECT_EQ(Atmosphere.flags[3], 0);
   EXPECT_FALSE(ParamBlockUploadedOnce);
}

TEST_F(ParamBlock, firstListedTranslationWinsWhereTwoOverlap)
{
   Atmosphere.ParamBlock[0] = 1.0f;
   Atmosphere.ParamBlock[1] = 2.0f;
   FakeParameter parameter{{0, 100, 4}, {4, 100, 4}};
   ParamBlockTarget = &parameter.binding;
   UploadParamBlock();
   EXPECT_EQ(parameter.floatAt(100), 1.0f);
}

// A translation reaching past the block is skipped instead of reading beyond it.
TEST_F(ParamBlock, translationOutsideTheBlockIsSkipped)
{
   Atmosphere.ParamBlock[59] = 3.0f;
   // The block has 240 bytes. The first entry would read from 236 to 244 and the second starts at
   // -4, so both are skipped; the third ends exactly at 240 and is still copied.
   FakeParameter parameter{{ParamBlockBytes - 4, 0, 8}, {-4, 8, 4}, {ParamBlockBytes - 4, 16, 4}};
   ParamBlockTarget = &parameter.binding;
   UploadParamBlock();
   EXPECT_EQ(parameter.buffer[0], 0xEE);
   EXPECT_EQ(parameter.buffer[8], 0xEE);
   EXPECT_EQ(parameter.floatAt(16), 3.0f);
   EXPECT_TRUE(parameter.changed);
}

TEST(BespokeFeatures, preparationIsFreeAndSilentWithEveryFeatureOff)
{
   const LogLines log;
   EXPECT_EQ(PrepareBespokePipelines(true), 0.0);
   for(Int frame = 0; frame < 3; frame++) EXPECT_EQ(PrepareBespokePipelines(false), 0.0);
   EXPECT_TRUE(log.all().empty());
}

} // namespace
