#pragma once
// One pixel of a window as the X server shows it, read through Xlib; kept apart from the engine's
// headers, whose names Xlib's macros would break.
namespace TG::Fixture {

// sdlWindow: the window's SDL handle; display: the X display's name. False when it cannot be read.
void ShowWindowForReading(void *sdlWindow); // mapped, so that the server keeps what is presented into it
bool WindowPixel(void *sdlWindow, const char *display, int x, int y, int (&rgb)[3]);

} // namespace TG::Fixture
