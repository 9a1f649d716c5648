#pragma once
// Pointer input sent through the X server of the test display, as a user's device would.
// Kept apart: Xlib's macros clash with the engine's names.
namespace FakePointer {

bool open        (const char *display);   // waits for other test programs' pointer; false when the server cannot be reached
void close       ();
void moveTo      (int desktopX, int desktopY);
void button      (unsigned int button, bool down); // X's numbering: 1 left, 2 middle, 3 right, 4 and 5 the wheel

} // namespace FakePointer
