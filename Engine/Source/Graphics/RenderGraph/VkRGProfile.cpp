#include "Graphics/RenderGraph/VkRGProfile.h"

namespace TG {

VkRGProfileClass VkRGProfile;

// The set-up needs the device's timestamp facts and query pools; until the device code provides
// them the profile is never set up, whatever TG_VK_RG_PROFILE says.
void VkRGProfileClass::setup() {}

void VkRGProfileClass::shut()
{
   profilerOn = false;
   setUp = false;
}

void VkRGProfileClass::writeReport           (Bool) {}
void VkRGProfileClass::collect               (Int) {}
void VkRGProfileClass::refreshValidationStats() {}
void VkRGProfileClass::beginFrame            (Int, VkCommandBuffer) {}
void VkRGProfileClass::closeFrame            () {}
Int  VkRGProfileClass::beginScope            (VkRGProfileSlot &, Byte, CChar8 *, CChar8 *, VkCommandBuffer) { return -1; }
void VkRGProfileClass::endScope              (VkRGProfileSlot &, Int, VkCommandBuffer) {}
void VkRGProfileClass::beginChunkScope       (VkCommandBuffer) {}
void VkRGProfileClass::beginFinalSegment     () {}
void VkRGProfileClass::segmentPhaseBegin     (Byte) {}
void VkRGProfileClass::segmentPhaseEnd       (Byte) {}
void VkRGProfileClass::beginLegacySegment    () {}
void VkRGProfileClass::endSegment            () {}
void VkRGProfileClass::framePhaseBegin       (Byte) {}
void VkRGProfileClass::framePhaseEnd         (Byte) {}
void VkRGProfileClass::noteEnqueued          (ULong, Int, Bool) {}
void VkRGProfileClass::noteWorkerDone        (ULong, Bool, Bool, Bool, Int) {}
void VkRGProfileClass::noteSubmitIncident    (Byte, ULong) {}
void VkRGProfileClass::noteKickFeedback      (Int, Bool, Dbl, Dbl, Dbl, Dbl) {}

} // namespace TG
