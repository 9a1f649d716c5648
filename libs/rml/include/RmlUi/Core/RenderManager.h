#pragma once
// The library's side of one render interface: what it compiled, loaded and generated through it,
// so that everything can be released before the interface goes.
#include <map>
#include <unordered_set>
#include <vector>

#include "CallbackTexture.h"
#include "Mesh.h"
#include "RenderInterface.h"

namespace Rml {

class RenderManager {
public:
   explicit RenderManager(RenderInterface *render_interface);
   RenderManager(const RenderManager &) = delete;
   RenderManager &operator=(const RenderManager &) = delete;
   ~RenderManager();   // releases everything still held

   RenderInterface *GetRenderInterface()const { return render_interface; }

   CompiledGeometryHandle CompileGeometry(const Mesh &mesh);   // 0 for an empty mesh
   void                   ReleaseGeometry(CompiledGeometryHandle geometry);
   void                   Render(CompiledGeometryHandle geometry, Texture texture);   // a callback texture is made on first use
   void                   Render(CompiledGeometryHandle geometry, TextureHandle texture);

   // A file texture shared by source: loaded by the first user, released after the last; a failed
   // load is remembered (handle 0) while the source has users.
   TextureHandle AcquireFileTexture(const String &source, Vector2i &dimensions);
   void          ReleaseFileTexture(const String &source);

   void ReleaseResources();   // every geometry and texture still held, through the render interface

private:
   friend class CallbackTextureSource;
   friend class Texture;
   struct CallbackSlot {
      const CallbackTextureSource *source = nullptr;   // null: free slot
      unsigned                     serial = 0;         // distinct for each source the slot is given to
      TextureHandle                handle = 0;
      Vector2i                     dimensions;
      bool                         made = false;       // the callback ran since the last release
   };
   struct FileTexture {
      TextureHandle handle = 0;
      Vector2i      dimensions;
      int           users = 0;
   };

   int           addCallbackTexture    (const CallbackTextureSource &source);
   void          moveCallbackTexture   (int slot, const CallbackTextureSource &to);
   void          releaseCallbackTexture(int slot);   // the slot is freed
   TextureHandle callbackHandle        (Texture texture);   // 0 when it cannot be made or its source is gone
   Texture       textureFor            (int slot) { return {this, slot, callbacks[size_t(slot)].serial}; }
   bool          current               (Texture texture)const;

   RenderInterface              *render_interface;
   std::vector<CallbackSlot>     callbacks;
   std::map<String, FileTexture> files;
   unsigned                      next_serial = 0;
   std::unordered_set<CompiledGeometryHandle> geometries;   // compiled and not yet released
};

} // namespace Rml
