#pragma once
// A command buffer that is no real one: the main thread's display state records into it, and the
// dynamic-state commands it receives are kept, not passed on. The display state starts as
// constructed and the display's clip as its defaults.
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/RenderingScope.h"
#include "Graphics/Display/VulkanBinding.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Renderer/Renderer.h"

#include <volk.h>

#include <vector>

namespace TG::Fixture {

struct StateRecorder {
   static inline std::vector<VkRect2D>   scissors;
   static inline std::vector<VkViewport> viewports;

   StateRecorder() : _scissor(vkCmdSetScissor), _viewport(vkCmdSetViewport)
   {
      scissors.clear();
      viewports.clear();
      vkCmdSetScissor  = [](VkCommandBuffer, uint32_t, uint32_t n, const VkRect2D *r) { scissors.insert(scissors.end(), r, r + n); };
      vkCmdSetViewport = [](VkCommandBuffer, uint32_t, uint32_t n, const VkViewport *v) { viewports.insert(viewports.end(), v, v + n); };
      DisplayStates[0] = DisplayState();
      VkDrawState = VkDrawStateRecord{};
      D.clipOn = false;
      D.clipAllowed = true;
      D.clipRect = Rect{{0, 0}, {0, 0}};
      VkCurrentCommandBuffer = reinterpret_cast<VkCommandBuffer>(UIntPtr(0x5eed));
      VkCommandRecording = true;
   }
  ~StateRecorder()
   {
      VkCommandRecording = false;
      VkCurrentCommandBuffer = VK_NULL_HANDLE;
      DisplayStates[0] = DisplayState();
      VkDrawState = VkDrawStateRecord{};
      D.clipOn = false;
      D.clipAllowed = true;
      vkCmdSetScissor = _scissor;
      vkCmdSetViewport = _viewport;
   }
   StateRecorder(const StateRecorder &) = delete;
   StateRecorder &operator=(const StateRecorder &) = delete;

   void clear() { scissors.clear(); viewports.clear(); }

private:
   PFN_vkCmdSetScissor  _scissor;
   PFN_vkCmdSetViewport _viewport;
};

inline bool SameRect(const VkRect2D &a, const VkRect2D &b)
{
   return a.offset.x == b.offset.x && a.offset.y == b.offset.y && a.extent.width == b.extent.width && a.extent.height == b.extent.height;
}

} // namespace TG::Fixture
