#pragma once
// The document library set up for one input: initialised with a system interface that passes text
// through untranslated and keeps the log quiet, a render interface that draws nowhere, and the
// file interface given, one context; shut down when the session ends, so no input sees what an
// earlier one left.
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

// Takes every draw and hands out handles; pictures load at a fixed size so that decorators draw.
class NullRenderInterface : public Rml::RenderInterface {
public:
   Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex>, Rml::Span<const int>) override { return ++next; }
   void RenderGeometry(Rml::CompiledGeometryHandle, Rml::Vector2f, Rml::TextureHandle) override {}
   void ReleaseGeometry(Rml::CompiledGeometryHandle) override {}
   Rml::TextureHandle LoadTexture(Rml::Vector2i &dimensions, const Rml::String &) override
   {
      dimensions = {64, 32};
      return ++next;
   }
   Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte>, Rml::Vector2i) override { return ++next; }
   void ReleaseTexture(Rml::TextureHandle) override {}
   void EnableScissorRegion(bool) override {}
   void SetScissorRegion(Rml::Rectanglei) override {}

private:
   uintptr_t next = 0;
};

class RmlSession {
public:
   explicit RmlSession(Rml::FileInterface *files = nullptr)
   {
      Rml::SetRenderInterface(&render);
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
   NullRenderInterface  render;
};
