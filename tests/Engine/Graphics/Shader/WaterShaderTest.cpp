// The water renderer's link: once per device, from one thread or several, optional constants in
// the main set's scratch.
#include "Graphics/Shader/WaterShader.h"

#include "File/DataPath.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Misc/Matrix.h"
#include "Misc/Vec.h"

#include "Engine/Graphics/Display/FatalText.h"
#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Shader/ShaderFileFixture.h"
#include "Engine/Graphics/Shader/ShaderState.h"
#include "Engine/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <thread>

namespace TG {
namespace {

// A "Water" file with the required constants only and no technique.
Fixture::ShaderFileSpec WaterFile()
{
   Fixture::ShaderFileSpec spec;
   Fixture::ShaderFileSpec::Buffer buffer{"WaterFixture", 0, 255, {}};
   for(const char *name : {"WaterMaterial", "WaterUnderStep", "WaterOfsCol", "WaterOfsNrm", "WaterOfsBump", "WaterYMulAdd",
                           "WaterPlanePos", "WaterPlaneNrm", "WaterBallPosRadius", "WaterBallX", "WaterBallY", "WaterFlow",
                           "WaterReflectMulAdd", "WaterClamp", "WaterRipplePos", "WaterRippleRad", "WaterRippleDir",
                           "WaterRippleLen", "WaterRippleNrm", "WaterRippleAlpha", "WaterRippleScaleOfs"})
   {
      buffer.constants.push_back({name, 16, 16, 0, {{0, std::int32_t(buffer.size), 16}}, 0, 0, {}});
      buffer.size += 16;
   }
   spec.buffers.push_back(buffer);
   return spec;
}

// The file is loaded into the cache without a device (no rings are made); the link then runs
// with a stand-in device handle, which it only tests: no technique validates, since none exists.
class WaterLink : public testing::Test {
protected:
   void SetUp() override
   {
      Fixture::FatalTextToStderr();
      WaterFile().write((folder.path / "Shader" / "Vulkan" / "Water").string());
      ASSERT_TRUE(ShaderFileCache.require(u"Water", nullptr, false));
      VkLogicalDevice = reinterpret_cast<VkDevice>(std::uintptr_t(1));
   }
   void TearDown() override { VkLogicalDevice = VK_NULL_HANDLE; }
   Fixture::TempFolder folder;
   Fixture::ShaderState state{folder};
};

TEST_F(WaterLink, aFileWithoutWaterOnlyIsLinkedOncePerDevice)
{
   Fixture::LogLines log;
   Water.linkShader();
   Water.linkShader();
   EXPECT_EQ(log.count("Warning: Shader \"WaterOnly\""), 1u);
   EXPECT_EQ(log.count("Warning: Shader \"Ball1"), 7u * 2 * 2 * 2 * 2);
   EXPECT_NE(Water.WaterRippleScaleOfs, nullptr);
   EXPECT_EQ(Water.WaterOnly, nullptr);

   Water.unlinkShader();                      // the device went; the next one links again
   Water.linkShader();
   EXPECT_EQ(Water.WaterOnly, nullptr);
   EXPECT_NE(Water.WaterRippleScaleOfs, nullptr);
   EXPECT_EQ(log.count("Warning: Shader \"WaterOnly\""), 1u); // the loaded file logged its miss already
}

TEST_F(WaterLink, twoThreadsLinkingAtOnceLinkOnce)
{
   Fixture::LogLines log;
   std::thread a([] { Water.linkShader(); }), b([] { Water.linkShader(); });
   a.join();
   b.join();
   EXPECT_EQ(log.count("Warning: Shader \"WaterOnly\""), 1u);
}

TEST_F(WaterLink, withoutADeviceNothingIsLinked)
{
   VkLogicalDevice = VK_NULL_HANDLE;
   Fixture::LogLines log;
   Water.linkShader();
   EXPECT_EQ(log.count("Warning: Shader"), 0u);
   EXPECT_EQ(Water.shader, nullptr);
}

TEST_F(WaterLink, missingOptionalConstantsWriteIntoTheScratch)
{
   Water.linkShader();
   ASSERT_EQ(Water.WaterColShallow, &Sh.ParamSpare);
   ASSERT_EQ(Water.WaterWakeBox, &Sh.ParamSpare);
   const Vec4 colour(0.1f, 0.2f, 0.3f, 1);
   std::memcpy(Water.WaterColShallow->data, &colour, sizeof(colour));
   const Matrix4 box{Vec4(1, 0, 0, 0), Vec4(0, 1, 0, 0), Vec4(0, 0, 1, 0), Vec4(5, 6, 7, 1)};
   Water.WaterWakeBox->set(box);
   Flt stored[16];
   std::memcpy(stored, Sh.paramSpareData, sizeof(stored));
   EXPECT_EQ(stored[3], 5.0f);               // the matrix's rows, transposed, fill all 64 bytes
   EXPECT_EQ(stored[15], 1.0f);
}

TEST_F(WaterLink, aMissingRequiredConstantEndsTheLink)
{
   Fixture::ShaderFileSpec spec = WaterFile();
   spec.buffers[0].constants.erase(spec.buffers[0].constants.begin() + 3); // "WaterOfsNrm"
   EXPECT_DEATH(
      {
         Fixture::ShaderState::reset();
         spec.write((folder.path / "Shader" / "Vulkan" / "Water").string());
         VkLogicalDevice = VK_NULL_HANDLE;
         ShaderFileCache.require(u"Water", nullptr, false);
         VkLogicalDevice = reinterpret_cast<VkDevice>(std::uintptr_t(1));
         Water.linkShader();
      },
      "Shader Param \"WaterOfsNrm\" not found\\.");
}

} // namespace
} // namespace TG
