#pragma once
// The document library set up for one input: initialised with a system interface that passes text
// through untranslated and keeps the log quiet, and the file interface given, one context; shut
// down when the session ends, so no input sees what an earlier one left.
#include "RmlUi/Core.h"

class QuietSystemInterface : public Rml::SystemInterface {
public:
   int TranslateString(Rml::String &translated, const Rml::String &input) override
   {
      translated = input;
      return 0;
   }
   bool LogMessage(Rml::Log::Type, const Rml::String &) override { return true; }
};

class RmlSession {
public:
   explicit RmlSession(Rml::FileInterface *files = nullptr)
   {
      if(!Rml::Initialise()) __builtin_trap();
      Rml::SetSystemInterface(&system);
      if(files) Rml::SetFileInterface(files);
      context = Rml::CreateContext("fuzz", {1280, 720});
      if(!context) __builtin_trap();
   }
   RmlSession(const RmlSession &) = delete;
   RmlSession &operator=(const RmlSession &) = delete;
   ~RmlSession() { Rml::Shutdown(); }

   Rml::Context *context = nullptr;

private:
   QuietSystemInterface system;
};
