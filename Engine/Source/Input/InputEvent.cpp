/*
 * Builds one input event from its parts and appends it to the shared list, keeping arrival order.
 */
#include "Input/InputEvent.h"

namespace TG {

Memc<InputEvent> InputEventList;

void AddInputEvent(const Byte kind, const Byte device, const Byte button, const Byte deviceIndex, const Flt oldValue, const Flt newValue)
{
   InputEventList.add(InputEvent{kind, device, button, deviceIndex, oldValue, newValue});
}

} // namespace TG
