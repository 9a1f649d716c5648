#pragma once
// A texture the render manager knows: a loaded file or a callback's pixels. Not owning: it names
// a slot of its render manager, which makes the texture on first use.
#include "Types.h"

namespace Rml {

class RenderManager;

class Texture {
public:
   Texture() = default;

   Vector2i GetDimensions()const;   // zero until first made, and for none
   explicit operator bool()const { return render_manager != nullptr; }
   bool operator==(const Texture &o)const = default;

private:
   friend class RenderManager;
   Texture(RenderManager *render_manager_, int index_, unsigned serial_) : render_manager(render_manager_), index(index_), serial(serial_) {}

   RenderManager *render_manager = nullptr;
   int            index = -1;    // into the render manager's callback textures
   unsigned       serial = 0;    // of the slot's source: a slot given to a later source does not answer
};

} // namespace Rml
