/*
 * Keeps the library's global state in one object and serves it through free functions: the
 * interfaces in use, the contexts and the render managers. Interfaces set by the program are bare
 * pointers that are not owned; Initialise makes an owned default for the system, file or font
 * interface that is still unset. Set them before Initialise, and call it before loading fonts or
 * creating contexts, which are refused until then. After Shutdown the state is empty and
 * Initialise can fill it again.
 */
#include "RmlUi/Core/Core.h"

#include <memory>
#include <vector>

#include "RmlUi/Core/Context.h"
#include "RmlUi/Core/FileInterface.h"
#include "RmlUi/Core/FontEngineInterface.h"
#include "RmlUi/Core/Log.h"
#include "RmlUi/Core/RenderManager.h"
#include "RmlUi/Core/SystemInterface.h"
#include "RenderManagers.h"

namespace Rml {

std::unique_ptr<FileInterface> makeDefaultFileInterface();

namespace {

// The bare pointers are what the getters return, whoever owns the object. The default_ members
// only own, and are filled just when the program set no interface of its own.
struct Library {
   bool                                  initialised = false;
   SystemInterface                      *system_interface = nullptr;
   FileInterface                        *file_interface = nullptr;
   FontEngineInterface                  *font_interface = nullptr;
   RenderInterface                      *render_interface = nullptr;
   std::vector<std::unique_ptr<RenderManager>> render_managers;   // one per render interface drawn with
   std::unique_ptr<FontEngineInterface>  default_font_interface;
   std::unique_ptr<SystemInterface>      default_system_interface;
   std::unique_ptr<FileInterface>        default_file_interface;
   std::vector<std::unique_ptr<Context>> contexts;
};

// Built on the first call, so the setters work before Initialise and even from another file's
// static initialisers.
Library &library()
{
   static Library lib;
   return lib;
}

} // namespace

bool Initialise()
{
   Library &lib = library();
   // A repeated call changes nothing, so the font engine's Initialize runs once for each Shutdown.
   if(lib.initialised) return true;
   if(!lib.system_interface)
   {
      lib.default_system_interface = std::make_unique<SystemInterface>();
      lib.system_interface = lib.default_system_interface.get();
   }
   if(!lib.file_interface)
   {
      lib.default_file_interface = makeDefaultFileInterface();
      lib.file_interface = lib.default_file_interface.get();
   }
   if(!lib.font_interface)
   {
      lib.default_font_interface = std::make_unique<FontEngineInterfaceDefault>();
      lib.font_interface = lib.default_font_interface.get();
   }
   lib.font_interface->Initialize();
   lib.initialised = true;
   return true;
}

// Everything made through a render interface is released before Shutdown returns, so the program
// may delete the interface right afterwards: the documents' geometry and pictures go with the
// contexts, the font engine's textures with its faces, then whatever is left.
void Shutdown()
{
   Library &lib = library();
   lib.contexts.clear();
   // Before Initialise the font interface may be null or not yet initialised, so the flag guards
   // the call.
   if(lib.initialised) lib.font_interface->Shutdown();
   lib.render_managers.clear();
   lib.render_interface = nullptr;
   lib.initialised = false;
   // The pointer is cleared before its owner is reset, so the getter does not hand out a destroyed
   // object. The system and file interfaces go last, so they can still be reached while contexts
   // and fonts are released.
   lib.font_interface = nullptr;
   lib.default_font_interface.reset();
   lib.system_interface = nullptr;
   lib.file_interface = nullptr;
   lib.default_system_interface.reset();
   lib.default_file_interface.reset();
}

void SetRenderInterface(RenderInterface *render_interface) { library().render_interface = render_interface; }
RenderInterface *GetRenderInterface() { return library().render_interface; }

// Finds the manager by the interface's address or makes one on first use; null gives null.
// Managers are held by unique_ptr, so a returned pointer stays good when the vector grows, until
// Shutdown.
RenderManager *renderManagerFor(RenderInterface *render_interface)
{
   if(!render_interface) return nullptr;
   Library &lib = library();
   for(const auto &manager : lib.render_managers)
      if(manager->GetRenderInterface() == render_interface) return manager.get();
   lib.render_managers.push_back(std::make_unique<RenderManager>(render_interface));
   return lib.render_managers.back().get();
}

void SetSystemInterface(SystemInterface *system_interface) { library().system_interface = system_interface; }
SystemInterface *GetSystemInterface() { return library().system_interface; }
void SetFileInterface(FileInterface *file_interface) { library().file_interface = file_interface; }
FileInterface *GetFileInterface() { return library().file_interface; }
void SetFontEngineInterface(FontEngineInterface *font_interface) { library().font_interface = font_interface; }
FontEngineInterface *GetFontEngineInterface() { return library().font_interface; }

bool LoadFontFace(const String &file_path, bool fallback_face, Style::FontWeight weight, int face_index)
{
   if(!library().initialised)
   {
      Log::Message(Log::LT_ERROR, "Cannot load font face '%s' before the library is initialised.", file_path.c_str());
      return false;
   }
   // The engine takes the same values in another order, with face_index second.
   return library().font_interface->LoadFontFace(file_path, face_index, fallback_face, weight);
}

bool LoadFontFace(Span<const byte> data, const String &family, Style::FontStyle style, Style::FontWeight weight, bool fallback_face,
                  int face_index)
{
   if(!library().initialised)
   {
      Log::Message(Log::LT_ERROR, "Cannot load font face '%s' from memory before the library is initialised.", family.c_str());
      return false;
   }
   return library().font_interface->LoadFontFace(data, face_index, family, style, weight, fallback_face);
}

// Names are unique: a second request for a name gets null and a warning, and the existing context
// is left as it was. The library owns the context, so the returned pointer is good until Shutdown.
Context *CreateContext(const String &name, Vector2i dimensions, RenderInterface *render_interface, TextInputHandler *text_input_handler)
{
   Library &lib = library();
   if(!lib.initialised)
   {
      Log::Message(Log::LT_ERROR, "Cannot create context '%s' before the library is initialised.", name.c_str());
      return nullptr;
   }
   for(const auto &context : lib.contexts)
      if(context->GetName() == name)
      {
         Log::Message(Log::LT_WARNING, "A context named '%s' already exists.", name.c_str());
         return nullptr;
      }
   lib.contexts.push_back(std::make_unique<Context>(name, render_interface, text_input_handler));
   // Set through the method rather than the constructor, so the size is clamped and the layout is
   // requested.
   lib.contexts.back()->SetDimensions(dimensions);
   return lib.contexts.back().get();
}

} // namespace Rml
