#pragma once
// A texture made by a callback when first drawn, and made again after it was released.
#include <functional>
#include <map>

#include "RenderInterface.h"
#include "Texture.h"

namespace Rml {

class RenderManager;

// What a texture callback hands its pixels to.
class CallbackTextureInterface {
public:
   CallbackTextureInterface(RenderManager &render_manager, RenderInterface &render_interface, TextureHandle &texture_handle,
                            Vector2i &dimensions);

   // Rows of width × 4 bytes, RGBA with premultiplied alpha; false when the render interface made nothing.
   bool GenerateTexture(Span<const byte> source, Vector2i dimensions)const;
   RenderManager &GetRenderManager()const { return render_manager; }

private:
   RenderManager   &render_manager;
   RenderInterface &render_interface;
   TextureHandle   &texture_handle;
   Vector2i        &dimensions;
};

using CallbackTextureFunction = std::function<bool(const CallbackTextureInterface &texture_interface)>;

// Owns one callback and the texture it made in each render manager; releases them when it goes.
class CallbackTextureSource {
public:
   CallbackTextureSource() = default;
   explicit CallbackTextureSource(CallbackTextureFunction &&callback);
   CallbackTextureSource(CallbackTextureSource &&other) noexcept;
   CallbackTextureSource &operator=(CallbackTextureSource &&other) noexcept;
   CallbackTextureSource(const CallbackTextureSource &) = delete;
   CallbackTextureSource &operator=(const CallbackTextureSource &) = delete;
   ~CallbackTextureSource();

   Texture GetTexture(RenderManager &render_manager)const;   // none for a source without a callback

private:
   friend class RenderManager;
   void releaseAll();

   CallbackTextureFunction                 callback;
   mutable std::map<RenderManager *, int>  textures;   // slot in each render manager
};

} // namespace Rml
