// Highlight change lists, the renderer's draw lists and the unlink check of their shut-down.
#include "Graphics/Shader/ShaderParamChange.h"

#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Graphics/SRGBTables.h"

#include "Engine/Graphics/Display/FatalText.h"
#include "Engine/Graphics/Display/LogLines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace TG {
namespace {

TEST(ShaderParamChanges, aHighlightColourGetsOneListOnce)
{
   FillSRGBTables();
   ShaderParam highlight;
   // Set before the first get(), because a new list records this pointer as the parameter to
   // change.
   Renderer.highlight = &highlight;
   ShaderParamChanges *const white = HighlightChanges.get(Color{255, 255, 255, 255});
   ASSERT_TRUE(white);
   // Asking again for the same colour gives the same list, so callers may compare or keep the
   // pointer until the lists are cleared.
   EXPECT_EQ(HighlightChanges.get(Color{255, 255, 255, 255}), white);
   ASSERT_EQ(white->elms(), 1);
   const ShaderParamChange &c = (*white)[0];
   EXPECT_EQ(c.param, &highlight);
   EXPECT_EQ(c.value.x, 1.0f); EXPECT_EQ(c.value.y, 1.0f); EXPECT_EQ(c.value.z, 1.0f); EXPECT_EQ(c.value.w, 1.0f);
   EXPECT_TRUE(c.flag);

   // Alpha is scaled linearly, 51 / 255 = 0.2, and not put through the sRGB curve, which would
   // make it far darker.
   const ShaderParamChanges &half = *HighlightChanges.get(Color{0, 0, 0, 51});
   EXPECT_FLOAT_EQ(half[0].value.w, 0.2f);
   EXPECT_EQ(half[0].value.x, 0.0f);

   // Keys order by alpha first, then blue, green and red.
   EXPECT_LT(CompareHighlightKey(Color{255, 0, 0, 0}, Color{0, 0, 0, 1}), 0);
   // Blue 1 against green 1 at equal alpha: the comparison is positive because blue weighs more,
   // and the * -1 turns that into the "less than" form.
   EXPECT_LT(CompareHighlightKey(Color{0, 0, 1, 9}, Color{0, 1, 0, 9}) * -1, 0);
   ClearRendererDrawLists();
   EXPECT_EQ(HighlightChanges.elms(), 0);
   // The parameter is a local, so the global must not keep pointing at it after the test.
   Renderer.highlight = nullptr;
}

TEST(ShaderParamChanges, shutDownWithNothingLinkedEmptiesTheListsSilently)
{
   // The second round shows that the lists can be reserved again after a clear has freed them.
   for(Int round = 0; round < 2; round++)
   {
      ReserveRendererDrawLists();
      for(Int i = 0; i < 15; i++) EXPECT_EQ(RendererDrawLists[i].maxElms(), 16u) << i;
      EXPECT_EQ(RendererDrawLists[15].maxElms(), 4u);
      // One real element, so that the clear has contents to drop and not just reserved room.
      RendererDrawLists[3].New();
      Fixture::LogLines log;
      ClearRendererDrawLists();
      EXPECT_TRUE(log.all().empty());
      for(Int i = 0; i < RendererDrawListsCleared; i++)
      {
         EXPECT_EQ(RendererDrawLists[i].elms(), 0) << i;
         EXPECT_EQ(RendererDrawLists[i].maxElms(), 0u) << i;
         EXPECT_EQ(RendererDrawLists[i].data(), nullptr) << i;
      }
   }
}

TEST(ShaderParamChangesDeathTest, unlinkingAListOtherThanTheLinkedOneIsFatal)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   Fixture::FatalTextToStderr();
   // Static because global pointers refer to them, and those must not dangle if the test ends
   // early.
   static ShaderParamChanges linked, other;
   LinkedShaderParamChanges = &linked;
   Renderer.shaderParamChanges = &other;
   // The mismatch is fatal only in the child process, so the parent goes on with both pointers
   // still set and can repair them on the next line.
   EXPECT_DEATH(ClearRendererDrawLists(), testing::HasSubstr("Trying to 'UnlinkShaderParamChanges' that weren't linked."));
   Renderer.shaderParamChanges = &linked;   // the linked one unlinks
   // A matching unlink clears both pointers, which leaves nothing linked for later tests.
   ClearRendererDrawLists();
   EXPECT_EQ(LinkedShaderParamChanges, nullptr);
   EXPECT_EQ(Renderer.shaderParamChanges, nullptr);
}

} // namespace
} // namespace TG
