// Until the window behaviour knows the backing and launcher scales, one dp is one pixel.
#include "ui/launcher_ui_internal.h"

float launcherDpRatio() { return 1.0f; }
