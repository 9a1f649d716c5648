/*
 * Forwards the Rml::SystemInterface calls to one wrapped interface, with text translation trying
 * the catalogs first. The wrapped pointer is the only state and is read afresh on each call, so a
 * rewrap takes effect from the next call on. It must point to a live interface whenever a call
 * comes in.
 */
#include "ui/translating_system_interface.h"

#include "i18n/messages.h"

TranslatingSystemInterface::TranslatingSystemInterface(Rml::SystemInterface *const wrapped) : wrapped(wrapped) {}

void TranslatingSystemInterface::rewrap(Rml::SystemInterface *const interface) { wrapped = interface; }

double TranslatingSystemInterface::GetElapsedTime() { return wrapped->GetElapsedTime(); }

int TranslatingSystemInterface::TranslateString(Rml::String &translated, const Rml::String &input)
{
   // A successful expansion ends the call here; otherwise the untouched input goes on, and the
   // wrapped interface's own count is returned.
   if(expandMarkers(input, translated)) return 1;
   return wrapped->TranslateString(translated, input);
}

void TranslatingSystemInterface::JoinPath(Rml::String &translated_path, const Rml::String &document_path, const Rml::String &path)
{
   wrapped->JoinPath(translated_path, document_path, path);
}

bool TranslatingSystemInterface::LogMessage(const Rml::Log::Type type, const Rml::String &message) { return wrapped->LogMessage(type, message); }
void TranslatingSystemInterface::SetMouseCursor(const Rml::String &cursor_name) { wrapped->SetMouseCursor(cursor_name); }
void TranslatingSystemInterface::SetClipboardText(const Rml::String &text) { wrapped->SetClipboardText(text); }
void TranslatingSystemInterface::GetClipboardText(Rml::String &text) { wrapped->GetClipboardText(text); }

void TranslatingSystemInterface::ActivateKeyboard(const Rml::Vector2f caret_position, const float line_height)
{
   wrapped->ActivateKeyboard(caret_position, line_height);
}

void TranslatingSystemInterface::DeactivateKeyboard() { wrapped->DeactivateKeyboard(); }
