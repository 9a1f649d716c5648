/*
 * Finds the exact word patch among all arguments; runPatchCli does nothing.
 */
#include "patcher/patch_mode.h"

#include "shell/boot.h"

#include <algorithm>

bool isPatchCommand()
{
   const auto args = commandLineArgs();
   return std::find(args.begin(), args.end(), "patch") != args.end();
}

void runPatchCli() {}
