#pragma once
// What every frame command buffer's begin and end bring with them: the command epoch that names
// the command buffer, the recording byte the rendering scopes check, the render graph's checks, and
// the draw state, which a new command buffer never has bound. TG_VK_FRAME_CLEAR's debug clear too.
#include "Misc/Base.h"

namespace TG {

extern ULong VkCommandEpoch;               // advanced at every command-buffer begin, never 0

void VkCommandBegin      ();               // epoch, the graph's begin check, recording on, draw state forgotten
void VkCommandEnd        ();               // the graph's end check, recording and rendering off
void BlendTraceInvalidate();               // the draw state forgotten: everything binds again at the next draw
Bool BlendTrace          ();               // TG_VK_BLEND_TRACE is a non-zero number (read once)
void VkDebugClearFrame   ();               // an acquired image not yet used this frame cleared and left general

} // namespace TG
