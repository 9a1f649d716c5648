// Until the UI demo exists, no frame clicks anything on its own.
#include "ui/launcher_ui_internal.h"

void demoClickStep() {}
