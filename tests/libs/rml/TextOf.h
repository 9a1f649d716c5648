#pragma once
// What a document shows as text below an element, for checks of texts set through inner RML.
#include "RmlUi/Core/Element.h"
#include "RmlUi/Core/ElementText.h"

#include <string>

inline std::string textOf(const Rml::Element *element)   // the text of every text node below, in order
{
   if(!element) return "<missing>";
   if(const auto *text = dynamic_cast<const Rml::ElementText *>(element)) return text->GetText();
   std::string all;
   for(int i = 0; i < element->GetNumChildren(); ++i) all += textOf(element->GetChild(i));
   return all;
}
