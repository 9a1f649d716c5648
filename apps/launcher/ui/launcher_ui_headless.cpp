// The user interface of a launcher without a document: every call is accepted and shows nothing.
#include "ui/launcher_ui.h"

bool initUi() { return false; }
void uiFrame() {}
void updateUi() {}
void drawUi() {}
void shutdownUi() {}
void SetLineBreakCallback(LineBreakFunc) {}
