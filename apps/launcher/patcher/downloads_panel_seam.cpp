/*
 * Defines openDownloadsPanel as a no-op, so callers link without the panel.
 */
#include "patcher/downloads_panel.h"

void openDownloadsPanel() {}
