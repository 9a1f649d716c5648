#include "RmlUi/Core/Log.h"

#include <cstdarg>
#include <cstdio>

#include "RmlUi/Core/Core.h"
#include "RmlUi/Core/SystemInterface.h"

namespace Rml {

void Log::Message(Type type, const char *format, ...)
{
   va_list args;
   va_start(args, format);
   va_list sizing;
   va_copy(sizing, args);
   const int length = std::vsnprintf(nullptr, 0, format, sizing);
   va_end(sizing);
   String message;
   if(length > 0)
   {
      message.resize(size_t(length));
      std::vsnprintf(message.data(), size_t(length) + 1, format, args);
   }
   va_end(args);

   // Before Initialise, and with no interface of the program's, messages still go somewhere.
   static SystemInterface fallback;
   SystemInterface *target = GetSystemInterface();
   (target ? *target : fallback).LogMessage(type, message);
}

} // namespace Rml
