#pragma once
// The basic types every part of the library speaks in. Text is UTF-8 throughout.
#include <cstdint>
#include <string>
#include <vector>

#include "Colour.h"
#include "Matrix4.h"
#include "Rectangle.h"
#include "Span.h"
#include "Vector2.h"

namespace Rml {

using byte = unsigned char;
using String = std::string;
using StringList = std::vector<String>;

enum class Character : char32_t { Null, Replacement = 0xfffd };   // one Unicode scalar value

class Context;
class Element;
class ElementDocument;
class ElementText;
class FileInterface;
class FontEngineInterface;
class RenderInterface;
class StringView;
class SystemInterface;
class TextInputHandler;
class Variant;

} // namespace Rml
