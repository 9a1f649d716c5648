// Document textures as engine images: icons copied from the "Image" cache and premultiplied,
// "tex:" images shared from it, image files bounded by the texture size limit, and the pictures
// the document engine makes itself (glyph atlases). Blending is premultiplied throughout.
#include "RmlUi/RmlUiBackend.h"

#include "Graphics/Display/Display.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Image/ImageCache.h"
#include "Graphics/Pixel/ImageCopy.h"
#include "Graphics/Pixel/ImageType.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Misc/Color.h"
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"
#include "Misc/Text.h"
#include "Misc/UID.h"

#include <RmlUi/Core/Context.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace TG::RmlUiBackend {

namespace {

constexpr Int FilterBest = 10;             // the image copy's high-quality resampling

void Fail(CChar8 *what, const Rml::String &source) { LogLine(FromUTF8((what + source).c_str())); }

// Colours scaled by their alpha, rows last to first and each row from its last pixel.
Bool Premultiply(Image &memory)
{
   if(!memory.lock(LOCK_READ_WRITE)) return false;
   for(Int y = memory.h - 1; y >= 0; y--)
      for(Int x = memory.w - 1; x >= 0; x--)
      {
         Color c = memory.color(x, y);
         if(c.a == 255) continue;
         c.r = Byte(c.r * c.a / 255);
         c.g = Byte(c.g * c.a / 255);
         c.b = Byte(c.b * c.a / 255);
         memory.setColor(x, y, c);
      }
   memory.unlock();
   return true;
}

Bool HasAlpha(const Image &image) { return ImageTypeInfos[image.type].a > 0; }

void Release(RmlUiTexture *texture)
{
   if(texture->own)
   {
      texture->own->del();
      delete texture->own;
   }
   if(texture->cached) ImageCache.decRef(texture->cached);
   delete texture;
}

Rml::TextureHandle Handle(RmlUiTexture *texture) { return reinterpret_cast<Rml::TextureHandle>(texture); }

Bool ParseUID(UID &id, const Rml::String &text) { return id.fromText(FromUTF8(text.c_str())); }

Rml::TextureHandle LoadIcon(Rml::Vector2i &dimensions, const Rml::String &source)
{
   UID id;
   if(!ParseUID(id, source.substr(5))) { Fail("[RmlUi] LoadTexture: bad icon UID: ", source); return 0; }
   ImageCacheElm *const icon = id.is() ? static_cast<ImageCacheElm *>(ImageCache.requireUID(id)) : nullptr;
   if(!icon || !icon->image.w) // the cache's dummy for a failed load is an empty image
   {
      if(icon) ImageCache.decRef(icon);
      Fail("[RmlUi] LoadTexture: icon not found: ", source);
      return 0;
   }
   Image memory;
   const Bool copied = icon->image.copy(memory, -1, -1, -1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1, FilterBest);
   ImageCache.decRef(icon);
   if(!copied || !Premultiply(memory)) { Fail("[RmlUi] LoadTexture: icon soft-copy failed: ", source); return 0; }
   RmlUiTexture *const texture = new RmlUiTexture{new Image, nullptr};
   if(!memory.copy(*texture->own, -1, -1, -1, IMAGE_R8G8B8A8, IMAGE_2D, 1, FilterBest))
   {
      Release(texture);
      Fail("[RmlUi] LoadTexture: icon GPU upload failed: ", source);
      return 0;
   }
   dimensions = {texture->own->w, texture->own->h};
   return Handle(texture);
}

Rml::TextureHandle LoadShared(Rml::Vector2i &dimensions, const Rml::String &source)
{
   UID id;
   if(!ParseUID(id, source.substr(4))) { Fail("[RmlUi] LoadTexture: bad tex UID: ", source); return 0; }
   Char name[25];
   ImageCacheElm *const cached = id.is() ? static_cast<ImageCacheElm *>(ImageCache.get(id.asShortText(name))) : nullptr;
   if(!cached) { Fail("[RmlUi] LoadTexture: tex not found: ", source); return 0; }
   dimensions = {cached->image.w, cached->image.h};
   return Handle(new RmlUiTexture{nullptr, cached});
}

// A bounded texture: a file larger than the limit is scaled down (its straight colours weighted by
// alpha), premultiplied when it has alpha, and stored as sRGB; the document still lays it out at
// the file's size. False leaves the unbounded path to try.
Bool StoreBounded(Image &dest, Image &memory, const Int limit, const Rml::String &source)
{
   const Int W = memory.w, H = memory.h, M = std::max(W, H);
   Int w = W, h = H;
   if(M > limit)
   {
      const Flt s = Flt(limit) / Flt(M);
      w = std::max(1, Int(std::floor(W * s + 0.5f)));
      h = std::max(1, Int(std::floor(H * s + 0.5f)));
   }
   const Bool scaled = w != W || h != H;
   if(HasAlpha(memory))
   {
      if(scaled && !memory.copy(memory, w, h, 1, -1, IMAGE_MEMORY, 1, FilterBest, COPY_ALPHA_WEIGHT)) return false;
      if(!Premultiply(memory)) return false;
      if(!memory.copy(dest, -1, -1, 1, IMAGE_R8G8B8A8_SRGB, IMAGE_2D, 1, FilterBest)) return false;
   }
   else if(!memory.copy(dest, w, h, 1, IMAGE_R8G8B8A8_SRGB, IMAGE_2D, 1, FilterBest, M > limit ? COPY_ALPHA_WEIGHT : 0)) return false;
   if(M > limit)
   {
      Str line = "[RmlUi] texture stored at ";
      line += w; line += "x"; line += h; line += " instead of "; line += W; line += "x"; line += H;
      line += " (size limit "; line += limit; line += "): ";
      LogLine(line + FromUTF8(source.c_str()));
   }
   return true;
}

// A file that imports as an empty picture (the engine's own image files may hold one) gives the
// document nothing to draw: a failed load, not a texture of no size.
Bool ImportPicture(Image &memory, const Str &path) { return memory.import(path, IMAGE_MEMORY) && memory.w > 0 && memory.h > 0; }

// Files read ahead by their source, each taken by the first load of that source.
SyncLock AheadLock;
std::vector<std::pair<Rml::String, std::unique_ptr<Image>>> Ahead;

std::unique_ptr<Image> TakeAhead(const Rml::String &source)
{
   const ScopedSyncLock guard(AheadLock);
   for(auto it = Ahead.begin(); it != Ahead.end(); ++it)
      if(it->first == source)
      {
         std::unique_ptr<Image> picture = std::move(it->second);
         Ahead.erase(it);
         return picture;
      }
   return nullptr;
}

// The file in its own pixel format; with alpha, premultiplied on the way. The picture read ahead,
// when given, is the file's.
Bool StoreWhole(Image &dest, const Str &path, Image *ahead)
{
   Image local;
   Image &memory = ahead ? *ahead : local;
   if(!ahead && !ImportPicture(local, path)) return false;
   if(!HasAlpha(memory)) return memory.copy(dest, -1, -1, 1, -1, IMAGE_2D, 1, FilterBest);
   return Premultiply(memory) && memory.copy(dest, -1, -1, 1, -1, IMAGE_2D, 1, FilterBest);
}

Rml::TextureHandle LoadFile(Rml::Vector2i &dimensions, const Rml::String &source)
{
   const Str path = FromUTF8(source.c_str());
   std::unique_ptr<Image> ahead = TakeAhead(source);
   RmlUiTexture *const texture = new RmlUiTexture{new Image, nullptr};
   const Int limit = TextureLimit();
   if(limit > 0)
   {
      Image local;
      Image &memory = ahead ? *ahead : local;
      if(ahead || ImportPicture(local, path))
      {
         const Rml::Vector2i full{memory.w, memory.h};
         if(StoreBounded(*texture->own, memory, limit, source))
         {
            dimensions = full;
            return Handle(texture);
         }
      }
      ahead.reset();   // changed on the way: the whole file is read again
   }
   texture->own->del();
   if(!StoreWhole(*texture->own, path, ahead.get()))
   {
      Release(texture);
      Fail("[RmlUi] LoadTexture failed: ", source);
      return 0;
   }
   dimensions = {texture->own->w, texture->own->h};
   return Handle(texture);
}

} // namespace

void ReadPicturesAhead(const Rml::Context &context)
{
   for(const Rml::String &source : context.PicturesToLoad())
   {
      {
         const ScopedSyncLock guard(AheadLock);
         if(std::any_of(Ahead.begin(), Ahead.end(), [&](const auto &a) { return a.first == source; })) continue;
      }
      // A file that cannot be read is left to its load, which fails there with its own line.
      auto picture = std::make_unique<Image>();
      if(!ImportPicture(*picture, FromUTF8(source.c_str()))) continue;
      const ScopedSyncLock guard(AheadLock);
      Ahead.emplace_back(source, std::move(picture));
   }
}

void DropPicturesAhead()
{
   const ScopedSyncLock guard(AheadLock);
   Ahead.clear();
}

const Image *RmlUiTexture::image()const { return cached ? &cached->image : own; }

Rml::TextureHandle TallgrimRenderInterface::LoadTexture(Rml::Vector2i &texture_dimensions, const Rml::String &source)
{
   resourceChanges++;
   if(Starts(source.c_str(), "icon:")) return LoadIcon(texture_dimensions, source);
   if(Starts(source.c_str(), "tex:")) return LoadShared(texture_dimensions, source);
   return LoadFile(texture_dimensions, source);
}

Rml::TextureHandle TallgrimRenderInterface::GenerateTexture(const Rml::Span<const Rml::byte> source, const Rml::Vector2i size)
{
   resourceChanges++;
   if(size.x < 1 || size.y < 1) return 0;
   if(source.size() < size_t(size.x) * size_t(size.y) * 4) return 0; // fewer bytes than the rows need
   Image memory;
   if(!memory.createEx(size.x, size.y, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1, 1, nullptr, 0))
   {
      LogLine("[RmlUi] GenerateTexture: createSoft failed");
      return 0;
   }
   if(!memory.lock(LOCK_WRITE)) return 0;
   const size_t row = size_t(size.x) * 4;
   for(Int y = 0; y < size.y; y++) std::memcpy(memory.lockData + size_t(y) * memory.pitch, source.data() + size_t(y) * row, row);
   memory.unlock();
   RmlUiTexture *const texture = new RmlUiTexture{new Image, nullptr};
   if(!memory.copy(*texture->own, -1, -1, -1, IMAGE_R8G8B8A8, IMAGE_2D, 1, FilterBest))
   {
      LogLine("[RmlUi] GenerateTexture: GPU copy failed");
      Release(texture);
      return 0;
   }
   return Handle(texture);
}

void TallgrimRenderInterface::ReleaseTexture(const Rml::TextureHandle handle)
{
   if(handle) resourceChanges++;
   if(!recording) return releaseTexture(handle);
   if(handle) heldTextures.push_back(handle);
}

void TallgrimRenderInterface::releaseTexture(const Rml::TextureHandle handle)
{
   RmlUiTexture *const texture = reinterpret_cast<RmlUiTexture *>(handle);
   if(batchOpen && batchTexture == texture) endBatch();
   if(texture) Release(texture);
}

// The documents' first draws made once before the first frame, changing no pixel: one transparent
// triangle through the batch path with each kind of image the textures above come in.
namespace {

// Made as the textures above are: rows in main memory, copied to the GPU in the type given.
Bool MakeWarmUpTexture(Image &dest, const Int w, const Int h, const IMAGE_TYPE type)
{
   Image memory;
   if(!memory.createEx(w, h, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1, 1, nullptr, 0) || !memory.lock(LOCK_WRITE)) return false;
   for(Int y = 0; y < h; y++) std::memset(memory.lockData + size_t(y) * memory.pitch, 0, size_t(w) * 4);
   memory.unlock();
   return memory.copy(dest, -1, -1, 1, type, IMAGE_2D, 1, FilterBest);
}

void DrawTransparent(const Image &image)
{
   DrawCalls.beginBatch(image);
   Byte *const dest = DrawCalls.addVtx(3);
   if(dest)
   {
      RmlUiGeometry::Vtx out[3] = {};       // colour 0: premultiplied, the destination stays as it is
      const Vec2 corners[3] = {D.pixelToScreen(Vec2{0, 0}), D.pixelToScreen(Vec2{4, 0}), D.pixelToScreen(Vec2{0, 4})};
      for(Int k = 0; k < 3; k++) { out[k].x = corners[k].x; out[k].y = corners[k].y; }
      std::memcpy(dest, out, sizeof(out));
   }
   DrawCalls.endBatch();
}

} // namespace

void WarmUpFirstFrame()
{
   // Generated images (glyph atlases) are RGBA8 with power-of-two sides; pictures are sRGB of any
   // size. A software driver compiles one shader variant per such kind, on its first draw.
   Image generated, picture;
   if(MakeWarmUpTexture(generated, 4, 4, IMAGE_R8G8B8A8)) DrawTransparent(generated);
   if(MakeWarmUpTexture(picture, 3, 3, IMAGE_R8G8B8A8_SRGB)) DrawTransparent(picture);
   if(ShaderImage *const img = FindShaderImage("Img")) img->set(nullptr); // the two go with this function
}

} // namespace TG::RmlUiBackend
