#pragma once
// The launcher's neighbours as the shell's tests see them: a user interface that records what
// it is asked to show, messages that show their key and arguments, and starters and polls that
// record their calls and move the phase as their real versions do.
#include <string>
#include <vector>

namespace Fake {

struct Knobs {
   bool esc = false;                      // Esc pushed in the coming frames
   bool menuOpen = false;                 // escapeAction closes something
   bool clientFound = true;
   bool installComplete = true;
   bool patchCommand = false;
   bool uiStarts = true;
   bool crashCloseHangs = false;
};

extern Knobs knobs;
extern std::vector<std::string> calls;    // in call order, one text each
extern std::string languageMenu;          // the last showLanguagesMenu: "code=name,... | current"

void reset();                             // knobs, calls and the launcher state back to the start
bool called(const std::string &start);    // a call begins with the text
std::string last(const std::string &start); // the last call beginning with the text, "" for none

} // namespace Fake
