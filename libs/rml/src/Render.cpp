// Drawing of the shown documents through the render interface: stacking order, backgrounds and
// borders, image decorators, text through the font engine, opacity and the scissor.
#include <algorithm>
#include <cmath>
#include <optional>

#include "DrawOrder.h"
#include "ElementTree.h"
#include "TextField.h"
#include "RenderManagers.h"
#include "RmlUi/Core/Core.h"
#include "RmlUi/Core/ElementText.h"
#include "RmlUi/Core/RenderManager.h"

namespace Rml {

// Opacity is clamped to 0..1 and folded into alpha first, then each channel is scaled by that
// reduced alpha, with both steps rounding down. Red 200 with alpha 128 at opacity 0.5 gives alpha
// 64 and red 200 * 64 / 255 = 50.
ColourbPremultiplied premultiply(Colourb colour, float opacity)
{
   const auto alpha = static_cast<unsigned char>(float(colour.alpha) * std::clamp(opacity, 0.f, 1.f));
   auto scale = [alpha](unsigned char channel) { return static_cast<unsigned char>(int(channel) * int(alpha) / 255); };
   return {scale(colour.red), scale(colour.green), scale(colour.blue), alpha};
}

// Handles are given back through manager, which Painter::draw sets before anything is compiled, so
// that manager has to outlive this object once it has been drawn.
ElementRender::~ElementRender()
{
   releaseBox();
   releaseDecorator();
   releaseText();
}

// The meshes are cleared together with their handles because Painter::compiled skips work when the
// new mesh equals the last one. A mesh left behind would make an unchanged box look compiled while
// its handle is 0, and it would no longer be drawn.
void ElementRender::releaseBox()
{
   if(box) manager->ReleaseGeometry(box);
   box = 0;
   box_mesh = {};
   if(caret) manager->ReleaseGeometry(caret);
   caret = 0;
   caret_mesh = {};
}

// The picture is held by its source name, so a non-empty decorator_source is what marks a hold to
// give back. Clearing it also makes the next Painter::decorator call acquire the picture again.
void ElementRender::releaseDecorator()
{
   if(decorator) manager->ReleaseGeometry(decorator);
   decorator = 0;
   decorator_mesh = {};
   if(!decorator_source.empty()) manager->ReleaseFileTexture(decorator_source);
   decorator_source.clear();
   decorator_texture = 0;
}

// Only geometry is released here; the textures in text_meshes are just handles for drawing.
// Resetting text_made forces the next draw to generate, even if the wanted text equals the stored
// one.
void ElementRender::releaseText()
{
   for(const CompiledMesh &mesh : text_meshes) manager->ReleaseGeometry(mesh.geometry);
   text_meshes.clear();
   text_made = false;
}

namespace {
bool isTextNode(const Element &e) { return dynamic_cast<const ElementText *>(&e) != nullptr; }

struct Layers {   // of one stacking context, each in tree order
   std::vector<Element *> flow, negative, zero, positive;
};

// Descends only through children that open no layer of their own. A child with a z-index, or a
// positioned one, is listed without its descendants, which paintOrder gathers when it is called on
// that child. A text node is listed untested, since Painter::text checks its layout itself.
void collect(Element &parent, Layers &layers)
{
   for(const auto &owned : ElementTree::Children(parent))
   {
      Element &child = *owned;
      if(isTextNode(child))
      {
         layers.flow.push_back(&child);
         continue;
      }
      const ComputedValues &c = ElementTree::Computed(child);
      // Skipping here drops the whole subtree, including positioned descendants.
      if(c.display == Style::Display::None || !ElementTree::Layout(child).laid_out) continue;
      // A z-index counts whether or not the element is positioned.
      if(!c.z_index.auto_)
      {
         (c.z_index.value < 0 ? layers.negative : c.z_index.value > 0 ? layers.positive : layers.zero).push_back(&child);
         continue;
      }
      if(c.position != Style::Position::Static)
      {
         // Shares the list with z-index 0, so the two kinds keep their tree order among
         // themselves.
         layers.zero.push_back(&child);
         continue;
      }
      // Added before its children are collected, so that a parent is painted beneath them.
      layers.flow.push_back(&child);
      collect(child, layers);
   }
}
} // namespace

// Negative z-index, then the flow in tree order, then positioned boxes of auto or 0, then
// positive z-index; a positioned box of auto z-index is drawn whole in its place.
void paintOrder(Element &root, std::vector<Element *> &out)
{
   Layers layers;
   collect(root, layers);
   auto byZ = [](Element *a, Element *b) { return ElementTree::Computed(*a).z_index.value < ElementTree::Computed(*b).z_index.value; };
   // The sort must be stable, so that equal values stay in tree order: z-indexes 2, 1, 2 come out
   // as 1, then the first 2, then the second. The flow and zero lists are in their final order
   // already.
   std::stable_sort(layers.negative.begin(), layers.negative.end(), byZ);
   std::stable_sort(layers.positive.begin(), layers.positive.end(), byZ);
   // The root goes first, so even children with a negative z-index are painted above its
   // background.
   out.push_back(&root);
   for(Element *e : layers.negative) paintOrder(*e, out);
   // Only the element itself is added, because collect has already listed its descendants;
   // recursing here would paint them twice.
   for(Element *e : layers.flow) out.push_back(e);
   for(Element *e : layers.zero) paintOrder(*e, out);
   for(Element *e : layers.positive) paintOrder(*e, out);
}

// Gives the documents back to front, equal z-indexes in child order. Render and PicturesToLoad
// both start from this list, so they agree on what is on screen.
std::vector<ElementDocument *> shownDocuments(Element &root)
{
   std::vector<ElementDocument *> documents;
   for(const auto &child : ElementTree::Children(root))
      if(auto *document = dynamic_cast<ElementDocument *>(child.get()))
         if(ElementTree::Shown(*document) && ElementTree::Computed(*document).display != Style::Display::None) documents.push_back(document);
   std::stable_sort(documents.begin(), documents.end(), [](const ElementDocument *a, const ElementDocument *b) {
      return ElementTree::Computed(*a).z_index.value < ElementTree::Computed(*b).z_index.value;
   });
   return documents;
}

std::optional<Rectanglef> clipRectOf(const Element &e)
{
   std::optional<Rectanglef> clip;
   // Starts at the parent, so an element's own clip cuts its descendants and not itself. Ancestors
   // that are not laid out or do not clip are passed over.
   for(const Element *a = e.GetParentNode(); a; a = a->GetParentNode())
   {
      const ElementLayout &l = ElementTree::Layout(*a);
      if(!l.laid_out || !l.clips) continue;
      // Clips are intersected edge by edge, and disjoint ones give an inverted rectangle: 0..100
      // with 150..200 becomes 150..100. clipOf turns that into an empty one.
      if(!clip) clip = l.clip;
      else clip = Rectanglef{{std::max(clip->p0.x, l.clip.p0.x), std::max(clip->p0.y, l.clip.p0.y)},
                             {std::min(clip->p1.x, l.clip.p1.x), std::min(clip->p1.y, l.clip.p1.y)}};
   }
   return clip;
}

namespace {

using Style::Position;

// The scissor as the render interface last heard of it during this frame.
class Scissor {
public:
   // Starts from the assumption that the scissor is off, which Painter::finish restores at the end
   // of each frame.
   explicit Scissor(RenderInterface &render_interface_) : render_interface(render_interface_) {}

   void apply(const std::optional<Rectanglei> &clip)
   {
      if(!clip)
      {
         // Calls are made only on a change, so a run of elements under the same clip costs one
         // scissor update.
         if(on) render_interface.EnableScissorRegion(false);
         on = false;
         return;
      }
      if(!on) render_interface.EnableScissorRegion(true);
      // After the scissor has been off, the region is sent again even if it equals the remembered
      // one.
      if(!on || *clip != rect) render_interface.SetScissorRegion(*clip);
      on = true;
      rect = *clip;
   }

private:
   RenderInterface &render_interface;
   bool             on = false;
   Rectanglei       rect;
};

bool isText(const Element &e) { return dynamic_cast<const ElementText *>(&e) != nullptr; }

// The product of its own opacity on screen and its ancestors'.
float opacityOf(const Element &e)
{
   float opacity = 1.f;
   // Takes shown_opacity from the style, not the computed opacity. An element at 0.5 within a
   // parent at 0.5 is drawn at 0.25.
   for(const Element *a = &e; a; a = a->GetParentNode()) opacity *= ElementTree::Style(*a)->shown_opacity;
   return opacity;
}

// The clip outward to whole pixels; none without one.
std::optional<Rectanglei> clipOf(const Element &e)
{
   const std::optional<Rectanglef> clip = clipRectOf(e);
   if(!clip) return std::nullopt;
   // Rounding outward keeps partly covered pixels: an extent of 10.3 to 20.2 becomes 10 to 21.
   const Vector2i p0(int(std::floor(clip->p0.x)), int(std::floor(clip->p0.y)));
   // Keeps the far corner from falling before the near one, so that an empty clip has width or
   // height 0 and draw can skip the element.
   const Vector2i p1(std::max(p0.x, int(std::ceil(clip->p1.x))), std::max(p0.y, int(std::ceil(clip->p1.y))));
   return Rectanglei{p0, p1};
}

// Nothing for a quad that would not show.
void addQuad(Mesh &mesh, Vector2f origin, Vector2f size, Colourb colour, float opacity)
{
   // The test is on alpha after opacity, so a faint colour can vanish: alpha 1 at opacity 0.5
   // truncates to 0 and adds no quad.
   const ColourbPremultiplied shown = premultiply(colour, opacity);
   if(size.x <= 0.f || size.y <= 0.f || shown.alpha == 0) return;
   MeshUtilities::GenerateQuad(mesh, origin, size, shown);
}

class Painter {
public:
   // One Painter serves one frame. fonts may be null, in which case text and field values are left
   // out and boxes and pictures are still drawn.
   Painter(RenderManager &manager_, FontEngineInterface *fonts_) : manager(manager_), fonts(fonts_), scissor(*manager_.GetRenderInterface()) {}

   void document(ElementDocument &document)
   {
      std::vector<Element *> order;
      paintOrder(document, order);
      for(Element *e : order) draw(*e);
   }
   void finish() { scissor.apply(std::nullopt); }

private:
   void draw(Element &e)
   {
      ElementRender &r = ElementTree::Render(e);
      // Must be set before anything is compiled, as the release functions and the destructor go
      // through it.
      r.manager = &manager;
      const ComputedValues &c = ElementTree::Computed(e);
      // Skips this element only. Its descendants have their own entries in the paint order and are
      // tested by their own visibility.
      if(c.visibility == Style::Visibility::Hidden) return;
      const std::optional<Rectanglei> clip = clipOf(e);
      if(clip && (clip->Width() <= 0 || clip->Height() <= 0)) return;
      const float opacity = opacityOf(e);
      if(isText(e))
      {
         text(static_cast<ElementText &>(e), r, c, opacity, clip);
         return;
      }
      // The order matters: the picture covers the background inside the borders, and a field's
      // text comes on top of both.
      boxAndBorders(e, r, c, opacity, clip);
      decorator(e, r, c, opacity, clip);
      if(ElementTree::isTextField(e)) field(e, r, c, opacity, clip);
   }

   // The value in the field's font inside its padding box, scrolled sideways with the caret on a
   // single line, and while focused a steady caret of the text colour.
   void field(const Element &e, ElementRender &r, const ComputedValues &c, float opacity, const std::optional<Rectanglei> &outer)
   {
      const FieldLayout f = layOutField(e);
      if(!fonts || !f.face) return;
      Context &context = *e.GetContext();
      const bool focused = ElementTree::Focus(context) == &e;
      // The scroll and caret belong to the context, not to the element, so they apply only to the
      // focused field; others show their value from the start.
      const float scroll = focused ? ElementTree::Field(context).scroll_x : 0.f;
      const Vector2f padding_at = e.GetAbsoluteOffset(BoxArea::Padding), padding_size = e.GetBox().GetSize(BoxArea::Padding);
      Rectanglei clip{Vector2i(int(std::floor(padding_at.x)), int(std::floor(padding_at.y))),
                      Vector2i(int(std::ceil(padding_at.x + padding_size.x)), int(std::ceil(padding_at.y + padding_size.y)))};
      // The field is cut to its own padding box as well as to its ancestors' clip, since the value
      // can be longer than the box.
      if(outer) clip = {{std::max(clip.p0.x, outer->p0.x), std::max(clip.p0.y, outer->p0.y)}, {std::min(clip.p1.x, outer->p1.x), std::min(clip.p1.y, outer->p1.y)}};
      if(clip.Width() <= 0 || clip.Height() <= 0) return;
      const FontMetrics &metrics = fonts->GetFontMetrics(f.face);
      // Centres the glyphs in the line: with line height 20, ascent 12 and descent 4 the baseline
      // is (20 - 12 - 4) / 2 + 12 = 14 below the line's top.
      const float baseline = (f.line_height - metrics.ascent - metrics.descent) / 2.f + metrics.ascent;
      TextGeneration wanted;
      wanted.face = f.face;
      wanted.colour = premultiply(c.color, opacity);
      wanted.opacity = opacity;
      wanted.version = fonts->GetVersion(f.face);
      for(size_t i = 0; i < f.lines.size(); ++i)
      {
         // An empty line adds no text, but i still advances, so the lines after it keep their
         // height.
         if(f.lines[i].end == f.lines[i].start) continue;
         wanted.texts.push_back(f.shown(f.lines[i].start, f.lines[i].end));
         // The scroll is part of the baseline, so scrolling makes wanted differ and the text is
         // generated again.
         wanted.baselines.push_back(f.origin + Vector2f(-scroll, float(i) * f.line_height + baseline));
      }
      if(!r.text_made || !(wanted == r.text)) generate(r, f.shaping(), std::move(wanted));
      scissor.apply(clip);
      for(const CompiledMesh &mesh : r.text_meshes) manager.Render(mesh.geometry, mesh.texture);
      Mesh caret;
      if(focused)
      {
         const size_t at = ElementTree::Field(context).caret;
         addQuad(caret, f.origin + Vector2f(f.caretX(at) - scroll, float(f.lineOf(at)) * f.line_height), {FieldCaretWidth, f.line_height}, c.color, opacity);
      }
      // Without focus the mesh is empty, which differs from a caret compiled earlier and so
      // replaces it.
      compiled(std::move(caret), r.caret_mesh, r.caret);
      if(r.caret) manager.Render(r.caret, TextureHandle(0));
   }

   void boxAndBorders(const Element &e, ElementRender &r, const ComputedValues &c, float opacity, const std::optional<Rectanglei> &clip)
   {
      const Box &box = e.GetBox();
      const Vector2f at = e.GetAbsoluteOffset(BoxArea::Border);
      const Vector2f size = box.GetSize(BoxArea::Border);
      const float top = box.GetEdge(BoxArea::Border, BoxEdge::Top), right = box.GetEdge(BoxArea::Border, BoxEdge::Right);
      const float bottom = box.GetEdge(BoxArea::Border, BoxEdge::Bottom), left = box.GetEdge(BoxArea::Border, BoxEdge::Left);
      Mesh mesh;
      addQuad(mesh, at, size, c.background_color, opacity);
      // The background fills the whole border box and the edges go over it. Top and bottom take
      // the full width and the sides fit between them, so a translucent corner is not painted
      // twice. In a 100 by 50 box with borders of 2, the right edge is 2 by 46.
      addQuad(mesh, at, {size.x, top}, c.border_color[ComputedValues::Top], opacity);
      addQuad(mesh, {at.x + size.x - right, at.y + top}, {right, size.y - top - bottom}, c.border_color[ComputedValues::Right], opacity);
      addQuad(mesh, {at.x, at.y + size.y - bottom}, {size.x, bottom}, c.border_color[ComputedValues::Bottom], opacity);
      addQuad(mesh, {at.x, at.y + top}, {left, size.y - top - bottom}, c.border_color[ComputedValues::Left], opacity);
      compiled(std::move(mesh), r.box_mesh, r.box);
      if(!r.box) return;
      scissor.apply(clip);
      manager.Render(r.box, TextureHandle(0));
   }

   // The picture over the padding box, stretched, or with cover scaled to fill it, centred and
   // cropped through its texture coordinates.
   void decorator(const Element &e, ElementRender &r, const ComputedValues &c, float opacity, const std::optional<Rectanglei> &clip)
   {
      const String source = c.decorator.none ? String() : c.decorator.path;
      // The picture is acquired only when its source changes. The source is recorded even if the
      // texture comes back as 0, so a failed picture is not asked for again on each frame.
      if(source != r.decorator_source)
      {
         Vector2i picture_size;
         const TextureHandle texture = source.empty() ? 0 : manager.AcquireFileTexture(source, picture_size);
         r.releaseDecorator();   // after the new hold, so that a picture shared with the old source stays loaded
         r.decorator_source = source;
         r.decorator_texture = texture;
         r.decorator_size = picture_size;
      }
      if(!r.decorator_texture) return;
      const Vector2f at = e.GetAbsoluteOffset(BoxArea::Padding);
      const Vector2f size = e.GetBox().GetSize(BoxArea::Padding);
      Vector2f uv0(0.f, 0.f), uv1(1.f, 1.f);
      if(c.decorator.cover && r.decorator_size.x > 0 && r.decorator_size.y > 0 && size.x > 0.f && size.y > 0.f)
      {
         const Vector2f picture(float(r.decorator_size.x), float(r.decorator_size.y));
         // The larger ratio fills both directions and the excess is cropped. A 200 by 100 picture
         // in a 100 by 100 box gives scale 1 and shown (0.5, 1), so the texture coordinates run
         // from (0.25, 0) to (0.75, 1).
         const float scale = std::max(size.x / picture.x, size.y / picture.y);
         const Vector2f shown(size.x / scale / picture.x, size.y / scale / picture.y);   // of the texture, 0 to 1
         uv0 = {(1.f - shown.x) / 2.f, (1.f - shown.y) / 2.f};
         uv1 = uv0 + shown;
      }
      Mesh mesh;
      // White leaves the picture's colours as they are, so only the opacity affects them.
      if(size.x > 0.f && size.y > 0.f) MeshUtilities::GenerateQuad(mesh, at, size, premultiply(Colourb(255, 255, 255, 255), opacity), uv0, uv1);
      compiled(std::move(mesh), r.decorator_mesh, r.decorator);
      if(!r.decorator) return;
      scissor.apply(clip);
      manager.Render(r.decorator, r.decorator_texture);
   }

   // Compiled again only when the mesh differs from what was compiled last.
   void compiled(Mesh &&mesh, Mesh &last, CompiledGeometryHandle &geometry)
   {
      // Vertices hold absolute positions and final colours, so moving or fading an element
      // compiles it again. last must always describe what geometry was made from.
      if(mesh.vertices == last.vertices && mesh.indices == last.indices) return;
      manager.ReleaseGeometry(geometry);
      geometry = manager.CompileGeometry(mesh);
      last = std::move(mesh);
   }

   void text(const ElementText &node, ElementRender &r, const ComputedValues &c, float opacity, const std::optional<Rectanglei> &clip)
   {
      const ElementLayout &l = ElementTree::Layout(node);
      if(!fonts || !l.face || !l.laid_out || l.pieces.empty()) return;
      TextGeneration wanted;
      // wanted gathers the face, colour, opacity, font version, strings and baselines. A
      // difference from the stored one is what triggers a new generation, so a fade regenerates
      // the text as it runs.
      wanted.face = l.face;
      wanted.colour = premultiply(c.color, opacity);
      wanted.opacity = opacity;
      wanted.version = fonts->GetVersion(l.face);
      for(const TextPiece &piece : l.pieces)
      {
         wanted.texts.push_back(piece.text);
         wanted.baselines.push_back(piece.position + Vector2f(0.f, piece.baseline));
      }
      const TextShapingContext shaping{c.language, l.measured.direction, c.font_kerning, c.letter_spacing};
      if(!r.text_made || !(wanted == r.text)) generate(r, shaping, std::move(wanted));
      if(r.text_meshes.empty()) return;
      scissor.apply(clip);
      for(const CompiledMesh &mesh : r.text_meshes) manager.Render(mesh.geometry, mesh.texture);
   }

   void generate(ElementRender &r, const TextShapingContext &shaping, TextGeneration wanted)
   {
      r.releaseText();
      // Effects depend on the face alone here, so they are kept across changes of text or colour.
      if(r.effects_face != wanted.face)
      {
         r.effects = fonts->PrepareFontEffects(wanted.face, {});
         r.effects_face = wanted.face;
      }
      for(size_t i = 0; i < wanted.texts.size(); ++i)
      {
         TexturedMeshList meshes;
         fonts->GenerateString(manager, wanted.face, r.effects, StringView(wanted.texts[i]), wanted.baselines[i], wanted.colour, wanted.opacity,
                               shaping, meshes);
         // One string can give several meshes, each with its own texture. Those whose compilation
         // returns 0 are dropped, so drawing and releasing meet only real handles.
         for(const TexturedMesh &mesh : meshes)
            if(const CompiledGeometryHandle geometry = manager.CompileGeometry(mesh.mesh)) r.text_meshes.push_back({geometry, mesh.texture});
      }
      // Stored even when no mesh came out, so that text without visible glyphs is not generated
      // again on every frame. The move has to come after the loop, which still reads wanted.
      r.text = std::move(wanted);
      r.text_made = true;
   }

   RenderManager       &manager;
   FontEngineInterface *fonts;
   Scissor              scissor;
};

} // namespace

// Walks the documents in the same order as Render and names each picture that Render would have to
// acquire, once each and in paint order. Clips are not considered, so a picture scrolled out of
// view is listed too.
std::vector<String> Context::PicturesToLoad()const
{
   std::vector<String> pictures;
   for(ElementDocument *document : shownDocuments(*root))
   {
      std::vector<Element *> order;
      paintOrder(*document, order);
      for(const Element *e : order)
      {
         if(isText(*e)) continue;
         const ComputedValues &c = ElementTree::Computed(*e);
         if(c.visibility == Style::Visibility::Hidden || c.decorator.none || c.decorator.path.empty()) continue;
         // Render records the source even when loading fails, so a failed picture is not listed
         // again either.
         if(ElementTree::Render(*e).decorator_source == c.decorator.path) continue;   // loaded by an earlier Render
         if(std::find(pictures.begin(), pictures.end(), c.decorator.path) == pictures.end()) pictures.push_back(c.decorator.path);
      }
   }
   return pictures;
}

bool Context::Render()
{
   // The manager is looked up once and kept. The context's own render interface takes precedence
   // over the global one.
   if(!render_manager) render_manager = renderManagerFor(render_interface ? render_interface : GetRenderInterface());
   if(!render_manager) return false;
   // Draws from the layout and computed values as they stand; nothing is updated here. With no
   // shown document the result is still true, as false means only that there is no manager.
   const std::vector<ElementDocument *> documents = shownDocuments(*root);
   Painter painter(*render_manager, GetFontEngineInterface());
   for(ElementDocument *document : documents) painter.document(*document);
   painter.finish();
   return true;
}

} // namespace Rml
