// The launcher has no controller navigation yet: no frame asks for the back action.
#include "ui/launcher_ui_internal.h"

bool controllerStep(Rml::Context *) { return false; }
void controllerShutdown(Rml::Context *) {}
