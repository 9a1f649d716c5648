#pragma once
// Library start and stop, the program's interfaces, and contexts.
#include "Types.h"

namespace Rml {

bool Initialise();   // installs the default system and file interfaces where the program set none
void Shutdown  ();   // frees every context, document and element, also those waiting to be freed

// An interface set after Initialise serves every later call. Not owned: the program keeps it
// alive until Shutdown, which forgets it.
void             SetSystemInterface(SystemInterface *system_interface);
SystemInterface *GetSystemInterface();
void             SetFileInterface  (FileInterface *file_interface);
FileInterface   *GetFileInterface  ();

// Null before Initialise or when a context of that name exists. Null interfaces mean the installed ones.
Context *CreateContext(const String &name, Vector2i dimensions, RenderInterface *render_interface = nullptr,
                       TextInputHandler *text_input_handler = nullptr);

} // namespace Rml
