// Context::LoadDocumentFromMemory, the walk of the tree it builds, styling, layout and drawing of
// it, and Element::SetInnerRML of the same text on an element of a fixed document.
#include "rml_session.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The getters are called only to run them on whatever tree the parser built, so their results are
// dropped.
void Walk(Rml::Element *element, int depth)
{
   element->GetTagName();
   element->GetId();
   element->GetClassNames();
   for(const auto &[name, value] : element->GetAttributes()) {
      // Read as text and then as a number, so the conversion meets arbitrary values too.
      element->GetAttribute(name, std::string());
      element->GetAttribute(name, 0);
   }
   element->GetBox();
   element->IsVisible(true);
   // Bounds the recursion on deeply nested markup: an element at depth 257 is still read, but its
   // children are not.
   if(depth > 256) return;
   // Passing true also counts the elements the library adds itself, such as scrollbars.
   for(int i = 0; i < element->GetNumChildren(true); i++) Walk(element->GetChild(i), depth + 1);
}

const char *const Fixed = R"(<rml><head><style>div { display: block; padding: 2px; } span { color: #c5a76a; }</style></head>
<body><div id="host" class="panel">old <span>text</span></div><div id="after">after</div></body></rml>)";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   const std::string text(reinterpret_cast<const char *>(data), size);
   RmlSession session;
   if(Rml::ElementDocument *document = session.context->LoadDocumentFromMemory(text)) {
      Walk(document, 0);
      document->Show();
      session.context->Update();
      session.context->Render();
      session.context->Render();
      // The first walk ran before any update; this one sees the tree after styling and layout.
      Walk(document, 0);
      document->Close();
      // Close only queues the document, and the next update unloads it.
      session.context->Update();
   }

   Rml::ElementDocument *fixed = session.context->LoadDocumentFromMemory(Fixed);
   // The markup is constant, so a failure here can't be blamed on the input's syntax.
   if(!fixed) __builtin_trap();
   fixed->Show();
   session.context->Update();
   Rml::Element *host = fixed->GetElementById("host");
   if(!host) __builtin_trap();
   host->SetInnerRML(text);
   session.context->Update();
   session.context->Render();
   Walk(fixed, 0);
   return 0;
}
