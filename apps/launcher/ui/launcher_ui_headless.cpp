// The user interface of a launcher without a document: every call is accepted and shows nothing.
#include "ui/launcher_ui.h"

void applyUiDemo(const std::string &) {}
void renderDownloadsPanel(const DownloadsPanelModel &) {}
