/*
 * Draws compiled geometry through a RenderInterface and keeps track of the handles it gets back:
 * geometry, textures loaded from files, and textures a callback makes on first draw. A
 * CallbackTextureSource maps each manager to a slot index and the slot points back at the source,
 * so whichever side goes first has to undo the link on the other. A Texture names a manager, an
 * index and a serial, and resolves only while the slot still carries that serial. ReleaseResources
 * gives the handles back but leaves the callback slots linked, so the next draw makes those
 * textures again.
 */
#include "RmlUi/Core/RenderManager.h"

#include <utility>

#include "RmlUi/Core/CallbackTexture.h"
#include "RmlUi/Core/Mesh.h"

namespace Rml {

RenderInterface::~RenderInterface() = default;
void RenderInterface::EnableClipMask(bool) {}
void RenderInterface::RenderToClipMask(ClipMaskOperation, CompiledGeometryHandle, Vector2f) {}
void RenderInterface::SetTransform(const Matrix4f *) {}
LayerHandle RenderInterface::PushLayer() { return 0; }
void RenderInterface::CompositeLayers(LayerHandle, LayerHandle, BlendMode, Span<const CompiledFilterHandle>) {}
void RenderInterface::PopLayer() {}
TextureHandle RenderInterface::SaveLayerAsTexture() { return 0; }
CompiledFilterHandle RenderInterface::SaveLayerAsMaskImage() { return 0; }
CompiledFilterHandle RenderInterface::CompileFilter(const String &, const Dictionary &) { return 0; }
void RenderInterface::ReleaseFilter(CompiledFilterHandle) {}
CompiledShaderHandle RenderInterface::CompileShader(const String &, const Dictionary &) { return 0; }
void RenderInterface::RenderShader(CompiledShaderHandle, CompiledGeometryHandle, Vector2f, TextureHandle) {}
void RenderInterface::ReleaseShader(CompiledShaderHandle) {}

void MeshUtilities::GenerateQuad(Mesh &mesh, Vector2f origin, Vector2f dimensions, ColourbPremultiplied colour, Vector2f top_left_texcoord,
                                 Vector2f bottom_right_texcoord)
{
   // Indices count from the vertices already in the mesh, so several quads can share one mesh.
   // With 4 vertices present, first is 4 and the two triangles become 4, 7, 5 and 5, 7, 6.
   const int first = int(mesh.vertices.size());
   const Vector2f far = origin + dimensions;
   mesh.vertices.push_back({origin, colour, top_left_texcoord});
   mesh.vertices.push_back({{far.x, origin.y}, colour, {bottom_right_texcoord.x, top_left_texcoord.y}});
   mesh.vertices.push_back({far, colour, bottom_right_texcoord});
   mesh.vertices.push_back({{origin.x, far.y}, colour, {top_left_texcoord.x, bottom_right_texcoord.y}});
   for(const int corner : {0, 3, 1, 1, 3, 2}) mesh.indices.push_back(first + corner);
}

void MeshUtilities::GenerateQuad(Mesh &mesh, Vector2f origin, Vector2f dimensions, ColourbPremultiplied colour)
{
   GenerateQuad(mesh, origin, dimensions, colour, {0.f, 0.f}, {1.f, 1.f});
}

Vector2i Texture::GetDimensions()const
{
   // Asking for the size does not run the callback: until a draw has made the texture, this gives
   // the slot's initial dimensions. A stale Texture gives a default Vector2i.
   return render_manager && render_manager->current(*this) ? render_manager->callbacks[size_t(index)].dimensions : Vector2i();
}

CallbackTextureInterface::CallbackTextureInterface(RenderManager &render_manager_, RenderInterface &render_interface_,
                                                   TextureHandle &texture_handle_, Vector2i &dimensions_)
   : render_manager(render_manager_), render_interface(render_interface_), texture_handle(texture_handle_), dimensions(dimensions_)
{
}

bool CallbackTextureInterface::GenerateTexture(Span<const byte> source, Vector2i source_dimensions)const
{
   if(texture_handle) render_interface.ReleaseTexture(texture_handle);   // a callback that generates twice keeps the last
   texture_handle = render_interface.GenerateTexture(source, source_dimensions);
   dimensions = texture_handle ? source_dimensions : Vector2i();
   return texture_handle != 0;
}

CallbackTextureSource::CallbackTextureSource(CallbackTextureFunction &&callback_) : callback(std::move(callback_)) {}

CallbackTextureSource::CallbackTextureSource(CallbackTextureSource &&other) noexcept
   : callback(std::move(other.callback)), textures(std::move(other.textures))
{
   // A moved-from map may still hold entries, and any left in other would make its destructor
   // release slots that now belong here. The slots hold a raw pointer to their source, so each is
   // pointed at the new address.
   other.textures.clear();
   for(const auto &[manager, slot] : textures) manager->moveCallbackTexture(slot, *this);
}

CallbackTextureSource &CallbackTextureSource::operator=(CallbackTextureSource &&other) noexcept
{
   if(this == &other) return *this;
   releaseAll();
   callback = std::move(other.callback);
   textures = std::move(other.textures);
   other.textures.clear();
   for(const auto &[manager, slot] : textures) manager->moveCallbackTexture(slot, *this);
   return *this;
}

CallbackTextureSource::~CallbackTextureSource() { releaseAll(); }

void CallbackTextureSource::releaseAll()
{
   // The map is emptied before the managers are called, so a second call finds nothing to release.
   const std::map<RenderManager *, int> held = std::move(textures);
   textures.clear();
   for(const auto &[manager, slot] : held) manager->releaseCallbackTexture(slot);
}

Texture CallbackTextureSource::GetTexture(RenderManager &render_manager)const
{
   if(!callback) return {};
   const auto it = textures.find(&render_manager);
   // One slot per manager, reused on later calls. The callback is not run here but in
   // callbackHandle, when the texture is first drawn.
   const int slot = it != textures.end() ? it->second : render_manager.addCallbackTexture(*this);
   textures[&render_manager] = slot;
   return render_manager.textureFor(slot);
}

RenderManager::RenderManager(RenderInterface *render_interface_) : render_interface(render_interface_) {}

RenderManager::~RenderManager()
{
   ReleaseResources();
   for(CallbackSlot &slot : callbacks)
      if(slot.source) slot.source->textures.erase(this);   // a source that outlives the manager must not reach it
}

CompiledGeometryHandle RenderManager::CompileGeometry(const Mesh &mesh)
{
   if(!mesh || !render_interface) return 0;
   const CompiledGeometryHandle handle = render_interface->CompileGeometry(mesh.vertices, mesh.indices);
   if(handle) geometries.insert(handle);
   return handle;
}

void RenderManager::ReleaseGeometry(CompiledGeometryHandle geometry)
{
   // erase returns 0 for a handle that is not recorded, such as 0 or one ReleaseResources has
   // already given back, and the interface is then left alone.
   if(geometries.erase(geometry)) render_interface->ReleaseGeometry(geometry);
}

void RenderManager::Render(CompiledGeometryHandle geometry, Texture texture)
{
   const TextureHandle handle = callbackHandle(texture);
   if(texture && !handle) return;   // glyphs of a texture that could not be made are not drawn
   Render(geometry, handle);
}

void RenderManager::Render(CompiledGeometryHandle geometry, TextureHandle texture)
{
   if(geometry) render_interface->RenderGeometry(geometry, {0.f, 0.f}, texture);
}

TextureHandle RenderManager::AcquireFileTexture(const String &source, Vector2i &dimensions)
{
   FileTexture &file = files[source];
   // The first user loads; later ones share the handle and the size. A failed load stays in the
   // map with handle 0, so it is not tried again while a user remains. Each call needs one
   // ReleaseFileTexture with the same source.
   if(file.users++ == 0 && render_interface)
   {
      file.dimensions = {};
      file.handle = render_interface->LoadTexture(file.dimensions, source);
   }
   dimensions = file.dimensions;
   return file.handle;
}

void RenderManager::ReleaseFileTexture(const String &source)
{
   const auto it = files.find(source);
   // An unknown source is ignored, which covers a release that comes after ReleaseResources has
   // cleared the map.
   if(it == files.end() || --it->second.users > 0) return;
   if(it->second.handle) render_interface->ReleaseTexture(it->second.handle);
   files.erase(it);
}

void RenderManager::ReleaseResources()
{
   for(CallbackSlot &slot : callbacks)
   {
      if(slot.handle) render_interface->ReleaseTexture(slot.handle);
      slot.handle = 0;
      slot.dimensions = {};
      // With made cleared, the next draw runs the callback again; source and serial stay, so
      // Textures already handed out still resolve.
      slot.made = false;
   }
   for(auto &[source, file] : files)
      if(file.handle) render_interface->ReleaseTexture(file.handle);
   files.clear();
   for(const CompiledGeometryHandle geometry : geometries) render_interface->ReleaseGeometry(geometry);
   geometries.clear();
}

int RenderManager::addCallbackTexture(const CallbackTextureSource &source)
{
   // A new serial for each use of a slot keeps old Textures out when the index is reused: if slot
   // 0 had serial 1 and is taken again with serial 2, a Texture holding 0 and 1 fails current().
   // Freed slots are refilled rather than erased because sources keep their indices.
   const CallbackSlot slot{&source, ++next_serial, 0, {}, false};
   for(size_t i = 0; i < callbacks.size(); ++i)
      if(!callbacks[i].source)
      {
         callbacks[i] = slot;
         return int(i);
      }
   callbacks.push_back(slot);
   return int(callbacks.size() - 1);
}

bool RenderManager::current(Texture texture)const
{
   return texture.render_manager == this && texture.index >= 0 && size_t(texture.index) < callbacks.size() &&
          callbacks[size_t(texture.index)].source && callbacks[size_t(texture.index)].serial == texture.serial;
}

void RenderManager::moveCallbackTexture(int slot, const CallbackTextureSource &to) { callbacks[size_t(slot)].source = &to; }

void RenderManager::releaseCallbackTexture(int slot)
{
   CallbackSlot &s = callbacks[size_t(slot)];
   if(s.handle) render_interface->ReleaseTexture(s.handle);
   s = {};
}

// The callback may ask for other callback textures, which can grow the slot list: it writes into
// locals, not into the slot.
TextureHandle RenderManager::callbackHandle(Texture texture)
{
   if(!current(texture)) return 0;
   const size_t slot = size_t(texture.index);
   if(callbacks[slot].made) return callbacks[slot].handle;
   // Set before the callback runs, so a callback that draws with its own texture gets handle 0
   // instead of recursing. It stays set after a failure too, so a failing callback is not repeated
   // on each draw.
   callbacks[slot].made = true;
   TextureHandle handle = 0;
   Vector2i dimensions;
   const CallbackTextureInterface texture_interface(*this, *render_interface, handle, dimensions);
   const CallbackTextureSource *source = callbacks[slot].source;
   if(!source->callback(texture_interface) && handle)
   {
      render_interface->ReleaseTexture(handle);
      handle = 0;
      dimensions = {};
   }
   CallbackSlot &s = callbacks[slot];
   if(s.serial != texture.serial)   // the source went away while its callback ran
   {
      if(handle) render_interface->ReleaseTexture(handle);
      return 0;
   }
   s.handle = handle;
   s.dimensions = dimensions;
   return handle;
}

} // namespace Rml
