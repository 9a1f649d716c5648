#pragma once
// What the library asks of the program: time, translation, paths, the log, cursor, clipboard and
// the on-screen keyboard. Every slot has a default body; a program overrides what it needs.
#include "Log.h"
#include "Types.h"

namespace Rml {

class SystemInterface {
public:
   SystemInterface() = default;
   SystemInterface(const SystemInterface &) = delete;
   SystemInterface &operator=(const SystemInterface &) = delete;
   virtual ~SystemInterface();

   virtual double GetElapsedTime    ();                                   // seconds since the library first asked
   virtual int    TranslateString   (String &translated, const String &input);   // number of translations made
   virtual void   JoinPath          (String &translated_path, const String &document_path, const String &path);
   virtual bool   LogMessage        (Log::Type type, const String &message);     // written to standard error
   virtual void   SetMouseCursor    (const String &cursor_name);
   virtual void   SetClipboardText  (const String &text);                 // kept in this object
   virtual void   GetClipboardText  (String &text);
   virtual void   ActivateKeyboard  (Vector2f caret_position, float line_height);
   virtual void   DeactivateKeyboard();

private:
   String clipboard;
};

} // namespace Rml
