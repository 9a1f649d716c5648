#pragma once
// A set of documents sharing one root element, one size and one pixel ratio.
#include <cstdint>
#include <memory>
#include <vector>

#include "Input.h"
#include "Types.h"

namespace Rml {

class RenderManager;
struct LayoutState;
struct StylePassCounts;
struct InputState;

class Context {
public:
   Context(const String &name, RenderInterface *render_interface, TextInputHandler *text_input_handler);
   Context(const Context &) = delete;
   Context &operator=(const Context &) = delete;
   virtual ~Context();

   const String &GetName()const;

   void     SetDimensions(Vector2i dimensions);   // pixels
   Vector2i GetDimensions()const;
   void  SetDensityIndependentPixelRatio(float dp_ratio);   // pixels per dp
   float GetDensityIndependentPixelRatio()const;

   bool Update();   // frees the elements removed since the last update, styles and lays out what changed, advances fades
   bool Render();   // draws the shown documents through the render interface; false without one
   // Grows with every change that can alter what Render draws (styles, layout, tree, documents
   // shown, focus, size, ratio, a running fade); equal counts draw the same picture.
   uint64_t GetChangeCount()const;
   // The picture files the next Render loads that no earlier Render has: the decorators of the
   // shown documents' visible boxes, in drawing order, each once. Reads only the laid-out tree, so
   // a caller may read the files ahead on another thread before the first Render.
   std::vector<String> PicturesToLoad()const;

   // Hidden until shown; null and an error line when the source cannot be read or does not parse.
   ElementDocument *LoadDocument          (const String &document_path);
   ElementDocument *LoadDocumentFromMemory(const String &document_rml, const String &source_url = "[document from memory]");

   Element *GetRootElement();   // parent of every document

   // Input, in context pixels. Each gives true when the user interface did not take it: the pointer
   // is over no element, or no element used the key or the text.
   bool ProcessMouseMove       (int x, int y, int key_modifier_state);
   bool ProcessMouseButtonDown (int button_index, int key_modifier_state);   // 0 left, 1 right, 2 middle
   bool ProcessMouseButtonUp   (int button_index, int key_modifier_state);
   bool ProcessMouseWheel      (float wheel_delta, int key_modifier_state);   // positive scrolls down
   bool ProcessKeyDown         (Input::KeyIdentifier key_identifier, int key_modifier_state);
   bool ProcessKeyUp           (Input::KeyIdentifier key_identifier, int key_modifier_state);
   bool ProcessTextInput       (Character character);
   bool ProcessTextInput       (const String &string);

   Element *GetHoverElement();   // the element under the pointer, or null
   Element *GetFocusElement();   // the focused element, or the topmost shown document; null without one

private:
   friend struct ElementTree;

   String                                name;
   Vector2i                              dimensions;
   float                                 density_independent_pixel_ratio = 1.f;
   RenderInterface                      *render_interface;
   TextInputHandler                     *text_input_handler;
   std::unique_ptr<Element>              root;
   std::vector<std::unique_ptr<Element>> removed;   // detached subtrees, kept readable until the next Update
   float                                 styled_dp_ratio = 0.f;   // the ratio the computed values hold
   uint64_t                              change_count = 0;
   std::unique_ptr<StylePassCounts>      style_pass;
   std::unique_ptr<LayoutState>          layout_state;
   std::vector<Element *>                fading;   // elements whose opacity is on its way
   RenderManager                        *render_manager = nullptr;   // the library's, for this context's interface
   std::unique_ptr<InputState>           input;
};

} // namespace Rml
