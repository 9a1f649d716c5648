// Until the click dispatch exists, the one listener takes every click and does nothing with it.
#include "ui/launcher_ui_internal.h"

#include <RmlUi/Core/EventListener.h>

namespace {

struct IgnoringListener : Rml::EventListener {
   void ProcessEvent(Rml::Event &)override {}
};

} // namespace

Rml::EventListener *uiListener()
{
   static IgnoringListener listener;
   return &listener;
}
