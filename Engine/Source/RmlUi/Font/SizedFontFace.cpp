// A face handle: glyphs by character with fallback faces, pair kerning, string widths and the
// textured meshes of one line, and the layers and effect configurations that draw it.
#include "SizedFontFace.h"

#include <algorithm>
#include <cmath>

#include "FontRegistry.h"
#include "HarfBuzzCache.h"
#include "TextShaping.h"

namespace TG {

namespace {

// Turns a string into a pixel width or into textured quads, for one face at one size. Prepare
// comes first: it fills the glyph map and makes the base layer on which drawing and effects rest.
// Text that needs complex shaping goes to the shaper; the rest is walked here code point by code
// point, loading glyphs on the way. A newly loaded glyph marks the layers stale, and the next mesh
// build regenerates them before it places quads. Measuring and drawing share the glyph map, the
// kerning memory and the spacing rule, so both step by the same amounts.
constexpr Rml::Character REPLACEMENT = Rml::Character(0xFFFD);
constexpr uint32_t FIRST_PRINTABLE = 32, LAST_PRINTABLE = 126;

// Code points of text: a malformed lead and its continuation bytes are one code point 0.
template<typename Visit> void forEachCodePoint(const Rml::StringView text, Visit &&visit)
{
   for(const char *p = text.begin(); p < text.end();)
   {
      const Rml::Character c = Rml::StringUtilities::ToCharacter(p, text.end());
      // The lead byte is stepped over unconditionally, so a stray continuation byte cannot stall
      // the loop. For C3 A9 the decoder gives U+00E9, p moves past C3 here, and the loop below
      // skips A9.
      ++p;
      while(p < text.end() && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) ++p;
      visit(c);
   }
}

// Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2, where std::round would give
// -3. Glyph spacing thus stays even when a string crosses the origin.
float roundPixel(const float v) { return std::floor(v + 0.5f); }

bool kerningOn(const Rml::TextShapingContext &context) { return context.font_kerning != Rml::Style::FontKerning::None; }

} // namespace

SizedFontFace::SizedFontFace() = default;
SizedFontFace::~SizedFontFace() = default;

bool SizedFontFace::Prepare(const FT_Face face_, const int32_t size, const bool defaultGlyphs)
{
   face = face_;
   if(!FontSource::PrepareFaceSize(face, size, glyphs, metrics, defaultGlyphs)) return false;
   hasKerning = FontSource::HasKerning(face);
   // The base layer is generated from the glyphs PrepareFaceSize has just filled in, and must
   // exist before any effect layer, which may take it as partner.
   baseLayer = LayerForEffect(nullptr);
   configurations.assign(1, {baseLayer});
   return true;
}

// A printable pair as the whole table, filled at once, would hold it: the pair (32, 32) asked at
// the handle's size (on a shrunk bitmap strike that answers 0), every other pair at the size the
// face was set to. 9025 pairs a handle, of which a document kerns a few hundred: each is looked
// up when first asked for and kept (as the table kept it: only when not 0).
int32_t SizedFontFace::TablePairKerning(const uint32_t left, const uint32_t right, bool &sizeSet)
{
   // This pair names its size in the call, which also sets the face, so the pairs after it can
   // pass 0.
   if(left == FIRST_PRINTABLE && right == FIRST_PRINTABLE)
   {
      sizeSet = true;
      return FontSource::GetKerning(face, metrics.size, Rml::Character(left), Rml::Character(right));
   }
   // The caller holds sizeSet for one walk over a string: the face may have been left at another
   // size before the walk, but needs setting just once during it.
   if(!sizeSet)
   {
      float scale = 1.f;
      FontSource::SetPixelSize(face, metrics.size, scale);   // it took this size when the handle was prepared
      sizeSet = true;
   }
   return FontSource::GetKerning(face, 0, Rml::Character(left), Rml::Character(right));
}

const Rml::FontGlyph *SizedFontFace::FindOrLoadCharacterGlyph(Rml::Character &character, const bool fallback)
{
   // Control characters, and the 0 that malformed text decodes to, have no glyph: callers skip
   // them without advance and keep the prior character for kerning.
   if(uint32_t(character) < FIRST_PRINTABLE) return nullptr;
   const uint32_t key = uint32_t(character);
   if(const auto found = glyphs.find(key); found != glyphs.end()) return &found->second;
   if(FontSource::AppendGlyphForCharacter(face, metrics.size, character, glyphs))
   {
      // The layers hold no box for the new glyph yet; the flag makes the next RefreshLayers
      // rebuild them.
      layersDirty = true;
      return &glyphs.at(key);
   }
   if(!fallback) return nullptr;
   const int32_t count = FontRegistry::CountFallbackFaces();
   for(int32_t i = 0; i < count; ++i)
   {
      SizedFontFace *const other = FontRegistry::FallbackFaceHandle(i, metrics.size);
      if(!other || other == this) continue;
      // Passing false keeps the search one level deep, so fallback faces never search each other
      // in turn, and leaves character unchanged on a miss.
      const Rml::FontGlyph *const found = other->FindOrLoadCharacterGlyph(character, false);
      if(!found) continue;
      // Shared, not owned: every handle dies with all the others, so the bitmap outlives the copy.
      Rml::FontGlyph &copy = glyphs[key];
      copy.advance = found->advance;
      copy.bearing = found->bearing;
      copy.bitmap_dimensions = found->bitmap_dimensions;
      copy.bitmap_data = found->bitmap_data;
      copy.color_format = found->color_format;
      layersDirty = true;
      return &copy;
   }
   // The caller's character changes too, so its kerning and box lookup follow the glyph really
   // shown. Nothing is stored under the missing key, so the same character searches all the
   // fallback faces again next time.
   character = REPLACEMENT;
   const auto replacement = glyphs.find(uint32_t(REPLACEMENT));
   return replacement == glyphs.end() ? nullptr : &replacement->second;
}

int32_t SizedFontFace::PairKerning(const Rml::Character left, const Rml::Character right, bool &sizeSet)
{
   if(!hasKerning || uint32_t(left) < FIRST_PRINTABLE || uint32_t(right) < FIRST_PRINTABLE) return 0;
   if(uint32_t(left) <= LAST_PRINTABLE && uint32_t(right) <= LAST_PRINTABLE)
   {
      const uint16_t key = uint16_t(uint32_t(left) * 256 + uint32_t(right));
      // The row is the left character and the column the right, 95 to a row. For 'A' (65) and 'V'
      // (86) the key is 65 * 256 + 86 = 16726 and the bit is 33 * 95 + 54 = 3189, of 9025.
      const size_t asked = size_t(uint32_t(left) - FIRST_PRINTABLE) * PRINTABLE_COUNT + (uint32_t(right) - FIRST_PRINTABLE);
      // The bit tells a pair whose kerning is 0 from one not yet looked up, since neither has an
      // entry in kerningPairs.
      if(!kerningAsked[asked])
      {
         kerningAsked[asked] = true;
         const int32_t kerning = TablePairKerning(uint32_t(left), uint32_t(right), sizeSet);
         if(kerning != 0) kerningPairs[key] = int16_t(kerning);
      }
      const auto found = kerningPairs.find(key);
      return found == kerningPairs.end() ? 0 : found->second;
   }
   // Pairs with a character outside printable ASCII are not remembered: each call asks the face
   // again.
   const int32_t kerning = FontSource::GetKerning(face, sizeSet ? 0 : metrics.size, left, right);
   sizeSet = true;
   return kerning;
}

// A style may ask for any float: held to a range in which the sums of a line stay 32-bit.
int32_t SizedFontFace::LetterSpacing(const Rml::TextShapingContext &context)
{
   constexpr float LIMIT = 65536.f;
   // Clamping comes before the conversion, because converting a float beyond the integer's range
   // is undefined. 1.9 gives 1, -1.9 gives -1, and NaN or infinity gives 0.
   return std::isfinite(context.letter_spacing) ? int32_t(std::trunc(std::clamp(context.letter_spacing, -LIMIT, LIMIT))) : 0;
}

int32_t SizedFontFace::MeasureString(const Rml::StringView text, const Rml::TextShapingContext &context, const Rml::Character prior)
{
   // The prior character counts only for unshaped text; the shaper is not given it.
   if(NeedsComplexShaping(text)) return MeasureShapedString(*this, text, context);
   return MeasureUnshaped(text, context, prior);
}

int32_t SizedFontFace::MeasureUnshaped(const Rml::StringView text, const Rml::TextShapingContext &context, Rml::Character prior)
{
   const int32_t spacing = LetterSpacing(context);
   const bool kerning = kerningOn(context);
   int32_t width = 0;
   bool sizeSet = false;
   forEachCodePoint(text, [&](Rml::Character c) {
      const Rml::FontGlyph *const glyph = FindOrLoadCharacterGlyph(c, true);
      if(!glyph) return;
      if(kerning) width += PairKerning(prior, c, sizeSet);
      // Spacing is added for each glyph, the last included. With spacing 1, advances 10 and 8 and
      // a kerning of -1, the width is 11 - 1 + 9 = 19.
      width += spacing + glyph->advance;
      prior = c;
   });
   // Negative spacing or kerning can outweigh the advances, hence the floor at 0.
   return std::max(0, width);
}

int32_t SizedFontFace::BuildStringMeshes(Rml::RenderManager &renderManager, Rml::TexturedMeshList &meshes, const Rml::StringView text,
                                         const Rml::Vector2f position, const Rml::ColourbPremultiplied colour, const float opacity,
                                         const Rml::TextShapingContext &context, const int32_t configuration)
{
   if(NeedsComplexShaping(text))
   {
      // Shaped before the layers refresh, so that the glyphs it loads are drawn at once.
      const ShapedText &shaped = ShapeText(*this, text, context);
      return BuildMeshes(renderManager, meshes, text, position, colour, opacity, context, configuration,
                         [&](const LayerQuads &draw) { return AppendShapedQuads(*this, draw, shaped); });
   }
   return BuildMeshes(renderManager, meshes, text, position, colour, opacity, context, configuration,
                      [&](const LayerQuads &draw) { return AppendUnshapedQuads(draw, text, context); });
}

// The frame common to shaped and unshaped text: it picks the layers, sizes the mesh list and calls
// placeLayer once for each layer with textures. Prepare must have succeeded, as configurations[0]
// is the fallback.
int32_t SizedFontFace::BuildMeshes(Rml::RenderManager &renderManager, Rml::TexturedMeshList &meshes, const Rml::StringView text,
                                   const Rml::Vector2f position, const Rml::ColourbPremultiplied colour, const float opacity,
                                   const Rml::TextShapingContext &context, const int32_t configuration, const QuadPlacer &placeLayer)
{
   const int32_t spacing = LetterSpacing(context);
   RefreshLayers();
   // An index this handle never gave out draws as the text without effects.
   const std::vector<FontLayer *> &layerList =
      configuration > 0 && size_t(configuration) < configurations.size() ? configurations[size_t(configuration)] : configurations[0];
   size_t textures = 0;
   for(const FontLayer *const layer : layerList) textures += size_t(layer->GetNumTextures());
   // The list gets its final size before placing starts, as placeLayer receives a pointer into it.
   // A base layer with one texture and an effect layer with two make three meshes, the effect's
   // starting at index 0 or 1 by its place in the configuration.
   meshes.assign(textures, {});   // what the list held before is no part of this string

   size_t m = 0;
   int32_t width = 0;
   for(const FontLayer *const layer : layerList)
   {
      const int32_t n = layer->GetNumTextures();
      if(n == 0) continue;
      for(int32_t t = 0; t < n; ++t) meshes[m + size_t(t)].texture = layer->GetTexture(renderManager, t);
      // A quad takes 4 vertices and 6 indices. Bytes are an upper bound for code points: a
      // two-byte character reserves 8 vertices and fills at most 4 in unshaped text.
      meshes[m].mesh.vertices.reserve(4 * text.size());
      meshes[m].mesh.indices.reserve(6 * text.size());
      const bool base = layer == baseLayer;
      width = placeLayer({*layer, &meshes[m], position, base ? colour : layer->GetColour(opacity), base, spacing});
      m += size_t(n);
   }
   return std::max(0, width);
}

// Walks the text as MeasureUnshaped does, but with no prior character, so the first glyph is never
// kerned. The width returned may be negative; BuildMeshes clamps it.
int32_t SizedFontFace::AppendUnshapedQuads(const LayerQuads &draw, const Rml::StringView text, const Rml::TextShapingContext &context)
{
   const bool kerning = kerningOn(context);
   int32_t width = 0;
   bool sizeSet = false;
   Rml::Character prior = Rml::Character::Null;
   forEachCodePoint(text, [&](Rml::Character c) {
      const Rml::FontGlyph *const glyph = FindOrLoadCharacterGlyph(c, true);
      if(!glyph) return;
      if(kerning) width += PairKerning(prior, c, sizeSet);
      // Looked up after the glyph, since the search may have turned c into U+FFFD.
      const GlyphBox *const box = draw.layer.GetGlyphBox(uint32_t(c));
      if(box && box->texture >= 0)
         AddGlyphQuad(draw, *box, *glyph,
                      {roundPixel(float(width) + draw.position.x + box->origin.x), roundPixel(draw.position.y + box->origin.y)});
      width += glyph->advance + draw.spacing;
      prior = c;
   });
   return width;
}

void SizedFontFace::AddGlyphQuad(const LayerQuads &draw, const GlyphBox &box, const Rml::FontGlyph &glyph, const Rml::Vector2f origin)
{
   // Colour glyphs keep their own colours: on the base layer they are tinted only by the alpha.
   const unsigned char alpha = draw.colour.alpha;
   // In premultiplied form four equal values are white at that alpha: alpha 128 gives (128, 128,
   // 128, 128), fading the glyph without tinting it. Effect layers use their own colour even for
   // colour glyphs.
   const Rml::ColourbPremultiplied colour =
      draw.base && glyph.color_format == Rml::ColorFormat::RGBA8 ? Rml::ColourbPremultiplied(alpha, alpha, alpha, alpha) : draw.colour;
   Rml::MeshUtilities::GenerateQuad(draw.meshes[box.texture].mesh, origin, box.dimensions, colour, box.texcoords[0], box.texcoords[1]);
}

// Gives equal requests the same index: effects are compared in order and by object, so two
// separate objects with the same settings count as different. Null effects are dropped first.
int32_t SizedFontFace::ConfigureEffects(const Rml::FontEffectList &requested)
{
   Rml::FontEffectList effects;
   for(const auto &effect : requested)
      if(effect) effects.push_back(effect);
   if(effects.empty()) return 0;
   for(size_t i = 1; i < configurations.size(); ++i)
   {
      const std::vector<FontLayer *> &configuration = configurations[i];
      if(configuration.size() != effects.size() + 1) continue;
      size_t next = 0;
      bool same = true;
      for(const FontLayer *const layer : configuration)
      {
         // The base layer is the one without an effect; it accounts for the + 1 above and is
         // passed over in the comparison.
         if(!layer->GetFontEffect()) continue;
         if(next >= effects.size() || layer->GetFontEffect() != effects[next]) { same = false; break; }
         ++next;
      }
      if(same && next == effects.size()) return int32_t(i);
   }
   std::vector<FontLayer *> configuration;
   bool basePlaced = false;
   for(const auto &effect : effects)
   {
      // The base goes just before the first front effect, or last if there is none. A back shadow
      // and a front glow give shadow, base, glow; the shadow alone gives shadow, base.
      if(!basePlaced && effect->GetLayer() == Rml::FontEffect::Layer::Front)
      {
         configuration.push_back(baseLayer);
         basePlaced = true;
      }
      configuration.push_back(LayerForEffect(effect));
   }
   if(!basePlaced) configuration.push_back(baseLayer);
   configurations.push_back(std::move(configuration));
   return int32_t(configurations.size() - 1);
}

FontLayer *SizedFontFace::LayerForEffect(const std::shared_ptr<const Rml::FontEffect> &effect)
{
   for(const auto &layer : layers)
      if(layer->GetFontEffect() == effect) return layer.get();
   // Each layer is allocated separately, so the raw pointers in configurations, layerCache and
   // baseLayer stay valid when this vector grows.
   layers.push_back(std::make_unique<FontLayer>(effect));
   FontLayer &layer = *layers.back();
   RegenerateLayer(layer);
   return &layer;
}

// Picks the layer whose work this one can share. An effect without a texture of its own takes the
// base layer; otherwise the first layer with a given fingerprint generates alone and is recorded,
// and later ones take it as partner. If A and B both have fingerprint 77 and A came first, A finds
// itself in the cache and gets no partner, while B gets A.
bool SizedFontFace::RegenerateLayer(FontLayer &layer)
{
   const Rml::FontEffect *const effect = layer.GetFontEffect().get();
   if(!effect) return layer.Generate(glyphs, nullptr, false);
   const size_t fingerprint = effect->GetFingerprint();
   const auto cached = std::lower_bound(layerCache.begin(), layerCache.end(), fingerprint,
                                        [](const CachedLayer &entry, const size_t value) { return entry.fingerprint < value; });
   const bool inCache = cached != layerCache.end() && cached->fingerprint == fingerprint;
   const FontLayer *partner = nullptr;
   bool cloneOrigins = false;
   if(!effect->HasUniqueTexture())
      partner = baseLayer;
   else
   {
      partner = inCache && cached->layer != &layer ? cached->layer : nullptr;
      cloneOrigins = true;
   }
   const bool generated = layer.Generate(glyphs, partner, cloneOrigins);
   if(!partner)
   {
      if(inCache)
         cached->layer = &layer;
      else
         layerCache.insert(cached, {fingerprint, &layer});
   }
   return generated;
}

bool SizedFontFace::RefreshLayers()
{
   if(!layersDirty || !baseLayer) return false;
   layersDirty = false;
   ++version;
   // Creation order matters: the base layer and the recorded layers come before those that take
   // them as partners, so a partner is already up to date when it is used.
   for(const auto &layer : layers) RegenerateLayer(*layer);
   return true;
}

int32_t SizedFontFace::GetOwnWeight()
{
   // -1 means not read yet. Normal is the starting value handed to GetFaceStyle.
   if(ownWeight < 0)
   {
      Rml::Style::FontWeight weight = Rml::Style::FontWeight::Normal;
      FontSource::GetFaceStyle(face, nullptr, nullptr, &weight);
      ownWeight = int32_t(weight);
   }
   return ownWeight;
}

} // namespace TG
