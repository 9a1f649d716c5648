#pragma once
// What an element calls for the events it was asked to pass on. Not owned by the element.
#include "Types.h"

namespace Rml {

class Event;

class EventListener {
public:
   virtual ~EventListener();

   virtual void ProcessEvent(Event &event) = 0;
   virtual void OnAttach(Element *element);   // added to the element
   virtual void OnDetach(Element *element);   // the element was taken out of its document or freed
};

} // namespace Rml
