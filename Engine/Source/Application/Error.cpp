#include "Application/Error.h"

#include "Misc/Str.h"
#include "Platform/Platform.h"

namespace TG {

void FatalExit(const Str &message) { ShowErrorAndExit(message.data() ? message.data() : u""); }

void ShowErrorAndExit(CChar *text)
{
   if(text && *text)
   {
      Platform::DebugOutput16(text);
      Platform::DebugOutput("\n");
   }
   ExitNow();
}

void ExitNow() { Platform::ExitProcess(-1); }

void BreakIfDebugged()
{
   if(Platform::DebuggerPresent()) Platform::DebugBreakHere();
}

} // namespace TG
