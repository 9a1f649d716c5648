#pragma once
// The error box: a modal message box with one button, shown on the calling thread.

namespace TG::Platform {

// Shows the box and waits until it is closed. False when it could not be shown, at once when no
// display is reachable. Needs no started video subsystem; allocates nothing through the engine.
bool ShowErrorBox(const char16_t *text, const char16_t *caption);

} // namespace TG::Platform
