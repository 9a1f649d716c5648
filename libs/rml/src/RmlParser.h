#pragma once
// RML text to elements, for whole documents and for inner RML. Text nodes pass through the
// system interface's TranslateString before their entities are decoded.
#include <memory>

#include "RmlUi/Core/Types.h"

namespace Rml {

bool readWholeFile(const String &path, String &out);   // through the installed file interface

// Null, and one error line naming the source and the line, when the text does not parse.
std::unique_ptr<ElementDocument> parseDocument(Context &context, const String &rml, const String &source_url);
// The new children under a holder of target's context and document; null and one error line on failure.
std::unique_ptr<Element> parseFragment(const Element &target, const String &rml);

String decodeEntities(const char *begin, const char *end);   // the five named entities and character references

} // namespace Rml
