/*
 * Brings styles, opacity fades and layout up to date after a change, doing work where dirty flags
 * ask for it. The Mark methods set flags on an element or its ancestors; Restyle walks down from
 * the root along them, rematches rules, recomputes values and clears the style flags. When
 * computed values differ it calls MarkLayout, which flags the document for Relayout, so a layout
 * made before Restyle misses that change. An opacity change may also start a fade, which
 * AdvanceFades then steps with each call. LoadStyleSheets must have filled a document's header
 * before LoadFontFaces reads it.
 */
#include <algorithm>

#include "ElementTree.h"
#include "Layout.h"
#include "RmlParser.h"
#include "TextRuns.h"
#include "RmlUi/Core/Core.h"
#include "RmlUi/Core/FontEngineInterface.h"
#include "RmlUi/Core/ElementText.h"
#include "RmlUi/Core/Log.h"
#include "RmlUi/Core/SystemInterface.h"

namespace Rml {

namespace {

struct Match {
   int                 specificity, order;
   const PropertyList *properties;
};

// Lower specificity first, then source order, so that later entries win.
void matchRules(const Element &element, const StyleSheet &sheet, SpecifiedValues &out)
{
   std::vector<Match> matches;
   for(const StyleRule &rule : sheet.rules())
      if(rule.selector.matches(element)) matches.push_back({rule.selector.specificity, rule.order, rule.properties.get()});
   std::stable_sort(matches.begin(), matches.end(), [](const Match &a, const Match &b) {
      return a.specificity != b.specificity ? a.specificity < b.specificity : a.order < b.order;
   });
   // out holds pointers into the sheet's rules. ElementStyle::matched keeps them between passes,
   // so after a sheet is replaced its elements must be matched anew before they are used.
   out.fill(nullptr);
   for(const Match &m : matches)
      for(const auto &[id, property] : *m.properties) out[size_t(id)] = &property;
}

struct Pass {
   float            dp_ratio;
   StylePassCounts &counts;
   Context         &context;
   double           now;
};

float eased(Style::Tween tween, float t)
{
   if(tween == Style::Tween::Linear) return t;
   // The two halves meet at 0.5: t = 0.25 gives 4 * 0.25 * 0.25 * 0.25 = 0.0625, and t = 0.75
   // gives u = 0.5 and a result of 0.9375.
   const float u = -2.f * t + 2.f;
   return t < 0.5f ? 4.f * t * t * t : 1.f - u * u * u / 2.f;
}

float fadeValue(const OpacityFade &fade, double now)
{
   // A duration of 0 goes straight to the end value without a division. Fading from 1 to 0 over 2
   // seconds, half a second after the start, t is 0.25, which shows 0.75 when linear.
   const double t = fade.duration > 0.f ? (now - fade.start) / double(fade.duration) : 1.0;
   return fade.from + (fade.to - fade.from) * eased(fade.tween, float(std::clamp(t, 0.0, 1.0)));
}

// A first style shows at once; a later change of opacity fades from the value on screen when the
// new style's transition names opacity.
void followOpacity(Element &element, ElementStyle &style, float before, Pass &pass)
{
   const ComputedValues &c = style.computed;
   if(!style.styled)
   {
      style.styled = true;
      style.shown_opacity = c.opacity;
      return;
   }
   if(c.opacity == before) return;
   // Brings shown_opacity up to now before it becomes the start of the next fade, so a change in
   // mid-fade does not jump.
   if(style.fade.running) style.shown_opacity = fadeValue(style.fade, pass.now);
   if(c.transition.none || c.transition.duration <= 0.f)
   {
      ElementTree::ForgetFade(element);
      style.shown_opacity = c.opacity;
      return;
   }
   if(!style.fade.running) ElementTree::Fading(pass.context).push_back(&element);
   style.fade = {style.shown_opacity, c.opacity, pass.now, c.transition.duration, c.transition.tween, true};
}

// rematch and recompute come from above: a change there reaches the whole subtree.
void restyle(Element &element, const ComputedValues *parent, const StyleSheet *sheet, bool rematch, bool recompute, Pass &pass)
{
   ElementStyle &style = *ElementTree::Style(element);
   ++pass.counts.visited;
   // A document brings its own sheet, which holds for its whole subtree.
   if(auto *document = dynamic_cast<ElementDocument *>(&element)) sheet = ElementTree::Header(*document).sheet.get();
   rematch = rematch || style.definition_dirty;
   recompute = recompute || rematch || style.values_dirty;
   if(recompute)
   {
      ++pass.counts.restyled;
      if(element.GetTagName() == "#text")
      {
         style.computed = ComputedValues();
         if(parent) inheritValues(style.computed, *parent);
      }
      else
      {
         if(rematch && sheet)
         {
            matchRules(element, *sheet, style.matched);
            ++pass.counts.matched;
         }
         // A copy takes the inline properties, which thereby win over any rule. matched stays as
         // the rules left it, so a pass for changed values alone can start from it without
         // matching again.
         SpecifiedValues specified = style.matched;
         for(const auto &[id, property] : style.inline_properties) specified[size_t(id)] = &property;
         const ComputedValues before = style.computed;
         computeValues(style.computed, parent, specified, pass.dp_ratio);
         if(!(before == style.computed)) ElementTree::MarkLayout(element);
         followOpacity(element, style, before.opacity, pass);
      }
   }
   // Saved before the flags are cleared, as it decides whether to go down when this element itself
   // needed nothing.
   const bool below = style.below_dirty;
   style.definition_dirty = style.values_dirty = style.below_dirty = false;
   if(!recompute && !below) return;
   for(const auto &child : ElementTree::Children(element))
   {
      const ElementStyle &child_style = *ElementTree::Style(*child);
      if(recompute || child_style.definition_dirty || child_style.values_dirty || child_style.below_dirty)
         restyle(*child, &style.computed, sheet, rematch, recompute, pass);
   }
}

} // namespace

void ElementTree::Changed(const Element &element)
{
   if(element.context) Changed(*element.context);
}

void ElementTree::MarkDefinition(Element &element)
{
   Changed(element);
   element.style->definition_dirty = true;
   if(element.parent) MarkBelow(*element.parent);
}

void ElementTree::MarkValues(Element &element)
{
   Changed(element);
   element.style->values_dirty = true;
   if(element.parent) MarkBelow(*element.parent);
}

void ElementTree::MarkBelow(Element &ancestor)
{
   // Stops at the first marked ancestor: a marked element has marked ancestors up to the root,
   // because restyle clears these flags from the top down.
   for(Element *e = &ancestor; e && !e->style->below_dirty; e = e->parent) e->style->below_dirty = true;
}

// Every ancestor, without stopping at one already marked: flags below a box that was not laid out
// (display none) stay set and must not hide a later change.
void ElementTree::MarkLayout(Element &element)
{
   Changed(element);
   element.layout->dirty = true;
   for(Element *e = element.parent; e; e = e->parent) e->layout->below_dirty = true;
   if(ElementDocument *document = element.owner_document) document->header->layout_dirty = true;
}

void ElementTree::Restyle(Context &context)
{
   // Another ratio changes computed values but not which rules match, so every element is
   // recomputed and none is rematched on its account.
   const bool ratio_changed = context.styled_dp_ratio != context.density_independent_pixel_ratio;
   if(ratio_changed) RelayoutAll(context);
   context.styled_dp_ratio = context.density_independent_pixel_ratio;
   *context.style_pass = {};
   SystemInterface *system = GetSystemInterface();
   Pass pass{context.density_independent_pixel_ratio, *context.style_pass, context, system ? system->GetElapsedTime() : 0.0};
   const ElementStyle &root = *context.root->style;
   if(ratio_changed || root.definition_dirty || root.values_dirty || root.below_dirty)
      restyle(*context.root, nullptr, nullptr, false, ratio_changed, pass);
}

void ElementTree::AdvanceFades(Context &context, double now)
{
   if(!context.fading.empty()) Changed(context);   // each step of a fade draws another opacity
   std::erase_if(context.fading, [now](Element *element) {
      ElementStyle &style = *element->style;
      // The clamp in fadeValue makes the last step land on the end value, however late it comes.
      style.shown_opacity = fadeValue(style.fade, now);
      style.fade.running = now < style.fade.start + double(style.fade.duration);
      return !style.fade.running;
   });
}

void ElementTree::ForgetFade(Element &element)
{
   if(!element.style->fade.running) return;
   element.style->fade.running = false;
   // The list holds raw pointers, so an element must be taken out before it is destroyed.
   if(element.context) std::erase(element.context->fading, &element);
}

void ElementTree::LoadFontFaces(ElementDocument &document)
{
   FontEngineInterface *fonts = GetFontEngineInterface();
   if(!fonts) return;
   for(const FontFaceRecord &face : document.header->sheet->font_faces())
      for(const String &source : face.sources)
         fonts->LoadFontFace(source, face.face_index, face.family, face.style, face.weight, face.fallback_face);
}

void ElementTree::LoadStyleSheets(ElementDocument &document)
{
   DocumentHeader &header = *document.header;
   header.sheet = std::make_shared<StyleSheet>();
   // The base sheet is parsed first, so at equal specificity a document's own rules come later and
   // win.
   header.sheet->parse(baseStyleSheet(), "", "[base style sheet]", 1);
   for(const DocumentHeader::StyleSource &source : header.styles)
   {
      if(!source.link)
      {
         header.sheet->parse(source.text, header.source_url, header.source_url, source.line);
         continue;
      }
      const String path = joinPath(header.source_url, source.text);
      String text;
      if(!readWholeFile(path, text))
      {
         Log::Message(Log::LT_ERROR, "Failed to load style sheet '%s' of %s, line %d.", path.c_str(), header.source_url.c_str(), source.line);
         continue;
      }
      header.sheet->parse(text, path, path, 1);
   }
}

} // namespace Rml

namespace Rml {

// Both bodies need TextLayoutCache to be a complete type, which the headers included here provide.
LayoutState::LayoutState() : text(std::make_unique<TextLayoutCache>()) {}
LayoutState::~LayoutState() = default;

void ElementTree::Relayout(Context &context)
{
   LayoutState &state = *context.layout_state;
   state.last = {};
   for(const auto &child : context.root->children)
   {
      auto *document = dynamic_cast<ElementDocument *>(child.get());
      // everything overrides the per-document flag for one pass; both are cleared after the
      // layout, so the next call skips unchanged documents.
      if(!document || !(state.everything || document->header->layout_dirty)) continue;
      layoutDocument(context, *document, *state.text, state.everything, state.last);
      document->header->layout_dirty = false;
      ++state.last.documents;
   }
   state.everything = false;
}

// insert reports true just for a new entry, so the answer is true once per family in each context.
bool ElementTree::WarnOnce(Context &context, const String &family) { return context.layout_state->warned_families.insert(family).second; }

} // namespace Rml
