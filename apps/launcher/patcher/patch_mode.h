#pragma once
// The command-line patch mode: "launcher patch <originBase> <installDir> [--repair]" runs one patch
// run without the user interface, prints its progress as log lines and ends with "PATCH OK" or
// "PATCH FAILED"; the process's exit status is 0, 1, or 2 after the usage line.
#include "shell/patch_status.h"

#include <string>
#include <vector>

struct PatchArguments {
   bool                     patchMode = false; // an argument is the word "patch"
   bool                     repair    = false; // "--repair" anywhere
   std::vector<std::string> positional;        // not beginning with "--", in order; the value after "--logfile" is none
};

PatchArguments readPatchArguments(const std::vector<std::string> &args);

bool isPatchCommand    ();                          // an argument equals "patch"
void runPatchCli       ();                          // the mode itself, on the main thread; sets the exit status
void printPatchProgress(const PatchStatus &status); // the run's progress function: one log line per step
