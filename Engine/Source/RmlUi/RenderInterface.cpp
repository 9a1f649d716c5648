// The document engine's geometry drawn through the engine's immediate-mode 2D pipeline: compiled
// geometry stays in main memory and is streamed again as non-indexed type-4 triangles every draw;
// consecutive draws with one texture share a batch.
#include "RmlUi/RmlUiBackend.h"

#include "Graphics/Display/Display.h"
#include "Graphics/Image/Image.h"

#include <RmlUi/Core/Context.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TG::RmlUiBackend {

namespace {

Vec2 PixelToScreenPoint(const Flt x, const Flt y) { return D.pixelToScreen(Vec2{x, y}); } // through the display's extents

// A geometry handle is the record's own address, so handle 0 comes back as a null pointer, which
// drawGeometry and releaseGeometry check for.
RmlUiGeometry *AsGeometry(const Rml::CompiledGeometryHandle handle) { return reinterpret_cast<RmlUiGeometry *>(handle); }

} // namespace

Rml::CompiledGeometryHandle TallgrimRenderInterface::CompileGeometry(const Rml::Span<const Rml::Vertex> vertices, const Rml::Span<const int> indices)
{
   // Counted because a new record can land at the address of a freed one: the recorded commands
   // would then compare equal although the vertices differ, and only this count makes record
   // report a change.
   resourceChanges++;
   RmlUiGeometry *const g = new RmlUiGeometry;
   g->vtxNum = Int(vertices.size());
   g->indNum = Int(indices.size());
   g->vtxs   = new RmlUiGeometry::Vtx[vertices.size()];
   g->inds   = new Int[indices.size()];
   for(size_t i = 0; i < vertices.size(); i++)
   {
      const Rml::Vertex &v = vertices[i];
      g->vtxs[i] = {v.position.x, v.position.y, v.tex_coord.x, v.tex_coord.y, v.colour.red, v.colour.green, v.colour.blue, v.colour.alpha};
   }
   // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
   if(!indices.empty()) std::memcpy(g->inds, indices.data(), indices.size() * sizeof(Int));
   return reinterpret_cast<Rml::CompiledGeometryHandle>(g);
}

void TallgrimRenderInterface::ReleaseGeometry(const Rml::CompiledGeometryHandle geometry)
{
   if(!geometry) return;
   resourceChanges++;
   // While recording, commands already queued may hold this handle, and replay dereferences it;
   // freeing is put off until releaseHeld.
   if(recording) heldGeometry.push_back(geometry);
   else releaseGeometry(geometry);
}

void TallgrimRenderInterface::releaseGeometry(const Rml::CompiledGeometryHandle geometry)
{
   // No batch has to be closed first: drawGeometry copies vertices into the stream, so nothing
   // queued points into this record.
   RmlUiGeometry *const g = AsGeometry(geometry);
   if(!g) return;
   delete[] g->vtxs;
   delete[] g->inds;
   delete g;
}

void TallgrimRenderInterface::endBatch()
{
   if(!batchOpen) return;
   DrawCalls.endBatch();
   batchOpen = false;
}

void TallgrimRenderInterface::RenderGeometry(const Rml::CompiledGeometryHandle geometry, const Rml::Vector2f translation, const Rml::TextureHandle texture)
{
   // Fields a command kind does not use keep their defaults, so comparing two commands is decided
   // by the values that were really set.
   RmlUiCommand c;
   c.geometry = geometry;
   c.texture  = texture;
   c.x = translation.x;
   c.y = translation.y;
   if(recording) recorded.push_back(c);
   else drawGeometry(c);
}

void TallgrimRenderInterface::drawGeometry(const RmlUiCommand &c)
{
   const RmlUiGeometry *const g = AsGeometry(c.geometry);
   if(!g) return;
   const Rml::Vector2f translation{c.x, c.y};
   const RmlUiTexture *const tex = reinterpret_cast<const RmlUiTexture *>(c.texture);
   // Untextured draws have a null tex and match a batch opened with null, so they share it like
   // any other texture.
   if(batchOpen && batchTexture != tex) endBatch();
   const Image *image = tex ? tex->image() : WhiteTexture();
   if(!image) return; // no fallback: the backend is not initialised
   if(!batchOpen)
   {
      DrawCalls.beginBatch(*image);
      batchTexture = tex;
      batchOpen    = true;
   }
   // For a partial image, coordinates 0 to 1 must cover only its used part: with a partialScale of
   // 0.75, u = 1 becomes 0.75.
   const Flt su = image->partial ? image->partialScale[0] : 1, sv = image->partial ? image->partialScale[1] : 1;
   const Int indices = g->indNum;
   // With 7 indices, t takes 0 and 3; at 6 the test 6 + 3 <= 7 fails, so two triangles are drawn.
   for(Int t = 0; t + 3 <= indices; t += 3) // left-over indices make no triangle
   {
      // The triangle is completed here before room is asked for, so one dropped for a bad index
      // leaves no unfilled vertices in the stream.
      RmlUiGeometry::Vtx out[3];
      Bool inRange = true;
      for(Int k = 0; k < 3; k++)
      {
         const Int i = g->inds[t + k];
         if(i < 0 || i >= g->vtxNum) { inRange = false; break; }
         const RmlUiGeometry::Vtx &v = g->vtxs[i];
         Flt x = v.x + translation.x, y = v.y + translation.y;
         // The matrix works on translated pixel positions, before the change to screen
         // coordinates. It is stored by columns and z is taken as 0, so m[8] to m[11] play no
         // part. Dividing by W gives perspective: X = 300 with W = 2 lands at 150.
         if(transformEnabled)
         {
            const Flt *const m = transform;
            const Flt X = m[0] * x + m[4] * y + m[12], Y = m[1] * x + m[5] * y + m[13];
            Flt W = m[3] * x + m[7] * y + m[15];
            if(W == 0 || std::isnan(W)) W = 1;
            x = X / W;
            y = Y / W;
         }
         const Vec2 screen = PixelToScreenPoint(x, y);
         out[k] = {screen.x, screen.y, v.u * su, v.v * sv, v.r, v.g, v.b, v.a};
      }
      if(!inRange) continue; // an index past the vertices would read outside the record
      // Asked for every triangle, since the vertex type can be lost while the batch is still open.
      if(DrawCalls.typeReset()) DrawCalls.selectType();
      Byte *const dest = DrawCalls.addVtx(3);
      if(!dest) continue;
      std::memcpy(dest, out, sizeof(out));
   }
}

void TallgrimRenderInterface::EnableScissorRegion(const bool enable)
{
   if(!recording) return enableScissor(enable);
   RmlUiCommand c;
   c.kind   = RmlUiCommand::SCISSOR_ENABLE;
   c.enable = enable;
   recorded.push_back(c);
}

void TallgrimRenderInterface::enableScissor(const Bool enable)
{
   // Triangles already queued belong to the old clip, so they are drawn before it changes.
   endBatch();
   scissorEnabled = enable;
   DrawCalls.clip(enable ? &scissor : nullptr);
}

void TallgrimRenderInterface::SetScissorRegion(const Rml::Rectanglei region)
{
   const Int corners[4] = {region.p0.x, region.p0.y, region.p1.x, region.p1.y};
   if(!recording) return setScissor(corners);
   RmlUiCommand c;
   c.kind = RmlUiCommand::SCISSOR_REGION;
   std::copy(corners, corners + 4, c.region);
   recorded.push_back(c);
}

void TallgrimRenderInterface::setScissor(const Int region[4])
{
   endBatch();
   const Vec2 topLeft = PixelToScreenPoint(Flt(region[0]), Flt(region[1])), bottomRight = PixelToScreenPoint(Flt(region[2]), Flt(region[3]));
   // Pixel y grows downwards and screen y upwards, so the corners swap their y. For region 10, 20,
   // 110, 70 the rectangle's first corner comes from pixel (10, 70) and its second from (110, 20).
   scissor = {{topLeft.x, bottomRight.y}, {bottomRight.x, topLeft.y}};
   // With the scissor off, the rectangle is only stored; enableScissor applies it later.
   if(scissorEnabled) DrawCalls.clip(&scissor);
}

void TallgrimRenderInterface::SetTransform(const Rml::Matrix4f *const matrix)
{
   if(!recording) return setTransform(matrix ? matrix->data() : nullptr);
   RmlUiCommand c;
   c.kind   = RmlUiCommand::TRANSFORM;
   c.enable = matrix != nullptr;
   // The values are copied, not the pointer, because replay reads them after the document engine's
   // call has returned.
   if(matrix) std::memcpy(c.matrix, matrix->data(), sizeof(c.matrix));
   recorded.push_back(c);
}

void TallgrimRenderInterface::setTransform(const Flt *const matrix)
{
   endBatch();
   transformEnabled = matrix != nullptr;
   if(matrix) std::memcpy(transform, matrix, sizeof(transform));
}

// Recording and replay --------------------------------------------------------------------------

void TallgrimRenderInterface::releaseHeld()
{
   // Both lists are moved out first, so the members are already empty while the releases run.
   const std::vector<Rml::CompiledGeometryHandle> geometry = std::move(heldGeometry);
   const std::vector<Rml::TextureHandle>          textures = std::move(heldTextures);
   heldGeometry.clear();
   heldTextures.clear();
   for(const Rml::CompiledGeometryHandle g : geometry) releaseGeometry(g);
   for(const Rml::TextureHandle t : textures) releaseTexture(t);
}

Bool TallgrimRenderInterface::record(Rml::Context &context)
{
   releaseHeld();                          // a recording never replayed drew nothing of them
   recorded.clear();
   recording = true;
   context.Render();
   recording = false;
   // The count runs since the last replay, not since this recording began, so changes made between
   // frames or during a recording that was not replayed still report a difference.
   return resourceChanges > 0 || recorded != replayed;
}

void TallgrimRenderInterface::replay()
{
   for(const RmlUiCommand &c : recorded)
      switch(c.kind)
      {
         case RmlUiCommand::GEOMETRY      : drawGeometry(c); break;
         case RmlUiCommand::SCISSOR_ENABLE: enableScissor(c.enable); break;
         case RmlUiCommand::SCISSOR_REGION: setScissor(c.region); break;
         case RmlUiCommand::TRANSFORM     : setTransform(c.enable ? c.matrix : nullptr); break;
      }
   // Done only after drawing: this frame becomes the one the next recording is compared with. Its
   // handles may be freed below, which is harmless as the comparison never dereferences them.
   replayed.swap(recorded);
   recorded.clear();
   resourceChanges = 0;
   // Must follow the loop, which may still draw the held items. A batch opened by the last command
   // can remain open on return.
   releaseHeld();
}

} // namespace TG::RmlUiBackend
