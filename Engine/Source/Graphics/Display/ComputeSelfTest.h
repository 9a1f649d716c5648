#pragma once
// The compute self-test, called at every frame begin while TG_VK_CS_TEST is on: it waits for the
// 240th call and for a real "Main" file, dispatches "ComputeTest" once a frame until three
// dispatches were not skipped, then reads a texel back and logs the verdict; then never again in
// the process. The display teardown releases its target while the device exists.
#include "Misc/Base.h"

namespace TG {

struct ShaderFile;

struct VkComputeSelfTestState {
   Int  enabled    = -1;                   // the switch: -1 not read yet
   Int  calls      = 0;                    // frame begins counted while running
   Int  progress   = 0;                    // dispatches not skipped; 100 finished
   Bool realLogged = false;
   ShaderFile *(*mainFile)() = nullptr;    // tests: the "Main" file in place of the display's
};
extern VkComputeSelfTestState VkCsTest;

void VkComputeShaderSelfTest   ();
void VkComputeSelfTestRelease  ();         // the target and every storage slot that held it
Bool VkComputeSelfTestHasTarget();

} // namespace TG
