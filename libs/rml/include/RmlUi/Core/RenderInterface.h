#pragma once
// What the library asks of the program to draw: geometry, textures and the scissor. The first eight
// slots are the program's to fill; the clip-mask, transform, layer, filter and shader slots keep
// their default bodies, since the library never calls them.
#include "Dictionary.h"
#include "Types.h"
#include "Vertex.h"

namespace Rml {

using CompiledGeometryHandle = uintptr_t;   // 0: none
using TextureHandle = uintptr_t;            // 0: none
using LayerHandle = uintptr_t;
using CompiledFilterHandle = uintptr_t;
using CompiledShaderHandle = uintptr_t;

enum class ClipMaskOperation { Set, SetInverse, Intersect };
enum class BlendMode { Blend, Replace };

class RenderInterface {
public:
   RenderInterface() = default;
   RenderInterface(const RenderInterface &) = delete;
   RenderInterface &operator=(const RenderInterface &) = delete;
   virtual ~RenderInterface();

   virtual CompiledGeometryHandle CompileGeometry(Span<const Vertex> vertices, Span<const int> indices) = 0;
   virtual void          RenderGeometry     (CompiledGeometryHandle geometry, Vector2f translation, TextureHandle texture) = 0;
   virtual void          ReleaseGeometry    (CompiledGeometryHandle geometry) = 0;
   virtual TextureHandle LoadTexture        (Vector2i &texture_dimensions, const String &source) = 0;   // 0 when it cannot
   virtual TextureHandle GenerateTexture    (Span<const byte> source, Vector2i source_dimensions) = 0;  // RGBA, premultiplied
   virtual void          ReleaseTexture     (TextureHandle texture) = 0;
   virtual void          EnableScissorRegion(bool enable) = 0;
   virtual void          SetScissorRegion   (Rectanglei region) = 0;   // context pixels

   virtual void                 EnableClipMask      (bool enable);
   virtual void                 RenderToClipMask    (ClipMaskOperation operation, CompiledGeometryHandle geometry, Vector2f translation);
   virtual void                 SetTransform        (const Matrix4f *transform);   // null: none
   virtual LayerHandle          PushLayer           ();
   virtual void                 CompositeLayers     (LayerHandle source, LayerHandle destination, BlendMode blend_mode,
                                                     Span<const CompiledFilterHandle> filters);
   virtual void                 PopLayer            ();
   virtual TextureHandle        SaveLayerAsTexture  ();
   virtual CompiledFilterHandle SaveLayerAsMaskImage();
   virtual CompiledFilterHandle CompileFilter       (const String &name, const Dictionary &parameters);
   virtual void                 ReleaseFilter       (CompiledFilterHandle filter);
   virtual CompiledShaderHandle CompileShader       (const String &name, const Dictionary &parameters);
   virtual void                 RenderShader        (CompiledShaderHandle shader, CompiledGeometryHandle geometry, Vector2f translation,
                                                     TextureHandle texture);
   virtual void                 ReleaseShader       (CompiledShaderHandle shader);
};

// Installed before Initialise; serves every context created without one of its own. Not owned.
void             SetRenderInterface(RenderInterface *render_interface);
RenderInterface *GetRenderInterface();

} // namespace Rml
