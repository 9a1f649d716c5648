#pragma once
// An X server of the test's own and one pixel of a window on it as the server shows it, through
// Xlib; kept apart from the engine's headers, whose names Xlib's macros would break. With no other
// client on the server, what a test reads back is only its own window.
namespace TG::Fixture {

const char *StartOwnDisplay();             // the server's name, null when it did not start
void        StopOwnDisplay ();
bool        WindowPixel    (void *sdlWindow, int x, int y, int (&rgb)[3]); // sdlWindow's pixel on the own server; false when unreadable
bool        SetScreenProfile(const unsigned char *icc, unsigned long size); // the root window's "_ICC_PROFILE"; size 0 removes it

} // namespace TG::Fixture
