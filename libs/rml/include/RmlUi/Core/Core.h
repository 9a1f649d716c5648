#pragma once
// Library start and stop, the program's interfaces, and contexts.
#include "RenderInterface.h"
#include "StyleTypes.h"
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
void                 SetFontEngineInterface(FontEngineInterface *font_interface);   // before Initialise
FontEngineInterface *GetFontEngineInterface();

// Through the font engine; false and a log line before Initialise. The memory is not copied.
bool LoadFontFace(const String &file_path, bool fallback_face = false, Style::FontWeight weight = Style::FontWeight::Auto, int face_index = 0);
bool LoadFontFace(Span<const byte> data, const String &family, Style::FontStyle style, Style::FontWeight weight = Style::FontWeight::Auto,
                  bool fallback_face = false, int face_index = 0);

// Null before Initialise or when a context of that name exists. Null interfaces mean the installed ones.
Context *CreateContext(const String &name, Vector2i dimensions, RenderInterface *render_interface = nullptr,
                       TextInputHandler *text_input_handler = nullptr);

} // namespace Rml
