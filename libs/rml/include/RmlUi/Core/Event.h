#pragma once
// One event on its way from its target up through the target's ancestors to the document.
#include "Dictionary.h"
#include "Types.h"

namespace Rml {

// Click is the one a listener is added for; the rest are the library's own.
enum class EventId : unsigned char { Invalid, Click, Mousedown, Mouseup, Mousemove, Mousescroll, Keydown, Keyup, Textinput, Focus, Blur };

class Event {
public:
   Event(EventId id, Element *target, const Dictionary &parameters);

   EventId           GetId            ()const;
   Element          *GetCurrentElement()const;   // whose listeners run now
   Element          *GetTargetElement ()const;
   const Dictionary &GetParameters    ()const;
   void              StopPropagation  ();         // the elements above the current one hear nothing
   bool              IsPropagating    ()const;

private:
   friend struct ElementTree;

   EventId    id;
   Element   *target, *current = nullptr;
   Dictionary parameters;
   bool       propagating = true;
};

} // namespace Rml
