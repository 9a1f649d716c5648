#pragma once
// The document's texts carry "#{key}" markers: this wrapper in front of the engine's system
// interface expands them through the installed catalogs and hands every other call, and every text
// with nothing it could expand, to the wrapped interface unchanged. Main thread only.
#include <RmlUi/Core/SystemInterface.h>

class TranslatingSystemInterface : public Rml::SystemInterface {
public:
   explicit TranslatingSystemInterface(Rml::SystemInterface *wrapped); // not owned
   void rewrap(Rml::SystemInterface *wrapped);                         // the engine's interface was made anew

   double GetElapsedTime    ()override;
   int    TranslateString   (Rml::String &translated, const Rml::String &input)override; // 1 when a marker was expanded
   void   JoinPath          (Rml::String &translated_path, const Rml::String &document_path, const Rml::String &path)override;
   bool   LogMessage        (Rml::Log::Type type, const Rml::String &message)override;
   void   SetMouseCursor    (const Rml::String &cursor_name)override;
   void   SetClipboardText  (const Rml::String &text)override;
   void   GetClipboardText  (Rml::String &text)override;
   void   ActivateKeyboard  (Rml::Vector2f caret_position, float line_height)override;
   void   DeactivateKeyboard()override;

private:
   Rml::SystemInterface *wrapped;
};
