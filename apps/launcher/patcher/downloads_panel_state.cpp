#include "patcher/downloads_panel.h"

bool downloadsApplyPending = false;
