#pragma once
// The command-line patch mode.
bool isPatchCommand(); // an argument equals "patch"
void runPatchCli   ();
