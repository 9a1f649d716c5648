/*
 * Runs one tree of documents below a single root element: loading parses a document and hangs it
 * under the root, and Update brings style, layout and fades up to date. The work on the tree is
 * done by ElementTree, which is handed the context. Removed elements wait on the context until the
 * next Update or its destructor frees them.
 */
#include "RmlUi/Core/Context.h"

#include <algorithm>

#include "ElementTree.h"
#include "RmlParser.h"
#include "RmlUi/Core/Core.h"
#include "RmlUi/Core/FileInterface.h"
#include "RmlUi/Core/FontEngineInterface.h"
#include "RmlUi/Core/Log.h"
#include "RmlUi/Core/SystemInterface.h"

namespace Rml {

Context::Context(const String &name_, RenderInterface *render_interface_, TextInputHandler *text_input_handler_)
   : name(name_), render_interface(render_interface_), text_input_handler(text_input_handler_), root(ElementTree::MakeRoot(*this)),
     style_pass(std::make_unique<StylePassCounts>()), layout_state(std::make_unique<LayoutState>()),
     input(std::make_unique<InputState>())
{
}

// Element destructors call listeners and ElementTree, so the elements go here, while the context's
// other members still exist.
Context::~Context()
{
   ElementTree::FreeRemoved(*this);
   root.reset();
}

const String &Context::GetName()const { return name; }

void Context::SetDimensions(Vector2i dimensions_)
{
   // Negative sizes become 0, so (-5, 300) is kept as (0, 300). The comparison uses the clamped
   // size, and repeating a call causes no new layout.
   const Vector2i size = {std::max(dimensions_.x, 0), std::max(dimensions_.y, 0)};
   if(size == dimensions) return;
   dimensions = size;
   ElementTree::RelayoutAll(*this);
}
Vector2i Context::GetDimensions()const { return dimensions; }
void Context::SetDensityIndependentPixelRatio(float dp_ratio)
{
   if(dp_ratio != density_independent_pixel_ratio) ElementTree::Changed(*this);
   density_independent_pixel_ratio = dp_ratio;
}
uint64_t Context::GetChangeCount()const { return change_count; }
float Context::GetDensityIndependentPixelRatio()const { return density_independent_pixel_ratio; }

bool Context::Update()
{
   // Style comes before layout because layout works from the computed values. Without a system
   // interface the fades are given time 0.
   ElementTree::FreeRemoved(*this);
   ElementTree::Restyle(*this);
   ElementTree::Relayout(*this);
   SystemInterface *system = GetSystemInterface();
   ElementTree::AdvanceFades(*this, system ? system->GetElapsedTime() : 0.0);
   return true;
}

ElementDocument *Context::LoadDocument(const String &document_path)
{
   String rml;
   if(!readWholeFile(document_path, rml))
   {
      Log::Message(Log::LT_ERROR, "Failed to load document from '%s': the file could not be read.", document_path.c_str());
      return nullptr;
   }
   return LoadDocumentFromMemory(rml, document_path);
}

ElementDocument *Context::LoadDocumentFromMemory(const String &document_rml, const String &source_url)
{
   std::unique_ptr<ElementDocument> document = parseDocument(*this, document_rml, source_url);
   if(!document) return nullptr;
   ElementTree::LoadStyleSheets(*document);
   ElementTree::LoadFontFaces(*document);
   // Taken before the move below empties document; from then on the root owns it.
   ElementDocument *loaded = document.get();
   ElementTree::Append(*root, std::move(document));
   ElementTree::Restyle(*this);   // a loaded document has its style at once, its layout at the next update
   return loaded;
}

Element *Context::GetRootElement() { return root.get(); }

} // namespace Rml
