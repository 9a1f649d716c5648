#pragma once
// What an element drew with last: its compiled geometry, its decorator's texture and its text
// meshes, with what they were made from, so that a frame with nothing changed compiles nothing.
#include <vector>

#include "RmlUi/Core/FontEngineInterface.h"
#include "RmlUi/Core/Mesh.h"
#include "RmlUi/Core/RenderInterface.h"

namespace Rml {

class RenderManager;

struct TextGeneration {   // what a text node's meshes were generated from
   std::vector<String>   texts;
   std::vector<Vector2f> baselines;
   FontFaceHandle        face = 0;
   ColourbPremultiplied  colour;
   float                 opacity = 1.f;
   int                   version = 0;
   bool operator==(const TextGeneration &) const = default;
};

struct CompiledMesh {
   CompiledGeometryHandle geometry = 0;
   Texture                texture;
};

struct ElementRender {
   ElementRender() = default;
   ElementRender(const ElementRender &) = delete;
   ElementRender &operator=(const ElementRender &) = delete;
   ~ElementRender();   // releases what it holds through its render manager

   void releaseBox      ();   // and a text field's caret
   void releaseDecorator();   // the geometry and the hold on the texture
   void releaseText     ();

   RenderManager         *manager = nullptr;   // set on first draw
   Mesh                   box_mesh;            // background and borders, as compiled
   CompiledGeometryHandle box = 0;
   String                 decorator_source;    // held while not empty
   TextureHandle          decorator_texture = 0;
   Vector2i               decorator_size;
   Mesh                   decorator_mesh;
   CompiledGeometryHandle decorator = 0;
   FontFaceHandle         effects_face = 0;    // the face effects were prepared for
   FontEffectsHandle      effects = 0;
   TextGeneration         text;
   bool                   text_made = false;
   std::vector<CompiledMesh> text_meshes;
   Mesh                   caret_mesh;          // a focused text field's
   CompiledGeometryHandle caret = 0;
};

// The colour times opacity, premultiplied: alpha' = alpha × opacity, each colour channel
// × alpha' ÷ 255, every channel truncated.
ColourbPremultiplied premultiply(Colourb colour, float opacity);

} // namespace Rml
