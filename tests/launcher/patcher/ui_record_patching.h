#pragma once
// The launcher's user interface as the patcher's tests see it: every call that shows something is
// recorded as one text, and the last Downloads panel model is kept whole.
#include "patcher/downloads_panel.h"

#include <string>
#include <vector>

namespace PatchingUi {

extern std::vector<std::string> calls;    // in call order
extern DownloadsPanelModel      panel;    // the last one rendered
extern int                      renders;  // showDownloadsPanel calls

void        reset();
bool        called(const std::string &start);
std::string last  (const std::string &start); // the last call beginning with the text, "" for none

} // namespace PatchingUi
