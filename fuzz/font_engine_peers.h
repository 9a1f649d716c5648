#pragma once
// What the font fuzzers give the font engine to talk to: a render interface that takes every
// texture and checks it is as large as it says, and a log that keeps nothing (the engine logs
// every glyph it cannot load; the fuzzers have no use for the lines).
#include <cstddef>
#include <cstdlib>

#include "RmlUi/Core/RenderInterface.h"
#include "RmlUi/Core/SystemInterface.h"

class CheckingRender : public Rml::RenderInterface {
public:
   Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex>, Rml::Span<const int>) override { return 0; }
   void RenderGeometry(Rml::CompiledGeometryHandle, Rml::Vector2f, Rml::TextureHandle) override {}
   void ReleaseGeometry(Rml::CompiledGeometryHandle) override {}
   Rml::TextureHandle LoadTexture(Rml::Vector2i &, const Rml::String &) override { return 0; }
   Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte> pixels, Rml::Vector2i dimensions) override
   {
      if(pixels.size() != size_t(dimensions.x) * size_t(dimensions.y) * 4) std::abort();
      return 1;
   }
   void ReleaseTexture(Rml::TextureHandle) override {}
   void EnableScissorRegion(bool) override {}
   void SetScissorRegion(Rml::Rectanglei) override {}
};

class QuietSystem : public Rml::SystemInterface {
public:
   bool LogMessage(Rml::Log::Type, const Rml::String &) override { return true; }
};
